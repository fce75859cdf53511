// --simulate.
#include "win32/simulation.h"

#include <windows.h>

#include "fake_mplabx.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace dbghost {
namespace {

// Set in the copy of dbghost that runs the Java-bridge session: the settings
// folder of the fake tree.
const char* const kSimSettingsVariable = "DBGHOST_SIM_SETTINGS";

BOOL WINAPI IgnoreControl(DWORD) { return TRUE; }  // the copy handles Ctrl-C

void RemoveTree(const std::string& folder) {
  IPlatform& p = Platform();
  for (const std::string& e : p.ListDir(folder)) {
    const std::string path = folder + "\\" + e;
    if (p.DirExists(path))
      RemoveTree(path);
    else
      p.RemoveFile(path);
  }
  RemoveDirectoryA(folder.c_str());
}

}  // namespace

TSimulation PrepareSimulation(const std::string& exeDir, const TBuildIdentity& build) {
  TSimulation s;
  IPlatform& p = Platform();
  const std::string simDir = exeDir + "sim";
  if (build.IsNative()) {
    const std::string toolDll = simDir + "\\" + build.toolDll;
    if (!p.FileExists(toolDll)) {
      s.error = "the simulated " + std::string(build.toolDll) + " is not in " + simDir;
      return s;
    }
    SetDllDirectoryA(simDir.c_str());
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    s.settingsFolder = std::string(temp) + "dbghost-sim";
    s.ready = true;
    return s;
  }

  std::string inCopy;
  if (p.GetEnv(kSimSettingsVariable, inCopy) && !inCopy.empty()) {
    s.settingsFolder = inCopy;
    s.ready = true;
    return s;
  }
  const std::string jvm = simDir + "\\jre\\bin\\client\\jvm.dll";
  if (!p.FileExists(jvm)) {
    s.error = "the stand-in jvm.dll is not in " + ExtractFilePath(jvm);
    return s;
  }
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string root = std::string(temp) + "dbghost-sim-" + std::to_string(GetCurrentProcessId()) + "\\";
  TFakeMplabx tree;
  const std::string copy = root + "host\\dbghost.exe";
  if (!LayOutFakeMplabx(root, jvm, tree) || !p.CopyFileTo(p.HostExePath(), copy, false)) {
    s.error = "cannot lay out the simulated MPLAB X tree in " + root;
    RemoveTree(IncludeTrailingBackslash(root).substr(0, root.size() - 1));
    return s;
  }
  p.SetEnv(kSimSettingsVariable, ExtractFilePath(tree.settingsFile));
  SetConsoleCtrlHandler(&IgnoreControl, TRUE);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string line = GetCommandLineA();
  if (!CreateProcessA(copy.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    s.error = "cannot start " + copy + ": " + p.SystemErrorText(GetLastError());
  } else {
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    s.ranCopy = true;
    s.exitCode = static_cast<int>(code);
  }
  RemoveTree(root.substr(0, root.size() - 1));
  return s;
}

}  // namespace dbghost
