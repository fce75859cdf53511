// The native back-end's binding of the tool API DLL and the per-tool API
// classes, against the simulated tool DLLs loaded for real: both load
// attempts, the log lines, binding by name with the texts for missing
// functions, the waits of a reload (counted through the platform's clock),
// the result-code texts, and the ICD 2 emulations.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/diagnostic_log.h"
#include "platform/library_events.h"
#include "platform/platform.h"
#include "sim_tool_log.h"
#include "test_support.h"
#include "tooldll/tool_apis.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace tooldll;

namespace {

using V = std::vector<std::string>;

// Function-local static, so the vector exists before the sink first writes to it; SetUp clears it
// for each test, and tests clear it again before the step they check.
V& LogLines() {
  static V lines;
  return lines;
}
// Installed as the diagnostic line sink in SetUp; it stores a copy of each line, because a
// string_view does not own its text.
void CollectLine(std::string_view text) { LogLines().emplace_back(text); }

// Records module loading and the waits instead of spending them; this
// library's own folder can be placed anywhere.
class TToolPlatform : public TPlatformForwarder {
 public:
  // Every call not overridden below goes straight to the native platform, so modules are really
  // loaded and released while the overrides record each step in `events`.
  TToolPlatform() : TPlatformForwarder(NativePlatform()) {}
  // The path is recorded before forwarding, so failed attempts appear in `events` too; only
  // successful loads count in `references` and become `lastModule`.
  void* LoadModule(const std::string& path) override {
    events.push_back("load " + path);
    void* module = TPlatformForwarder::LoadModule(path);
    if (module) {
      lastModule = module;
      ++references;
    }
    return module;
  }
  // A null module is recorded as "release" but leaves `references` unchanged, keeping the count
  // equal to loads minus real releases.
  void ReleaseModule(void* module) override {
    events.push_back("release");
    if (module) --references;
    TPlatformForwarder::ReleaseModule(module);
  }
  // The binding's second load attempt uses the folder of this path, so `ownFolder` must end in a
  // separator; tests expect "load " + dir.Path() + dll from it.
  std::string ThisModulePath() override { return ownFolder + "driver.dll"; }
  // Records the wait instead of sleeping, so the reload test can check the exact waits (3500 ms in
  // all) without spending them.
  void SleepMs(uint32_t ms) override { events.push_back("sleep " + std::to_string(ms)); }
  void FreeUnusedComLibraries() override { events.push_back("CoFreeUnusedLibraries"); }
  void DebugOutput(const std::string& text) override { events.push_back("debug " + text); }
  // A nonzero `processId` makes the binding see another process, which the session test uses to
  // hide a record from the "wrong" process.
  uint32_t ProcessId() override { return processId ? processId : TPlatformForwarder::ProcessId(); }

  // Ordered record of loads, releases, waits, COM frees and debug output, compared whole against
  // expected sequences.
  V events;
  uint32_t processId = 0;  // another process's id when not 0
  std::string ownFolder;
  void* lastModule = nullptr;
  // Zero after a test means every successful load was matched by a release.
  int references = 0;  // modules loaded and not yet released
};

// Whether the process still holds the module loaded from `path` (asked of the
// system's loader, without taking a reference).
bool ModuleLoaded(const std::string& path) {
#ifdef _WIN32
  // GetModuleHandleA only looks the module up and adds no reference, so asking does not keep it
  // loaded.
  return GetModuleHandleA(path.c_str()) != nullptr;
#else
  // SimToolPath produces backslashes; dlopen needs forward slashes.
  std::string unix = path;
  for (char& c : unix)
    if (c == '\\') c = '/';
  // RTLD_NOLOAD returns a handle only if the library is already loaded, but that handle holds a
  // reference, so it is closed again at once.
  void* module = dlopen(unix.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (module) dlclose(module);
  return module != nullptr;
#endif
}

// Example: name "ICD3API" gives PD_SIM_TOOL_DIR + "\ICD3API.dll", with every '/' turned into '\',
// the form the binding and CopyFileTo are given.
std::string SimToolPath(const std::string& name) {
  std::string path = std::string(PD_SIM_TOOL_DIR) + "/" + name + ".dll";
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// `build` labels failures and picks out the ICD 2 case; `create` builds the API object the way the
// native family does.
struct TTool {
  const char* build;
  const char* dll;
  const char* toolName;
  std::unique_ptr<TMpLabToolApi> (*create)();
};
// Each made as the native family makes it, from the DLL's and the tool's names.
const TTool kTools[] = {
    {"ntb_t1", "ICD2API.dll", "MPLAB ICD2", [] { return CreateToolApi("ICD2API.dll", "MPLAB ICD2"); }},
    {"ntb_t2", "RealICEAPI.dll", "MPLAB REAL ICE", [] { return CreateToolApi("RealICEAPI.dll", "MPLAB REAL ICE"); }},
    {"ntb_t3", "ICD3API.dll", "MPLAB ICD3", [] { return CreateToolApi("ICD3API.dll", "MPLAB ICD3"); }}};

// Each test runs with the recording platform and the line collector installed; TearDown puts the
// previous ones back in reverse order.
class ToolApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = SetPlatform(&platform);
    previousSink = SetDiagnosticLineSink(&CollectLine);
    LogLines().clear();
    // The second load attempt looks in this fresh temporary folder, so a tool DLL is found there
    // only when a test places it.
    platform.ownFolder = dir.Path();
  }
  void TearDown() override {
    SetDiagnosticLineSink(previousSink);
    SetPlatform(previous);
  }
  // The simulated DLL `variant` under the tool's DLL name in this library's folder.
  void PlaceBeside(const std::string& variant, const std::string& dll) {
    // The copy takes the tool's DLL name because the binding loads by that name, whatever variant
    // of the simulator sits behind it.
    ASSERT_TRUE(NativePlatform().CopyFileTo(SimToolPath(variant), dir.Path() + dll, false)) << variant;
  }

  TTempDir dir;
  TToolPlatform platform;
  IPlatform* previous = nullptr;
  TDiagnosticLineSink previousSink = nullptr;
};

// Known codes map to fixed texts; any other code becomes "Error Code: " with eight uppercase hex
// digits, e.g. 0x1 gives "Error Code: 00000001".
TEST_F(ToolApiTest, ResultCodesHaveTheToolsTexts) {
  struct Row {
    uint32_t code;
    const char* text;
  } rows[] = {
      {0x00000000u, "Success"},
      {0x02000001u, "The target processor halted, usually due to an instruction"},
      {0x02000002u, "The halt caused as a result of the DBTHalt function being called"},
      {0x02000003u, "The halt was caused by a breakpoint being executed"},
      {0x02000004u, "The target processor halted due to a watchdog timer"},
      {0x81000001u, "Creation of an instance of a memory object failed"},
      {0x81000002u, "The request to the database for a memory parameter failed"},
      {0x82000001u, "The operation failed"},
      {0x82000002u, "Call to CoInitializeEx failed"},
      {0x82000003u, "The HTOOL is invalid"},
      {0x82000004u, "A memory allocation failed"},
      {0x82000005u, "Creation of the device database object failed"},
      {0x82000006u, "Initialization of the device database for the requested device failed"},
      {0x82000007u, "Creation of the debug tool failed"},
      {0x82000008u, "Initialization of the device database for the requested device failed"},
      {0x82000009u, "Creation of the file reader object failed"},
      {0x8200000Au, "Creation of the memory loader failed"},
      {0x8200000Bu, "Initialization of the device database for the requested device failed"},
      {0x8200000Cu, "An error occurred while reading the file"},
      {0x8200000Du, "The format of the file appears to be wrong"},
      {0x8200000Eu, "A line checksum in the file did not calculate correctly"},
      {0x8200000Fu, "The end of the file was reached unexpectedly"},
      {0x82000010u, "Loading the contents of the file into memory failed"},
      {0x82000011u, "A requested interface is not supported"},
      {0x82000012u, "Connecting to the ICD puck failed"},
      {0x82000013u, "Programming the ICD failed"},
      {0x82000014u, "Debugging symbols are not loaded"},
      {0x82000015u, "The requested symbol was not found"},
      {0x82000016u, "The requested operation failed because the target is running"},
      {0x82000017u, "Invalid or unrecognized communications resource (port) requested"},
      {0x82000018u, "Could not open requested communications resource (port). The device driver (.SYS file) may be missing or corrupted, or the hardware may not be powered."},
      {0x82000019u, "Could not properly initialize requested communication resource (port)"},
      {0x82000020u, "There are no breakpoints available"},
      {0x8200002Au, "No more communications resources are available"},
      {0x83000001u, "The detected hardware revisions of the ICE 4000 and/or the attached PMF are older than the revisions expected. Please run the separate, updater utility to update and verify the hardware revisions."},
      {0x83000002u, "The detected version of the internal control firmware (DebugExec) of the PMF is older than the revision expected. Run DBTInitialize with either MPF_ABIDE_DBGEXC or MPF_UPDATE_DBGEXEX; see documentation for more detail."},
      {0x83000003u, "The target-specific engine component is older than the minimum version supported by the MPLAB database. "},
      {0x83000004u, "The processor module firmware could not be loaded; most likely the appropriate BIN file could not be located."},
      {0x83000005u, "The processor module for the requested device could not be found"},
      {0xFFFFFFFEu, "The MPLAB API for this device failed to load"},
      {0xFFFFFFFFu, "The ICD does not support this command."},
      // Codes the table lacks.
      {0x8200002Bu, "Error Code: 8200002B"},
      {0x8200001Au, "Error Code: 8200001A"},
      {0x00000001u, "Error Code: 00000001"},
      {0xFFFFFFFDu, "Error Code: FFFFFFFD"},
  };
  // No DLL is placed, so these texts cannot come from a tool DLL.
  TMpLabToolApi api("ICD3API.dll", "MPLAB ICD3");
  // The code goes in as a signed value, so 0xFFFFFFFF arrives as -1; the failure message shows the
  // code in hex.
  for (const Row& r : rows) EXPECT_EQ(api.GetErrorText(static_cast<int32_t>(r.code)), r.text) << std::hex << r.code;
}

TEST_F(ToolApiTest, EachBuildNamesItsToolAndDll) {
  for (const TTool& t : kTools) {
    std::unique_ptr<TMpLabToolApi> api = t.create();
    EXPECT_EQ(api->GetToolName(), t.toolName);
    platform.events.clear();
    LogLines().clear();
    // No DLL was placed, so loading fails after both attempts: the bare name first, then the name
    // in this library's folder.
    EXPECT_FALSE(api->LoadToolDll()) << t.build;
    EXPECT_EQ(api->LibraryName(), t.dll);
    EXPECT_EQ(platform.events, (V{std::string("load ") + t.dll, "load " + dir.Path() + t.dll})) << t.build;
  }
}

TEST_F(ToolApiTest, AbsentDllFailsBothAttemptsWithLogLines) {
  TMpLabToolApi api("RealICEAPI.dll", "MPLAB REAL ICE");
  // The accessor starts the load itself and answers null when the DLL cannot be loaded.
  EXPECT_EQ(api.DBTInitialize(), nullptr);
  EXPECT_FALSE(api.Loaded());
  EXPECT_EQ(api.LibraryHandle(), nullptr);
  EXPECT_EQ(platform.events, (V{"load RealICEAPI.dll", "load " + dir.Path() + "RealICEAPI.dll"}));
  // The second log line carries the same error text that LoadToolLibrary gives back below.
  EXPECT_EQ(LogLines(), (V{"Load Dll: RealICEAPI.dll", "Done Loading Dll RealICEAPI.dll could not be found"}));
  std::string error;
  EXPECT_FALSE(api.LoadToolLibrary("RealICEAPI.dll", error));
  EXPECT_EQ(error, "RealICEAPI.dll could not be found");
  // Nothing was loaded, so unloading does nothing and writes nothing.
  platform.events.clear();
  // Nothing is loaded, so there is no release, wait or debug output.
  api.UnloadToolLibrary();
  EXPECT_TRUE(platform.events.empty());
}

TEST_F(ToolApiTest, DllBesideTheLibraryLoadsThroughTheSecondAttemptOnce) {
  PlaceBeside("ICD3API", "ICD3API.dll");
  TMpLabToolApi api("ICD3API.dll", "MPLAB ICD3");
  // The bare name fails and the copy in ownFolder loads; a successful load logs "Done Loading Dll
  // " with nothing after it.
  ASSERT_NE(api.DBTInitialize(), nullptr);
  EXPECT_TRUE(api.Loaded());
  EXPECT_NE(api.LibraryHandle(), nullptr);
  EXPECT_EQ(LogLines(), (V{"Load Dll: ICD3API.dll", "Done Loading Dll "}));
  // Every accessor answers the bound function without loading again.
  EXPECT_NE(api.PGMVerify(), nullptr);
  EXPECT_NE(api.PGMErase(), nullptr);
  EXPECT_NE(api.DBTSetOnHaltCallback(), nullptr);
  EXPECT_NE(api.DBTGetMemoryParameters(), nullptr);
  // Still exactly the two attempts of the first load; the accessors above added none.
  EXPECT_EQ(platform.events, (V{"load ICD3API.dll", "load " + dir.Path() + "ICD3API.dll"}));
}

TEST_F(ToolApiTest, MissingFunctionsFailLoadingExceptTheIcd2ProgrammingOnes) {
  for (const TTool& t : kTools) {
    for (const char* f : kSimToolFunctions) {
      // A fresh folder per case gives each copy its own path, so the loader check below looks at
      // this case's DLL only.
      TTempDir own;
      platform.ownFolder = own.Path();
      ASSERT_TRUE(NativePlatform().CopyFileTo(SimToolPath(std::string("simtool_without_") + f), own.Path() + t.dll,
                                              false));
      LogLines().clear();
      std::unique_ptr<TMpLabToolApi> api = t.create();
      // Only for the ICD 2 build are these two functions optional, because TICD2Api answers them
      // with its emulations.
      const bool icd2Trap = std::string(t.build) == "ntb_t1" &&
                            (std::string(f) == "PGMErase" || std::string(f) == "PGMBlankCheck");
      EXPECT_EQ(api->LoadToolDll(), icd2Trap) << t.build << " " << f;
      EXPECT_EQ(api->Loaded(), icd2Trap) << t.build << " " << f;
      // A failed bind logs the missing function, "Was not found" and the DLL name after "Done
      // Loading Dll ".
      const std::string done = icd2Trap ? "Done Loading Dll " : std::string("Done Loading Dll ") + f + " Was not found " + t.dll;
      EXPECT_EQ(LogLines(), (V{std::string("Load Dll: ") + t.dll, done})) << t.build << " " << f;
      if (icd2Trap) {
        EXPECT_NE(api->LibraryHandle(), nullptr);
        // Releases the DLL before `own` deletes its folder at the end of the iteration.
        api.reset();
        continue;
      }
      // A DLL that failed to bind is released at once; every later attempt
      // (each accessor tries again) loads and releases it once more.
      EXPECT_EQ(api->LibraryHandle(), nullptr);
      // Each accessor tries the load again, fails to bind again and answers null.
      EXPECT_EQ(api->DBTRun(), nullptr);
      EXPECT_EQ(api->DBTReadMemory(), nullptr);
      // Every load the retries made was released, so no reference leaks.
      EXPECT_EQ(platform.references, 0) << t.build << " " << f;
      EXPECT_FALSE(ModuleLoaded(own.Path() + t.dll)) << t.build << " " << f;
      api.reset();
    }
  }
}

// A session an earlier load left open in the tool DLL is found by a later
// load only while that DLL stayed loaded, and only in the process that
// recorded it; once forgotten, or once the DLL was loaded afresh, it is gone.
TEST_F(ToolApiTest, ASessionLeftOpenIsFoundOnlyWhileItsDllStayedLoaded) {
  PlaceBeside("ICD2API", "ICD2API.dll");
  // Only compared as an identity, never dereferenced.
  void* const left = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1001));
  auto first = std::make_unique<TICD2Api>("ICD2API.dll", "MPLAB ICD2");
  ASSERT_TRUE(first->LoadToolDll());
  EXPECT_EQ(first->SessionLeftOpen(), nullptr) << "loaded afresh";
  first->RecordSessionLeftOpen(left);
  // A record is found only by a later load that found the DLL already loaded, not by the object
  // whose load brought it in.
  EXPECT_EQ(first->SessionLeftOpen(), nullptr) << "the DLL was not loaded before this object loaded it";
  {
    TICD2Api second("ICD2API.dll", "MPLAB ICD2");
    ASSERT_TRUE(second.LoadToolDll());
    // `first` still holds the DLL, so this load is not afresh and sees the record.
    EXPECT_EQ(second.SessionLeftOpen(), left);
    platform.processId = 0x7FFF0001;
    EXPECT_EQ(second.SessionLeftOpen(), nullptr) << "recorded by another process";
    // Restores the real process id before the record is forgotten.
    platform.processId = 0;
    second.ForgetSessionLeftOpen();
    EXPECT_EQ(second.SessionLeftOpen(), nullptr) << "forgotten";
    // Recorded again so the checks after both objects are gone show that unloading, not
    // forgetting, drops it.
    second.RecordSessionLeftOpen(left);
  }
  // Every reference released: the DLL, and the session in it, are gone. A
  // DLL loaded afresh forgets the record, for the loads after it as well.
  first.reset();
  // Guarantees the next load is afresh; otherwise the checks below would prove nothing.
  ASSERT_FALSE(ModuleLoaded(dir.Path() + "ICD2API.dll"));
  TICD2Api fresh("ICD2API.dll", "MPLAB ICD2");
  ASSERT_TRUE(fresh.LoadToolDll());
  EXPECT_EQ(fresh.SessionLeftOpen(), nullptr);
  TICD2Api later("ICD2API.dll", "MPLAB ICD2");
  ASSERT_TRUE(later.LoadToolDll());
  EXPECT_EQ(later.SessionLeftOpen(), nullptr);
}

TEST_F(ToolApiTest, ReloadAndUnloadWaitThroughThePlatformClock) {
  PlaceBeside("ICD2API", "ICD2API.dll");
  TICD2Api api("ICD2API.dll", "MPLAB ICD2");
  ASSERT_TRUE(api.LoadToolDll());
  platform.events.clear();
  api.ReloadToolLibrary();
  EXPECT_TRUE(api.Loaded());
  // A reload is the unload sequence (release, 500 ms, COM free, 500 ms) followed by 500 ms,
  // another COM free and 1500 ms before the two load attempts: 3500 ms of waits in all.
  EXPECT_EQ(platform.events, (V{"debug Releasing DLL", "release", "sleep 500", "CoFreeUnusedLibraries", "sleep 500",
                                "sleep 500", "CoFreeUnusedLibraries", "sleep 1500", "load ICD2API.dll",
                                "load " + dir.Path() + "ICD2API.dll"}));
  platform.events.clear();
  api.UnloadToolLibrary();
  EXPECT_FALSE(api.Loaded());
  EXPECT_EQ(api.DBTRun() != nullptr, true);  // the next accessor loads again, without a reload's waits
  // A plain unload stops after its second 500 ms wait; the accessor's reload has no extra waits.
  EXPECT_EQ(platform.events, (V{"debug Releasing DLL", "release", "sleep 500", "CoFreeUnusedLibraries", "sleep 500",
                                "load ICD2API.dll", "load " + dir.Path() + "ICD2API.dll"}));
}

// Destruction releases the DLL with its waits; while the host unloads this
// library (under the loader lock) it releases, frees and waits for nothing and
// the tool DLL stays loaded.
TEST_F(ToolApiTest, DestructionReleasesTheDllExceptWhileTheLibraryUnloads) {
  PlaceBeside("ICD2API", "ICD2API.dll");
  for (bool unloading : {false, true}) {
    SCOPED_TRACE(unloading ? "library unloading" : "library staying");
    auto api = std::make_unique<TICD2Api>("ICD2API.dll", "MPLAB ICD2");
    ASSERT_TRUE(api->LoadToolDll());
    platform.events.clear();
    // Simulates the host unloading this library; set back to false right after so no later step or
    // test sees it.
    SetLibraryUnloading(unloading);
    api.reset();
    SetLibraryUnloading(false);
    if (unloading) {
      EXPECT_EQ(platform.events, V{});
      // Destruction released nothing, so the module is released here directly, bypassing the
      // recording.
      NativePlatform().ReleaseModule(platform.lastModule);  // the next tests start without it
    } else {
      EXPECT_EQ(platform.events,
                (V{"debug Releasing DLL", "release", "sleep 500", "CoFreeUnusedLibraries", "sleep 500"}));
    }
  }
}

// The ICD 2 class over a simulated DLL with a session open.
class Icd2EmulationTest : public ToolApiTest {
 protected:
  // Places the variant, writes a settings file naming the call log plus `settings`, and points the
  // simulator at it before the DLL is loaded and called; then opens a session for a PIC18F452.
  void Open(const std::string& variant, const std::string& settings) {
    PlaceBeside(variant, "ICD2API.dll");
    logPath = dir.Path() + "calls.log";
    NativePlatform().SetEnv("PD_SIM_TOOL_SETTINGS", dir.WriteFile("sim.ini", "log=" + logPath + "\n" + settings));
    api = std::make_unique<TICD2Api>("ICD2API.dll", "MPLAB ICD2");
    ASSERT_EQ(api->DBTInitialize()("PIC18F452", 0, nullptr, &handle), 0);
    module = api->LibraryHandle();
  }
  // The session is closed while the DLL is still bound, then the object releases it, and the base
  // fixture restores the platform last.
  void TearDown() override {
    if (api && handle) api->DBTUninitialize()(handle);
    api.reset();
    NativePlatform().SetEnv("PD_SIM_TOOL_SETTINGS", "");
    ToolApiTest::TearDown();
  }
  template <typename F>
  F Sim(const char* name) {
    return reinterpret_cast<F>(NativePlatform().BindSymbol(module, name));
  }
  // Writes one byte into space 0 of the simulated memory, the same space that Program reads.
  void WriteProgram(uint32_t offset, uint8_t value) {
    using TWrite = int32_t(TOOLCALL*)(int32_t, uint32_t, uint32_t, const uint8_t*);
    ASSERT_EQ(Sim<TWrite>("SimToolWriteSpace")(0, offset, 1, &value), 0);
  }
  // 32 × 1024 = 0x8000 bytes, the length that appears in the logged memory calls.
  std::vector<uint8_t> Program() {
    using TRead = int32_t(TOOLCALL*)(int32_t, uint32_t, uint32_t, uint8_t*);
    std::vector<uint8_t> bytes(32 * 1024);
    EXPECT_EQ(Sim<TRead>("SimToolReadSpace")(0, 0, static_cast<uint32_t>(bytes.size()), bytes.data()), 0);
    return bytes;
  }
  // Splits the call log into lines without their newlines; an empty log gives no lines.
  V Calls() {
    std::string text;
    NativePlatform().ReadWholeFile(logPath, text);
    V lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
    }
    return lines;
  }
  // Formats the handle as the simulator logs it, "0x" plus uppercase hex of its low 32 bits, e.g.
  // 0x1A2B gives "0x1A2B".
  std::string H() const {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)));
    return text;
  }

  std::unique_ptr<TICD2Api> api;
  TToolHandle handle = nullptr;
  void* module = nullptr;
  std::string logPath;
};

TEST_F(Icd2EmulationTest, EraseWritesErasedBytesOverTheReportedProgramRange) {
  Open("simtool_without_PGMErase_PGMBlankCheck", "");
  // Bytes at the first and last offsets of the 0x8000-byte range, so a partial erase would show.
  WriteProgram(0, 0x12);
  WriteProgram(0x7FFF, 0x34);
  TPGMFunction erase = api->PGMErase();
  // The DLL lacks PGMErase, so the accessor answers the emulation.
  ASSERT_EQ(erase, &Icd2EraseEmulation);
  EXPECT_EQ(erase(handle, 0), 0);
  EXPECT_EQ(Program(), std::vector<uint8_t>(32 * 1024, 0xFF));
  const V calls = Calls();
  ASSERT_GE(calls.size(), 3u);
  // The emulation asks for the memory parameters, then writes 0x8000 erased bytes from offset 0 in
  // one call.
  EXPECT_EQ(V(calls.end() - 2, calls.end()),
            (V{"DBTGetMemoryParameters " + H() + " 0x1 ptr ptr ptr ptr -> 0x0",
               "DBTWriteMemory " + H() + " 0x1 0x0 0x8000 ptr ptr -> 0x0"}));
}

TEST_F(Icd2EmulationTest, BlankCheckReadsTheProgramRange) {
  struct Case {
    const char* name;
    std::string settings;
    // With -2, 0xFE is written at offset 0 and the last byte is left erased.
    int32_t lastByte;  // -1: leave erased
    int32_t expected;
  } cases[] = {
      {"erased", "", -1, 0},
      {"one byte at the last place", "", 0x7F, 1},
      {"one byte at the first place", "", -2, 1},
      {"short read", "short=DBTReadMemory 1\n", -1, 1},
      {"read fails", "fail=DBTReadMemory 1 0x82000016\n", -1, static_cast<int32_t>(0x82000016)},
  };
  for (const Case& c : cases) {
    Open("simtool_without_PGMErase_PGMBlankCheck", c.settings);
    // Erasing first makes the whole range 0xFF before a case adds its one byte.
    ASSERT_EQ(api->PGMErase()(handle, 0), 0) << c.name;
    if (c.lastByte >= 0) WriteProgram(0x7FFF, static_cast<uint8_t>(c.lastByte));
    if (c.lastByte == -2) WriteProgram(0, 0xFE);
    TPGMFunction blank = api->PGMBlankCheck();
    ASSERT_EQ(blank, &Icd2BlankCheckEmulation) << c.name;
    EXPECT_EQ(blank(handle, 0), c.expected) << c.name;
    const V calls = Calls();
    // Whatever the outcome, the last call is the read over the whole range; only its result
    // differs.
    EXPECT_EQ(calls.back().substr(0, calls.back().find(" -> ")),
              "DBTReadMemory " + H() + " 0x10000001 0x0 0x8000 ptr ptr")
        << c.name;
    api->DBTUninitialize()(handle);
    handle = nullptr;
    api.reset();
    // The next case's Open reuses the same log path, so the old log is removed to keep Calls() to
    // that case only.
    Platform().RemoveFile(logPath);
  }
}

// A program memory range the DLL cannot give, or gives as empty, is no
// success: erase and blank check answer the failure and touch nothing.
TEST_F(Icd2EmulationTest, EraseAndBlankCheckFailWithoutAProgramRange) {
  const struct {
    const char* settings;
    int32_t expected;
  } cases[] = {
      {"fail=DBTGetMemoryParameters 1 0x82000003\nfail=DBTGetMemoryParameters 2 0x82000003\n",
       static_cast<int32_t>(0x82000003)},
      {"empty=DBTGetMemoryParameters 1\nempty=DBTGetMemoryParameters 2\n", static_cast<int32_t>(0x81000002)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    Open("simtool_without_PGMErase_PGMBlankCheck", c.settings);
    WriteProgram(0x10, 0x12);
    EXPECT_EQ(api->PGMErase()(handle, 0), c.expected);
    EXPECT_EQ(api->PGMBlankCheck()(handle, 0), c.expected);
    EXPECT_EQ(Program()[0x10], 0x12) << "nothing erased";
    V calls = Calls();
    ASSERT_GE(calls.size(), 2u);
    calls = V(calls.end() - 2, calls.end());
    // Both of the last two logged calls are parameter queries, so neither erase nor blank check
    // read or wrote memory.
    for (const std::string& call : calls) EXPECT_EQ(call.rfind("DBTGetMemoryParameters ", 0), 0u) << call;
    api->DBTUninitialize()(handle);
    handle = nullptr;
    api.reset();
    Platform().RemoveFile(logPath);
  }
}

TEST_F(Icd2EmulationTest, DllFunctionsAreUsedWhenPresentAndVerifyIsRefused) {
  Open("ICD2API", "");
  EXPECT_NE(api->PGMErase(), &Icd2EraseEmulation);
  EXPECT_NE(api->PGMBlankCheck(), &Icd2BlankCheckEmulation);
  // The DLL's own PGMBlankCheck is called, as its log line shows.
  EXPECT_EQ(api->PGMBlankCheck()(handle, 0), 0);
  EXPECT_EQ(Calls().back(), "PGMBlankCheck " + H() + " 0x0 -> 0x0");
  TPGMFunction verify = api->PGMVerify();
  // Verification is always refused for ICD 2, even though this DLL exports PGMVerify.
  ASSERT_EQ(verify, &Icd2VerifyRefusal);
  try {
    verify(handle, 0);
    ADD_FAILURE() << "verification was not refused";
  } catch (const ENotSupported& e) {
    EXPECT_STREQ(e.what(), "ICD2 does not support this operation.");
  }
  EXPECT_EQ(Calls().back(), "PGMBlankCheck " + H() + " 0x0 -> 0x0");  // the DLL's PGMVerify was not called
}

TEST_F(ToolApiTest, Icd2EmulationsWithoutAnIcd2ApiObject) {
  ASSERT_EQ(CurrentIcd2Api(), nullptr);
  // Without an ICD 2 object the erase emulation answers 0, while blank check throws ENotSupported.
  EXPECT_EQ(Icd2EraseEmulation(nullptr, 0), 0);
  EXPECT_THROW(Icd2BlankCheckEmulation(nullptr, 0), ENotSupported);
  {
    TICD2Api first("ICD2API.dll", "MPLAB ICD2");
    // Constructing a TICD2Api makes it the current one.
    EXPECT_EQ(CurrentIcd2Api(), &first);
    {
      TICD2Api newest("ICD2API.dll", "MPLAB ICD2");
      EXPECT_EQ(CurrentIcd2Api(), &newest);
    }
    // Destroying the newest leaves no current object; `first` does not become current again.
    EXPECT_EQ(CurrentIcd2Api(), nullptr);
  }
  EXPECT_EQ(CurrentIcd2Api(), nullptr);
}

}  // namespace
