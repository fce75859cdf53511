// The per-test watchdog itself: this program runs itself as a child with one
// of its disabled tests selected and a default limit of one second, and checks
// what the child printed and how it ended. A test that hangs ends the program
// with the watchdog's exit code and its full name on stderr; a test that asks
// for a longer limit may take longer than the default.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "test_support.h"
#include "test_watchdog.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace {

struct TChild {
  int exitCode = -1;
  std::string output;
};

// This program again with `filter`, its default limit one second (scaled as
// every limit is), stdout and stderr caught in a file.
TChild RunChild(const std::string& filter) {
  TTempDir dir("watchdog");
  IPlatform& p = NativePlatform();
  const std::string out = p.NativePath(dir.Path() + "child.txt");
  std::string command = "\"";
  command.append(p.NativePath(p.HostExePath()))
      .append("\" --gtest_also_run_disabled_tests --gtest_filter=")
      .append(filter)
      .append(" > \"")
      .append(out)
      .append("\" 2>&1");
#if defined(_WIN32)
  // cmd /c keeps the inner quotes only with the whole line quoted once more.
  command.insert(command.begin(), '"');
  command.push_back('"');
#endif
  p.SetEnv("PD_TEST_WATCHDOG_SECONDS", "1");
  const int status = std::system(command.c_str());
  p.SetEnv("PD_TEST_WATCHDOG_SECONDS", "");
  TChild child;
#if defined(_WIN32)
  child.exitCode = status;
#else
  child.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  child.output = ReadFileText(dir.Path() + "child.txt");
  return child;
}

TEST(TestWatchdog, EndsAHangingTestAndNamesIt) {
  const TChild child = RunChild("WatchdogChild.DISABLED_Hangs");
  EXPECT_EQ(child.exitCode, testwatchdog::kExitCode) << child.output;
  EXPECT_NE(child.output.find("*** Test watchdog: WatchdogChild.DISABLED_Hangs did not finish within"),
            std::string::npos)
      << child.output;
  EXPECT_EQ(child.output.find("[       OK ]"), std::string::npos) << child.output;
}

TEST(TestWatchdog, ALongerLimitLetsATestRunPastTheDefault) {
  const TChild child = RunChild("WatchdogChild.DISABLED_NeedsLongerThanTheDefault");
  EXPECT_EQ(child.exitCode, 0) << child.output;
  EXPECT_NE(child.output.find("[       OK ] WatchdogChild.DISABLED_NeedsLongerThanTheDefault"), std::string::npos)
      << child.output;
  EXPECT_EQ(child.output.find("Test watchdog"), std::string::npos) << child.output;
}

// Run only as the children above. The "hang" ends after a while, so that a
// watchdog that does not fire fails the check above rather than stalling it.
TEST(WatchdogChild, DISABLED_Hangs) {
  std::this_thread::sleep_for(testwatchdog::Scaled(std::chrono::seconds(15)));
}

TEST(WatchdogChild, DISABLED_NeedsLongerThanTheDefault) {
  testwatchdog::SetTestTimeLimit(std::chrono::seconds(30));
  std::this_thread::sleep_for(testwatchdog::Scaled(std::chrono::seconds(1)) + std::chrono::milliseconds(700));
}

}  // namespace
