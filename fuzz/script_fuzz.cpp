// Feeds arbitrary text to dbghost's script reader, which reads the session
// scripts users write, and checks what it answers: a refused script names one
// of its lines and keeps no steps; an accepted one has its steps on ascending
// lines of the text, and, printed back in a canonical form (one command a
// line, numbers in decimal, a word quoted where it holds a blank or a "#"),
// reads again as the same commands, whose printing is the same text again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dbghost/script.h"

namespace {

using dbghost::TCommand;
using dbghost::TCommandKind;
using dbghost::TMemory;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

int LineCount(std::string_view text) {
  if (text.empty()) return 0;
  int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  return text.back() == '\n' ? lines : lines + 1;
}

// A word as a script line must hold it to read it back.
std::string Word(const std::string& w) {
  if (!w.empty() && w.find_first_of(" \t\r#") == std::string::npos && w[0] != '"') return w;
  Check(w.find('"') == std::string::npos);  // a quoted word cannot hold a quote
  return "\"" + w + "\"";
}

const char* MemoryWord(TMemory m) { return dbghost::MemoryName(m); }

std::string Canonical(const TCommand& c) {
  const std::string n = std::to_string(c.address);
  switch (c.kind) {
    case TCommandKind::Info: return "info";
    case TCommandKind::Program:
      return std::string("program ") + (c.plan ? "--plan " : "") + Word(c.file) +
             (c.serial.empty() ? "" : " --serial " + Word(c.serial));
    case TCommandKind::Verify: return "verify " + Word(c.file);
    case TCommandKind::Erase: return "erase";
    case TCommandKind::Blank: return "blank";
    case TCommandKind::Read: return "read " + Word(c.file);
    case TCommandKind::Run: return "run";
    case TCommandKind::Halt: return "halt";
    case TCommandKind::Step: return "step " + std::to_string(c.count);
    case TCommandKind::Reset: return "reset";
    case TCommandKind::Go: return "go";
    case TCommandKind::Break: return "break " + n;
    case TCommandKind::Unbreak: return c.all ? "unbreak all" : "unbreak " + n;
    case TCommandKind::Dump: return std::string(MemoryWord(c.memory)) + " " + n + " " + std::to_string(c.count);
    case TCommandKind::Write: {
      std::string s = std::string("write-") + MemoryWord(c.memory) + " " + n;
      for (uint8_t b : c.bytes) s += " " + std::to_string(b);
      return s;
    }
    case TCommandKind::Script:
    case TCommandKind::Doctor:
    case TCommandKind::Drivers:
    case TCommandKind::Chips: break;
  }
  Check(false);  // a script holds neither
  return {};
}

bool Same(const TCommand& a, const TCommand& b) {
  return a.kind == b.kind && a.file == b.file && a.memory == b.memory && a.address == b.address &&
         a.count == b.count && a.all == b.all && a.plan == b.plan && a.bytes == b.bytes && a.serial == b.serial;
}

std::string Print(const dbghost::TScript& s) {
  std::string text;
  for (const dbghost::TScriptStep& step : s.steps) text += Canonical(step.command) + "\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const dbghost::TScript script = dbghost::ReadScript(text);
  if (!script.ok) {
    Check(script.steps.empty());
    Check(script.error.rfind("line ", 0) == 0);
    const int line = std::atoi(script.error.c_str() + 5);
    Check(line >= 1 && line <= LineCount(text));
    Check(script.error.find(": ") != std::string::npos);
    return 0;
  }
  Check(script.error.empty());
  int previous = 0;
  for (const dbghost::TScriptStep& step : script.steps) {
    Check(step.line > previous && step.line <= LineCount(text));
    previous = step.line;
    Check(step.command.NeedsSession() || step.command.kind == TCommandKind::Info);
  }

  const std::string printed = Print(script);
  const dbghost::TScript again = dbghost::ReadScript(printed);
  Check(again.ok);
  Check(again.steps.size() == script.steps.size());
  for (size_t i = 0; i < again.steps.size(); ++i) {
    Check(again.steps[i].line == static_cast<int>(i) + 1);
    Check(Same(again.steps[i].command, script.steps[i].command));
  }
  Check(Print(again) == printed);
  return 0;
}
