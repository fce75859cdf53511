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
    DWORD readBack = IdAfter(e, "dbghost-readback-");
    if (!readBack) readBack = IdAfter(e, "dbghost-serial-");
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
    if (!p.GetEnv("LOCALAPPDATA", local) || local.empty()) local = TempFolder();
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

std::string TempFolder() {
  char temp[MAX_PATH] = {};
  const DWORD n = GetTempPathA(sizeof temp, temp);
  return n > 0 && n < sizeof temp ? IncludeTrailingBackslash(temp) : std::string();
}

void RemoveSimulationTree(const std::string& tree) {
  if (tree.empty()) return;
  RemoveTree(tree.back() == '\\' ? tree.substr(0, tree.size() - 1) : tree);
}

namespace {

// The run's own temporary folder, "dbghost-sim-<process id>\" in the
// temporary folder (removed with its content at the end, or as a leftover by
// a later run), and everything the run would otherwise write into the user's
// folders pointed into it: the application-data folder with the "microchip"
// folder where the drivers keep their device settings (without it they would
// fall back to the registry's common folder or the root of the current
// drive), the shared application-data folder, and the temporary folder.
// Settings and chip list of the driver follow %APPDATA%, its logs go beside
// them. Empty when the folders cannot be made.
std::string MakeSimulationTree() {
  IPlatform& p = Platform();
  const std::string temp = TempFolder();
  if (temp.empty()) return "";
  const std::string root = temp + "dbghost-sim-" + std::to_string(GetCurrentProcessId()) + "\\";
  const std::string appData = root + "appdata";
  if (!p.CreateDirs(appData + "\\microchip") || !p.CreateDirs(root + "programdata") || !p.CreateDirs(root + "temp")) {
    RemoveSimulationTree(root);
    return "";
  }
  p.SetEnv("APPDATA", appData);
  p.SetEnv("PROGRAMDATA", root + "programdata");
  p.SetEnv("TMP", root + "temp");
  p.SetEnv("TEMP", root + "temp");
  return root;
}

}  // namespace

TSimulation PrepareSimulation(const std::string& exeDir, const TBuildIdentity& build, const std::string& chipName,
                              const TUserStop& stop, bool keepTree) {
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
    // The simulated tool DLLs come first in the DLL search; settings, chip
    // list and logs go to the run's own tree; a chip list that holds the chip
    // is written there unless the host has one already.
    const std::string root = MakeSimulationTree();
    if (root.empty()) {
      s.error = "cannot make the simulation's temporary folder";
      return s;
    }
    s.tree = root;
    SetDllDirectoryA(simDir.c_str());
    ResetInstallDirs();
    // A chip list the host already has (an IDE's own, when dbghost sits in
    // its folder) is never replaced, nor one written where the host's own
    // "directories.ini" puts the settings, outside the tree.
    const std::string settings = SettingsDir();
    const std::string found = ChipListFile();
    const bool inTree = settings.size() > root.size() && SameText(settings.substr(0, root.size()), root);
    if (chip && found.empty() && inTree) {
      chiplistgen::Record record;
      record.Name = std::string(chip->Name);
      // The chip list's core family chooses the HEX formatters of a read
      // back; a mid-range chip's list entry also names where its EEPROM lies
      // (a word address).
      record.Family = chip->Family;
      record.EepromBase = chip->Region(TSimSpace::Eeprom).WordHexStart / 2;
      record.DeviceId = chip->DeviceId;
      const std::vector<uint8_t> list = chiplistgen::Build({record});
      std::unique_ptr<IOutFile> out = p.CreateOutFile(settings + "devices5.dat");
      if (!out || !out->Write(list.data(), list.size()) || !out->Close()) {
        s.error = "cannot write the simulated chip list in " + settings;
        return s;
      }
    }
    s.settingsFolder = root + "settings";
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
  const std::string root = MakeSimulationTree();
  if (root.empty()) {
    s.error = "cannot make the simulation's temporary folder";
    return s;
  }
  TFakeMplabx tree;
  const std::string copy = root + "host\\dbghost.exe";
  if (!LayOutFakeMplabx(root, jvm, tree) || !p.CopyFileTo(p.HostExePath(), copy, false)) {
    s.error = "cannot lay out the simulated MPLAB X tree in " + root;
    RemoveSimulationTree(root);
    return s;
  }
  // The copy inherits the tree's folders (see MakeSimulationTree).
  p.SetEnv(kSimSettingsVariable, ExtractFilePath(tree.settingsFile));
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
  if (!keepTree) RemoveSimulationTree(root);
  return s;
}

}  // namespace dbghost
