// Reply texts, numbers, voltages and error texts of the bridge and facade,
// without a JVM.
#include <gtest/gtest.h>

#include "javabridge/mdb_bridge.h"
#include "javabridge/mplab_tool_api.h"
#include "platform/platform.h"

using namespace javabridge;

// ParseReply needs a first word of true or false, in any case, followed by whitespace. It returns
// that word's value and leaves the trimmed rest in text. Anything else, including a bare "true" or
// a leading space, returns false and leaves text unchanged.
TEST(ParseReply, Cases) {
  struct {
    const char* in;
    bool result;
    const char* rest;
  } cases[] = {
      {"true 5", true, "5"},
      {"TRUE 5", true, "5"},
      {"True   12 34  ", true, "12 34"},
      // Tabs and line ends around the values go as well: a reply that ends
      // with a line break keeps its last value readable.
      {"true 12 34\r\n", true, "12 34"},
      {"true \t5\t", true, "5"},
      {"false \r\nVerify failed\r\n", false, "Verify failed"},
      {"true ", true, ""},
      {"false ", false, ""},
      {"FALSE Verify failed", false, "Verify failed"},
      {"true", false, "true"},
      {"false", false, "false"},
      {"", false, ""},
      {"ok 5", false, "ok 5"},
      {" true 5", false, " true 5"},
  };
  // A copy, since ParseReply rewrites its argument.
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(ParseReply(text), c.result) << c.in;
    EXPECT_EQ(text, c.rest) << c.in;
  }
}

// The word ends at the first whitespace and the rest is trimmed, so "12   34" gives "12" and "34".
// A lone word is returned and also left in text, and a leading space gives an empty word.
TEST(TakeFirstWord, Cases) {
  struct {
    const char* in;
    const char* word;
    const char* rest;
  } cases[] = {
      {"Breakpoint 3 at 0x100", "Breakpoint", "3 at 0x100"},
      {"3", "3", "3"},
      {"", "", ""},
      {" 7  8 ", "", "7  8"},
      {"12   34", "12", "34"},
      {"3\t 4\r\n", "3", "4"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(TakeFirstWord(text), c.word) << c.in;
    EXPECT_EQ(text, c.rest) << c.in;
  }
}

// A read reply whose values end with a line break gives every value.
TEST(ReplyBytes, ReadReplyEndingWithALineBreak) {
  std::string reply = "true 12 34 255\r\n";
  ASSERT_TRUE(ParseReply(reply));
  // 12, 34 and 255 are decimal values, written here as 0x0C, 0x22 and 0xFF; the explicit length
  // fixes the string at three bytes.
  EXPECT_EQ(ReplyBytes(reply), std::string("\x0C\x22\xFF", 3));
}

TEST(ReplyNumber, ValidIntegersAndLeadingDigits) {
  struct {
    const char* word;
    int32_t value;
  } cases[] = {
      {"16777215", 16777215}, {"-2", -2}, {"$FF", 255}, {"0x100", 256}, {"12abc", 12},
      {"abc", 0},             {"", 0},    {"-", 0},     {"3.5", 3},
  };
  // Hex is read after "$" or "0x"; otherwise reading stops at the first non-digit, so "12abc" is
  // 12, "3.5" is 3, and text without digits is 0.
  for (const auto& c : cases) EXPECT_EQ(ReplyNumber(c.word), c.value) << c.word;
}

namespace {
// Forwards everything to the native platform except the decimal separator, so one test can pose as
// a comma locale.
class TLocalePlatform : public TPlatformForwarder {
 public:
  explicit TLocalePlatform(char sep) : TPlatformForwarder(NativePlatform()), sep_(sep) {}
  char DecimalSeparator() override { return sep_; }

 private:
  char sep_;
};
}  // namespace

// MDB reads the value as a Java number: a '.' whatever the user's locale.
TEST(FormatVolts, ThreeSignificantDigitsWithAPointInEveryLocale) {
  // Values are hundredths of a volt. 325 gives "3.25", 1234 (12.34 V) is kept to three significant
  // digits as "12.3", and 500 drops its zeros to "5".
  struct {
    int32_t hundredths;
    char sep;
    const char* text;
  } cases[] = {
      {500, '.', "5"}, {330, '.', "3.3"}, {325, '.', "3.25"}, {330, ',', "3.3"}, {325, ',', "3.25"},
      {180, '.', "1.8"}, {5, '.', "0.05"}, {1234, '.', "12.3"},
  };
  for (const auto& c : cases) {
    TLocalePlatform locale(c.sep);
    // The locale object lives only for this iteration, so the previous platform is put back before
    // it goes.
    IPlatform* previous = SetPlatform(&locale);
    EXPECT_EQ(FormatVolts(c.hundredths), c.text) << c.hundredths;
    SetPlatform(previous);
  }
}

// Only 0, the two halt codes, -2 and -1 have texts. Any other code is shown as eight hex digits,
// so -3 appears as its two's complement FFFFFFFD.
TEST(ToolApi, GetErrorText) {
  TMpLabToolApi api({"MPLABX PICKIT 4", "pickit4"});
  struct {
    int32_t code;
    const char* text;
  } cases[] = {
      {0, "Success"},
      {0x2000002, "The halt caused as a result of the DBTHalt function being called"},
      {0x2000003, "The halt was caused by a breakpoint being executed"},
      {-2, "The MPLABX API for this device failed to load"},
      {-1, "The ICD does not support this command."},
      {5, "Error Code: 00000005"},
      {-3, "Error Code: FFFFFFFD"},
      {0x2000004, "Error Code: 02000004"},
  };
  for (const auto& c : cases) EXPECT_EQ(api.GetErrorText(c.code), c.text) << c.code;
}

TEST(ToolApi, NameAndPreparation) {
  TMpLabToolApi api({"MPLABX Curiosity Nano", "sk1"});
  EXPECT_EQ(api.GetToolName(), "MPLABX Curiosity Nano");
  EXPECT_FALSE(api.Prepared());
  // Asking whether a voltage change is pending leaves the api unprepared; only EnsurePrepared sets
  // Prepared.
  EXPECT_FALSE(api.VoltageChangePending());  // does not prepare
  EXPECT_FALSE(api.Prepared());
  api.EnsurePrepared();
  EXPECT_TRUE(api.Prepared());
}
