// The per-test watchdog of every test program (see test_watchdog.h): a
// GoogleTest listener arms one timer thread at each test's start and disarms
// it at the test's end; a test still running at its deadline is named on
// stderr and the program ends at once.
#include "test_watchdog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testwatchdog {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kDefaultLimit{5};

// Sanitizer builds run several times slower than plain ones; the Windows
// programs run under wine, which is slow to start processes and load DLLs.
#if defined(_WIN32)
constexpr double kBuildScale = 2;
#elif defined(__SANITIZE_THREAD__)
constexpr double kBuildScale = 6;
#elif defined(__SANITIZE_ADDRESS__)
constexpr double kBuildScale = 3;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr double kBuildScale = 6;
#elif __has_feature(address_sanitizer)
constexpr double kBuildScale = 3;
#else
constexpr double kBuildScale = 1;
#endif
#else
constexpr double kBuildScale = 1;
#endif

double EnvNumber(const char* name, double fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  return end != text && v > 0 ? v : fallback;
}

// The watch state lives on the heap and is never freed: the timer thread may
// still wait on it while a program that ends without returning from its
// tests destroys its statics.
struct TWatch {
  std::mutex lock;
  std::condition_variable changed;
  std::string test;  // the running test's full name; empty between tests
  Clock::time_point deadline;
  std::chrono::milliseconds limit{0};
  bool stop = false;
  std::thread thread;
};

TWatch& Watch() {
  static TWatch* watch = new TWatch;
  return *watch;
}

[[noreturn]] void Overran(const TWatch& w) {
  std::fprintf(stderr,
               "\n*** Test watchdog: %s did not finish within %.1f s (a hang?); the program ends here with exit "
               "code %d.\n",
               w.test.c_str(), static_cast<double>(w.limit.count()) / 1000.0, kExitCode);
  std::fflush(stderr);
  std::fflush(stdout);
  std::_Exit(kExitCode);
}

void WatchLoop() {
  TWatch& w = Watch();
  std::unique_lock<std::mutex> l(w.lock);
  while (!w.stop) {
    if (w.test.empty()) {
      w.changed.wait(l);
    } else if (Clock::now() >= w.deadline) {
      Overran(w);
    } else {
      w.changed.wait_until(l, w.deadline);
    }
  }
}

void Arm(const std::string& test, std::chrono::milliseconds limit) {
  TWatch& w = Watch();
  std::lock_guard<std::mutex> l(w.lock);
  if (!w.thread.joinable()) w.thread = std::thread(&WatchLoop);
  w.test = test;
  w.limit = limit;
  w.deadline = Clock::now() + limit;
  w.changed.notify_all();
}

std::string FullName(const ::testing::TestInfo& t) {
  std::string name = std::string(t.test_suite_name()) + "." + t.name();
  if (t.value_param()) name += std::string(" [") + t.value_param() + "]";
  if (t.type_param()) name += std::string(" [") + t.type_param() + "]";
  return name;
}

class TListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& t) override {
    const double seconds = EnvNumber("PD_TEST_WATCHDOG_SECONDS", static_cast<double>(kDefaultLimit.count()));
    Arm(FullName(t), std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000 * Scale())));
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    TWatch& w = Watch();
    std::lock_guard<std::mutex> l(w.lock);
    w.test.clear();
    w.changed.notify_all();
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    TWatch& w = Watch();
    {
      std::lock_guard<std::mutex> l(w.lock);
      w.stop = true;
      w.changed.notify_all();
    }
    if (w.thread.joinable()) w.thread.join();
  }

 public:
  static double Scale() { return kBuildScale * EnvNumber("PD_TEST_TIME_SCALE", 1); }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new TListener), true);

}  // namespace

std::chrono::milliseconds Scaled(std::chrono::seconds limit) {
  return std::chrono::milliseconds(static_cast<int64_t>(static_cast<double>(limit.count()) * 1000 * TListener::Scale()));
}

void SetTestTimeLimit(std::chrono::seconds limit) {
  TWatch& w = Watch();
  std::string test;
  {
    std::lock_guard<std::mutex> l(w.lock);
    test = w.test;
  }
  if (!test.empty()) Arm(test, Scaled(limit));
}

}  // namespace testwatchdog
