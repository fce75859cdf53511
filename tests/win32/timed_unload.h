// FreeLibrary of a driver as the host calls it (on the thread that drove the
// session), timed and watched. A driver that waits for another thread while
// it unloads holds the loader lock for good: no thread can start or end any
// more, and the program would hang. A watchdog thread, started before,
// reports a named failure past the time limit and ends the program at once
// (TerminateProcess needs no loader lock).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

class TUnloadWatch {
 public:
  TUnloadWatch(std::string what, DWORD limitMs)
      : what_(std::move(what)),
        limitMs_(limitMs),
        started_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        done_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = CreateThread(nullptr, 0, &Watch, this, 0, nullptr);
    EXPECT_NE(thread_, nullptr) << "no watchdog for " << what_;
    // A new thread first takes the loader lock to announce itself to the
    // loaded libraries: the watchdog must be past that before the unload.
    if (thread_) WaitForSingleObject(started_, INFINITE);
  }
  ~TUnloadWatch() {
    SetEvent(done_);
    if (thread_) {
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
    }
    CloseHandle(done_);
    CloseHandle(started_);
  }
  TUnloadWatch(const TUnloadWatch&) = delete;
  TUnloadWatch& operator=(const TUnloadWatch&) = delete;

 private:
  static DWORD WINAPI Watch(void* p) {
    auto* self = static_cast<TUnloadWatch*>(p);
    SetEvent(self->started_);
    if (WaitForSingleObject(self->done_, self->limitMs_) == WAIT_OBJECT_0) return 0;
    ADD_FAILURE() << self->what_ << " did not return within " << self->limitMs_
                  << " ms: the driver waits for another thread under the loader lock";
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return 0;
  }

  std::string what_;
  DWORD limitMs_;
  HANDLE started_;
  HANDLE done_;
  HANDLE thread_ = nullptr;
};

// FreeLibrary on the calling thread, at most 10 s; the time it took, in
// milliseconds.
inline double FreeLibraryWithinLimit(HMODULE module, const std::string& what) {
  TUnloadWatch watch("FreeLibrary " + what, 10000);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const BOOL freed = FreeLibrary(module);
  QueryPerformanceCounter(&end);
  EXPECT_TRUE(freed) << what;
  return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}
