// Keeps the wine prefix's desktop open for a whole test run, as the desktop of
// a Windows session always is.
//
// Under wine the desktop is a process of its own (explorer.exe /desktop) that
// ends a few seconds after the last process using the window library has
// gone, and starts again when the next one needs it. The drivers load the
// window library only when they first show a message box or serve messages,
// so most test programs no longer hold the desktop, and during a run it would
// end and start again many times, each time while other test programs are
// creating windows. Once, in a run under load, three test programs that made
// windows stalled together for about ten seconds, one of them for good. This
// program holds the desktop from the run's start to its end, so it starts
// once, before any test.
//
//   wine_desktop_keeper          holds the desktop (prints "ready" once it
//                                does) until told to stop, at most 3 hours
//   wine_desktop_keeper --stop   tells the running keeper to stop
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const char* kStopEvent = "pd_wine_desktop_keeper_stop";
  if (argc > 1 && std::strcmp(argv[1], "--stop") == 0) {
    HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, kStopEvent);
    if (!stop) return 0;  // no keeper runs
    SetEvent(stop);
    CloseHandle(stop);
    return 0;
  }
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, kStopEvent);
  if (!stop) {
    std::fprintf(stderr, "wine_desktop_keeper: cannot create its event (%lu)\n", GetLastError());
    return 1;
  }
  const bool another = GetLastError() == ERROR_ALREADY_EXISTS;
  // Connects this process to the desktop, starting the desktop process and
  // waiting until it serves its window.
  if (!GetDesktopWindow()) {
    std::fprintf(stderr, "wine_desktop_keeper: no desktop window\n");
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  // A keeper left by an interrupted run already holds it.
  if (another) return 0;
  WaitForSingleObject(stop, 3 * 3600 * 1000);
  return 0;
}
