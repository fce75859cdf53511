// own_folders_run [NAME=value]... <program> [arguments]: runs the program with
// application data, local application data, shared application data and
// temporary folders of its own (those of win32_test_folders.cpp, linked in),
// and with the variables named before it set to their values, waits for it
// and ends with its exit code. For test scripts that start Windows programs
// under wine, where these variables cannot be handed in from outside (wine
// sets them itself).
#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <cwchar>
#include <string>

namespace {

// The first word of the text and the text after it and its blanks.
const wchar_t* NextWord(const wchar_t* text, std::wstring& word) {
  bool quoted = false;
  const wchar_t* end = text;
  for (; *end && (quoted || (*end != L' ' && *end != L'\t')); ++end)
    if (*end == L'"') quoted = !quoted;
  word.assign(text, end);
  while (*end == L' ' || *end == L'\t') ++end;
  return end;
}

// A word NAME=value (the name letters, digits and "_"): the variable is set.
bool SetVariable(const std::wstring& word) {
  const size_t eq = word.find(L'=');
  if (eq == 0 || eq == std::wstring::npos) return false;
  for (size_t i = 0; i < eq; ++i)
    if (!std::iswalnum(word[i]) && word[i] != L'_') return false;
  return SetEnvironmentVariableW(word.substr(0, eq).c_str(), word.substr(eq + 1).c_str()) != 0;
}

}  // namespace

int wmain() {
  // The command line without this program's own name and the variables.
  std::wstring word;
  const wchar_t* rest = NextWord(GetCommandLineW(), word);
  for (;;) {
    const wchar_t* after = NextWord(rest, word);
    if (!*rest || !SetVariable(word)) break;
    rest = after;
  }
  if (!*rest) {
    std::fprintf(stderr, "usage: own_folders_run [NAME=value]... <program> [arguments]\n");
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
