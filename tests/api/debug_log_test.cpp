// The diagnostic log as the host drives it through the exports.
#include <gtest/gtest.h>

#include <string>

#include "api/exports.h"
#include "api_fixture.h"

namespace {

class DebugLogTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    logPath_ = TDebugLog::FilePath();
    // The log goes into the folder of the error-log path, below %APPDATA% here.
    ASSERT_EQ(logPath_.rfind(tmp_.Path() + "appdata\\", 0), 0u) << logPath_;
    ASSERT_EQ(ExtractFileName(logPath_), "mplabTools.log");
    ASSERT_EQ(ExtractFilePath(logPath_), ExtractFilePath(ErrorLogPath()));
    Platform().CreateDirs(ExtractFilePath(logPath_));
  }
  std::string LogFile() { return ReadFileText(logPath_); }
  std::string logPath_;
  unsigned char e_[256] = {};
};

TEST_F(DebugLogTest, LinesBeforeStartAreWrittenWithTheRestInOrder) {
  DBG_HALT(e_, 255);
  EXPECT_TRUE(DBG_STARTLOG());
  DBG_RUN(e_, 255);
  EXPECT_TRUE(DBG_FINISHLOG());
  EXPECT_EQ(LogFile(), "DBG_HALT\r\nDONE->DBG_HALT\r\nStart Log\r\nDBG_RUN\r\nDONE->DBG_RUN\r\nEnd Log\r\n");
  EXPECT_TRUE(DebugLog().Buffer().empty());
}

TEST_F(DebugLogTest, EachFlushReplacesTheFile) {
  DBG_STARTLOG();
  DBG_FINISHLOG();
  DBG_STARTLOG();
  DBG_RUN(e_, 255);
  DBG_FINISHLOG();
  EXPECT_EQ(LogFile(), "Start Log\r\nDBG_RUN\r\nDONE->DBG_RUN\r\nEnd Log\r\n");
}

TEST_F(DebugLogTest, SecondFinishOnlyBuffersItsLine) {
  DBG_STARTLOG();
  DBG_FINISHLOG();
  const std::string first = LogFile();
  EXPECT_TRUE(DBG_FINISHLOG());
  EXPECT_EQ(LogFile(), first);
  EXPECT_EQ(DebugLog().Buffer(), "End Log\r\n");
  // The buffered line reaches the file with the next flush.
  DBG_STARTLOG();
  DBG_FINISHLOG();
  EXPECT_EQ(LogFile(), "End Log\r\nStart Log\r\nEnd Log\r\n");
}

TEST_F(DebugLogTest, TwoStartsBothLogged) {
  DBG_STARTLOG();
  DBG_STARTLOG();
  DBG_FINISHLOG();
  EXPECT_EQ(LogFile(), "Start Log\r\nStart Log\r\nEnd Log\r\n");
}

TEST_F(DebugLogTest, AddLogMessageChangesNothing) {
  DBG_STARTLOG();
  const std::string before = DebugLog().Buffer();
  DBG_ADD_LOG_MSG();
  EXPECT_EQ(DebugLog().Buffer(), before);
  EXPECT_EQ(LogFile(), "<missing>");
}

TEST_F(DebugLogTest, UnwritableFolderKeepsLinesAndLoggingOn) {
  // Point %APPDATA% somewhere the log folder does not exist.
  Platform().SetEnv("APPDATA", tmp_.Path() + "missing");
  ResetInstallDirs();
  DBG_STARTLOG();
  DBG_RUN(e_, 255);
  EXPECT_FALSE(DBG_FINISHLOG());
  EXPECT_TRUE(DebugLog().Enabled());
  EXPECT_EQ(DebugLog().Buffer(), "Start Log\r\nDBG_RUN\r\nDONE->DBG_RUN\r\nEnd Log\r\n");

  // Once the folder exists a later switch-off writes everything.
  const std::string path = TDebugLog::FilePath();
  Platform().CreateDirs(ExtractFilePath(path));
  EXPECT_TRUE(DBG_FINISHLOG());
  EXPECT_EQ(ReadFileText(path), "Start Log\r\nDBG_RUN\r\nDONE->DBG_RUN\r\nEnd Log\r\nEnd Log\r\n");
  EXPECT_FALSE(DebugLog().Enabled());
}

TEST_F(DebugLogTest, ExitLinesFollowTheirRules) {
  // A refused DBG_TEST_TARGET writes only its entry line; a refused DBG_HALT
  // writes both.
  ASSERT_TRUE(ClaimGuard("DBG_GO2"));
  DBG_TEST_TARGET(0, 0, e_, 255);
  DBG_HALT(e_, 255);
  ReleaseGuard();
  DBG_TEST_TARGET(0, 0, e_, 255);
  EXPECT_EQ(DebugLog().Buffer(),
            "DBG_TEST_TARGET\r\nDBG_HALT\r\nDONE->DBG_HALT\r\nDBG_TEST_TARGET\r\nDONE->DBG_SET_TARGET_MODE\r\n");
}

}  // namespace
