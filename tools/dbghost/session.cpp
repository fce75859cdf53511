// One dbghost run against a driver.
#include "session.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "exit_codes.h"

namespace dbghost {
namespace {

std::string Hex(uint32_t v, int digits = 4) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%0*X", digits, v);
  return s;
}

const char* ReasonText(uint8_t reason) {
  switch (reason) {
    case 0: return "halt requested";
    case 1: return "breakpoint";
    default: return "other";
  }
}

}  // namespace

std::string TSession::InfoText(IDriver& d) {
  std::ostringstream s;
  s << "name:    " << d.Name() << "\n"
    << "version: " << d.Version() << "\n"
    << "family:  " << (d.IsJavaBridge() ? "MPLAB X (Java bridge)" : "MPLAB 8 tool API") << "\n"
    << "exports: " << d.ExportCount() << "\n";
  std::vector<std::string> options = d.Options();
  s << "options: " << (options.empty() ? "none" : std::to_string(options.size())) << "\n";
  for (const std::string& o : options) s << "  " << o << "\n";
  return s.str();
}

std::string TSession::HexDump(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::string s;
  for (size_t i = 0; i < bytes.size(); i += 16) {
    char head[24];
    std::snprintf(head, sizeof head, "%04X:", static_cast<unsigned>(address + i));
    s += head;
    for (size_t j = i; j < i + 16 && j < bytes.size(); ++j) {
      char b[4];
      std::snprintf(b, sizeof b, " %02X", bytes[j]);
      s += b;
    }
    s += "\n";
  }
  return s;
}

int TSession::Fail(const std::string& what, const TAnswer& answer) {
  err_ << "dbghost: " << what << ": " << (answer.error.empty() ? "failed, the driver gave no text" : answer.error)
       << "\n";
  return kExitFailed;
}

TAnswer TSession::Execute(const TCommand& c) {
  TAnswer a;
  auto withProgress = [&](auto operation) {
    progress_.Begin();
    TAnswer r = operation();
    progress_.End();
    return r;
  };
  switch (c.kind) {
    case TCommandKind::Program:
      a = withProgress([&] { return driver_.Download(c.file, progress_); });
      if (!a.ok) return a;
      out_ << "programmed " << c.file << "\n";
      // The MPLAB X tools check what they program themselves.
      if (driver_.IsJavaBridge()) return a;
      a = withProgress([&] { return driver_.Verify(c.file, progress_); });
      if (a.ok) out_ << "verified " << c.file << "\n";
      return a;
    case TCommandKind::Verify:
      a = withProgress([&] { return driver_.Verify(c.file, progress_); });
      if (a.ok) out_ << "verified " << c.file << "\n";
      return a;
    case TCommandKind::Erase:
      a = driver_.Erase();
      if (a.ok) out_ << "erased\n";
      return a;
    case TCommandKind::Blank:
      a = withProgress([&] { return driver_.BlankCheck(progress_); });
      if (a.ok) out_ << "blank\n";
      return a;
    case TCommandKind::Read:
      a = withProgress([&] { return driver_.Upload(c.file, progress_); });
      if (a.ok) out_ << "read back to " << c.file << "\n";
      return a;
    case TCommandKind::Run:
      a = driver_.Run();
      if (a.ok) out_ << "running\n";
      return a;
    case TCommandKind::Halt:
      a = driver_.Halt();
      if (a.ok) out_ << "halted\n";
      return a;
    case TCommandKind::Step: {
      uint32_t pc = 0;
      a = driver_.Step(pc);
      if (a.ok) out_ << "pc " << Hex(pc) << "\n";
      return a;
    }
    case TCommandKind::Reset:
      a = driver_.Reset();
      if (a.ok) out_ << "reset\n";
      return a;
    case TCommandKind::Go: {
      uint32_t pc = 0;
      uint8_t reason = 0;
      a = driver_.Go(pc, reason);
      if (a.ok) out_ << "halted at " << Hex(pc) << " (" << ReasonText(reason) << ")\n";
      return a;
    }
    case TCommandKind::Break:
      a = driver_.SetBreak(c.address);
      if (a.ok) {
        breakpoints_.insert(c.address);
        out_ << "breakpoint at " << Hex(c.address) << "\n";
      }
      return a;
    case TCommandKind::Unbreak:
      if (!c.all) {
        a = driver_.ClearBreak(c.address);
        if (a.ok) {
          breakpoints_.erase(c.address);
          out_ << "cleared breakpoint at " << Hex(c.address) << "\n";
        }
        return a;
      }
      a.ok = true;
      while (!breakpoints_.empty()) {
        const uint32_t address = *breakpoints_.begin();
        a = driver_.ClearBreak(address);
        if (!a.ok) return a;
        breakpoints_.erase(address);
        out_ << "cleared breakpoint at " << Hex(address) << "\n";
      }
      return a;
    case TCommandKind::Dump: {
      std::vector<uint8_t> bytes;
      a = driver_.Read(c.memory, c.address, c.count, bytes);
      if (a.ok) out_ << HexDump(c.address, bytes);
      return a;
    }
    case TCommandKind::Write:
      a = driver_.Write(c.memory, c.address, c.bytes);
      if (a.ok) out_ << "wrote " << c.bytes.size() << " bytes to " << MemoryName(c.memory) << " at " << Hex(c.address) << "\n";
      return a;
    case TCommandKind::Info:
      out_ << InfoText(driver_);
      a.ok = true;
      return a;
    case TCommandKind::Script:
    case TCommandKind::Doctor:
      break;
  }
  a.error = "not a session command";
  return a;
}

int TSession::Run(const TOptions& options, const TSessionSetup& setup) {
  const TCommand& command = options.command;
  if (!command.NeedsSession()) {
    if (command.kind != TCommandKind::Info) {
      err_ << "dbghost: " << command.text << " runs without a session\n";
      return kExitUsage;
    }
    out_ << InfoText(driver_);
    return kExitOk;
  }

  std::vector<TScriptStep> steps;
  const bool fromScript = command.kind == TCommandKind::Script;
  if (fromScript) {
    std::ifstream in(command.file, std::ios::binary);
    if (!in) {
      err_ << "dbghost: cannot read the script " << command.file << "\n";
      return kExitUsage;
    }
    std::stringstream text;
    text << in.rdbuf();
    TScript script = ReadScript(text.str());
    if (!script.ok) {
      err_ << "dbghost: " << command.file << " " << script.error << "\n";
      return kExitUsage;
    }
    steps = script.steps;
  } else {
    steps.push_back({0, command});
  }
  if (options.chip.empty()) {
    err_ << "dbghost: " << command.text << " needs the target chip (--chip)\n";
    return kExitUsage;
  }

  if (options.log) driver_.StartLog();
  int code = kExitOk;
  TAnswer a = driver_.Establish(setup.settingsFile);
  if (!a.ok) {
    code = Fail("establishing communication", a);
  } else {
    a = driver_.SetTargetMode(options.chip);
    if (!a.ok) code = Fail("selecting " + options.chip, a);
    for (size_t i = 0; code == kExitOk && i < steps.size(); ++i) {
      const TScriptStep& step = steps[i];
      if (fromScript) out_ << "> " << step.command.text << "\n";
      a = Execute(step.command);
      if (!a.ok)
        code = Fail(fromScript ? command.file + " line " + std::to_string(step.line) + ": " + step.command.text
                               : step.command.text,
                    a);
    }
    a = driver_.Disconnect();
    if (!a.ok && code == kExitOk) code = Fail("disconnecting", a);
  }
  if (options.log) {
    driver_.FinishLog();
    const bool written = !setup.fileExists || setup.fileExists(setup.logPath);
    out_ << "log: " << setup.logPath << (written ? "" : " (the driver did not write it)") << "\n";
  }
  return code;
}

}  // namespace dbghost
