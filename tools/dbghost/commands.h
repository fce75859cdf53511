// dbghost's command vocabulary: the words of one command (from the command
// line or a script line) checked and turned into a command record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dbghost {

class TSession;
struct TCommand;

// What one step came to: its exit code, the driver's text, and lines that
// explain a failure.
struct TCommandOutcome {
  int code = 0;
  std::string text;
  std::string detail;
  // The first differing (verify) or non-blank (blank check) address, when known.
  bool hasAddress = false;
  uint32_t address = 0;
};

// The session's member that carries a command out.
using TCommandHandler = TCommandOutcome (TSession::*)(const TCommand&);

enum class TCommandKind {
  Info, Program, Verify, Erase, Blank, Read, Run, Halt, Step, Reset, Go,
  Break, Unbreak, Dump, Write, Script, Doctor, Drivers, Chips
};

// The target's memories the host can read and write.
enum class TMemory { Ram, Eeprom, Rom };

struct TCommand {
  TCommandKind kind = TCommandKind::Info;
  std::string text;        // the command as written, for messages
  std::string file;        // program, verify, read, script
  TMemory memory = TMemory::Ram;
  uint32_t address = 0;    // break, unbreak, ram/eeprom/rom, write-*
  uint32_t count = 0;      // ram/eeprom/rom; step: how many steps (1 unless given)
  bool all = false;        // unbreak all
  bool plan = false;       // program --plan: show the plan, write nothing
  std::string serial;      // program ... --serial <line.ini>: each board its own serial number
  std::vector<uint8_t> bytes;  // write-*
  TCommandHandler handler = nullptr;  // its row's; null: not run in a session (script, doctor, drivers, chips)

  // Whether the command needs a session with the tool (info, doctor, drivers
  // and chips do not).
  bool NeedsSession() const {
    return kind != TCommandKind::Info && kind != TCommandKind::Doctor && !NeedsNoDriver();
  }
  // Whether the command runs without any driver loaded (drivers, chips).
  bool NeedsNoDriver() const { return kind == TCommandKind::Drivers || kind == TCommandKind::Chips; }
};

struct TCommandParse {
  bool ok = false;
  TCommand command;
  std::string error;  // why the words are not a command
};

// `words[0]` is the command's name. Numbers are decimal, or hexadecimal with
// a "0x" or "$" prefix.
TCommandParse ParseCommand(const std::vector<std::string>& words);

// One line per command, for the usage text.
std::string CommandSummary();

const char* MemoryName(TMemory memory);

}  // namespace dbghost
