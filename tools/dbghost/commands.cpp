// dbghost's command vocabulary.
#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/text.h"

namespace dbghost {
namespace {

struct TCommandEntry {
  const char* name;
  TCommandKind kind;
  TMemory memory;
  const char* arguments;  // as shown in the usage text
  const char* what;
};

const TCommandEntry kCommands[] = {
    {"info", TCommandKind::Info, TMemory::Ram, "", "the driver's name, version, export count and options"},
    {"program", TCommandKind::Program, TMemory::Ram, "[--plan] <file.hex> [--serial <line.ini>]",
     "download, then verify where the tool can; --plan only shows what would be written; --serial adds each "
     "board's serial number"},
    {"verify", TCommandKind::Verify, TMemory::Ram, "<file.hex>", "compare the target with a HEX file"},
    {"erase", TCommandKind::Erase, TMemory::Ram, "", "erase the chip"},
    {"blank", TCommandKind::Blank, TMemory::Ram, "", "check that the chip is blank"},
    {"read", TCommandKind::Read, TMemory::Ram, "<out.hex>", "read the target back into a HEX file"},
    {"run", TCommandKind::Run, TMemory::Ram, "", "let the target run"},
    {"halt", TCommandKind::Halt, TMemory::Ram, "", "halt the target"},
    {"step", TCommandKind::Step, TMemory::Ram, "[N]", "one instruction, or N (1 to 65535)"},
    {"reset", TCommandKind::Reset, TMemory::Ram, "", "reset the target"},
    {"go", TCommandKind::Go, TMemory::Ram, "", "run until the target halts (Ctrl-C stops it)"},
    {"break", TCommandKind::Break, TMemory::Ram, "<addr>", "set a breakpoint"},
    {"unbreak", TCommandKind::Unbreak, TMemory::Ram, "<addr|all>", "clear a breakpoint, or those set in this run"},
    {"ram", TCommandKind::Dump, TMemory::Ram, "<addr> <count>", "hex dump of data memory"},
    {"eeprom", TCommandKind::Dump, TMemory::Eeprom, "<addr> <count>", "hex dump of data EEPROM"},
    {"rom", TCommandKind::Dump, TMemory::Rom, "<addr> <count>", "hex dump of program memory"},
    {"write-ram", TCommandKind::Write, TMemory::Ram, "<addr> <bytes...>", "write data memory"},
    {"write-eeprom", TCommandKind::Write, TMemory::Eeprom, "<addr> <bytes...>", "write data EEPROM"},
    {"write-rom", TCommandKind::Write, TMemory::Rom, "<addr> <bytes...>", "write program memory"},
    {"script", TCommandKind::Script, TMemory::Ram, "<file>", "one command a line, # comments; stops at the first failure"},
    {"doctor", TCommandKind::Doctor, TMemory::Ram, "", "explain what the driver will find on this machine"},
    {"drivers", TCommandKind::Drivers, TMemory::Ram, "", "the ten drivers beside dbghost.exe, their tools and families"},
    {"chips", TCommandKind::Chips, TMemory::Ram, "",
     "the chips the chip list knows (with --simulate: the simulated chips)"},
};

bool Number(const std::string& word, uint32_t limit, uint32_t& value, std::string& error, const char* what) {
  int32_t v = 0;
  // The library's own integer reading: decimal, "0x" or "$" hexadecimal.
  if (!TryStrToInt(word, v) || v < 0 || static_cast<uint32_t>(v) > limit) {
    error = "'" + word + "' is not a valid " + what;
    return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

// The widths of the exports each command feeds, in the host's convention:
// RAM and EEPROM addresses and counts are 16-bit; program-memory addresses
// and word counts, and breakpoint addresses, are signed 32-bit; a file name
// travels as a short string of at most 255 bytes. A value the export cannot
// take is refused here, never cut to fit.
constexpr uint64_t kSpaceEnd16 = 0x10000;
constexpr uint64_t kSpaceEnd32 = 0x80000000;
constexpr size_t kShortStringMax = 255;

uint64_t SpaceEnd(TMemory memory) { return memory == TMemory::Rom ? kSpaceEnd32 : kSpaceEnd16; }

std::string AddressLimit(TMemory memory) {
  return memory == TMemory::Rom ? "address (0 to 0x7FFFFFFF: program memory addresses are signed 32-bit)"
                                : std::string("address (0 to 0xFFFF: ") + MemoryName(memory) +
                                      " addresses are 16-bit)";
}

// A range of `bytes` bytes from `address`, its end computed in 64 bits so
// that it cannot wrap: it must end inside the memory's address space.
bool RangeFits(TMemory memory, uint32_t address, uint64_t bytes, std::string& error) {
  if (static_cast<uint64_t>(address) + bytes <= SpaceEnd(memory)) return true;
  char text[96];
  std::snprintf(text, sizeof text, "%llu bytes from 0x%X reach past 0x%llX", static_cast<unsigned long long>(bytes),
                address, static_cast<unsigned long long>(SpaceEnd(memory) - 1));
  error = std::string(text) + ", the last " + MemoryName(memory) + " address the driver takes";
  return false;
}

bool FileName(const std::string& file, std::string& error) {
  if (file.size() <= kShortStringMax) return true;
  error = "the file name '" + file + "' is " + std::to_string(file.size()) +
          " bytes long: the driver takes file names of at most 255 bytes";
  return false;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

}  // namespace

const char* MemoryName(TMemory memory) {
  switch (memory) {
    case TMemory::Ram: return "ram";
    case TMemory::Eeprom: return "eeprom";
    case TMemory::Rom: return "rom";
  }
  return "?";
}

TCommandParse ParseCommand(const std::vector<std::string>& words) {
  TCommandParse r;
  if (words.empty()) {
    r.error = "no command given";
    return r;
  }
  const TCommandEntry* entry = nullptr;
  for (const TCommandEntry& s : kCommands)
    if (words[0] == s.name) entry = &s;
  if (!entry) {
    r.error = "unknown command '" + words[0] + "'";
    return r;
  }
  TCommand& c = r.command;
  c.kind = entry->kind;
  c.memory = entry->memory;
  c.text = Joined(words);
  size_t given = words.size() - 1;
  auto expect = [&](size_t n) {
    if (given == n) return true;
    r.error = std::string(entry->name) + " takes " + (n == 0 ? "no arguments" : entry->arguments);
    return false;
  };
  constexpr uint32_t kMax = std::numeric_limits<int32_t>::max();
  switch (c.kind) {
    case TCommandKind::Program:
      // "--serial <line.ini>" ends the words; the rest is as without it.
      if (given >= 2 && words[given - 1] == "--serial") {
        c.serial = words[given];
        given -= 2;
      }
      if (given == 2 && words[1] == "--plan") {
        c.plan = true;
        c.file = words[2];
      } else {
        if (!expect(1)) return r;
        if (words[1] == "--plan") {
          r.error = std::string(entry->name) + " takes " + entry->arguments;
          return r;
        }
        c.file = words[1];
      }
      if (!FileName(c.file, r.error)) return r;
      break;
    case TCommandKind::Verify:
    case TCommandKind::Read:
      if (!expect(1)) return r;
      c.file = words[1];
      if (!FileName(c.file, r.error)) return r;
      break;
    case TCommandKind::Script:
      // dbghost reads the script itself: no driver limit.
      if (!expect(1)) return r;
      c.file = words[1];
      break;
    case TCommandKind::Break:
      if (!expect(1) || !Number(words[1], kMax, c.address, r.error, "address")) return r;
      break;
    case TCommandKind::Unbreak:
      if (!expect(1)) return r;
      c.all = words[1] == "all";
      if (!c.all && !Number(words[1], kMax, c.address, r.error, "address")) return r;
      break;
    case TCommandKind::Dump: {
      if (!expect(2) ||
          !Number(words[1], static_cast<uint32_t>(SpaceEnd(c.memory) - 1), c.address, r.error,
                  AddressLimit(c.memory).c_str()) ||
          !Number(words[2], 0xFFFF, c.count, r.error, "count (1 to 65535)"))
        return r;
      if (c.count == 0) {
        r.error = "'" + words[2] + "' is not a valid count (1 to 65535)";
        return r;
      }
      // Program memory is read in whole words.
      const uint64_t bytes = c.memory == TMemory::Rom ? 2 * ((c.count + 1ull) / 2) : c.count;
      if (!RangeFits(c.memory, c.address, bytes, r.error)) return r;
      break;
    }
    case TCommandKind::Write:
      if (given < 2) {
        r.error = std::string(entry->name) + " takes " + entry->arguments;
        return r;
      }
      if (!Number(words[1], static_cast<uint32_t>(SpaceEnd(c.memory) - 1), c.address, r.error,
                  AddressLimit(c.memory).c_str()))
        return r;
      for (size_t i = 2; i < words.size(); ++i) {
        uint32_t b = 0;
        if (!Number(words[i], 0xFF, b, r.error, "byte (0 to 255)")) return r;
        c.bytes.push_back(static_cast<uint8_t>(b));
      }
      if (c.memory == TMemory::Rom && c.bytes.size() % 2 != 0) {
        r.error = "write-rom takes whole words: an even number of bytes";
        return r;
      }
      if (c.memory != TMemory::Rom && c.bytes.size() > 0xFFFF) {
        r.error = std::string(entry->name) + " takes at most 65535 bytes: the driver's count is 16-bit";
        return r;
      }
      if (!RangeFits(c.memory, c.address, c.bytes.size(), r.error)) return r;
      break;
    case TCommandKind::Step:
      c.count = 1;
      if (given > 1) {
        r.error = std::string(entry->name) + " takes " + entry->arguments;
        return r;
      }
      if (given == 1 && (!Number(words[1], 0xFFFF, c.count, r.error, "step count (1 to 65535)") || c.count == 0)) {
        r.error = "'" + words[1] + "' is not a valid step count (1 to 65535)";
        return r;
      }
      break;
    default:
      if (!expect(0)) return r;
  }
  r.ok = true;
  return r;
}

std::string CommandSummary() {
  // The descriptions start in one column, two spaces after the longest
  // command with its arguments.
  auto head = [](const TCommandEntry& c) { return std::string("  ") + c.name + (*c.arguments ? " " : "") + c.arguments; };
  size_t width = 0;
  for (const TCommandEntry& c : kCommands) width = std::max(width, head(c).size());
  std::string s;
  for (const TCommandEntry& c : kCommands) {
    std::string h = head(c);
    h.resize(width + 2, ' ');
    s += h + c.what + "\n";
  }
  return s;
}

}  // namespace dbghost
