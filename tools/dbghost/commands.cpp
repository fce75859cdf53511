// dbghost's command vocabulary.
#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/text.h"
#include "session.h"

namespace dbghost {
namespace {

// Reads through the library's integer parser into a signed 32-bit value, so a negative number or
// one above `limit` is refused with one message naming `what`; `value` is written only on success.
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
// One past the largest signed 32-bit value: the program-memory addresses the driver takes run from
// 0 to 0x7FFFFFFF.
constexpr uint64_t kSpaceEnd32 = 0x80000000;
constexpr size_t kShortStringMax = 255;

// Program memory has the 32-bit address space and RAM and EEPROM the 16-bit one, so this end
// bounds both the address check and the range check below.
uint64_t SpaceEnd(TMemory memory) { return memory == TMemory::Rom ? kSpaceEnd32 : kSpaceEnd16; }

std::string AddressLimit(TMemory memory) {
  return memory == TMemory::Rom ? "address (0 to 0x7FFFFFFF: program memory addresses are signed 32-bit)"
                                : std::string("address (0 to 0xFFFF: ") + MemoryName(memory) +
                                      " addresses are 16-bit)";
}

// A range of `bytes` bytes from `address`, its end computed in 64 bits so
// that it cannot wrap: it must end inside the memory's address space.
bool RangeFits(TMemory memory, uint32_t address, uint64_t bytes, std::string& error) {
  // The end is exclusive: from 0xFFFE in RAM, 2 bytes end at 0x10000 and fit, but 3 bytes end at
  // 0x10001 and give "3 bytes from 0xFFFE reach past 0xFFFF".
  if (static_cast<uint64_t>(address) + bytes <= SpaceEnd(memory)) return true;
  char text[96];
  std::snprintf(text, sizeof text, "%llu bytes from 0x%X reach past 0x%llX", static_cast<unsigned long long>(bytes),
                address, static_cast<unsigned long long>(SpaceEnd(memory) - 1));
  error = std::string(text) + ", the last " + MemoryName(memory) + " address the driver takes";
  return false;
}

bool FileName(const std::string& file, std::string& error) {
  // The name is counted in bytes, not characters, since the driver's short string holds at most
  // 255 of them.
  if (file.size() <= kShortStringMax) return true;
  error = "the file name '" + file + "' is " + std::to_string(file.size()) +
          " bytes long: the driver takes file names of at most 255 bytes";
  return false;
}

// Single spaces between the words, none at either end: {"ram", "0x10", "4"} gives "ram 0x10 4".
std::string Joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}


// The argument shapes: each reads the words after the command's name into
// the command, or says why they do not fit.
struct TCommandEntry;
using TParse = bool (*)(const TCommandEntry& entry, const std::vector<std::string>& words, TCommand& c,
                        std::string& error);

// One row of the command table: the name a user types, the kind and memory copied into the command
// record, the argument check to run, and the session member that carries it out.
struct TCommandEntry {
  const char* name;
  TCommandKind kind;
  TMemory memory;
  const char* arguments;    // as shown in the usage text
  TParse parse;             // the argument shape
  TCommandHandler handler;  // null: not run in a session
  const char* what;
};

// Exactly `n` arguments, or the command's usage.
bool Expect(const TCommandEntry& entry, const std::vector<std::string>& words, size_t n, std::string& error) {
  // `words` still holds the command's name, so one is taken off. ParseCommand refuses an empty
  // list before any parser runs, so the subtraction cannot wrap.
  if (words.size() - 1 == n) return true;
  error = std::string(entry.name) + " takes " + (n == 0 ? "no arguments" : entry.arguments);
  return false;
}

// The largest breakpoint address, since breakpoint addresses are signed 32-bit.
constexpr uint32_t kMaxSigned = std::numeric_limits<int32_t>::max();

bool NoArguments(const TCommandEntry& entry, const std::vector<std::string>& words, TCommand&, std::string& error) {
  return Expect(entry, words, 0, error);
}

// A HEX file the driver opens: its name within the driver's limit.
bool DriverFile(const TCommandEntry& entry, const std::vector<std::string>& words, TCommand& c, std::string& error) {
  // On success c.file holds the name even if FileName then refuses its length, but the parse as a
  // whole still fails.
  if (!Expect(entry, words, 1, error)) return false;
  c.file = words[1];
  return FileName(c.file, error);
}

// dbghost reads the script itself: no driver limit.
bool OwnFile(const TCommandEntry& entry, const std::vector<std::string>& words, TCommand& c, std::string& error) {
  if (!Expect(entry, words, 1, error)) return false;
  c.file = words[1];
  return true;
}

bool ProgramArguments(const TCommandEntry& entry, const std::vector<std::string>& words, TCommand& c,
                      std::string& error) {
  // `given` counts the arguments after the name; it shrinks by two when a trailing "--serial
  // <line.ini>" is taken off.
  size_t given = words.size() - 1;
  // "--serial <line.ini>" ends the words; the rest is as without it.
  if (given >= 2 && words[given - 1] == "--serial") {
    c.serial = words[given];
    given -= 2;
  }
  if (given == 2 && words[1] == "--plan") {
    c.plan = true;
    c.file = words[2];
  } else {
    // A single argument that is "--plan" would otherwise be taken as a file name, so it is refused
    // along with any other count of arguments.
    if (given != 1 || words[1] == "--plan") {
      error = std::string(entry.name) + " takes " + entry.arguments;
      return false;
    }
    c.file = words[1];
  }
  return FileName(c.file, error);
}

bool BreakAddress(const TCommandEntry& entry, const std::vector<std::string>& words, TCommand& c,
                  std::string& error) {
  return Expect(entry, words, 1, error) && Number(words[1], kMaxSigned, c.address, error, "address");
}

bool BreakAddressOrAll(const TCommandEntry& entry, const std::vector<std::string>& words, TCommand& c,
                       std::string& error) {
  if (!Expect(entry, words, 1, error)) return false;
  // The word "all" takes the place of an address; c.address then stays 0.
  c.all = words[1] == "all";
  return c.all || Number(words[1], kMaxSigned, c.address, error, "address");
}

bool MemoryRange(const TCommandEntry& entry, const std::vector<std::string>& words, TCommand& c,
                 std::string& error) {
  // The address limit depends on c.memory, which ParseCommand sets from the row before calling
  // this. A count above 0xFFFF is refused because the driver's count is 16-bit.
  if (!Expect(entry, words, 2, error) ||
      !Number(words[1], static_cast<uint32_t>(SpaceEnd(c.memory) - 1), c.address, error,
              AddressLimit(c.memory).c_str()) ||
      !Number(words[2], 0xFFFF, c.count, error, "count (1 to 65535)"))
    return false;
  if (c.count == 0) {
    error = "'" + words[2] + "' is not a valid count (1 to 65535)";
    return false;
  }
  // Program memory is read in whole words.
  const uint64_t bytes = c.memory == TMemory::Rom ? 2 * ((c.count + 1ull) / 2) : c.count;
  return RangeFits(c.memory, c.address, bytes, error);
}

bool MemoryBytes(const TCommandEntry& entry, const std::vector<std::string>& words, TCommand& c,
                 std::string& error) {
  // At least one byte must follow the address. There is no upper count here: the limits below and
  // the range check bound it.
  if (words.size() - 1 < 2) {
    error = std::string(entry.name) + " takes " + entry.arguments;
    return false;
  }
  if (!Number(words[1], static_cast<uint32_t>(SpaceEnd(c.memory) - 1), c.address, error,
              AddressLimit(c.memory).c_str()))
    return false;
  // Each byte is checked and appended in order, so the first bad word ends the parse with the
  // bytes read so far left in c.bytes.
  for (size_t i = 2; i < words.size(); ++i) {
    uint32_t b = 0;
    if (!Number(words[i], 0xFF, b, error, "byte (0 to 255)")) return false;
    c.bytes.push_back(static_cast<uint8_t>(b));
  }
  if (c.memory == TMemory::Rom && c.bytes.size() % 2 != 0) {
    error = "write-rom takes whole words: an even number of bytes";
    return false;
  }
  // Only RAM and EEPROM writes are capped at 65535 bytes; a program-memory write is bounded by the
  // even-count rule and the range check.
  if (c.memory != TMemory::Rom && c.bytes.size() > 0xFFFF) {
    error = std::string(entry.name) + " takes at most 65535 bytes: the driver's count is 16-bit";
    return false;
  }
  return RangeFits(c.memory, c.address, c.bytes.size(), error);
}

bool StepCount(const TCommandEntry& entry, const std::vector<std::string>& words, TCommand& c, std::string& error) {
  // Set first so that "step" with no argument means one step.
  c.count = 1;
  if (words.size() - 1 > 1) {
    error = std::string(entry.name) + " takes " + entry.arguments;
    return false;
  }
  // A word that does not parse and an explicit 0 both end up with the same step-count message,
  // because the error Number wrote is replaced.
  if (words.size() - 1 == 1 && (!Number(words[1], 0xFFFF, c.count, error, "step count (1 to 65535)") || c.count == 0)) {
    error = "'" + words[1] + "' is not a valid step count (1 to 65535)";
    return false;
  }
  return true;
}

using K = TCommandKind;
using M = TMemory;
using S = TSession;

// The three dump rows share one kind and handler and differ only in memory, and so do the three
// write rows. Rows with a null handler (script, doctor, drivers, chips) are not run through a
// session. Row order is also the order of the usage summary.
const TCommandEntry kCommands[] = {
    {"info", K::Info, M::Ram, "", NoArguments, &S::DoInfo, "the driver's name, version, export count and options"},
    {"program", K::Program, M::Ram, "[--plan] <file.hex> [--serial <line.ini>]", ProgramArguments, &S::DoProgram,
     "download, then verify where the tool can; --plan only shows what would be written; --serial adds each "
     "board's serial number"},
    {"verify", K::Verify, M::Ram, "<file.hex>", DriverFile, &S::DoVerify, "compare the target with a HEX file"},
    {"erase", K::Erase, M::Ram, "", NoArguments, &S::DoErase, "erase the chip"},
    {"blank", K::Blank, M::Ram, "", NoArguments, &S::DoBlank, "check that the chip is blank"},
    {"read", K::Read, M::Ram, "<out.hex>", DriverFile, &S::DoRead, "read the target back into a HEX file"},
    {"run", K::Run, M::Ram, "", NoArguments, &S::DoRun, "let the target run"},
    {"halt", K::Halt, M::Ram, "", NoArguments, &S::DoHalt, "halt the target"},
    {"step", K::Step, M::Ram, "[N]", StepCount, &S::DoStep, "one instruction, or N (1 to 65535)"},
    {"reset", K::Reset, M::Ram, "", NoArguments, &S::DoReset, "reset the target"},
    {"go", K::Go, M::Ram, "", NoArguments, &S::DoGo, "run until the target halts (Ctrl-C stops it)"},
    {"break", K::Break, M::Ram, "<addr>", BreakAddress, &S::DoBreak, "set a breakpoint"},
    {"unbreak", K::Unbreak, M::Ram, "<addr|all>", BreakAddressOrAll, &S::DoUnbreak,
     "clear a breakpoint, or those set in this run"},
    {"ram", K::Dump, M::Ram, "<addr> <count>", MemoryRange, &S::DoDump, "hex dump of data memory"},
    {"eeprom", K::Dump, M::Eeprom, "<addr> <count>", MemoryRange, &S::DoDump, "hex dump of data EEPROM"},
    {"rom", K::Dump, M::Rom, "<addr> <count>", MemoryRange, &S::DoDump, "hex dump of program memory"},
    {"write-ram", K::Write, M::Ram, "<addr> <bytes...>", MemoryBytes, &S::DoWrite, "write data memory"},
    {"write-eeprom", K::Write, M::Eeprom, "<addr> <bytes...>", MemoryBytes, &S::DoWrite, "write data EEPROM"},
    {"write-rom", K::Write, M::Rom, "<addr> <bytes...>", MemoryBytes, &S::DoWrite, "write program memory"},
    {"script", K::Script, M::Ram, "<file>", OwnFile, nullptr,
     "one command a line, # comments; stops at the first failure"},
    {"doctor", K::Doctor, M::Ram, "", NoArguments, nullptr, "explain what the driver will find on this machine"},
    {"drivers", K::Drivers, M::Ram, "", NoArguments, nullptr,
     "the ten drivers beside dbghost.exe, their tools and families"},
    {"chips", K::Chips, M::Ram, "", NoArguments, nullptr,
     "the chips the chip list knows (with --simulate: the simulated chips)"},
};

}  // namespace

// For a value outside the three enumerators the switch matches nothing and "?" is returned.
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
  // Every row is compared and the last match wins. The names in the table are distinct, so at most
  // one row matches.
  for (const TCommandEntry& s : kCommands)
    if (words[0] == s.name) entry = &s;
  if (!entry) {
    r.error = "unknown command '" + words[0] + "'";
    return r;
  }
  TCommand& c = r.command;
  c.kind = entry->kind;
  // The memory must be set before the argument parser runs, because MemoryRange and MemoryBytes
  // take their address limit from c.memory.
  c.memory = entry->memory;
  c.handler = entry->handler;
  c.text = Joined(words);
  // The command record is filled in even when parsing fails, so r.command is only meaningful when
  // r.ok is true.
  r.ok = entry->parse(*entry, words, c, r.error);
  return r;
}

std::string CommandSummary() {
  // The descriptions start in one column, two spaces after the longest
  // command with its arguments.
  auto head = [](const TCommandEntry& c) { return std::string("  ") + c.name + (*c.arguments ? " " : "") + c.arguments; };
  size_t width = 0;
  // A first pass finds the widest head, so that the second pass can pad every head to that width
  // plus two spaces.
  for (const TCommandEntry& c : kCommands) width = std::max(width, head(c).size());
  std::string s;
  for (const TCommandEntry& c : kCommands) {
    std::string h = head(c);
    // Heads shorter than width + 2 are padded with spaces. None is longer, since `width` is the
    // longest.
    h.resize(width + 2, ' ');
    s += h + c.what + "\n";
  }
  return s;
}

}  // namespace dbghost
