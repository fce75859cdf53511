// The native device over the simulated tool DLLs (the linux builds of
// ICD2API.dll, RealICEAPI.dll and ICD3API.dll), asserting exactly what the
// device passed to the DLL through the simulator's call log. Waits run on a
// clock that moves only when the library sleeps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chiplistgen/chip_list_generator.h"
#include "device/native_mp_device.h"
#include "native_test_devices.h"
#include "files/hex_writer.h"
#include "platform/errors.h"
#include "platform/library_events.h"
#include "platform/platform.h"
#include "sim_hex.h"
#include "sim_tool_log.h"
#include "test_support.h"
#include "tooldll/tool_apis.h"

namespace {

using V = std::vector<std::string>;
using native::TgenericMpDevice;

std::string SimToolDir() {
  std::string dir = PD_SIM_TOOL_DIR;
  for (char& c : dir)
    if (c == '/') c = '\\';
  return dir + "\\";
}

// The library's own folder is where the simulated DLLs are: the second load
// attempt finds them there.
class TNativeHost : public devtest::TClockHost {
 public:
  std::string ownFolder = SimToolDir();
  std::string ThisModulePath() override { return ownFolder + "ntb.dll"; }
};

struct TBuildCase {
  const char* name;
  std::unique_ptr<TgenericMpDevice> (*create)();
  const char* toolName;
};
const TBuildCase kBuilds[] = {
    {"ICD2", [] { return std::unique_ptr<TgenericMpDevice>(new devtest::TIcd2Device(&devtest::TRecordingSettings::Create)); },
     "MPLAB ICD2"},
    {"Real-Ice",
     [] { return std::unique_ptr<TgenericMpDevice>(new devtest::TRealIceDevice(&devtest::TRecordingSettings::Create)); },
     "MPLAB REAL ICE"},
    {"ICD3", [] { return std::unique_ptr<TgenericMpDevice>(new devtest::TIcd3Device(&devtest::TRecordingSettings::Create)); },
     "MPLAB ICD3"},
};

class NativeDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = SetPlatform(&host);
    host.recordSleeps = false;
    Settings("");
  }
  void TearDown() override {
    device.reset();
    CreateApplicationInfo();  // the default idle callback, not terminating
    NativePlatform().SetEnv("PD_SIM_TOOL_SETTINGS", "");
    SetPlatform(previous);
    devtest::TakeEvents();
  }
  void Settings(const std::string& text) {
    NativePlatform().SetEnv("PD_SIM_TOOL_SETTINGS", dir.WriteFile("sim.ini", "log=" + log.Path() + "\n" + text));
    log.Clear();
  }
  TgenericMpDevice& Make(const TBuildCase& build = kBuilds[2]) {
    device = build.create();
    return *device;
  }
  std::string H() const { return TSimToolLog::Handle(device->ToolHandle()); }

  TTempDir dir;
  TSimToolLog log{dir.Path() + "calls.log"};
  TNativeHost host;
  IPlatform* previous = nullptr;
  std::unique_ptr<TgenericMpDevice> device;
};

TEST_F(NativeDeviceTest, ConnectPassesTheNameBufferAndRegistersTheCallbackInDebugMode) {
  struct Case {
    const char* chip;
    uint8_t mode;
    std::string initialize;
    bool callback;
  } cases[] = {
      {"DSPIC30F4011", 0, "DBTInitialize \"dsPIC30F4011\" 0x0 null ptr -> 0x0", true},
      {"PIC18F452", 1, "DBTInitialize \"PIC18F452\" 0x4 null ptr -> 0x0", false},
  };
  for (const TBuildCase& build : kBuilds) {
    for (const Case& c : cases) {
      TgenericMpDevice& d = Make(build);
      log.Clear();
      d.SetTargetMode(c.mode);
      ASSERT_TRUE(d.Connect(c.chip, {})) << build.name << " " << c.chip;
      EXPECT_TRUE(d.IsConnected());
      EXPECT_EQ(d.GetTargetName(), c.chip);
      EXPECT_EQ(d.GetToolName(), build.toolName);
      EXPECT_EQ(d.ConnectionFlags(), c.mode == 1 ? 4u : 0u);
      V expected{c.initialize};
      if (c.callback) expected.push_back("DBTSetOnHaltCallback " + H() + " ptr -> 0x0");
      EXPECT_EQ(log.Lines(), expected) << build.name;
      const std::string h = H();
      ASSERT_TRUE(d.Disconnect());
      EXPECT_FALSE(d.IsConnected());
      expected.insert(expected.end(), {"DBTSetOnHaltCallback " + h + " null -> 0x0", "DBTUninitialize " + h + " -> 0x0"});
      EXPECT_EQ(log.Lines(), expected) << build.name;
      EXPECT_EQ(d.GetLastErrorText(), "Success");
    }
  }
  EXPECT_STREQ(device->NameBufferText(), "PIC18F452");
}

// The tool reads the chip name up to its NUL: the longest name that leaves
// room for it in the 256-byte buffer has 254 characters; a longer one is cut.
TEST_F(NativeDeviceTest, LongChipNamesKeepTheirNulInTheNameBuffer) {
  Settings("chip=PIC18F452\n");  // the simulator knows no such chip by name
  const std::string longest = "PIC" + std::string(251, 'X');
  for (const std::string& name : {longest, longest + "Y", longest + "YZZZ"}) {
    TgenericMpDevice& d = Make();
    log.Clear();
    ASSERT_TRUE(d.Connect(name, {})) << name.size();
    EXPECT_EQ(log.Lines().at(0), "DBTInitialize \"" + longest + "\" 0x0 null ptr -> 0x0") << name.size();
    EXPECT_EQ(d.NameBufferText()[254], '\0') << name.size();
    EXPECT_EQ(d.GetTargetName(), longest) << name.size();
  }
}

TEST_F(NativeDeviceTest, MemorySpacesUseTheirDllCodes) {
  TgenericMpDevice& d = Make();
  ASSERT_TRUE(d.Connect("PIC18F452", {}));
  struct Case {
    uint8_t space;
    uint32_t address;
    const char* code;
  } cases[] = {{0, 0xF00000, "0x8"},  {1, 0x0, "0x2"},      {2, 0x0, "0x1"},
               {3, 0x10, "0x1"},      {4, 0x300000, "0x20"}, {7, 0x3FFFFE, "0x80"}};
  for (const Case& c : cases) {
    log.Clear();
    uint8_t bytes[2] = {0x5A, 0xA5};
    uint32_t done = 0;
    char address[16];
    std::snprintf(address, sizeof address, "0x%X", c.address);
    EXPECT_TRUE(d.WriteMemory(c.address, 2, bytes, done, c.space)) << int(c.space);
    EXPECT_EQ(done, 2u);
    uint8_t back[2] = {};
    EXPECT_TRUE(d.ReadMemory(c.address, 2, back, done, c.space)) << int(c.space);
    EXPECT_EQ(done, 2u);
    char read[16];
    std::snprintf(read, sizeof read, "0x%X", static_cast<unsigned>(std::stoul(c.code, nullptr, 16) | 0x10000000u));
    EXPECT_EQ(log.Lines(), (V{"DBTWriteMemory " + H() + " " + c.code + " " + address + " 0x2 ptr ptr -> 0x0",
                              "DBTReadMemory " + H() + " " + std::string(read) + " " + address + " 0x2 ptr ptr -> 0x0"}))
        << int(c.space);
    EXPECT_EQ(back[0], 0x5A);
  }
}

TEST_F(NativeDeviceTest, TranslateAddressAsksTheToolForTheIdAreaStart) {
  TgenericMpDevice& d = Make();
  ASSERT_TRUE(d.Connect("dsPIC30F4011", {}));
  log.Clear();
  EXPECT_EQ(d.TranslateAddress(0, 7), 0xFF0000u);
  EXPECT_EQ(d.TranslateAddress(0x300000, 4), 0x300000u);
  EXPECT_EQ(d.TranslateAddress(0x1234, 1), 0x1234u);
  EXPECT_EQ(log.Lines(), (V{"DBTGetMemoryParameters " + H() + " 0x80 ptr ptr ptr ptr -> 0x0",
                            "DBTGetMemoryParameters " + H() + " 0x20 ptr ptr ptr ptr -> 0x0"}));
}

TEST_F(NativeDeviceTest, RunUntilHaltEndsOnTheCallbackFromTheToolsThread) {
  Settings("run_delay_ms=5\n");
  TgenericMpDevice& d = Make();
  ASSERT_TRUE(d.Connect("PIC18F4550", {}));
  ASSERT_TRUE(d.SetBreakpoint(0x120, {}));
  uint8_t reason = 0xEE;
  ASSERT_TRUE(d.RunUntilHalt(reason));
  EXPECT_EQ(reason, kReasonStopped);
  EXPECT_EQ(d.HaltReason(), 0x2000003u);
  int32_t pc = 0;
  ASSERT_TRUE(d.GetPc(pc));
  EXPECT_EQ(pc, 0x120);

  // Halt called from the host's message processing while the device waits.
  ASSERT_TRUE(d.ClearBreakpoint(-1, {}));
  int idles = 0;
  ApplicationInfo().SetIdleCallback([&] {
    if (++idles == 3) d.Halt();
  });
  reason = 0xEE;
  ASSERT_TRUE(d.RunUntilHalt(reason));
  EXPECT_EQ(reason, kReasonHaltCalled);
  EXPECT_EQ(idles, 3);
  // (The tool's report of that halt may come after the wait ended.)
  V lines = log.Lines();
  lines.erase(std::remove(lines.begin(), lines.end(), "halt callback " + H() + " 0x2000002"), lines.end());
  EXPECT_EQ(V(lines.end() - 2, lines.end()),
            (V{"DBTRun " + H() + " 0x1 -> 0x0", "DBTHalt " + H() + " 0x0 -> 0x0"}));
}

// The tool reports the halt DBTHalt asked for from its own thread, after the
// call returned: here only once the next call comes in, which is the next
// go's DBTRun. That report belongs to the halt before; the go waits for its
// own end (the host halts it after three rounds of messages), and the codes
// the tool gives for each run's halt become the reasons.
TEST_F(NativeDeviceTest, AHaltReportedLateDoesNotEndTheNextGo) {
  Settings("late=DBTHalt\nrun_delay_ms=1\nhalts=0x2000003,0x2000003,0x2000004,0x2000001,0\n");
  TgenericMpDevice& d = Make();
  ASSERT_TRUE(d.Connect("PIC18F4550", {}));
  ASSERT_TRUE(d.Run());  // no breakpoint: runs until halted
  ASSERT_TRUE(d.Halt());
  int idles = 0;
  ApplicationInfo().SetIdleCallback([&] {
    if (++idles == 3) d.Halt();
  });
  uint8_t reason = 0xEE;
  ASSERT_TRUE(d.RunUntilHalt(reason));
  EXPECT_EQ(idles, 3) << "the go ended on the report of the halt before it";
  EXPECT_EQ(reason, kReasonHaltCalled);
  ApplicationInfo().SetIdleCallback(nullptr);
  const V lines = log.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "halt callback " + H() + " 0x2000002"), lines.end());

  // Each run's halt code, as the tool reports it, and the reason it gives.
  ASSERT_TRUE(d.SetBreakpoint(0x120, {}));
  for (const auto& [code, expected] : {std::pair<uint32_t, uint8_t>{0x2000004, kReasonOther},
                                       {0x2000001, 0}, {0, kReasonStopped}}) {
    reason = 0xEE;
    ASSERT_TRUE(d.RunUntilHalt(reason)) << code;
    EXPECT_EQ(reason, expected) << code;
  }
}

// A host that closes while the target runs: the message processing meets the
// quit message, the wait ends with the stored reason (the breakpoint's) and
// the target is left running. A halt from the host after many rounds ends a
// wait that would not end otherwise.
TEST_F(NativeDeviceTest, RunUntilHaltEndsWhenTheHostIsTerminating) {
  TgenericMpDevice& d = Make();
  ASSERT_TRUE(d.Connect("PIC18F4550", {}));
  int rounds = 0;
  host.messages = [&] {
    if (++rounds == 40) d.Halt();
    return rounds >= 3;  // the quit message is met, and posted again each round
  };
  CreateApplicationInfo();
  log.Clear();
  uint8_t reason = 0xEE;
  EXPECT_TRUE(d.RunUntilHalt(reason));
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(reason, kReasonStopped);
  EXPECT_EQ(d.HaltReason(), 0x2000003u);
  EXPECT_FALSE(d.HaltSeen()) << "the target still runs";
  EXPECT_EQ(log.Lines(), (V{"DBTRun " + H() + " 0x1 -> 0x0"}));

  ASSERT_TRUE(d.Halt());

  // Once terminating, a later go does not wait.
  rounds = 0;
  reason = 0xEE;
  EXPECT_TRUE(d.RunUntilHalt(reason));
  EXPECT_EQ(rounds, 0) << "no messages are processed any more";
  EXPECT_EQ(reason, kReasonStopped);
  ASSERT_TRUE(d.Halt());
  CreateApplicationInfo();
}

// Torn down while the target runs. Outside an unload the device disconnects
// (halt callback cleared, tool uninitialised) and waits its second. While the
// library unloads, under the loader lock, it only clears the halt callback:
// no DBTUninitialize (a tool ends its threads there, and no thread can end
// under the lock), no wait, and the tool DLL stays loaded with its session.
TEST_F(NativeDeviceTest, TeardownWhileTheLibraryUnloadsOnlyClearsTheHaltCallback) {
  for (bool unloading : {false, true}) {
    SCOPED_TRACE(unloading ? "library unloading" : "library staying");
    TgenericMpDevice& d = Make();
    ASSERT_TRUE(d.Connect("PIC18F452", {}));
    ASSERT_TRUE(d.Run());
    const std::string h = H();
    TToolHandle handle = d.ToolHandle();
    log.Clear();
    host.recordSleeps = true;
    devtest::TakeEvents();
    SetLibraryUnloading(unloading);
    device.reset();
    SetLibraryUnloading(false);
    const V events = devtest::TakeEvents();
    host.recordSleeps = false;
    if (!unloading) {
      EXPECT_EQ(log.Lines(), (V{"DBTSetOnHaltCallback " + h + " null -> 0x0", "DBTUninitialize " + h + " -> 0x0"}));
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.front(), "sleep 1000");
      continue;
    }
    EXPECT_EQ(log.Lines(), V{"DBTSetOnHaltCallback " + h + " null -> 0x0"});
    EXPECT_EQ(events, V{}) << "nothing waits";
    // The session left open (the run goes on), closed as the tool's next
    // client would; then the DLL reference the device kept is let go.
    void* tool = NativePlatform().LoadModule(SimToolDir() + "ICD3API.dll");
    ASSERT_NE(tool, nullptr);
    auto uninitialize = reinterpret_cast<TDBTUninitialize>(NativePlatform().BindSymbol(tool, "DBTUninitialize"));
    ASSERT_NE(uninitialize, nullptr);
    EXPECT_EQ(uninitialize(handle), 0);
    EXPECT_EQ(log.Lines().back(), "DBTUninitialize " + h + " -> 0x0");
    NativePlatform().ReleaseModule(tool);
    NativePlatform().ReleaseModule(tool);
  }
}

TEST_F(NativeDeviceTest, HaltCallbackReachesOnlyTheDeviceWithThatHandle) {
  TgenericMpDevice& d = Make();
  ASSERT_TRUE(d.Connect("PIC18F452", {}));
  EXPECT_FALSE(d.HaltSeen());
  int dummy = 0;
  EXPECT_EQ(native::NativeHaltCallback(&dummy, 0x2000004), 0);
  EXPECT_FALSE(d.HaltSeen());
  EXPECT_EQ(native::NativeHaltCallback(d.ToolHandle(), 0x2000004), 0);
  EXPECT_TRUE(d.HaltSeen());
  EXPECT_EQ(d.HaltReason(), 0x2000004u);
  EXPECT_EQ(native::NativeHaltCallback(d.ToolHandle(), 0), 0);  // 0 keeps the reason
  EXPECT_EQ(d.HaltReason(), 0x2000004u);
}

TEST_F(NativeDeviceTest, FailuresLeaveTheirTexts) {
  // No DLL anywhere.
  host.ownFolder = dir.Path();
  {
    TgenericMpDevice& d = Make();
    EXPECT_FALSE(d.Connect("PIC18F452", {}));
    EXPECT_EQ(d.LastError(), -2);
    EXPECT_EQ(d.GetLastErrorText(), "The MPLAB API for this device failed to load");
    EXPECT_FALSE(d.Erase());
    EXPECT_EQ(d.GetLastErrorText(), "The MPLAB API for this device failed to load");
  }
  host.ownFolder = SimToolDir();
  Settings("fail=DBTInitialize 1 0x82000012\nfail=DBTReadMemory 2 0x82000001\n");
  TgenericMpDevice& d = Make();
  EXPECT_FALSE(d.Connect("PIC18F452", {}));
  EXPECT_FALSE(d.IsConnected());
  EXPECT_EQ(d.GetLastErrorText(), "Connecting to the ICD puck failed");
  ASSERT_TRUE(d.Connect("PIC18F452", {}));
  uint8_t bytes[4];
  uint32_t done = 0;
  EXPECT_TRUE(d.ReadMemory(0, 4, bytes, done, 1));
  EXPECT_FALSE(d.ReadMemory(0, 4, bytes, done, 1));
  EXPECT_EQ(d.GetLastErrorText(), "The operation failed");
  EXPECT_TRUE(d.ReadMemory(0, 4, bytes, done, 1));
  EXPECT_EQ(d.GetLastErrorText(), "Success");
}

// Each step of a connection that can fail, and what the device calls to close
// the tool again: exactly what it opened, nothing more. A tool that could not
// be initialised is not closed; one whose halt callback could not be
// registered is closed with its own handle, and the callback's error stays the
// reported one also when closing fails; a connection made while connected
// closes the old session first. Afterwards nothing is left to close, and the
// next connection starts afresh with a new handle. In the table {O} is the
// handle of the session before, {H} the one the failing connection opened.
TEST_F(NativeDeviceTest, EachFailingStepOfConnectClosesExactlyWhatItOpened) {
  const std::string kCallback = "The operation failed", kPuck = "Connecting to the ICD puck failed";
  struct TRow {
    const char* what;
    std::string settings;
    uint8_t mode;
    bool connectedBefore;
    V calls;
    std::string text;
  };
  const TRow rows[] = {
      {"initialise fails", "fail=DBTInitialize 1 0x82000012", 0, false,
       {"DBTInitialize \"PIC18F452\" 0x0 null ptr -> 0x82000012"}, kPuck},
      {"initialise fails, programmer mode", "fail=DBTInitialize 1 0x82000012", 1, false,
       {"DBTInitialize \"PIC18F452\" 0x4 null ptr -> 0x82000012"}, kPuck},
      {"halt callback refused", "fail=DBTSetOnHaltCallback 1 0x82000001", 0, false,
       {"DBTInitialize \"PIC18F452\" 0x0 null ptr -> 0x0", "DBTSetOnHaltCallback {H} ptr -> 0x82000001",
        "DBTUninitialize {H} -> 0x0"},
       kCallback},
      {"halt callback refused, closing fails too",
       "fail=DBTSetOnHaltCallback 1 0x82000001\nfail=DBTUninitialize 1 0x82000003", 0, false,
       {"DBTInitialize \"PIC18F452\" 0x0 null ptr -> 0x0", "DBTSetOnHaltCallback {H} ptr -> 0x82000001",
        "DBTUninitialize {H} -> 0x82000003"},
       kCallback},
      {"connected: initialise fails", "fail=DBTInitialize 1 0x82000012", 0, true,
       {"DBTSetOnHaltCallback {O} null -> 0x0", "DBTUninitialize {O} -> 0x0",
        "DBTInitialize \"PIC18F452\" 0x0 null ptr -> 0x82000012"},
       kPuck},
      {"connected: halt callback refused", "fail=DBTSetOnHaltCallback 1 0x82000001", 0, true,
       {"DBTSetOnHaltCallback {O} null -> 0x0", "DBTUninitialize {O} -> 0x0",
        "DBTInitialize \"PIC18F452\" 0x0 null ptr -> 0x0", "DBTSetOnHaltCallback {H} ptr -> 0x82000001",
        "DBTUninitialize {H} -> 0x0"},
       kCallback},
      // Closing clears the halt callback also where none was registered.
      {"connected in programmer mode: initialise fails", "fail=DBTInitialize 1 0x82000012", 1, true,
       {"DBTSetOnHaltCallback {O} null -> 0x0", "DBTUninitialize {O} -> 0x0",
        "DBTInitialize \"PIC18F452\" 0x4 null ptr -> 0x82000012"},
       kPuck},
  };
  int n = 0;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    Settings("");
    TgenericMpDevice& d = Make();
    d.SetTargetMode(row.mode);
    ASSERT_TRUE(d.Connect("PIC18F452", {}));
    const uint32_t before = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(d.ToolHandle()));
    if (!row.connectedBefore) {
      ASSERT_TRUE(d.Disconnect());
    }
    // Read by the next DBTInitialize; a new text counts the calls afresh.
    Settings(row.settings + "\n; row " + std::to_string(++n) + "\n");
    bool opens = false;
    for (const std::string& c : row.calls) opens = opens || c.find("{H}") != std::string::npos;
    auto handle = [](uint32_t h) { return TSimToolLog::Handle(reinterpret_cast<void*>(static_cast<uintptr_t>(h))); };
    V expected;
    for (std::string c : row.calls) {
      for (size_t at; (at = c.find("{O}")) != std::string::npos;) c.replace(at, 3, handle(before));
      for (size_t at; (at = c.find("{H}")) != std::string::npos;) c.replace(at, 3, handle(before + 1));
      expected.push_back(c);
    }

    EXPECT_FALSE(d.Connect("PIC18F452", {}));
    EXPECT_FALSE(d.IsConnected());
    EXPECT_EQ(log.Lines(), expected);
    EXPECT_EQ(d.GetLastErrorText(), row.text);

    log.Clear();
    EXPECT_TRUE(d.Disconnect());
    EXPECT_EQ(log.Lines(), V{}) << "nothing was left open";

    Settings("");
    ASSERT_TRUE(d.Connect("PIC18F452", {}));
    const std::string next = handle(before + (opens ? 2 : 1));
    V fresh{std::string("DBTInitialize \"PIC18F452\" ") + (row.mode ? "0x4" : "0x0") + " null ptr -> 0x0"};
    if (row.mode == 0) fresh.push_back("DBTSetOnHaltCallback " + next + " ptr -> 0x0");
    EXPECT_EQ(log.Lines(), fresh);
    EXPECT_EQ(H(), next);
    EXPECT_EQ(d.GetLastErrorText(), "Success");
    EXPECT_TRUE(d.Disconnect());
  }

  // The tool DLL not loaded, or loaded without a function: no tool call at
  // all, and the next connection (with the DLL in place) connects.
  for (const char* variant : {"", "simtool_without_DBTSetOnHaltCallback.dll", "simtool_without_DBTInitialize.dll"}) {
    SCOPED_TRACE(std::string("DLL: ") + (*variant ? variant : "none"));
    const std::string own = dir.MakeDir(std::string("own_") + (*variant ? variant : "none"));
    if (*variant) {
      ASSERT_TRUE(NativePlatform().CopyFileTo(SimToolDir() + variant, own + "ICD3API.dll", false));
    }
    host.ownFolder = own;
    Settings("");
    TgenericMpDevice& d = Make();
    EXPECT_FALSE(d.Connect("PIC18F452", {}));
    EXPECT_FALSE(d.IsConnected());
    EXPECT_EQ(log.Lines(), V{});
    EXPECT_EQ(d.GetLastErrorText(), "The MPLAB API for this device failed to load");
    EXPECT_TRUE(d.Disconnect());
    EXPECT_EQ(log.Lines(), V{});
    host.ownFolder = SimToolDir();
    EXPECT_TRUE(d.Connect("PIC18F452", {}));
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines().front(), "DBTInitialize \"PIC18F452\" 0x0 null ptr -> 0x0");
    EXPECT_TRUE(d.Disconnect());
  }
}

TEST_F(NativeDeviceTest, ProgramVerifyBlankCheckAndErase) {
  TgenericMpDevice& d = Make();
  ASSERT_TRUE(d.Connect("PIC18F452", {}));
  const std::string hex = dir.WriteFile("p.hex", ":020000040000FA\r\n:0400000012345678E8\r\n:00000001FF\r\n");
  log.Clear();
  ASSERT_TRUE(d.DownloadHexFile(hex, 0, {}));
  EXPECT_FALSE(d.BlankCheck());
  EXPECT_TRUE(d.VerifyHexFile(hex));
  uint32_t done = 0;
  const uint8_t other = 0;
  ASSERT_TRUE(d.WriteMemory(1, 1, &other, done, 3));
  EXPECT_FALSE(d.VerifyHexFile(hex));
  EXPECT_TRUE(d.Erase());
  EXPECT_TRUE(d.BlankCheck());
  const V lines = log.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "DBTLoadFile " + H() + " 0x0 \"" + hex + "\" -> 0x0");
  EXPECT_EQ(lines[2], "DBTLoadFile " + H() + " 0x20000000 \"" + hex + "\" -> 0x0");
  EXPECT_EQ(lines[3], "PGMVerify " + H() + " 0x0 -> 0x0");
}

// What a blank check or verify answer means: 1 is a difference, 0, other
// results of 0 or more and -5 pass, and any other negative result is the
// tool's error: no answer at all, but the last error, raised with its text.
TEST_F(NativeDeviceTest, CheckResultsPassDifferOrRaiseTheToolsError) {
  const struct {
    const char* code;
    bool passes;
    const char* error;  // null: the check answers
  } cases[] = {{"0x0", true, nullptr},
               {"0x2", true, nullptr},
               {"0xFFFFFFFB", true, nullptr},
               {"0x1", false, nullptr},
               {"0x82000001", false, "The operation failed"},
               {"0xFFFFFFFF", false, "The ICD does not support this command."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Settings(std::string("fail=PGMVerify 1 ") + c.code + "\nfail=PGMBlankCheck 1 " + c.code + "\n");
    TgenericMpDevice& d = Make();
    ASSERT_TRUE(d.Connect("PIC18F452", {}));
    const std::string hex = dir.WriteFile("p.hex", ":020000040000FA\r\n:0400000012345678E8\r\n:00000001FF\r\n");
    ASSERT_TRUE(d.DownloadHexFile(hex, 0, {}));
    ASSERT_TRUE(d.Erase());
    for (const bool verify : {true, false}) {
      SCOPED_TRACE(verify ? "verify" : "blank check");
      try {
        EXPECT_EQ(verify ? d.VerifyHexFile(hex) : d.BlankCheck(), c.passes);
        EXPECT_EQ(c.error, nullptr) << "no error raised";
        EXPECT_EQ(d.LastError(), 0) << "an answer is not recorded as the last error";
      } catch (const EDriverError& error) {
        ASSERT_NE(c.error, nullptr) << "raised " << error.what();
        EXPECT_STREQ(error.what(), c.error);
        EXPECT_EQ(d.LastError(), static_cast<int32_t>(std::stoul(c.code, nullptr, 16)));
        EXPECT_EQ(d.GetLastErrorText(), c.error);
      }
    }
    d.Disconnect();
  }
}

TEST_F(NativeDeviceTest, Icd2WithoutProgrammingFunctionsEmulatesThemAndRefusesVerify) {
  host.ownFolder = dir.Path();
  ASSERT_TRUE(NativePlatform().CopyFileTo(SimToolDir() + "simtool_without_PGMErase_PGMBlankCheck.dll",
                                          dir.Path() + "ICD2API.dll", false));
  TgenericMpDevice& d = Make(kBuilds[0]);
  ASSERT_TRUE(d.Connect("PIC18F452", {}));
  uint32_t done = 0;
  const uint8_t other = 0;
  ASSERT_TRUE(d.WriteMemory(0x7FFF, 1, &other, done, 3));
  EXPECT_FALSE(d.BlankCheck());
  EXPECT_TRUE(d.Erase());
  EXPECT_TRUE(d.BlankCheck());
  const std::string hex = dir.WriteFile("p.hex", ":0400000012345678E8\r\n:00000001FF\r\n");
  try {
    d.VerifyHexFile(hex);
    ADD_FAILURE() << "verify was not refused";
  } catch (const tooldll::ENotSupported& e) {
    EXPECT_STREQ(e.what(), "ICD2 does not support this operation.");
  }
}

// A read whose bytes-done falls short of the count fails, with a text of its
// own when the tool answered success; a tool error keeps the tool's text.
TEST_F(NativeDeviceTest, ReadsThatComeBackShortFail) {
  const struct {
    const char* settings;
    uint32_t count;
    bool read;
    int32_t lastError;
    const char* text;
  } cases[] = {
      {"", 4, true, 0, "Success"},
      {"short=DBTReadMemory 1\n", 4, false, kErrorShortRead, "Only 3 of 4 bytes could be read from the target"},
      {"short=DBTReadMemory 1\n", 1, false, kErrorShortRead, "Only 0 of 1 bytes could be read from the target"},
      {"fail=DBTReadMemory 1 0x82000016\n", 4, false, static_cast<int32_t>(0x82000016),
       "The requested operation failed because the target is running"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.settings) + std::to_string(c.count));
    // A new text each case: the tool counts its calls afresh.
    Settings(std::string(c.settings) + "# case " + std::to_string(&c - cases) + "\n");
    TgenericMpDevice& d = Make();
    ASSERT_TRUE(d.Connect("PIC18F452", {}));
    for (uint8_t space : {kSpaceData, kSpaceEeprom, kSpaceProgramIcd}) {
      uint8_t bytes[4] = {};
      uint32_t done = 0;
      EXPECT_EQ(d.ReadMemory(space == kSpaceEeprom ? 0xF00000 : 0, c.count, bytes, done, space),
                c.read || space != kSpaceData)
          << int(space);  // the settings name the first call only
      if (space == kSpaceData) {
        EXPECT_EQ(d.LastError(), c.lastError);
        EXPECT_EQ(d.GetLastErrorText(), c.text);
      }
    }
    d.Disconnect();
  }
}

// Each region of an upload: its place and size from the tool, then its bytes.
// A region the tool gives no place or bytes for is skipped (answer true,
// nothing written); a read that fails or comes back short fails the region.
TEST_F(NativeDeviceTest, ReadMemoryToHexWritesReadRegionsAndSkipsOnesTheChipLacks) {
  chiplistgen::Record pic18;
  pic18.Name = "PIC18F452";
  pic18.Family = 3;
  const std::vector<uint8_t> list = chiplistgen::Build({pic18});
  TChipListReader reader;
  reader.SetChipListFile(dir.WriteFile("devices5.dat", std::string(list.begin(), list.end())));
  const std::string parameters = "DBTGetMemoryParameters " + std::string("%H 0x20 ptr ptr ptr ptr -> ");
  const std::string read = "DBTReadMemory %H 0x10000020 0x300000 0xE ptr ptr -> ";
  const std::string region = ":020000040030CA\r\n:0E000000FFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n";
  const struct {
    const char* settings;
    bool answer;
    V calls;
    std::string text;  // the writer's output after Finish
    const char* error;
  } cases[] = {
      {"", true, {parameters + "0x0", read + "0x0"}, region, "Success"},
      {"fail=DBTGetMemoryParameters 1 0x81000002\n", true, {parameters + "0x81000002"}, "",
       "The request to the database for a memory parameter failed"},
      {"empty=DBTGetMemoryParameters 1\n", true, {parameters + "0x0"}, "", "Success"},
      {"short=DBTReadMemory 1\n", false, {parameters + "0x0", read + "0x0"}, "",
       "Only 13 of 14 bytes could be read from the target"},
      {"fail=DBTReadMemory 1 0x82000001\n", false, {parameters + "0x0", read + "0x82000001"}, "",
       "The operation failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    Settings(c.settings);
    TgenericMpDevice& d = Make();
    ASSERT_TRUE(d.Connect("PIC18F452", {}));
    TMemoryOutFile out;
    THexFileWriter writer(out, "PIC18F452", reader);
    log.Clear();
    EXPECT_EQ(d.ReadMemoryToHex(writer, 4, nullptr), c.answer);
    EXPECT_EQ(d.GetLastErrorText(), c.error);
    writer.Finish();
    V expected;
    for (std::string line : c.calls) expected.push_back(line.replace(line.find("%H"), 2, H()));
    EXPECT_EQ(log.Lines(), expected);
    EXPECT_EQ(out.text, c.text + ":00000001FF\r\n");
    d.Disconnect();
  }
}

// A mid-range chip read back: program and configuration words at twice their
// word address, and the data EEPROM, which the tool numbers from 0, at twice
// the chip list's EEPROM base with each byte widened to a word (the byte, then
// 0x00). The file is read by the simulator's own Intel HEX reader.
TEST_F(NativeDeviceTest, MidRangeReadBackWidensTheEepromAtItsBase) {
  TgenericMpDevice& d = Make();
  ASSERT_TRUE(d.Connect("PIC16F877A", {}));
  uint32_t done = 0;
  const uint8_t eeprom[] = {0x11, 0x22, 0x33}, word[] = {0x8C, 0x30}, config[] = {0x72, 0x3F};
  ASSERT_TRUE(d.WriteMemory(0x00, 3, eeprom, done, 0));
  ASSERT_TRUE(d.WriteMemory(0xFF, 1, eeprom, done, 0));
  ASSERT_TRUE(d.WriteMemory(0x1FFF, 2, word, done, 3));
  ASSERT_TRUE(d.WriteMemory(0x2007, 2, config, done, 4));
  chiplistgen::Record pic16;
  pic16.Name = "PIC16F877A";
  pic16.Family = 1;
  pic16.EepromBase = 0x2100;
  const std::vector<uint8_t> list = chiplistgen::Build({pic16});
  TChipListReader reader;
  reader.SetChipListFile(dir.WriteFile("devices5.dat", std::string(list.begin(), list.end())));
  TMemoryOutFile out;
  THexFileWriter writer(out, "PIC16F877A", reader);
  log.Clear();
  for (uint8_t space : {3, 0, 4}) EXPECT_TRUE(d.ReadMemoryToHex(writer, space, nullptr)) << int(space);
  writer.Finish();
  EXPECT_EQ(log.Lines(), (V{"DBTGetMemoryParameters " + H() + " 0x1 ptr ptr ptr ptr -> 0x0",
                            "DBTReadMemory " + H() + " 0x10000001 0x0 0x4000 ptr ptr -> 0x0",
                            "DBTGetMemoryParameters " + H() + " 0x8 ptr ptr ptr ptr -> 0x0",
                            "DBTReadMemory " + H() + " 0x10000008 0x0 0x100 ptr ptr -> 0x0",
                            "DBTGetMemoryParameters " + H() + " 0x20 ptr ptr ptr ptr -> 0x0",
                            "DBTReadMemory " + H() + " 0x10000020 0x2007 0x2 ptr ptr -> 0x0"}));
  TSimHexImage image;
  ASSERT_EQ(ParseIntelHex(out.text, image).Error, THexLoadError::None);
  TSimHexImage expected;
  for (uint32_t a = 0; a < 0x4000; ++a) expected[a] = 0xFF;
  expected[0x3FFE] = 0x8C, expected[0x3FFF] = 0x30;
  for (uint32_t i = 0; i < 256; ++i) expected[0x4200 + 2 * i] = 0xFF, expected[0x4201 + 2 * i] = 0x00;
  expected[0x4200] = 0x11, expected[0x4202] = 0x22, expected[0x4204] = 0x33, expected[0x43FE] = 0x11;
  expected[0x400E] = 0x72, expected[0x400F] = 0x3F;
  EXPECT_EQ(image, expected);
  EXPECT_NE(out.text.find("\r\n:10420000110022003300FF00FF00FF00FF00FF00"), std::string::npos) << out.text.substr(0, 200);
}

TEST_F(NativeDeviceTest, UpdateFirmwareInitialisesWithoutAHandle) {
  TgenericMpDevice& d = Make();
  ASSERT_TRUE(d.Connect("PIC18F452", {}));
  log.Clear();
  const std::string h = H();
  EXPECT_TRUE(d.UpdateFirmware("fw.hex", {}));
  EXPECT_FALSE(d.IsConnected());
  EXPECT_EQ(log.Lines(), (V{"DBTSetOnHaltCallback " + h + " null -> 0x0", "DBTUninitialize " + h + " -> 0x0",
                            "DBTInitialize \"PIC18F452\" 0x2 null null -> 0x0"}));
}

}  // namespace
