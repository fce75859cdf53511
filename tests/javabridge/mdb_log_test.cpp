// The MDB log files: lines are added at the end in place, also while the
// Java side holds "vexJBRlog.txt" open for its own lines.
#include <gtest/gtest.h>

#include "javabridge/mdb_log.h"
#include "test_files.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace javabridge;
using jbtest::TTempDir;

namespace {

class MdbLogTest : public ::testing::Test {
 protected:
  // Points the log at the temporary folder in backslash form, with the trailing separator the
  // log's folder source supplies, so both log files go there.
  void SetUp() override { log.SetFolderSource([this] { return dir.Win() + "\\"; }); }
  TTempDir dir{"mdblog"};
  TMdbLog log;
};

TEST_F(MdbLogTest, LinesAreAddedAfterWhatTheFilesHold) {
  dir.Write("vexJBRlog.txt", "MDB> Hwtool pickit4 -> true \r\n");
  log.Append("JNI exception: x");
  log.Append("second");
  EXPECT_EQ(jbtest::ReadText(dir.Dir() / "vexJBRlog.txt"),
            "MDB> Hwtool pickit4 -> true \r\nJNI exception: x\r\nsecond\r\n");
  // The second file did not exist before the appends and holds only the appended lines, each ended
  // with CRLF.
  EXPECT_EQ(jbtest::ReadText(dir.Dir() / "vexJBRlogv.txt"), "JNI exception: x\r\nsecond\r\n");
  // After Empty, vexJBRlog.txt reads as empty text.
  log.Empty();
  EXPECT_EQ(jbtest::ReadText(dir.Dir() / "vexJBRlog.txt"), "");
}

#ifdef _WIN32
TEST_F(MdbLogTest, LineIsNotLostWhileTheJavaSideHoldsTheLogOpen) {
  dir.Write("vexJBRlog.txt", "MDB> Device PIC18F45K22 -> true \r\n");
  const std::string path = dir.Win() + "\\vexJBRlog.txt";
  // Opens the log the way the Java side would: sharing read and write but not delete, and held
  // open across the append.
  HANDLE java = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(java, INVALID_HANDLE_VALUE);
  log.Append("JNI exception: lost?");
  // The handle is closed only after the append, so the expected text shows the line went in while
  // the other handle was open.
  CloseHandle(java);
  EXPECT_EQ(jbtest::ReadText(dir.Dir() / "vexJBRlog.txt"),
            "MDB> Device PIC18F45K22 -> true \r\nJNI exception: lost?\r\n");
}
#endif

}  // namespace
