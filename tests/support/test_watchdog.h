// Linked into every test program: a watchdog that gives each test a time
// limit and, when a test overruns it, prints the test's full name and ends
// the program with exit code 124, so a fault that shows only as a hang fails
// by name instead of stalling the run.
//
// The default limit is a few seconds (PD_TEST_WATCHDOG_SECONDS overrides it;
// the sanitizer and wine builds multiply it, as does PD_TEST_TIME_SCALE). A
// test that needs longer says so at its start with SetTestTimeLimit.
#pragma once

#include <chrono>
#include <string>

namespace testwatchdog {

// What a program that overran a limit exits with.
constexpr int kExitCode = 124;

// The running test's limit from now on, scaled as the default is.
void SetTestTimeLimit(std::chrono::seconds limit);

// The scaled limit for `limit` in this build and environment.
std::chrono::milliseconds Scaled(std::chrono::seconds limit);

}  // namespace testwatchdog
