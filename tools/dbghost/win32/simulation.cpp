// --simulate.
#include "win32/simulation.h"

#include <windows.h>

#include "chiplistgen/chip_list_generator.h"
#include "fake_mplabx.h"
#include "files/install_dirs.h"
#include "sim_chips.h"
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

TSimulation PrepareSimulation(const std::string& exeDir, const TBuildIdentity& build, const std::string& chipName) {
  TSimulation s;
  IPlatform& p = Platform();
  const std::string simDir = exeDir + "sim";
  if (build.IsNative()) {
    const std::string toolDll = simDir + "\\" + build.toolDll;
    if (!p.FileExists(toolDll)) {
      s.error = "the simulated " + std::string(build.toolDll) + " is not in " + simDir;
      return s;
    }
    const TSimChip* chip = chipName.empty() ? nullptr : FindSimChip(chipName);
    if (!chipName.empty() && !chip) {
      s.error = "the simulated tools know no chip named \"" + chipName + "\"";
      return s;
    }
    // The simulated tool DLLs come first in the DLL search; the per-user
    // settings go to a folder of our own; a chip list that holds the chip is
    // written where the driver looks for one, unless there is one already.
    SetDllDirectoryA(simDir.c_str());
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "dbghost-sim";
    p.SetEnv("APPDATA", root + "\\appdata");
    p.CreateDirs(root + "\\appdata");
    ResetInstallDirs();
    // A chip list the host already has (an IDE's own, when dbghost sits in
    // its folder) is never replaced; the one an earlier simulation wrote
    // here is, as it names that simulation's chip only.
    const std::string ownList = SettingsDir() + "devices5.dat";
    const std::string found = ChipListFile();
    if (chip && (found.empty() || SameText(found, ownList))) {
      chiplistgen::Record record;
      record.Name = std::string(chip->Name);
      // The chip list's core family chooses the HEX formatters of a read
      // back; a mid-range chip's list entry also names where its EEPROM lies
      // (a word address).
      record.Family = chip->Family;
      record.EepromBase = chip->Region(TSimSpace::Eeprom).WordHexStart / 2;
      record.DeviceId = chip->DeviceId;
      const std::vector<uint8_t> list = chiplistgen::Build({record});
      std::unique_ptr<IOutFile> out = p.CreateOutFile(SettingsDir() + "devices5.dat");
      if (!out || !out->Write(list.data(), list.size()) || !out->Close()) {
        s.error = "cannot write the simulated chip list in " + SettingsDir();
        return s;
      }
    }
    s.settingsFolder = root;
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
