#include "tooldll/mplab_tool_api.h"

#include <cstdio>
#include <map>

#include "platform/diagnostic_log.h"
#include "platform/library_events.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tooldll {

namespace {

// Waits around releasing and reloading the DLL, so that the tool's COM
// servers and USB driver let go of the device before it is opened again.
constexpr uint32_t kUnloadWaitMs = 500;
constexpr uint32_t kReloadSettleMs = 1500;

const char kDeviceDatabaseText[] = "Initialization of the device database for the requested device failed";

const std::map<uint32_t, const char*>& ResultTexts() {
  static const std::map<uint32_t, const char*> table = {
      {0x00000000, "Success"},
      {0x02000001, "The target processor halted, usually due to an instruction"},
      {0x02000002, "The halt caused as a result of the DBTHalt function being called"},
      {0x02000003, "The halt was caused by a breakpoint being executed"},
      {0x02000004, "The target processor halted due to a watchdog timer"},
      {0x81000001, "Creation of an instance of a memory object failed"},
      {0x81000002, "The request to the database for a memory parameter failed"},
      {0x82000001, "The operation failed"},
      {0x82000002, "Call to CoInitializeEx failed"},
      {0x82000003, "The HTOOL is invalid"},
      {0x82000004, "A memory allocation failed"},
      {0x82000005, "Creation of the device database object failed"},
      {0x82000006, kDeviceDatabaseText},
      {0x82000007, "Creation of the debug tool failed"},
      {0x82000008, kDeviceDatabaseText},
      {0x82000009, "Creation of the file reader object failed"},
      {0x8200000A, "Creation of the memory loader failed"},
      {0x8200000B, kDeviceDatabaseText},
      {0x8200000C, "An error occurred while reading the file"},
      {0x8200000D, "The format of the file appears to be wrong"},
      {0x8200000E, "A line checksum in the file did not calculate correctly"},
      {0x8200000F, "The end of the file was reached unexpectedly"},
      {0x82000010, "Loading the contents of the file into memory failed"},
      {0x82000011, "A requested interface is not supported"},
      {0x82000012, "Connecting to the ICD puck failed"},
      {0x82000013, "Programming the ICD failed"},
      {0x82000014, "Debugging symbols are not loaded"},
      {0x82000015, "The requested symbol was not found"},
      {0x82000016, "The requested operation failed because the target is running"},
      {0x82000017, "Invalid or unrecognized communications resource (port) requested"},
      {0x82000018,
       "Could not open requested communications resource (port). The device driver (.SYS file) may be missing or "
       "corrupted, or the hardware may not be powered."},
      {0x82000019, "Could not properly initialize requested communication resource (port)"},
      {0x82000020, "There are no breakpoints available"},
      {0x8200002A, "No more communications resources are available"},
      {0x83000001,
       "The detected hardware revisions of the ICE 4000 and/or the attached PMF are older than the revisions "
       "expected. Please run the separate, updater utility to update and verify the hardware revisions."},
      {0x83000002,
       "The detected version of the internal control firmware (DebugExec) of the PMF is older than the revision "
       "expected. Run DBTInitialize with either MPF_ABIDE_DBGEXC or MPF_UPDATE_DBGEXEX; see documentation for more "
       "detail."},
      // The trailing blank is part of the tool's text.
      {0x83000003, "The target-specific engine component is older than the minimum version supported by the MPLAB "
                   "database. "},
      {0x83000004,
       "The processor module firmware could not be loaded; most likely the appropriate BIN file could not be "
       "located."},
      {0x83000005, "The processor module for the requested device could not be found"},
      {0xFFFFFFFE, "The MPLAB API for this device failed to load"},
      {0xFFFFFFFF, "The ICD does not support this command."},
  };
  return table;
}

}  // namespace

std::string ToolResultText(int32_t Code) {
  auto it = ResultTexts().find(static_cast<uint32_t>(Code));
  if (it != ResultTexts().end()) return it->second;
  return "Error Code: " + Hex8(static_cast<uint32_t>(Code));
}

TMpLabToolApi::TMpLabToolApi(std::string toolDll, std::string toolName)
    : ToolDll_(std::move(toolDll)), ToolName_(std::move(toolName)) {}

bool TMpLabToolApi::LoadToolDll() {
  std::string error;  // already in the diagnostic log
  return LoadToolLibrary(ToolDll_, error);
}

TMpLabToolApi::~TMpLabToolApi() {
  // While the host unloads this library the loader lock is held: freeing the
  // tool DLL there would run its own detach code (which may end the threads
  // it talks to the tool with) and COM's clean-up inside the lock, and the
  // settle waits would stall the host. The tool DLL stays loaded instead
  // (its halt callback was cleared when the device disconnected); a later
  // load of this library loads it again, and the process frees it at exit.
  if (LibraryUnloading()) return;
  UnloadToolLibrary();
}

bool TMpLabToolApi::LoadToolLibrary(const std::string& Name, std::string& ErrorText) {
  IPlatform& p = Platform();
  ErrorText.clear();
  LibraryName_ = Name;
  DiagnosticLine("Load Dll: " + Name);
  // Whether the DLL is in the process already (asked before each attempt
  // of the two): an earlier load of this library may have left it there.
  void* before = p.LoadedModule(Name);
  LibraryHandle_ = p.LoadModule(Name);
  if (!LibraryHandle_) {
    const std::string self = p.ThisModulePath();
    const size_t slash = self.find_last_of('\\');
    const std::string beside = (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + Name;
    before = p.LoadedModule(beside);
    LibraryHandle_ = p.LoadModule(beside);
  }
  LoadedBefore_ = before && LibraryHandle_ == before;
  bool result = false;
  if (!LibraryHandle_) {
    ErrorText = Name + " could not be found";
  } else {
    try {
      TToolEntryPoints e;
#define PD_BIND(name, parameters, arguments) e.name = reinterpret_cast<T##name>(BindFunction(#name));
      PD_TOOL_FUNCTIONS(PD_BIND)
#undef PD_BIND
      Entry_ = e;
      result = true;
    } catch (const std::exception& error) {
      ErrorText = error.what();
      // A DLL that cannot be bound is of no use: its reference goes back at
      // once, so that every later attempt (each loads it again) leaves the
      // module's count as it found it.
      p.ReleaseModule(LibraryHandle_);
      LibraryHandle_ = nullptr;
    }
  }
  Loaded_ = result;
  // A record of a session left open names a tool DLL that is gone since: a
  // DLL loaded afresh holds no session.
  if (result && !LoadedBefore_) ForgetSessionLeftOpen();
  DiagnosticLine("Done Loading Dll " + ErrorText);
  return result;
}

void* TMpLabToolApi::BindFunction(const std::string& Name) {
  void* entry = Platform().BindSymbol(LibraryHandle_, Name);
  if (!entry) throw EMpToolFunctionMissing(Name + " Was not found " + LibraryName_);
  return entry;
}

void TMpLabToolApi::EnsureLoaded() {
  if (!Loaded_) ReloadToolLibrary();
}

void TMpLabToolApi::ReloadToolLibrary() {
  if (Loaded_) {
    UnloadToolLibrary();
    IPlatform& p = Platform();
    p.SleepMs(kUnloadWaitMs);
    p.FreeUnusedComLibraries();
    p.SleepMs(kReloadSettleMs);
  }
  LoadToolDll();
}

void TMpLabToolApi::UnloadToolLibrary() {
  if (!LibraryHandle_) return;
  IPlatform& p = Platform();
  p.DebugOutput("Releasing DLL");
  p.ReleaseModule(LibraryHandle_);
  LibraryHandle_ = nullptr;
  Loaded_ = false;
  Entry_ = {};
  p.SleepMs(kUnloadWaitMs);
  p.FreeUnusedComLibraries();
  p.SleepMs(kUnloadWaitMs);
}

// The record's text: this process's id and the handle, in hex. The id keeps
// a record that a program started from this one inherits from being taken
// for a session of its own.
std::string TMpLabToolApi::SessionVariable() const {
  std::string name = "PD_TOOL_SESSION_";
  for (char c : LibraryName_) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    name += alnum ? static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) : '_';
  }
  return name;
}

void TMpLabToolApi::RecordSessionLeftOpen(TToolHandle Handle) {
  IPlatform& p = Platform();
  char handle[24];
  std::snprintf(handle, sizeof handle, "%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(Handle)));
  p.SetEnv(SessionVariable(), Hex8(p.ProcessId()) + " " + handle);
}

TToolHandle TMpLabToolApi::SessionLeftOpen() {
  if (!Loaded_ || !LoadedBefore_) return nullptr;
  IPlatform& p = Platform();
  std::string record;
  const std::string self = Hex8(p.ProcessId()) + " ";
  if (!p.GetEnv(SessionVariable(), record) || record.compare(0, self.size(), self) != 0 ||
      record.size() == self.size() || record.size() > self.size() + 2 * sizeof(uintptr_t))
    return nullptr;
  uintptr_t handle = 0;
  for (char c : record.substr(self.size())) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return nullptr;
    handle = handle << 4 | static_cast<uintptr_t>(digit);
  }
  return reinterpret_cast<TToolHandle>(handle);
}

void TMpLabToolApi::ForgetSessionLeftOpen() {
  IPlatform& p = Platform();
  std::string record;
  if (p.GetEnv(SessionVariable(), record)) p.SetEnv(SessionVariable(), "");
}

std::string TMpLabToolApi::GetErrorText(int32_t Code) { return ToolResultText(Code); }

#define PD_TOOL_ACCESSOR(name, parameters, arguments) \
  T##name TMpLabToolApi::name() {                     \
    EnsureLoaded();                                   \
    return Entry_.name;                               \
  }
PD_TOOL_FUNCTIONS(PD_TOOL_ACCESSOR)
#undef PD_TOOL_ACCESSOR

#define PD_TOOL_CALL(name, parameters, arguments)    \
  int32_t TMpLabToolApi::name parameters {           \
    const T##name entry = name();                    \
    return entry ? entry arguments : ToolResultNotLoaded; \
  }
PD_TOOL_FUNCTIONS(PD_TOOL_CALL)
#undef PD_TOOL_CALL

}  // namespace tooldll
