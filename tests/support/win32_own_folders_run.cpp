// own_folders_run <program> [arguments]: runs the program with application
// data, shared application data and temporary folders of its own (those of
// win32_test_folders.cpp, linked in), waits for it and ends with its exit
// code. For test scripts that start Windows programs under wine, where the
// variables cannot be handed in from outside (wine sets them itself).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain() {
  // The command line without this program's own name.
  const wchar_t* rest = GetCommandLineW();
  bool quoted = false;
  for (; *rest && (quoted || (*rest != L' ' && *rest != L'\t')); ++rest)
    if (*rest == L'"') quoted = !quoted;
  while (*rest == L' ' || *rest == L'\t') ++rest;
  if (!*rest) {
    std::fprintf(stderr, "usage: own_folders_run <program> [arguments]\n");
    return 2;
  }
  std::wstring line(rest);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "own_folders_run: cannot start the program (error %lu)\n", GetLastError());
    return 2;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}
