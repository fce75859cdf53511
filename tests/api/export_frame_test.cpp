// Short strings, the error-buffer rule and the command guard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/export_frame.h"
#include "api_fixture.h"
#include "platform/shortstring.h"

namespace {

// One row of the ReportText table: the length of the text to report, the maximum the host passes,
// and how many characters must end up after the length byte.
struct TReportCase {
  const char* what;
  size_t textLength;
  uint32_t maxLength;
  size_t written;
};

TEST(ReportTextTest, WritesAtMostTheLowEightBitsOfTheMaximum) {
  // The written count is the smaller of the text's length and the maximum's low eight bits: 300 &
  // 0xFF is 44, 256 gives 0, and 511 gives 255, which also cuts the 400-character text to 255.
  const TReportCase cases[] = {
      {"maximum 300 is 44", 70, 300, 44},
      {"maximum 0 writes only the length byte", 70, 0, 0},
      {"text shorter than the maximum", 10, 255, 10},
      {"text over 255 is cut", 300, 255, 255},
      {"maximum 256 is 0", 20, 256, 0},
      {"maximum 511 is 255", 400, 511, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    // The text cycles through a to z, so a cut at the wrong offset shows up as a mismatch in the
    // substring comparison.
    for (size_t i = 0; i < c.textLength; ++i) text += static_cast<char>('a' + i % 26);
    unsigned char buf[300];
    // Every byte starts as 0xEE so the loop below can see any byte written past the reported
    // length.
    std::memset(buf, 0xEE, sizeof buf);
    ReportText(text, buf, c.maxLength);
    EXPECT_EQ(buf[0], c.written);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 1), c.written), text.substr(0, c.written));
    // Nothing after the written characters changes.
    for (size_t i = 1 + c.written; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0xEE) << "byte " << i;
  }
}

TEST(ShortStringTest, ReadsAndWritesLengthPrefixedText) {
  unsigned char buf[300];
  std::string longText(300, 'x');
  // A 300-character text is cut to 255, the most one length byte can hold.
  WriteShortString(buf, longText);
  EXPECT_EQ(buf[0], 255);
  EXPECT_EQ(ReadShortString(buf), std::string(255, 'x'));
  // The host's text carries a trailing 'Z' beyond its length byte of 3, which the reader must not
  // include.
  const unsigned char host[] = {3, 'a', 'b', 'c', 'Z'};
  EXPECT_EQ(ReadShortString(host), "abc");
  EXPECT_EQ(ReadShortString(nullptr), "");
}

// The guard is reset before and after each test, so a claim left by one test cannot cause a
// refusal in the next.
class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGuard(); }
  void TearDown() override { ResetGuard(); }
};

TEST_F(GuardTest, ClaimRefusalAndRelease) {
  EXPECT_FALSE(GuardBusy());
  ASSERT_TRUE(ClaimGuard("DBG_GO2"));
  EXPECT_TRUE(GuardBusy());
  EXPECT_EQ(CurrentCommandName(), "DBG_GO2");

  // A second claim is refused with the holder's name and leaves it in place.
  TErrorBuffer e;
  EXPECT_FALSE(ClaimGuardOrReport("DBG_HALT", e.ptr(), 255));
  EXPECT_EQ(e.Text(), "Cannot perform command, the ICD is still executing the last command: DBG_GO2");
  EXPECT_TRUE(GuardBusy());
  EXPECT_EQ(CurrentCommandName(), "DBG_GO2");

  // Release frees the guard and keeps the name for later refusal messages.
  ReleaseGuard();
  EXPECT_FALSE(GuardBusy());
  EXPECT_EQ(CurrentCommandName(), "DBG_GO2");
  EXPECT_TRUE(ClaimGuard("DBG_RUN"));
  EXPECT_EQ(CurrentCommandName(), "DBG_RUN");
}

TEST_F(GuardTest, ScopedClaimReleasesOnErrorAndRefusedClaimReleasesNothing) {
  try {
    // The claim gets no error buffer and a maximum of 0; it is released by its destructor while
    // the exception unwinds.
    TGuardClaim claim("DBG_RESET", nullptr, 0);
    ASSERT_TRUE(claim);
    throw std::runtime_error("lower layer failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(GuardBusy());

  ASSERT_TRUE(ClaimGuard("DBG_GO2"));
  {
    TGuardClaim refused("DBG_HALT", nullptr, 0);
    EXPECT_FALSE(refused);
  }
  // The holder's claim is intact after the refused one went away.
  EXPECT_TRUE(GuardBusy());
  EXPECT_EQ(CurrentCommandName(), "DBG_GO2");
}

TEST_F(GuardTest, ErrorBoundaryTurnsErrorsIntoFalseAndText) {
  TErrorBuffer e;
  // RunExport catches the error, writes its message to E and returns false; the claim inside the
  // lambda releases the guard during unwinding, so the guard is free afterwards.
  bool r = RunExport<bool>(e.ptr(), 255, []() -> bool {
    TGuardClaim claim("DBG_READ_RAM", nullptr, 0);
    throw std::runtime_error("Tool not responding");
  });
  EXPECT_FALSE(r);
  EXPECT_EQ(e.Text(), "Tool not responding");
  EXPECT_FALSE(GuardBusy());

  // An exception that is not a std::exception still yields the type's zero value, and a null
  // buffer with maximum 0 is accepted.
  int32_t n = RunExport<int32_t>(nullptr, 0, []() -> int32_t { throw 42; });
  EXPECT_EQ(n, 0);
}

}  // namespace
