// dbghost scripts: words, comments, quoted paths, the line of the first
// error, and what a script may not do.
#include <gtest/gtest.h>

#include "script.h"

namespace dbghost {
namespace {

using V = std::vector<std::string>;

// Words split on spaces and tabs. A # ends the line even inside a word, double quotes keep spaces
// and backslashes in one word, and a trailing carriage return is dropped.
TEST(Script, SplitWords) {
  EXPECT_EQ(SplitWords("  break\t0x100  "), (V{"break", "0x100"}));
  EXPECT_EQ(SplitWords("ram 0x20 4 # the counter"), (V{"ram", "0x20", "4"}));
  EXPECT_EQ(SplitWords("go#now"), (V{"go"}));
  EXPECT_EQ(SplitWords("# only a comment"), V{});
  EXPECT_EQ(SplitWords("program \"C:\\My Projects\\blink.hex\"\r"), (V{"program", "C:\\My Projects\\blink.hex"}));
  EXPECT_EQ(SplitWords(""), V{});
}

TEST(Script, CommandsWithTheirLines) {
  TScript s = ReadScript(
      "# bring up\r\n"
      "program blink.hex\r\n"
      "\r\n"
      "break 0x100\n"
      "go   # to the loop\n"
      "write-ram 0x20 1 2\n"
      "unbreak all");
  ASSERT_TRUE(s.ok) << s.error;
  ASSERT_EQ(s.steps.size(), 5u);
  const int lines[] = {2, 4, 5, 6, 7};
  const TCommandKind kinds[] = {TCommandKind::Program, TCommandKind::Break, TCommandKind::Go, TCommandKind::Write,
                                TCommandKind::Unbreak};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(s.steps[i].line, lines[i]);
    EXPECT_EQ(s.steps[i].command.kind, kinds[i]);
  }
  // The values after write-ram's address become the command's bytes.
  EXPECT_EQ(s.steps[3].command.bytes, (std::vector<uint8_t>{1, 2}));
  EXPECT_TRUE(ReadScript("").ok);
}

// Reading stops at the first bad line, names it by number and keeps no steps; script, doctor,
// drivers and chips are refused inside a script.
TEST(Script, FirstBadLineIsNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"erase\nbreak\ngo\n", "line 2: break takes <addr>"},
      {"erase\n\n\nfrobnicate 1\n", "line 4: unknown command 'frobnicate'"},
      {"script other.txt\n", "line 1: script cannot be used inside a script"},
      {"erase\ndoctor\n", "line 2: doctor cannot be used inside a script"},
      {"erase\ndrivers\n", "line 2: drivers cannot be used inside a script"},
      {"chips\n", "line 1: chips cannot be used inside a script"},
  };
  for (const auto& [text, error] : cases) {
    TScript s = ReadScript(text);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.error, error);
    EXPECT_TRUE(s.steps.empty());
  }
}

}  // namespace
}  // namespace dbghost
