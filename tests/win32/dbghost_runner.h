// dbghost.exe run as its users run it: a child process with its stdout and
// stderr captured in files, its exit code, and a temporary folder per use.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace dbghost_test {

namespace fs = std::filesystem;

struct TRun {
  int code = -1;
  bool ended = false;  // false: still running when the wait ran out (then ended by the runner)
  std::string out, err;
};

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class TTree {
 public:
  TTree() {
    char name[MAX_PATH];
    GetTempPathA(MAX_PATH, name);
    path_ = fs::path(name) / ("dbghost_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++count_));
    fs::create_directories(path_);
  }
  ~TTree() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
  static inline int count_ = 0;
};

// What the runner hands a test while the program runs: its process and the
// files its output goes to.
struct TRunning {
  HANDLE process;
  fs::path out, err;
};

// Runs a command line (UTF-16, as the system keeps it), stdout and stderr
// into files; `during` is called once the program runs. Waits at most
// `waitMs` for it to end.
inline TRun RunCommandLine(std::wstring line, const std::function<void(const TRunning&)>& during = nullptr,
                           DWORD waitMs = 300000) {
  TTree tmp;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  const fs::path outPath = tmp.Path() / "out.txt", errPath = tmp.Path() / "err.txt";
  HANDLE out = CreateFileA(outPath.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  HANDLE err = CreateFileA(errPath.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  TRun r;
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    if (during) during({pi.hProcess, outPath, errPath});
    r.ended = WaitForSingleObject(pi.hProcess, waitMs) == WAIT_OBJECT_0;
    if (!r.ended) {
      TerminateProcess(pi.hProcess, 255);
      WaitForSingleObject(pi.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.code = static_cast<int>(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(out);
  CloseHandle(err);
  r.out = ReadAll(outPath);
  r.err = ReadAll(errPath);
  return r;
}

inline std::wstring Wide(const std::string& ansi) {
  std::wstring w(ansi.size(), L'\0');
  w.resize(MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), w.data(),
                               static_cast<int>(w.size())));
  return w;
}

// Runs `exe` with an ANSI command line.
inline TRun RunProgram(const std::string& exe, const std::string& arguments,
                       const std::function<void(const TRunning&)>& during = nullptr, DWORD waitMs = 300000) {
  return RunCommandLine(Wide("\"" + exe + "\" " + arguments), during, waitMs);
}

// Waits until `file` holds `text` (the program got that far), or the program
// ended, or `ms` ran out. Answers whether the text came.
inline bool AwaitText(const TRunning& running, const fs::path& file, const std::string& text, DWORD ms = 60000) {
  const DWORD start = GetTickCount();
  while (!Has(ReadAll(file), text)) {
    if (WaitForSingleObject(running.process, 0) == WAIT_OBJECT_0 || GetTickCount() - start > ms) return false;
    Sleep(10);
  }
  return true;
}

}  // namespace dbghost_test
