// dbghost's command line and command vocabulary: what is accepted, what each
// command carries, and the usage errors (exit 2) with their texts.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "command_line.h"
#include "exit_codes.h"

namespace dbghost {
namespace {

TCommandLine Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "dbghost");
  return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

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

  l = Parse({"--driver", "x.dll", "--json", "--repeat", "25", "program", "--plan", "a.hex"});
  ASSERT_EQ(l.exitCode, -1) << l.message;
  EXPECT_TRUE(l.options.json);
  EXPECT_EQ(l.options.repeat, 25);
  EXPECT_TRUE(l.options.command.plan);
  EXPECT_EQ(l.options.command.file, "a.hex");

  l = Parse({"--driver", "x.dll", "info"});
  ASSERT_EQ(l.exitCode, -1);
  EXPECT_FALSE(l.options.simulate || l.options.log || l.options.quiet || l.options.json);
  EXPECT_EQ(l.options.repeat, 1);
  EXPECT_EQ(l.options.chip, "");
  EXPECT_EQ(l.options.command.kind, TCommandKind::Info);
}

TEST(CommandLine, HelpListsEveryCommandAndExitsZero) {
  TCommandLine l = Parse({"--help"});
  EXPECT_EQ(l.exitCode, kExitOk);
  for (const char* word : {"--driver", "--chip", "--simulate", "--log", "--quiet", "program", "write-eeprom",
                           "unbreak", "doctor", "script", "Exit codes"})
    EXPECT_NE(l.message.find(word), std::string::npos) << word;
}

// --help and the README give every exit code in the same words.
TEST(CommandLine, ExitCodesAreDocumented) {
  const std::string help = Parse({"--help"}).message;
  EXPECT_NE(help.find(std::string("Exit codes:\n") + ExitCodeText()), std::string::npos) << help;
  for (const char* code : {"  4  verify found a difference\n", "  5  the chip's device id", "  6  blank check found data\n",
                           "  7  tool or target unreachable"})
    EXPECT_NE(help.find(code), std::string::npos) << code;
#ifdef PD_README
  std::ifstream in(PD_README);
  std::stringstream readme;
  readme << in.rdbuf();
  EXPECT_NE(readme.str().find(ExitCodeText()), std::string::npos);
#endif
}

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
      {{"--driver", "x.dll", "--repeat", "0", "erase"}, "--repeat"},
      {{"--driver", "x.dll", "program", "--plan"}, "program takes [--plan] <file.hex>"},
  };
  for (const TCase& c : cases) {
    TCommandLine l = Parse(c.args);
    EXPECT_EQ(l.exitCode, kExitUsage) << c.says;
    EXPECT_NE(l.message.find(c.says), std::string::npos) << l.message;
  }
}

TEST(Commands, ArgumentsOfEachKind) {
  struct TCase {
    std::vector<std::string> words;
    TCommandKind kind;
    TMemory memory;
    uint32_t address, count;
    bool all;
    std::vector<uint8_t> bytes;
  };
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
  EXPECT_FALSE(ParseCommand({"info"}).command.NeedsSession());
  EXPECT_FALSE(ParseCommand({"doctor"}).command.NeedsSession());
  EXPECT_TRUE(ParseCommand({"erase"}).command.NeedsSession());
}

}  // namespace
}  // namespace dbghost
