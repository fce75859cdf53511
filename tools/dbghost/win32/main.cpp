// dbghost: loads one driver DLL and runs a session with its tool.
#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "command_line.h"
#include "device_id.h"
#include "doctor.h"
#include "exit_codes.h"
#include "files/chip_list.h"
#include "files/install_dirs.h"
#include "internal_error.h"
#include "platform/inifile.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "session.h"
#include "win32/dll_driver.h"
#include "win32/interrupt.h"
#include "win32/simulation.h"

using namespace dbghost;

namespace {

// Written straight to the handle: after a crash the streams may be broken.
void Say(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// A crash of dbghost or of the driver it loaded: exit 9 with what and where,
// never the exception's own code (or a code of the table by chance).
LONG WINAPI OnCrash(EXCEPTION_POINTERS* e) {
  const void* at = e->ExceptionRecord->ExceptionAddress;
  char module[MAX_PATH] = "an unknown module";
  HMODULE m = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(at), &m))
    GetModuleFileNameA(m, module, sizeof module);
  char text[MAX_PATH + 96];
  std::snprintf(text, sizeof text, "exception 0x%08lX at %p in %s", e->ExceptionRecord->ExceptionCode, at, module);
  Say(InternalErrorText(text) + "\n");
  TerminateProcess(GetCurrentProcess(), kExitInternal);
  return EXCEPTION_EXECUTE_HANDLER;
}

// An error no code caught (on any thread, or leaving a noexcept function).
void OnTerminate() {
  std::string what = "the program was terminated";
  if (std::exception_ptr error = std::current_exception()) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& x) {
      what = x.what();
    } catch (...) {
      what = "an error that is not a standard exception";
    }
  }
  Say(InternalErrorText(what) + "\n");
  TerminateProcess(GetCurrentProcess(), kExitInternal);
}

// The command line, read as the system keeps it (UTF-16), in the ANSI code
// page: the drivers take their paths and names as ANSI short strings, and
// dbghost's own file calls are ANSI too. An argument the code page cannot
// hold is refused rather than turned into question marks.
bool AnsiArguments(std::vector<std::string>& args, std::string& error) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) {
    error = "dbghost: cannot read the command line";
    return false;
  }
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    const std::wstring w = wide[i];
    std::string a;
    if (!w.empty()) {
      const int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
      a.resize(n);
      WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), a.data(), n, nullptr, nullptr);
      // What the code page gives back must be the argument itself.
      std::wstring back(w.size() * 2 + 1, L'\0');
      back.resize(MultiByteToWideChar(CP_ACP, 0, a.data(), static_cast<int>(a.size()), back.data(),
                                      static_cast<int>(back.size())));
      if (back != w) {
        error = "dbghost: '" + a + "' cannot be written in this system's ANSI code page (" +
                std::to_string(GetACP()) + "), the only text the driver takes: use a name of its characters";
        ok = false;
      }
    }
    args.push_back(a);
  }
  LocalFree(wide);
  return ok;
}

std::u16string FromAnsi(const std::string& text) {
  if (text.empty()) return {};
  std::u16string s(text.size(), u'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                    reinterpret_cast<wchar_t*>(s.data()), static_cast<int>(s.size()));
  s.resize(n > 0 ? n : 0);
  return s;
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

// Lives as long as the process: the console handler may see it at any time.
TUserStop g_stop;

int Run() {
  std::vector<std::string> args;
  std::string refused;
  if (!AnsiArguments(args, refused)) {
    std::cerr << refused << "\n";
    return kExitUsage;
  }
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  TCommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  if (line.exitCode >= 0) {
    (line.exitCode == kExitOk ? std::cout : std::cerr) << line.message << "\n";
    return line.exitCode;
  }
  TOptions& o = line.options;
  SetJsonTextDecoder(&FromAnsi);
  InstallInterruptHandling(g_stop);
  TDllDriver::SetUserStop(&g_stop);
  const std::string exeDir = ExtractFilePath(Platform().HostExePath());
  const std::string temp = TempFolder();
  if (!temp.empty()) RemoveLeftoversOfEndedRuns(temp);

  // Under --simulate, the run's temporary folder goes once the driver is
  // unloaded (declared first, so it is removed last); it stays when the
  // driver's log was asked for, so the log it names can be read (the next run
  // removes it).
  struct TTreeRemoval {
    std::string tree;
    bool keep = false;
    ~TTreeRemoval() {
      if (!keep) RemoveSimulationTree(tree);
    }
  } simulationTree;
  simulationTree.keep = o.log;

  std::string error;
  std::unique_ptr<TDllDriver> driver = TDllDriver::Load(FullPath(o.driver), error);
  if (!driver) {
    std::cerr << "dbghost: " << error << "\n";
    return kExitNoDriver;
  }
  const TBuildIdentity& build = *BuildByName(driver->Name());

  std::string settingsFolder = IncludeTrailingBackslash(Platform().AppDataFolder()) + "dbghost";
  if (o.simulate) {
    std::string chipsError;
    if (!PrepareSimulatedChips(o.chip, o.simulateFresh, chipsError)) {
      std::cerr << "dbghost: --simulate: " << chipsError << "\n";
      return kExitNoDriver;
    }
    TSimulation sim = PrepareSimulation(exeDir, build, o.chip, g_stop, o.log);
    simulationTree.tree = sim.tree;
    if (sim.ranCopy) {
      if (!sim.error.empty()) std::cerr << "dbghost: " << sim.error << "\n";
      return sim.exitCode;
    }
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
    if (g_stop.Raised()) {
      std::cerr << "dbghost: doctor: stopped by the user\n";
      return kExitStopped;
    }
    return AnyProblem(findings) ? kExitFailed : kExitOk;
  }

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
  // Under --simulate the temporary folder is the run's own by now.
  setup.scratchFolder = TempFolder();
  setup.scratchTag = std::to_string(GetCurrentProcessId());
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
  setup.stop = &g_stop;
  setup.readLine = [](std::string& line) { return static_cast<bool>(std::getline(std::cin, line)); };
  return session.Run(o, setup);
}

}  // namespace

int main() {
  SetUnhandledExceptionFilter(&OnCrash);
  std::set_terminate(&OnTerminate);
  return RunCatchingErrors(std::cerr, &Run);
}
