// Linked into every Windows test program. Under wine a program that crashes
// ends with exit code 0 once the debugger wine starts has reported the
// crash, so ctest would count it as passed. An unhandled exception instead
// ends the program at once with the exception's code, naming the test that
// was running.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

LONG WINAPI EndWithTheExceptionCode(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::fprintf(stderr, "Unhandled exception 0x%08lX at %p in %s.%s\n", static_cast<unsigned long>(code),
               info->ExceptionRecord->ExceptionAddress, test ? test->test_suite_name() : "no test",
               test ? test->name() : "");
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), code);
  return EXCEPTION_EXECUTE_HANDLER;
}

const bool g_installed = (SetUnhandledExceptionFilter(&EndWithTheExceptionCode), true);

}  // namespace
