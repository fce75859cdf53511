// dbghost: loads one driver DLL and runs a session with its tool.
#include <windows.h>

#include <io.h>

#include <cstdio>
#include <iostream>

#include "command_line.h"
#include "device_id.h"
#include "doctor.h"
#include "exit_codes.h"
#include "files/chip_list.h"
#include "files/install_dirs.h"
#include "platform/inifile.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "session.h"
#include "win32/dll_driver.h"
#include "win32/simulation.h"

using namespace dbghost;

namespace {

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  TDllDriver::RequestStop();
  return TRUE;
}

std::string FullPath(const std::string& path) {
  char full[MAX_PATH] = {};
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return n > 0 && n < sizeof full ? std::string(full) : path;
}

// The host settings file handed to the driver: the chip goes into it as the
// IDE writes it; the driver keeps its own remembered values beside it.
std::string PrepareSettings(const std::string& folder, const std::string& chip) {
  Platform().CreateDirs(folder);
  const std::string file = IncludeTrailingBackslash(folder) + "dbghost.ini";
  if (!chip.empty()) {
    TIniFile ini(file);
    ini.WriteString("Target.Information", "Device.Name", chip);
  }
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  TCommandLine line = ParseCommandLine(argc, argv);
  if (line.exitCode >= 0) {
    (line.exitCode == kExitOk ? std::cout : std::cerr) << line.message << "\n";
    return line.exitCode;
  }
  TOptions& o = line.options;
  const std::string exeDir = ExtractFilePath(Platform().HostExePath());

  std::string error;
  std::unique_ptr<TDllDriver> driver = TDllDriver::Load(FullPath(o.driver), error);
  if (!driver) {
    std::cerr << "dbghost: " << error << "\n";
    return kExitNoDriver;
  }
  const TBuildIdentity& build = *BuildByName(driver->Name());

  std::string settingsFolder = IncludeTrailingBackslash(Platform().AppDataFolder()) + "dbghost";
  if (o.simulate) {
    TSimulation sim = PrepareSimulation(exeDir, build, o.chip);
    if (sim.ranCopy) return sim.exitCode;
    if (!sim.ready) {
      std::cerr << "dbghost: --simulate: " << sim.error << "\n";
      return kExitNoDriver;
    }
    settingsFolder = sim.settingsFolder;
  }
  const std::string settingsFile = PrepareSettings(settingsFolder, o.chip);
  // With --json, stdout carries only the records; people read stderr.
  std::ostream& human = o.json ? std::cerr : std::cout;

  TDoctorInput doctorInput;
  doctorInput.build = &build;
  doctorInput.driverPath = FullPath(o.driver);
  doctorInput.settingsFile = settingsFile;
  if (o.command.kind == TCommandKind::Doctor) {
    std::vector<TFinding> findings = Doctor(doctorInput);
    human << FormatFindings(findings);
    return AnyProblem(findings) ? kExitFailed : kExitOk;
  }

  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  const TProgressMode mode = o.quiet ? TProgressMode::Quiet
                             : _isatty(_fileno(stderr)) ? TProgressMode::Terminal
                                                        : TProgressMode::Lines;
  TProgressView progress(std::cerr, mode, [] { return Platform().TickCount(); });
  TSession session(*driver, human, std::cerr, progress);
  TSessionSetup setup;
  setup.settingsFile = settingsFile;
  setup.logPath = IncludeTrailingBackslash(ExtractFilePath(ErrorLogPath())) + "mplabTools.log";
  // The driver writes its log into that folder when logging ends; a host
  // that never ran the IDE may not have it yet.
  if (o.log) Platform().CreateDirs(ExtractFilePath(setup.logPath));
  setup.fileExists = [](const std::string& path) { return Platform().FileExists(path); };
  setup.driverPath = FullPath(o.driver);
  char temp[MAX_PATH] = {};
  if (GetTempPathA(sizeof temp, temp) > 0) setup.scratchFolder = IncludeTrailingBackslash(temp);
  // Device ids are checked against the chip list the driver itself would take.
  TChipListCatalog catalog;
  const std::string chipList = ChipListFile();
  if (!chipList.empty()) {
    SetChipListFile(chipList);
    setup.chips = &catalog;
  }
  setup.doctor = [&doctorInput] { return Doctor(doctorInput); };
  TJsonReport json(std::cout);
  if (o.json) setup.json = &json;
  setup.clockMs = [] { return Platform().TickCount(); };
  return session.Run(o, setup);
}
