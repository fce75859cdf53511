// dbghost's command line:
//   dbghost --driver <dll> [--chip <name>] [--simulate | --simulate-fresh] [--log] [--quiet] [--json]
//           [--repeat N | --line] [--station NAME] <command> [arguments]
//   dbghost [--simulate] drivers | chips;  dbghost --version | --help
#pragma once

#include <string>

#include "commands.h"
#include "json_report.h"
#include "files/chip_list.h"

namespace dbghost {

// The longest chip name the target description handed to the driver holds.
constexpr size_t kChipNameMax = ChipRecordField::NameMax;

struct TOptions {
  std::string driver;  // path of the driver DLL
  std::string chip;    // target chip name; empty when not given
  bool simulate = false;
  bool simulateFresh = false;  // --simulate from an erased chip (implies simulate)
  bool log = false;
  bool quiet = false;
  bool json = false;  // machine-readable records on stdout
  int repeat = 1;     // sessions to run one after the other
  bool line = false;  // a session per board until the user quits (the production line)
  std::string station;  // this station's name in the serial log; empty: the computer's name
  TCommand command;
};

struct TCommandLine {
  // -1: go on and run the command; otherwise exit at once with this code
  // after printing `message` (help text on stdout for 0, an error on stderr).
  int exitCode = -1;
  std::string message;
  TOptions options;
  bool version = false;  // --version: with --json its record goes to stdout
};

TCommandLine ParseCommandLine(int argc, const char* const* argv);

// dbghost's own version (its command line and records) and the product's
// (the release of the drivers it ships with, the VERSION file).
constexpr const char* kDbghostVersion = "2.0";

// --help and --version, and --version's --json record.
std::string UsageText();
std::string VersionText();
TJsonRecord VersionRecord();

}  // namespace dbghost
