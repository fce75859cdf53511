// --simulate.
#include "win32/simulation.h"

#include <windows.h>

#include "chiplistgen/chip_list_generator.h"
#include "exit_codes.h"
#include "fake_mplabx.h"
#include "files/install_dirs.h"
#include "sim_chip_image.h"
#include "sim_chips.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "win32/interrupt.h"

namespace dbghost {
namespace {

// Set in the copy of dbghost that runs the Java-bridge session: the settings
// folder of the fake tree.
const char* const kSimSettingsVariable = "DBGHOST_SIM_SETTINGS";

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

// The process id in a name "<head><id>" or "<head><id>-...", or 0.
DWORD IdAfter(const std::string& name, const std::string& head) {
  if (name.compare(0, head.size(), head) != 0) return 0;
  DWORD id = 0;
  size_t i = head.size();
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && id < 100000000; ++i) id = id * 10 + (name[i] - '0');
  return i > head.size() && (i == name.size() || name[i] == '-') ? id : 0;
}

bool Running(DWORD processId) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, processId);
  if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;  // no access: it runs
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
}

// The copy ends with this process: a job that kills what it holds when its
// last handle (this process's) closes.
void TieToThisProcess(HANDLE child) {
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (!job) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !AssignProcessToJobObject(job, child))
    CloseHandle(job);
  // Otherwise the handle stays open for the life of this process.
}

}  // namespace

void RemoveLeftoversOfEndedRuns(const std::string& tempFolder) {
  IPlatform& p = Platform();
  const std::string folder =
      !tempFolder.empty() && tempFolder.back() == '\\' ? tempFolder.substr(0, tempFolder.size() - 1) : tempFolder;
  for (const std::string& e : p.ListDir(folder)) {
    const DWORD tree = IdAfter(e, "dbghost-sim-");
    const DWORD readBack = IdAfter(e, "dbghost-readback-");
    const DWORD id = tree ? tree : readBack;
    if (!id || id == GetCurrentProcessId() || Running(id)) continue;
    const std::string path = folder + "\\" + e;
    if (tree && p.DirExists(path))
      RemoveTree(path);
    else if (readBack && !p.DirExists(path))
      p.RemoveFile(path);
  }
}

bool PrepareSimulatedChips(const std::string& chipName, bool fresh, std::string& error) {
  IPlatform& p = Platform();
  std::string folder;
  if (!p.GetEnv(SimChipFolderVariable, folder) || folder.empty()) {
    std::string local;
    if (!p.GetEnv("LOCALAPPDATA", local) || local.empty()) {
      char temp[MAX_PATH] = {};
      GetTempPathA(MAX_PATH, temp);
      local = temp;
    }
    folder = IncludeTrailingBackslash(local) + "pd-sim-chips";
    p.SetEnv(SimChipFolderVariable, folder);
  }
  if (!p.DirExists(folder) && !p.CreateDirs(folder)) {
    error = "cannot make the simulated chips' folder " + folder;
    return false;
  }
  if (!fresh) return true;
  const TSimChip* chip = chipName.empty() ? nullptr : FindSimChip(chipName);
  for (const std::string& e : p.ListDir(folder)) {
    const bool image = e.size() > 5 && SameText(e.substr(e.size() - 5), ".chip");
    if (image && (!chip || SameText(e, std::string(chip->Name) + ".chip")) && !p.RemoveFile(IncludeTrailingBackslash(folder) + e)) {
      error = "cannot erase the simulated chip " + e + " in " + folder;
      return false;
    }
  }
  return true;
}

TSimulation PrepareSimulation(const std::string& exeDir, const TBuildIdentity& build, const std::string& chipName,
                              const TUserStop& stop) {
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
  // Whatever the copy puts in its temporary folder goes with the tree.
  const std::string copyTemp = root + "temp";
  p.CreateDirs(copyTemp);
  p.SetEnv("TMP", copyTemp);
  p.SetEnv("TEMP", copyTemp);
  {
    TInterruptForwarding forward;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string line = GetCommandLineA();
    if (stop.Raised()) {
      s.ranCopy = true;
      s.exitCode = kExitStopped;
      s.error = "not run: stopped by the user";
    } else if (!forward.Ok()) {
      s.error = "cannot make the pipe that passes Ctrl-C on: " + p.SystemErrorText(GetLastError());
    } else if (!CreateProcessA(copy.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                               &si, &pi)) {
      s.error = "cannot start " + copy + ": " + p.SystemErrorText(GetLastError());
    } else {
      TieToThisProcess(pi.hProcess);
      forward.Started(pi.hProcess);
      ResumeThread(pi.hThread);
      WaitForSingleObject(pi.hProcess, INFINITE);
      DWORD code = 1;
      GetExitCodeProcess(pi.hProcess, &code);
      s.ranCopy = true;
      s.exitCode = static_cast<int>(code);
      forward.Started(nullptr);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
  }
  RemoveTree(root.substr(0, root.size() - 1));
  return s;
}

}  // namespace dbghost
