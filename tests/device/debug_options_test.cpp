// The option list, the one-line option text (parse and format) and the block
// of option texts handed to the host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/older_build.h"
#include "device/debug_options.h"

namespace {

TdebugOption Option(std::string name, uint8_t kind, std::string value, std::string description = "",
                    std::string choices = "", uint8_t flags = 0) {
  TdebugOption o;
  o.name = std::move(name);
  o.kind = kind;
  o.value = std::move(value);
  o.description = std::move(description);
  o.choices = std::move(choices);
  o.flags = flags;
  return o;
}

struct ParseCase {
  const char* label;
  std::string text;
  uint8_t kindBefore;  // kind of the record handed in
  TdebugOption expected;
};

TEST(ParseOptionText, FillsEveryField) {
  const std::string chipText = "Processor;SR;;PIC16F877A;The target microcontroller part number";
  const std::vector<ParseCase> cases = {
      {"list option", "Port Type;L;USB,Serial;USB;Connection", kOptionInteger,
       Option("Port Type", kOptionList, "USB", "Connection", "USB,Serial")},
      {"read-only string, whole description", chipText, kOptionInteger,
       Option("Processor", kOptionString, "PIC16F877A", "The target microcontroller part number", "",
              kOptionReadOnly)},
      {"unknown kind letter keeps kind", "Speed;X;;3;", kOptionBoolean, Option("Speed", kOptionBoolean, "3")},
      {"integer", "Count;I;;12;How many", kOptionList, Option("Count", kOptionInteger, "12", "How many")},
      {"boolean read-only, R after the letter", "External Power;BR;;TRUE;", kOptionInteger,
       Option("External Power", kOptionBoolean, "TRUE", "", "", kOptionReadOnly)},
      {"R anywhere in the kind word", "X;RB;;v;d", kOptionString, Option("X", kOptionString, "v", "d", "",
                                                                           kOptionReadOnly)},
      {"description cut at a further separator", "A;S;;v;first;second", kOptionInteger,
       Option("A", kOptionString, "v", "first")},
      {"no separator: all of it is the name", "JustName", kOptionList, Option("JustName", kOptionList, "")},
      {"empty text", "", kOptionBoolean, Option("", kOptionBoolean, "")},
      {"empty kind word keeps kind", "N;;c;v;d", kOptionList, Option("N", kOptionList, "v", "d", "c")},
      {"lower-case letter is not a kind", "N;s;;v;d", kOptionInteger, Option("N", kOptionInteger, "v", "d")},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Flags end at exactly 0 or kOptionReadOnly, so none of the other 0xFE bits may survive the
    // parse. Name, choices, value and description come back empty when the text has no field for
    // them, as in the "JustName" and empty-text cases.
    TdebugOption o = Option("old", c.kindBefore, "oldvalue", "olddesc", "oldchoices", 0xFE);
    ParseOptionText(c.text, o);
    EXPECT_EQ(o.name, c.expected.name);
    EXPECT_EQ(o.kind, c.expected.kind);
    EXPECT_EQ(o.choices, c.expected.choices);
    EXPECT_EQ(o.value, c.expected.value);
    EXPECT_EQ(o.description, c.expected.description);
    EXPECT_EQ(o.flags, c.expected.flags);
  }
}

// The input is cut to 255 characters before it is split. The prefix "N;S;;v;" takes 7 of them, so
// of the 300 'd' only 255 - 7 = 248 reach the description.
TEST(ParseOptionText, TakesAShortStringOf255Characters) {
  TdebugOption o;
  ParseOptionText("N;S;;v;" + std::string(300, 'd'), o);
  EXPECT_EQ(o.description, std::string(255 - 7, 'd'));
}

// OptionText joins name, kind letter (with R added when read-only), choices, value and description
// with ';'. The joined text is then cut to 255 characters. A 260-character name therefore leaves
// 255 name characters and no separators at all. In the long-description case, the 10-character
// prefix "Long;S;;v;" plus 300 'x' makes 310 characters, of which the first 255 remain.
TEST(OptionText, FormatsNameKindChoicesValueDescription) {
  struct Case {
    TdebugOption option;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Option("External Power", kOptionBoolean, "TRUE", "", "", kOptionReadOnly), "External Power;BR;;TRUE;"},
      {Option("Port Type", kOptionList, "USB", "Connection", "USB,Serial"), "Port Type;L;USB,Serial;USB;Connection"},
      {Option("Port Number", kOptionInteger, "3", "COM port"), "Port Number;I;;3;COM port"},
      {Option("Processor", kOptionString, "PIC18F452", "The target microcontroller part number", "",
              kOptionReadOnly),
       "Processor;SR;;PIC18F452;The target microcontroller part number"},
      {Option("Long", kOptionString, "v", std::string(300, 'x')), ("Long;S;;v;" + std::string(300, 'x')).substr(0, 255)},
      {Option(std::string(260, 'n'), kOptionString, "v", "", "", kOptionReadOnly), std::string(255, 'n')},
  };
  for (const Case& c : cases) {
    // The label is only the first 40 characters of the expected text, so the long cases do not
    // flood the failure output.
    SCOPED_TRACE(c.expected.substr(0, 40));
    EXPECT_EQ(OptionText(c.option), c.expected);
  }
}

// Formatting, parsing and formatting again must give the same text. The read-only flag must come
// back too, since it travels only as the R after the kind letter.
TEST(OptionText, ParsesBackToTheSameOption) {
  const TdebugOption original = Option("Port Type", kOptionList, "Serial", "Connection", "USB,Serial", kOptionReadOnly);
  TdebugOption back;
  ParseOptionText(OptionText(original), back);
  EXPECT_EQ(OptionText(back), OptionText(original));
  EXPECT_EQ(back.flags, kOptionReadOnly);
}

// Older-build checks are switched off after every test, so a test that fails while they are on
// cannot leave them on for the tests that follow.
class OptionListTest : public ::testing::Test {
 protected:
  void TearDown() override { SetOlderBuildChecks(false); }
};

// OptionsClear sets initialized to 1 and empties the list. Each OptionsAdd raises count and the
// array size together. OptionsIndexOf compares names without regard to case and gives -1 when
// nothing matches, including after a clear.
TEST_F(OptionListTest, AddGrowsByOneAndIndexOfIgnoresCase) {
  TDebugOptions list;
  OptionsClear(list);
  EXPECT_EQ(list.initialized, 1);
  const char* names[] = {"Processor", "Port Type", "Port Number", "External Power"};
  for (int i = 0; i < 4; ++i) {
    OptionsAdd(list, Option(names[i], kOptionString, std::to_string(i)));
    EXPECT_EQ(list.count, i + 1);
    EXPECT_EQ(list.items.size(), static_cast<size_t>(i + 1));
  }
  EXPECT_EQ(OptionsIndexOf(list, "port number"), 2);
  EXPECT_EQ(OptionsIndexOf(list, "PROCESSOR"), 0);
  EXPECT_EQ(OptionsIndexOf(list, "Baud"), -1);
  EXPECT_EQ(OptionsGetValue(list, 2), "2");
  OptionsSetValue(list, 2, "7");
  TdebugOption got;
  OptionsGet(list, 2, got);
  EXPECT_EQ(got.name, "Port Number");
  EXPECT_EQ(got.value, "7");

  OptionsClear(list);
  EXPECT_EQ(list.count, 0);
  EXPECT_TRUE(list.items.empty());
  EXPECT_EQ(OptionsIndexOf(list, "Processor"), -1);
}

// With both "A" and "a" in the list, the first one wins. An item pushed straight onto items lies
// past count and is not searched, so count, not items.size(), bounds the lookup.
TEST_F(OptionListTest, IndexOfFindsTheFirstOfEqualNamesAndOnlyWithinTheCount) {
  TDebugOptions list;
  OptionsClear(list);
  OptionsAdd(list, Option("A", kOptionString, "first"));
  OptionsAdd(list, Option("a", kOptionString, "second"));
  EXPECT_EQ(OptionsIndexOf(list, "A"), 0);
  list.items.push_back(Option("Beyond", kOptionString, ""));  // beyond the count
  EXPECT_EQ(OptionsIndexOf(list, "Beyond"), -1);
}

// When the array already holds more entries than count, OptionsAdd writes at index count and
// leaves the array size and the later entries alone.
TEST_F(OptionListTest, AddKeepsALongerArrayAndWritesAtTheCount) {
  TDebugOptions list;
  list.initialized = 1;
  list.items.resize(5);
  list.items[1].name = "kept";
  OptionsAdd(list, Option("A", kOptionString, ""));
  EXPECT_EQ(list.items.size(), 5u);
  EXPECT_EQ(list.items[0].name, "A");
  EXPECT_EQ(list.items[1].name, "kept");
  EXPECT_EQ(list.count, 1);
}

// The older build checks the list's invariants; the others do not.
TEST_F(OptionListTest, OlderBuildChecksInvariants) {
  // Each case builds its own list inside a captureless lambda, so it can be run twice: once with
  // checks on and once with them off.
  struct Case {
    const char* label;
    void (*run)();
  };
  const std::vector<Case> cases = {
      {"add to a list never cleared",
       [] {
         TDebugOptions list;
         OptionsAdd(list, Option("A", kOptionString, ""));
       }},
      {"add when the array is longer than the count",
       [] {
         TDebugOptions list;
         OptionsClear(list);
         list.items.resize(3);
         OptionsAdd(list, Option("A", kOptionString, ""));
       }},
      {"get beyond the array",
       [] {
         TDebugOptions list;
         OptionsClear(list);
         OptionsAdd(list, Option("A", kOptionString, ""));
         TdebugOption o;
         OptionsGet(list, 1, o);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // With checks on, each broken rule must raise EAssertionFailed. With checks off the same call
    // must not raise it, although another exception, such as one from reading past the array, is
    // accepted.
    SetOlderBuildChecks(true);
    EXPECT_THROW(c.run(), EAssertionFailed);
    SetOlderBuildChecks(false);
    try {
      c.run();
    } catch (const EAssertionFailed&) {
      ADD_FAILURE() << "a build other than jbr_t0 checked an invariant";
    } catch (const std::exception&) {
      // an index beyond the array is the caller's fault; any other error is fine
    }
  }
}

// Slot reads slot i as a length-prefixed string. The first byte of the slot is the length and the
// text follows it. Slots start kOptionSlotSize bytes apart.
std::string Slot(const std::vector<uint8_t>& block, size_t i) {
  const uint8_t* s = block.data() + i * kOptionSlotSize;
  return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

TEST(WriteOptionBlock, SlotsHoldTheTextsAndEverythingElseIsZero) {
  TDebugOptions list;
  OptionsClear(list);
  OptionsAdd(list, Option("Processor", kOptionString, "PIC16F877A", "The target microcontroller part number", "",
                          kOptionReadOnly));
  OptionsAdd(list, Option("Port Type", kOptionList, "USB", "Connection", "USB,Serial"));
  OptionsAdd(list, Option("Port Number", kOptionInteger, "3", "COM port"));
  OptionsAdd(list, Option("External Power", kOptionBoolean, "TRUE", "", "", kOptionReadOnly));

  // The block is filled with 0xAA first, so any byte that WriteOptionBlock does not write would
  // show up as non-zero.
  std::vector<uint8_t> block(kOptionBlockSize, 0xAA);
  WriteOptionBlock(list, block.data());
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Slot(block, i), OptionText(list.items[i]));
    // used is the slot start, plus the length byte, plus the text length. For slot 3, "External
    // Power;BR;;TRUE;" is 24 characters, so zeros must start at 3 * kOptionSlotSize + 25 and run
    // to the end of the slot.
    const size_t used = i * kOptionSlotSize + 1 + block[i * kOptionSlotSize];
    for (size_t b = used; b < (i + 1) * kOptionSlotSize; ++b) ASSERT_EQ(block[b], 0) << "byte " << b;
  }
  // Slots past the fourth option, up to kOptionBlockSize, must be zero as well.
  for (size_t b = 4 * kOptionSlotSize; b < kOptionBlockSize; ++b) ASSERT_EQ(block[b], 0) << "byte " << b;
}

// A 400-character description makes the text longer than 255, so the length byte is 255 and the
// slot holds the first 255 characters. Blanks, tabs, CR and LF are trimmed from both ends of the
// whole text: " \tPadded;S;;v;ends in blanks \r\n" is stored as "Padded;S;;v;ends in blanks".
TEST(WriteOptionBlock, CutsLongTextsAndTrimsControlCharacters) {
  TDebugOptions list;
  OptionsClear(list);
  OptionsAdd(list, Option("Long", kOptionString, "v", std::string(400, 'x')));
  OptionsAdd(list, Option(" \tPadded", kOptionString, "v", "ends in blanks \r\n"));
  std::vector<uint8_t> block(kOptionBlockSize, 0xAA);
  WriteOptionBlock(list, block.data());
  EXPECT_EQ(block[0], 255);
  EXPECT_EQ(Slot(block, 0), OptionText(list.items[0]).substr(0, 255));
  EXPECT_EQ(Slot(block, 1), "Padded;S;;v;ends in blanks");
}

TEST(WriteOptionBlock, EmptyListGivesAnAllZeroBlock) {
  TDebugOptions fresh;  // never cleared
  // The 0x55 fill makes sure that every byte of the block, not just the slot headers, is written
  // as zero for a list that was never cleared.
  std::vector<uint8_t> block(kOptionBlockSize, 0x55);
  WriteOptionBlock(fresh, block.data());
  EXPECT_EQ(std::vector<uint8_t>(kOptionBlockSize, 0), block);
}

}  // namespace
