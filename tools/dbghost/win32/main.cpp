// dbghost: loads one driver DLL and runs a session with its tool.
#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "command_line.h"
#include "device_id.h"
#include "doctor.h"
#include "end_records.h"
#include "exit_codes.h"
#include "files/chip_list.h"
#include "files/install_dirs.h"
#include "internal_error.h"
#include "listings.h"
#include "platform/inifile.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "session.h"
#include "sim_chips.h"
#include "win32/dll_driver.h"
#include "win32/interrupt.h"
#include "win32/simulation.h"

using namespace dbghost;

namespace {

// Written straight to the handle: after a crash the streams may be broken.
void Say(const std::string& text, DWORD handle = STD_ERROR_HANDLE) {
  DWORD written = 0;
  WriteFile(GetStdHandle(handle), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// --json: every way the run ends, a crash included, leaves a record on stdout.
std::atomic<bool> g_json{false};

void SayInternalError(const std::string& text) {
  Say(text + "\n");
  if (g_json) Say(ErrorRecord(TEndReason::Internal, kExitInternal, text).Line() + "\n", STD_OUTPUT_HANDLE);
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
  SayInternalError(InternalErrorText(text));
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
  SayInternalError(InternalErrorText(what));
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

// The folder beside the dbghost.exe the user started, for the copy that
// --simulate runs.
const char* const kDriverFolderVariable = "DBGHOST_DRIVER_FOLDER";

// Lives as long as the process: the console handler may see it at any time.
TUserStop g_stop;

// The records of --json; null without it.
TJsonReport* g_report = nullptr;

// A run that ends before a session: the message on stderr, its record on stdout.
int End(TEndReason reason, int code, const std::string& message) {
  std::cerr << message << "\n";
  if (g_report) g_report->Emit(ErrorRecord(reason, code, message));
  return code;
}

// dbghost drivers: the ten DLLs beside dbghost.exe.
int ListDrivers(std::ostream& human, const std::string& exeDir) {
  const std::vector<TDriverRow> rows =
      DriversIn(exeDir, [](const std::string& path) { return Platform().FileExists(path); });
  human << DriversText(exeDir, rows);
  if (g_report) g_report->Emit(DriversRecord(exeDir, rows));
  return kExitOk;
}

// dbghost chips: the host compiler's chip list, or the simulated chips.
int ListChips(std::ostream& human, bool simulated) {
  std::vector<std::string> chips;
  if (simulated) {
    for (const TSimChip& c : SimChips()) chips.emplace_back(c.Name);
    human << ChipsText("simulators", "", chips);
    if (g_report) g_report->Emit(ChipsRecord("simulators", "", chips));
    return kExitOk;
  }
  const std::string file = ChipListFile();
  if (!file.empty()) {
    SetChipListFile(file);
    for (const TChipNameEntry& e : ChipListReader().ChipNames()) chips.push_back(e.Name);
  }
  if (g_report) g_report->Emit(ChipsRecord("chip list", file, chips));
  if (!chips.empty()) {
    human << ChipsText("chip list", file, chips);
    return kExitOk;
  }
  std::cerr << "dbghost: no chip list found or it names no chip: the host compiler's chip list (devices5.dat) is "
               "read from the host IDE's install folder; dbghost --simulate chips lists the simulated chips\n";
  return kExitFailed;
}

int Run() {
  std::vector<std::string> args;
  std::string refused;
  SetJsonTextDecoder(&FromAnsi);
  TJsonReport json(std::cout);
  const bool ansi = AnsiArguments(args, refused);
  for (const std::string& a : args)
    if (a == "--json") g_json = true;
  if (g_json) g_report = &json;
  if (!ansi) return End(TEndReason::Usage, kExitUsage, refused);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  TCommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  g_json = line.options.json;
  g_report = g_json ? &json : nullptr;
  if (line.exitCode >= 0) {
    if (line.exitCode != kExitOk) return End(TEndReason::Usage, line.exitCode, line.message);
    // With --json, stdout carries only records: --version's is one.
    (g_report ? std::cerr : std::cout) << line.message
                                       << (line.message.empty() || line.message.back() != '\n' ? "\n" : "");
    if (g_report && line.version) g_report->Emit(VersionRecord());
    return line.exitCode;
  }
  TOptions& o = line.options;
  // With --json, stdout carries only the records; people read stderr.
  std::ostream& human = o.json ? std::cerr : std::cout;
  const std::string exeDir = ExtractFilePath(Platform().HostExePath());
  if (o.command.kind == TCommandKind::Drivers) return ListDrivers(human, exeDir);
  if (o.command.kind == TCommandKind::Chips) return ListChips(human, o.simulate);
  InstallInterruptHandling(g_stop);
  TDllDriver::SetUserStop(&g_stop);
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

  // A driver named without a folder is found beside dbghost.exe too (the copy
  // that --simulate runs for an MPLAB X driver looks beside the one the user
  // started, which it is told of).
  std::string driverFolder;
  if (!Platform().GetEnv(kDriverFolderVariable, driverFolder) || driverFolder.empty()) {
    driverFolder = exeDir;
    Platform().SetEnv(kDriverFolderVariable, driverFolder);
  }
  o.driver = ResolveDriver(o.driver, driverFolder, [](const std::string& path) { return Platform().FileExists(path); });
  std::string error;
  std::unique_ptr<TDllDriver> driver = TDllDriver::Load(FullPath(o.driver), error);
  if (!driver) return End(TEndReason::Driver, kExitNoDriver, "dbghost: " + error);
  const TBuildIdentity& build = *BuildByName(driver->Name());

  std::string settingsFolder = IncludeTrailingBackslash(Platform().AppDataFolder()) + "dbghost";
  if (o.simulate) {
    std::string chipsError;
    if (!PrepareSimulatedChips(o.chip, o.simulateFresh, chipsError))
      return End(TEndReason::Driver, kExitNoDriver, "dbghost: --simulate: " + chipsError);
    TSimulation sim = PrepareSimulation(exeDir, build, o.chip, g_stop, o.log);
    simulationTree.tree = sim.tree;
    // The copy that ran the session wrote its own records; one that never
    // started (stopped first) ends with a record here.
    if (sim.ranCopy) {
      if (!sim.error.empty())
        return End(sim.exitCode == kExitStopped ? TEndReason::Stopped : TEndReason::Driver, sim.exitCode,
                   "dbghost: " + sim.error);
      return sim.exitCode;
    }
    if (!sim.ready) return End(TEndReason::Driver, kExitNoDriver, "dbghost: --simulate: " + sim.error);
    settingsFolder = sim.settingsFolder;
  }
  const std::string settingsFile = PrepareSettings(settingsFolder, o.chip);

  TDoctorInput doctorInput;
  doctorInput.build = &build;
  doctorInput.driverPath = FullPath(o.driver);
  doctorInput.settingsFile = settingsFile;
  if (o.command.kind == TCommandKind::Doctor) {
    std::vector<TFinding> findings = Doctor(doctorInput);
    human << FormatFindings(findings);
    if (g_stop.Raised()) return End(TEndReason::Stopped, kExitStopped, "dbghost: doctor: stopped by the user");
    const int code = AnyProblem(findings) ? kExitFailed : kExitOk;
    if (g_report) g_report->Emit(DoctorRecord(findings, code));
    return code;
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
  setup.json = g_report;
  setup.clockMs = [] { return Platform().TickCount(); };
  setup.stop = &g_stop;
  setup.readLine = [](std::string& line) { return static_cast<bool>(std::getline(std::cin, line)); };
  return session.Run(o, setup);
}

}  // namespace

int main() {
  SetUnhandledExceptionFilter(&OnCrash);
  std::set_terminate(&OnTerminate);
  return RunCatchingErrors(std::cerr, &Run, [](const std::string& text) {
    if (g_report) g_report->Emit(ErrorRecord(TEndReason::Internal, kExitInternal, text));
  });
}
