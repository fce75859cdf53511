// dbghost's command line and command vocabulary: what is accepted, what each
// command carries, and the usage errors (exit 2) with their texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <sstream>
#include <vector>

#include "command_line.h"
#include "exit_codes.h"
#include "internal_error.h"
#include "script.h"

namespace dbghost {
namespace {

// Puts "dbghost" in front as argv[0], so each case lists only the arguments. The vector is taken
// by value, so the insert never changes the caller's list. In these tests an exitCode of -1 goes
// with a line that was accepted, and any other value carries a message.
TCommandLine Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "dbghost");
  return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

// Options come before the command word. The command's text is only the command and its arguments
// joined by single spaces ("program blink.hex"), with none of the options.
TEST(CommandLine, OptionsBeforeTheCommand) {
  TCommandLine l = Parse({"--driver", "dist\\ntb_t3.dll", "--chip", "PIC18F4550", "--simulate", "--log", "--quiet",
                          "program", "blink.hex"});
  ASSERT_EQ(l.exitCode, -1) << l.message;
  EXPECT_EQ(l.options.driver, "dist\\ntb_t3.dll");
  EXPECT_EQ(l.options.chip, "PIC18F4550");
  EXPECT_TRUE(l.options.simulate);
  EXPECT_TRUE(l.options.log);
  EXPECT_TRUE(l.options.quiet);
  EXPECT_EQ(l.options.command.kind, TCommandKind::Program);
  EXPECT_EQ(l.options.command.file, "blink.hex");
  EXPECT_EQ(l.options.command.text, "program blink.hex");
  EXPECT_FALSE(l.options.command.plan);

  // --plan comes after the command word and before the file, and it is recorded on the command,
  // not on the options; --repeat 25 is kept as the number 25.
  l = Parse({"--driver", "x.dll", "--json", "--repeat", "25", "program", "--plan", "a.hex"});
  ASSERT_EQ(l.exitCode, -1) << l.message;
  EXPECT_TRUE(l.options.json);
  EXPECT_EQ(l.options.repeat, 25);
  EXPECT_TRUE(l.options.command.plan);
  EXPECT_EQ(l.options.command.file, "a.hex");

  // The defaults when no option is given: every flag off, repeat 1 and an empty chip name.
  l = Parse({"--driver", "x.dll", "info"});
  ASSERT_EQ(l.exitCode, -1);
  EXPECT_FALSE(l.options.simulate || l.options.log || l.options.quiet || l.options.json);
  EXPECT_EQ(l.options.repeat, 1);
  EXPECT_EQ(l.options.chip, "");
  EXPECT_EQ(l.options.command.kind, TCommandKind::Info);
}

// "bench 2" arrives as one argument, so the station keeps its space. --serial follows the file and
// is carried on the command beside it.
TEST(CommandLine, TheProductionLine) {
  TCommandLine l = Parse({"--driver", "x.dll", "--chip", "PIC18F4550", "--line", "--station", "bench 2", "program",
                          "--plan", "fw.hex", "--serial", "line.ini"});
  ASSERT_EQ(l.exitCode, -1) << l.message;
  EXPECT_TRUE(l.options.line);
  EXPECT_EQ(l.options.station, "bench 2");
  EXPECT_EQ(l.options.command.file, "fw.hex");
  EXPECT_EQ(l.options.command.serial, "line.ini");
  EXPECT_TRUE(l.options.command.plan);
  // Without --line the line flag stays off and no serial file is set, even for program.
  l = Parse({"--driver", "x.dll", "program", "fw.hex"});
  EXPECT_FALSE(l.options.line);
  EXPECT_EQ(l.options.command.serial, "");
}

// --simulate-fresh turns on simulate as well as simulateFresh; plain --simulate leaves
// simulateFresh off.
TEST(CommandLine, SimulateFreshSimulatesFromAnErasedChip) {
  TCommandLine l = Parse({"--driver", "x.dll", "--chip", "PIC18F4550", "--simulate-fresh", "blank"});
  ASSERT_EQ(l.exitCode, -1) << l.message;
  EXPECT_TRUE(l.options.simulate);
  EXPECT_TRUE(l.options.simulateFresh);
  l = Parse({"--driver", "x.dll", "--chip", "PIC18F4550", "--simulate", "blank"});
  ASSERT_EQ(l.exitCode, -1) << l.message;
  EXPECT_FALSE(l.options.simulateFresh);
}

// Under --simulate a chip the simulators do not know is a usage error, listed
// with the chips they know; any spelling of a known one is accepted, and
// without --simulate the name goes to the driver as it is.
TEST(CommandLine, SimulateRefusesAChipTheSimulatorsDoNotKnow) {
  // Both simulate flags give the same refusal, and the message lists the six known chips in this
  // fixed order.
  for (const char* flag : {"--simulate", "--simulate-fresh"}) {
    TCommandLine l = Parse({"--driver", "x.dll", "--chip", "FOO", flag, "program", "a.hex"});
    EXPECT_EQ(l.exitCode, kExitUsage) << flag;
    EXPECT_EQ(l.message,
              "dbghost: --chip 'FOO': the simulated tools know no such chip; they know PIC18F452, PIC18F4550, "
              "dsPIC30F4011, PIC18F24J10, PIC16F877A, PIC18F8722")
        << flag;
  }
  // Under --simulate a lower-case spelling of a known chip passes. Without --simulate even an
  // unknown name like FOO passes, because the name is not checked at all.
  EXPECT_EQ(Parse({"--driver", "x.dll", "--chip", "dspic30f4011", "--simulate", "info"}).exitCode, -1);
  EXPECT_EQ(Parse({"--driver", "x.dll", "--chip", "FOO", "info"}).exitCode, -1);
}

TEST(CommandLine, HelpListsEveryCommandAndExitsZero) {
  TCommandLine l = Parse({"--help"});
  EXPECT_EQ(l.exitCode, kExitOk);
  for (const char* word : {"--driver", "--chip", "--simulate", "--log", "--quiet", "--version", "program",
                           "write-eeprom", "unbreak", "doctor", "script", "drivers", "chips", "Exit codes"})
    EXPECT_NE(l.message.find(word), std::string::npos) << word;
  // A usage line with the command, the number formats, no parser jargon.
  EXPECT_NE(l.message.find("Usage: dbghost --driver <dll> [options] <command> [arguments]\n"), std::string::npos)
      << l.message;
  // Exact wording is checked here, so any edit to these help lines must change the test too.
  EXPECT_NE(l.message.find("Numbers are decimal (32), or hexadecimal with 0x or $ (0x20, $20)."), std::string::npos);
  EXPECT_NE(l.message.find("  --repeat N         run the session N times, N from 1 to 1000000"), std::string::npos);
  // These are case-sensitive substring checks, so any upper-case "INT" anywhere in the help, even
  // inside a longer word, fails the test.
  for (const char* jargon : {"INT", "TEXT", "[1 - 1000000]", "OPTIONS:", "REQUIRED", "Excludes"})
    EXPECT_EQ(l.message.find(jargon), std::string::npos) << jargon << "\n" << l.message;
  // -h must give the very same text as --help.
  EXPECT_EQ(Parse({"-h"}).message, l.message);
  // One line per command: its arguments, then at least two spaces, then what it does.
  // The descriptions share one column.
  std::set<size_t> columns;
  // Each pair is the start of a command's help line (from its newline through the arguments and
  // two spaces) and the start of its description.
  for (const std::pair<const char*, const char*>& line :
       {std::make_pair("\n  step [N]  ", "one instruction, or N (1 to 65535)\n"),
        std::make_pair("\n  write-eeprom <addr> <bytes...>  ", "write data EEPROM\n"),
        std::make_pair("\n  program [--plan] <file.hex> [--serial <line.ini>]  ", "download, then verify")}) {
    const size_t at = l.message.find(line.first);
    ASSERT_NE(at, std::string::npos) << line.first << l.message;
    // Skips any further padding after the two spaces, so `what` is where the description really
    // begins.
    const size_t what = l.message.find_first_not_of(' ', at + std::strlen(line.first));
    EXPECT_EQ(l.message.compare(what, std::strlen(line.second), line.second), 0) << line.second << l.message;
    // what - at is the description's column plus one, since `at` points at the newline. The
    // program prefix is 54 characters, so its description sits at offset 54 or more. For "\n  step
    // [N]  " (13 characters) the step line must therefore be padded to the same offset for the set
    // to hold a single value.
    columns.insert(what - at);
  }
  EXPECT_EQ(columns.size(), 1u) << l.message;
}

TEST(CommandLine, VersionNamesDbghostAndTheProduct) {
  TCommandLine l = Parse({"--version"});
  EXPECT_EQ(l.exitCode, kExitOk);
  // rfind(prefix, 0) == 0 is a starts-with check. The version line must begin with the tool
  // version and the schema, followed by "product ".
  EXPECT_EQ(l.message.rfind(std::string("dbghost ") + kDbghostVersion + " (--json schema 2)\nproduct ", 0), 0u)
      << l.message;
  EXPECT_EQ(l.message.find("product unknown"), std::string::npos) << "the build hands the VERSION file's line in";
  EXPECT_TRUE(l.version);
  // The JSON version record must begin with schema 2, the record kind and the same dbghost
  // version, then the product field.
  EXPECT_EQ(VersionRecord().Line().rfind(std::string("{\"schema\":2,\"record\":\"version\",\"dbghost\":\"") +
                                             kDbghostVersion + "\",\"product\":\"",
                                         0),
            0u);
}

// drivers and chips need no --driver; step takes a count.
TEST(CommandLine, CommandsWithoutADriverAndStepCounts) {
  // drivers and chips parse with no --driver at all, and chips keeps --simulate.
  TCommandLine l = Parse({"drivers"});
  ASSERT_EQ(l.exitCode, -1) << l.message;
  EXPECT_EQ(l.options.command.kind, TCommandKind::Drivers);
  l = Parse({"--simulate", "chips"});
  ASSERT_EQ(l.exitCode, -1) << l.message;
  EXPECT_EQ(l.options.command.kind, TCommandKind::Chips);
  EXPECT_TRUE(l.options.simulate);
  l = Parse({"--driver", "x.dll", "step", "25"});
  ASSERT_EQ(l.exitCode, -1) << l.message;
  EXPECT_EQ(l.options.command.count, 25u);
  // A step with no count defaults to 1.
  EXPECT_EQ(Parse({"--driver", "x.dll", "step"}).options.command.count, 1u);
}

// A command line that cannot be parsed still knows it was asked for --json.
TEST(CommandLine, JsonIsKnownEvenWhenTheLineIsRefused) {
  // Each of these lines is refused, yet json is still set, so the error can be reported as a
  // record.
  EXPECT_TRUE(Parse({"--json", "--driver", "x.dll", "flash"}).options.json);
  EXPECT_TRUE(Parse({"--driver", "x.dll", "--json", "--repeat", "0", "erase"}).options.json);
  // --json after the command word is not read as an option, so it does not set json.
  EXPECT_FALSE(Parse({"--driver", "x.dll", "script", "--json"}).options.json);
}

// --help and the README give every exit code in the same words.
TEST(CommandLine, ExitCodesAreDocumented) {
  const std::string help = Parse({"--help"}).message;
  // "Exit codes:\n" must be followed directly by the shared ExitCodeText, so the help and the
  // README use one source for these lines.
  EXPECT_NE(help.find(std::string("Exit codes:\n") + ExitCodeText()), std::string::npos) << help;
  for (const char* code : {"  4  verify found a difference\n", "  5  the chip's device id", "  6  blank check found data\n",
                           "  7  tool or target unreachable"})
    EXPECT_NE(help.find(code), std::string::npos) << code;
#ifdef PD_README
  // Runs only when the build defines PD_README as the README's path; otherwise only the help is
  // checked.
  std::ifstream in(PD_README);
  std::stringstream readme;
  readme << in.rdbuf();
  EXPECT_NE(readme.str().find(ExitCodeText()), std::string::npos);
#endif
}

// Each `says` is a substring of the expected message, so a case can name just the part that
// matters.
TEST(CommandLine, UsageErrors) {
  struct TCase {
    std::vector<const char*> args;
    const char* says;
  };
  const TCase cases[] = {
      {{"info"}, "--driver is required"},
      {{"--driver", "x.dll"}, "no command given"},
      {{"--driver", "x.dll", "flash", "a.hex"}, "unknown command 'flash'"},
      {{"--driver", "x.dll", "--speed", "3", "info"}, "--speed"},
      {{"--driver", "x.dll", "program"}, "program takes [--plan] <file.hex>"},
      {{"--driver", "x.dll", "erase", "now"}, "erase takes no arguments"},
      {{"--driver", "x.dll", "break", "main"}, "'main' is not a valid address"},
      {{"--driver", "x.dll", "ram", "0x20"}, "ram takes <addr> <count>"},
      {{"--driver", "x.dll", "ram", "0x20", "0"}, "'0' is not a valid count (1 to 65535)"},
      {{"--driver", "x.dll", "eeprom", "0", "65536"}, "'65536' is not a valid count"},
      {{"--driver", "x.dll", "write-ram", "0x20", "0x100"}, "'0x100' is not a valid byte (0 to 255)"},
      {{"--driver", "x.dll", "write-eeprom", "0x20"}, "write-eeprom takes <addr> <bytes...>"},
      {{"--driver", "x.dll", "write-rom", "0", "1", "2", "3"}, "even number of bytes"},
      {{"--driver", "x.dll", "unbreak", "-1"}, "'-1' is not a valid address"},
      {{"--driver", "x.dll", "--repeat", "0", "erase"}, "--repeat '0': give a number of runs from 1 to 1000000"},
      {{"--driver", "x.dll", "--repeat", "many", "erase"}, "--repeat 'many': give a number of runs from 1 to 1000000"},
      {{"--driver", "x.dll", "step", "0"}, "'0' is not a valid step count (1 to 65535)"},
      {{"--driver", "x.dll", "step", "1", "2"}, "step takes [N]"},
      {{"--driver", "x.dll", "program", "--plan"}, "program takes [--plan] <file.hex>"},
      {{"--driver", "x.dll", "program", "--serial", "l.ini"}, "program takes [--plan] <file.hex> [--serial <line.ini>]"},
      {{"--driver", "x.dll", "program", "a.hex", "--serial"}, "program takes [--plan] <file.hex>"},
      {{"--driver", "x.dll", "--line", "--repeat", "2", "program", "a.hex"},
       "--line and --repeat are two ways of running many boards: give one of them"},
  };
  // Every case must exit with the usage code (2) and carry its text.
  for (const TCase& c : cases) {
    TCommandLine l = Parse(c.args);
    EXPECT_EQ(l.exitCode, kExitUsage) << c.says;
    EXPECT_NE(l.message.find(c.says), std::string::npos) << l.message;
  }
}

// What an export cannot take is refused (exit 2 from the command line, a
// script line error in a script) with the limit named, never cut to fit:
// RAM and EEPROM addresses and counts are 16-bit, program-memory addresses
// signed 32-bit, file names short strings of at most 255 bytes.
TEST(Commands, RefusesWhatTheDriverCannotTake) {
  // "C:\\" is three bytes, plus 250 'd' plus the six bytes of "\\a.hex", which makes 259.
  // substr(4) drops "C:\d" and leaves 255, the longest name that is accepted.
  const std::string longName = "C:\\" + std::string(250, 'd') + "\\a.hex";  // 259 bytes
  // tooMany gets 65536 byte words (end() - 1) and allOfRam gets 65535 (end() - 2), one past and
  // exactly at the 16-bit count limit.
  const std::vector<std::string> many(65537, "1");
  struct TCase {
    std::vector<std::string> words;
    std::string says;  // empty: accepted
  };
  std::vector<std::string> tooMany = {"write-eeprom", "0"};
  tooMany.insert(tooMany.end(), many.begin(), many.end() - 1);  // 65536 bytes
  std::vector<std::string> allOfRam = {"write-ram", "0"};
  allOfRam.insert(allOfRam.end(), many.begin(), many.end() - 2);  // 65535 bytes
  const TCase cases[] = {
      {{"write-ram", "0x10020", "1"}, "'0x10020' is not a valid address (0 to 0xFFFF: ram addresses are 16-bit)"},
      {{"ram", "0x10000", "1"}, "'0x10000' is not a valid address (0 to 0xFFFF: ram addresses are 16-bit)"},
      {{"eeprom", "65536", "1"}, "'65536' is not a valid address (0 to 0xFFFF: eeprom addresses are 16-bit)"},
      {{"ram", "0xFFF0", "17"}, "17 bytes from 0xFFF0 reach past 0xFFFF, the last ram address the driver takes"},
      {{"eeprom", "0xFFFF", "0xFFFF"}, "65535 bytes from 0xFFFF reach past 0xFFFF"},
      {{"write-eeprom", "0xFFFF", "1", "2"}, "2 bytes from 0xFFFF reach past 0xFFFF, the last eeprom address"},
      {tooMany, "write-eeprom takes at most 65535 bytes: the driver's count is 16-bit"},
      {{"rom", "0x7FFFFFFF", "1"}, "2 bytes from 0x7FFFFFFF reach past 0x7FFFFFFF, the last rom address"},
      {{"write-rom", "0x7FFFFFFE", "1", "2", "3", "4"}, "4 bytes from 0x7FFFFFFE reach past 0x7FFFFFFF"},
      {{"rom", "0x80000000", "2"}, "'0x80000000' is not a valid address"},
      {{"break", "0xFFFFFFFF"}, "'0xFFFFFFFF' is not a valid address"},
      {{"read", longName}, "the file name '" + longName + "' is 259 bytes long: the driver takes file names of at "
                           "most 255 bytes"},
      {{"verify", longName}, "is 259 bytes long"},
      {{"program", longName}, "is 259 bytes long"},
      {{"program", "--plan", longName}, "is 259 bytes long"},
      // The largest of each that fits.
      {{"ram", "0xFFF0", "16"}, ""},
      {{"eeprom", "0", "65535"}, ""},
      {{"write-eeprom", "0xFFFF", "1"}, ""},
      {allOfRam, ""},
      {{"rom", "0x7FFFFFFE", "2"}, ""},
      {{"read", longName.substr(4)}, ""},  // 255 bytes
      {{"script", longName}, ""},  // dbghost reads the script itself
  };
  // An empty `says` marks a case that must parse; every other case must fail with that text.
  for (const TCase& c : cases) {
    const TCommandParse p = ParseCommand(c.words);
    if (c.says.empty()) {
      EXPECT_TRUE(p.ok) << c.words[0] << " " << c.words[1] << ": " << p.error;
      continue;
    }
    EXPECT_FALSE(p.ok) << c.words[0] << " " << c.words[1];
    EXPECT_NE(p.error.find(c.says), std::string::npos) << p.error << " / " << c.says;
    // A script line is refused the same way, with its number.
    TScript script = ReadScript("reset\n" + p.command.text + "\n");
    // Only cases with fewer than ten words get the script check, so the 65538-word tooMany list
    // skips it.
    if (c.words.size() < 10) {
      EXPECT_FALSE(script.ok) << c.words[0];
      EXPECT_EQ(script.error, "line 2: " + p.error);
    }
  }
  // 0xFFFE with two bytes ends exactly at 0xFFFF, so it is accepted and the address is kept as
  // given.
  EXPECT_EQ(ParseCommand({"write-ram", "0xFFFE", "1", "2"}).command.address, 0xFFFEu);

  // A chip name of 33 characters is refused and names its length; 32 characters is the most that
  // passes.
  TCommandLine longChip = Parse({"--driver", "x.dll", "--chip", "PIC18F4550-with-a-name-of-33-char", "erase"});
  EXPECT_EQ(longChip.exitCode, kExitUsage);
  EXPECT_NE(longChip.message.find("--chip 'PIC18F4550-with-a-name-of-33-char' is 33 characters long: a chip name "
                                  "has at most 32"),
            std::string::npos)
      << longChip.message;
  EXPECT_EQ(Parse({"--driver", "x.dll", "--chip", "PIC18F4550-with-a-name-of-32-chr", "erase"}).exitCode, -1);
}

// Fields a kind does not use are expected at Ram, 0, false and no bytes.
TEST(Commands, ArgumentsOfEachKind) {
  struct TCase {
    std::vector<std::string> words;
    TCommandKind kind;
    TMemory memory;
    uint32_t address, count;
    bool all;
    std::vector<uint8_t> bytes;
  };
  // "$1F" shows the $ hex form. "unbreak all" sets `all` and leaves address 0. eeprom and rom are
  // both Dump kinds told apart by memory. For write-rom the first number is the address and the
  // rest are bytes: "0 1 2" gives address 0 and bytes {1, 2}.
  const TCase cases[] = {
      {{"break", "0x100"}, TCommandKind::Break, TMemory::Ram, 0x100, 0, false, {}},
      {{"break", "$1F"}, TCommandKind::Break, TMemory::Ram, 0x1F, 0, false, {}},
      {{"unbreak", "all"}, TCommandKind::Unbreak, TMemory::Ram, 0, 0, true, {}},
      {{"unbreak", "256"}, TCommandKind::Unbreak, TMemory::Ram, 256, 0, false, {}},
      {{"eeprom", "5", "16"}, TCommandKind::Dump, TMemory::Eeprom, 5, 16, false, {}},
      {{"rom", "0x200", "65535"}, TCommandKind::Dump, TMemory::Rom, 0x200, 65535, false, {}},
      {{"write-ram", "0x20", "0x12", "52", "255"}, TCommandKind::Write, TMemory::Ram, 0x20, 0, false, {0x12, 52, 255}},
      {{"write-rom", "0", "1", "2"}, TCommandKind::Write, TMemory::Rom, 0, 0, false, {1, 2}},
      {{"go"}, TCommandKind::Go, TMemory::Ram, 0, 0, false, {}},
  };
  for (const TCase& c : cases) {
    TCommandParse p = ParseCommand(c.words);
    ASSERT_TRUE(p.ok) << c.words[0] << ": " << p.error;
    EXPECT_EQ(p.command.kind, c.kind) << c.words[0];
    EXPECT_EQ(p.command.memory, c.memory) << c.words[0];
    EXPECT_EQ(p.command.address, c.address) << c.words[0];
    EXPECT_EQ(p.command.count, c.count) << c.words[0];
    EXPECT_EQ(p.command.all, c.all) << c.words[0];
    EXPECT_EQ(p.command.bytes, c.bytes) << c.words[0];
  }
  // info and doctor need no session, while erase does.
  EXPECT_FALSE(ParseCommand({"info"}).command.NeedsSession());
  EXPECT_FALSE(ParseCommand({"doctor"}).command.NeedsSession());
  EXPECT_TRUE(ParseCommand({"erase"}).command.NeedsSession());
}

}  // namespace
}  // namespace dbghost

namespace dbghost {
namespace {

// Whatever escapes a run is an internal error (9) with its message, never
// one of the codes that say something about the driver or the chip.
TEST(InternalError, EscapingErrorsAreExitNine) {
  // body stands for a whole run. A normal return passes its code through with nothing written, and
  // anything thrown becomes kExitInternal with one line on the error stream.
  struct TCase {
    std::function<int()> body;
    int code;
    const char* err;
  };
  // A standard exception prints its what() text. A thrown value that is not a standard exception,
  // such as an int, gets the fixed wording.
  const TCase cases[] = {
      {[] { return 4; }, 4, ""},
      {[]() -> int { throw std::out_of_range("basic_string::compare"); }, kExitInternal,
       "dbghost: internal error: basic_string::compare\n"},
      {[]() -> int { throw std::runtime_error("no memory left"); }, kExitInternal,
       "dbghost: internal error: no memory left\n"},
      {[]() -> int { throw 3; }, kExitInternal,
       "dbghost: internal error: an error that is not a standard exception\n"},
  };
  for (const TCase& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(RunCatchingErrors(err, c.body), c.code);
    EXPECT_EQ(err.str(), c.err);
  }
}

// Each command's row names what carries it out: every command a session
// runs (info too, in a script) has a handler, the others none.
TEST(CommandRows, SessionCommandsHaveTheirHandlerAndOnlyThey) {
  // One valid word list for each command, so that every one parses.
  const std::vector<std::vector<std::string>> all = {
      {"info"}, {"program", "a.hex"}, {"verify", "a.hex"}, {"erase"}, {"blank"}, {"read", "o.hex"}, {"run"},
      {"halt"}, {"step"}, {"reset"}, {"go"}, {"break", "1"}, {"unbreak", "all"}, {"ram", "0", "1"},
      {"eeprom", "0", "1"}, {"rom", "0", "2"}, {"write-ram", "0", "1"}, {"write-eeprom", "0", "1"},
      {"write-rom", "0", "1", "2"}, {"script", "s.txt"}, {"doctor"}, {"drivers"}, {"chips"}};
  std::vector<TCommandHandler> handlers;
  for (const std::vector<std::string>& words : all) {
    const TCommandParse p = ParseCommand(words);
    ASSERT_TRUE(p.ok) << words[0] << ": " << p.error;
    // A command carries a handler when it needs a session and is not script, and info carries one
    // too; doctor, drivers, chips and script carry none.
    const bool runs = p.command.NeedsSession() && p.command.kind != TCommandKind::Script;
    EXPECT_EQ(p.command.handler != nullptr, runs || p.command.kind == TCommandKind::Info) << words[0];
    // Handlers are compared as pointers and each distinct one is kept once. Nineteen commands have
    // one, and the three dumps and the three writes each share a single handler, so 19 - 2 - 2 =
    // 15.
    if (p.command.handler && std::find(handlers.begin(), handlers.end(), p.command.handler) == handlers.end())
      handlers.push_back(p.command.handler);
  }
  // One handler for the three dumps and one for the three writes.
  EXPECT_EQ(handlers.size(), 15u);
}

}  // namespace
}  // namespace dbghost
