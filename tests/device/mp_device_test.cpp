// The Java-bridge device against a scripted tool facade: the exact facade
// calls in order, interleaved with the settings calls, the idle callbacks and
// the waits of the device.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

#include "builds/build_identity.h"
#include "builds/tool_families.h"
#include "device/mp_device.h"
#include "device_test_support.h"
#include "platform/errors.h"
#include "platform/library_events.h"

using devtest::Events;
using devtest::TakeEvents;
using V = std::vector<std::string>;

namespace {

// Answers of the scripted facade; what is not scripted succeeds.
struct TScript {
  bool runtime = false;  // the Java environment exists (set by a successful Connect)
  // Whether the facade reports itself prepared; false makes Connect fail before the facade is
  // asked to connect.
  bool prepared = true;
  bool connectAnswer = true;
  std::deque<int32_t> pcs;  // ReadPC answers in order; 0x40 when none is left
  // Empty deques mean success, through Next.
  std::deque<bool> setAnswers, clearAnswers, runAnswers;
  std::string readReply = "\x01\x02";
  // The spaces around the text are trimmed away by GetLastErrorText.
  std::string errorText = " Error Code: 00000005 ";
  bool voltagePending = false;
  bool toolReleased = false;
  // How many facades the factory made; one device should make only one.
  int created = 0;
  std::deque<bool> writeAnswers;
};
// Shared by the facade and the tests; reset in every SetUp.
TScript g;

// Takes the next scripted answer, or true once the script is used up.
bool Next(std::deque<bool>& answers) {
  if (answers.empty()) return true;
  bool a = answers.front();
  answers.pop_front();
  return a;
}

// Records each call in Events, with its arguments, so tests can compare the exact order with the
// settings calls, idle rounds and sleeps.
class TScriptedApi : public IMpToolApi {
 public:
  TScriptedApi() { Events().push_back("facade created"); }
  ~TScriptedApi() override { Events().push_back("facade freed"); }
  bool RuntimeExists() override { return g.runtime; }
  void EnsurePrepared() override {}
  bool Prepared() override { return g.prepared; }
  // Records the chip, the options byte and the buffer capacity. A successful connect makes the
  // runtime exist for every later call.
  bool Connect(const std::string& chip, uint8_t options, TErrorBufferRef e) override {
    Events().push_back("Connect " + chip + " " + std::to_string(options) + " " + std::to_string(e.MaxLength()));
    if (g.connectAnswer) g.runtime = true;
    return g.connectAnswer;
  }
  void Disconnect() override { Events().push_back("Disconnect"); }
  bool ProgramHexFile(const std::string& f, TErrorBufferRef e) override {
    // The last number is the file name's length, which shows whether a trailing NUL is passed on.
    Events().push_back("ProgramHexFile " + f + " " + std::to_string(e.MaxLength()) + " " + std::to_string(f.size()));
    return true;
  }
  bool Halt() override { return Log("Halt"); }
  bool Run() override {
    Events().push_back("Run");
    return Next(g.runAnswers);
  }
  bool StepInstruction() override { return Log("StepInstruction"); }
  bool ResetTarget() override { return Log("ResetTarget"); }
  bool EraseChip() override { return Log("EraseChip"); }
  int32_t ReadPC() override {
    Events().push_back("ReadPC");
    if (g.pcs.empty()) return 0x40;
    int32_t pc = g.pcs.front();
    g.pcs.pop_front();
    return pc;
  }
  bool SetBreakpoint(uint32_t a, TErrorBufferRef) override {
    Events().push_back("SetBreakpoint " + std::to_string(a));
    return Next(g.setAnswers);
  }
  bool ClearBreakpoint(uint32_t a, TErrorBufferRef) override {
    Events().push_back("ClearBreakpoint " + std::to_string(a));
    return Next(g.clearAnswers);
  }
  std::string ReadMemory(uint32_t a, uint32_t c, int code) override {
    Events().push_back("ReadMemory " + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(code));
    return g.readReply;
  }
  bool WriteMemory(uint32_t a, uint32_t c, const std::string& value, const std::string& flag) override {
    Events().push_back("WriteMemory " + std::to_string(a) + " " + std::to_string(c) + " " + value + " " + flag);
    return Next(g.writeAnswers);
  }
  std::string GetErrorText(int32_t code) override {
    Events().push_back("GetErrorText " + std::to_string(code));
    return g.errorText;
  }
  std::string GetToolName() override { return "MPLABX PICKIT 4"; }
  // Always refuses, so tests can see that the device answers true anyway.
  bool SetTargetVoltage(int32_t h) override {
    Events().push_back("SetTargetVoltage " + std::to_string(h));
    return false;
  }
  bool VoltageChangePending() override { return g.voltagePending; }
  bool ToolReleased() override { return g.toolReleased; }

 private:
  bool Log(const char* what) {
    Events().push_back(what);
    return true;
  }
};

// The factory counts each facade it makes; the second function answers whether the runtime exists.
TMpToolApiClass ScriptedApiClass() {
  return {[] {
            ++g.created;
            return std::unique_ptr<IMpToolApi>(new TScriptedApi);
          },
          [] { return g.runtime; }};
}

class MpDeviceTest : public ::testing::Test {
 protected:
  // Every test starts from a fresh script and settings state, the clock host, build T1, an idle
  // callback that records "idle", and a new device with its construction events discarded.
  void SetUp() override {
    g = TScript{};
    devtest::SettingsState() = {};
    SetPlatform(&host_);
    SelectBuild(kBuildJbrT1);
    ApplicationInfo().SetIdleCallback([] { Events().push_back("idle"); });
    device_ = std::make_unique<TgenericMpDevice>("PICkit 4", ScriptedApiClass(), &devtest::TRecordingSettings::Create);
    TakeEvents();
  }
  // Sleep recording stops before the device is destroyed, because its teardown can sleep. The
  // device goes while the host is still installed.
  void TearDown() override {
    host_.recordSleeps = false;
    CreateApplicationInfo();  // the default idle callback, not terminating
    device_.reset();
    SelectBuild(kBuildJbrT1);
    SetPlatform(nullptr);
    TakeEvents();
  }
  // Connected to the chip, events taken.
  void Connected() {
    // Stops the test at once if the connect fails; the events up to here are discarded.
    ASSERT_TRUE(device_->Connect("PIC18F45K22", {buffer_, 255}));
    TakeEvents();
  }
  devtest::TClockHost host_;
  std::unique_ptr<TgenericMpDevice> device_;
  unsigned char buffer_[256] = {0};
};

// The settle wait of 100 ms: messages processed, then 50 ms of sleep, twice.
const V kSettle100 = {"idle", "sleep 50", "idle", "sleep 50"};
V Cat(V a, const V& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(MpDeviceTest, FirstConnectPreparesTheSettingsCreatesTheFacadeAndConnects) {
  EXPECT_FALSE(device_->IsConnected());
  EXPECT_TRUE(device_->Connect("PIC18F45K22", {buffer_, 255}));
  // The settings are opened under chip/tool, auto-download is set and they are closed before the
  // facade is made. The facade is made lazily, on the first connect; options 0 and capacity 255
  // follow the chip.
  EXPECT_EQ(TakeEvents(), (V{"settings open PIC18F45K22/PICkit 4", "SetAutoDownload 1", "settings closed",
                             "facade created", "Connect PIC18F45K22 0 255"}));
  EXPECT_TRUE(device_->IsConnected());
  EXPECT_EQ(device_->GetTargetName(), "PIC18F45K22");

  // With the runtime up, a new connection disconnects first; one facade.
  EXPECT_TRUE(device_->Connect(" PIC16F1939\t", {buffer_, 100}));
  EXPECT_EQ(TakeEvents(), (V{"Disconnect", "settings open  PIC16F1939\t/PICkit 4", "SetAutoDownload 1",
                             "settings closed", "Connect  PIC16F1939\t 0 100"}));
  EXPECT_EQ(g.created, 1);
  EXPECT_EQ(device_->GetTargetName(), "PIC16F1939");
  EXPECT_EQ(device_->LastError(), 0);
}

TEST_F(MpDeviceTest, ConnectWithoutAPreparedFacadeFailsWithTheLoadError) {
  g.prepared = false;
  EXPECT_FALSE(device_->Connect("PIC18F45K22", {buffer_, 255}));
  // -2, and no Connect call; the target name stays empty after a failed connect.
  EXPECT_EQ(device_->LastError(), -2);
  EXPECT_EQ(TakeEvents(), (V{"settings open PIC18F45K22/PICkit 4", "SetAutoDownload 1", "settings closed",
                             "facade created"}));
  EXPECT_EQ(device_->GetTargetName(), "");
}

TEST_F(MpDeviceTest, TargetModeOneMakesHaltAndRunLocalAndConnectsAsProgrammerOnlyUntilModeZero) {
  Connected();
  device_->SetTargetMode(1);
  EXPECT_TRUE(device_->Halt());
  // In mode 1 Halt sends nothing and sets the halt reason locally; Run likewise only marks a halt
  // as seen.
  EXPECT_EQ(device_->HaltReason(), 0x2000002u);
  EXPECT_TRUE(device_->Run());
  EXPECT_TRUE(device_->HaltSeen());
  EXPECT_EQ(TakeEvents(), V{});
  EXPECT_TRUE(device_->Connect("PIC18F45K22", {buffer_, 255}));
  EXPECT_EQ(TakeEvents().back(), "Connect PIC18F45K22 1 255");
  // ConnectionFlags follows the mode of the latest connect: 1 here, and 0 again after mode 0.
  EXPECT_EQ(device_->ConnectionFlags(), 1u);

  device_->SetTargetMode(0);
  EXPECT_TRUE(device_->Connect("PIC18F45K22", {buffer_, 255}));
  EXPECT_EQ(TakeEvents().back(), "Connect PIC18F45K22 0 255");
  EXPECT_TRUE(device_->Halt());
  EXPECT_TRUE(device_->Run());
  EXPECT_EQ(TakeEvents(), (V{"Halt", "Run"}));
}

TEST_F(MpDeviceTest, HaltWithoutTheRuntimeAnswersFalseAndSendsNothing) {
  EXPECT_FALSE(device_->Halt());
  EXPECT_FALSE(device_->HaltSeen());
  // The facade is made, but with no runtime no Halt is sent.
  EXPECT_EQ(TakeEvents(), V{"facade created"});
}

TEST_F(MpDeviceTest, RunUntilHalt) {
  // pcs: 0xFFFFFF means still running, any other value stops the loop, and -1 stops it at once.
  // Each running poll costs an idle round and a 100 ms sleep, and each stop is followed by the 100
  // ms settle wait. A halt from idle gives reason 1, any other end gives reason 2. A Run that
  // fails ends the call with false and no polling.
  struct Case {
    const char* name;
    std::deque<bool> run;
    std::deque<int32_t> pcs;
    bool haltFromIdle;
    bool answer;
    uint8_t reason;
    uint32_t haltReason;
    V events;
    // At that idle round the loop returns at once: no further sleep and no settle wait.
    int terminateAtIdle = 0;  // the host meets the quit message in that idle round
  } cases[] = {
      {"stops at a breakpoint after two polls", {}, {0xFFFFFF, 0xFFFFFF, 0x40}, false, true, 2, 0x2000003,
       Cat({"Run", "ReadPC", "idle", "sleep 100", "ReadPC", "idle", "sleep 100", "ReadPC"}, kSettle100)},
      {"halted re-entrantly from the idle callback", {}, {0xFFFFFF, 0xFFFFFF}, true, true, 1, 0x2000002,
       Cat({"Run", "ReadPC", "idle", "Halt", "sleep 100"}, kSettle100)},
      {"failed program-counter read stops at once", {}, {-1}, false, true, 2, 0x2000003,
       Cat({"Run", "ReadPC"}, kSettle100)},
      {"target that does not start", {false}, {}, false, false, 2, 0x2000003, {"Run"}},
      // The host closing gets its loop back; the target is left running.
      {"host closing while the target runs", {}, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, false, true, 2, 0x2000003,
       {"Run", "ReadPC", "idle", "sleep 100", "ReadPC", "idle"}, 2},
      {"host closing during the settle wait after a halt", {}, {0xFFFFFF, 0xFFFFFF}, true, true, 1, 0x2000002,
       {"Run", "ReadPC", "idle", "Halt", "sleep 100", "idle"}, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connected();
    g.runAnswers = c.run;
    g.pcs = c.pcs;
    bool halted = false;
    int idles = 0;
    // A fresh application object for each case, so a Terminate from an earlier case cannot end the
    // next loop.
    CreateApplicationInfo();
    ApplicationInfo().SetIdleCallback([&] {
      Events().push_back("idle");
      // Terminate is checked before the halt, so in the last case the halt comes in round 1 and
      // the quit in round 2, during the settle wait.
      if (++idles == c.terminateAtIdle) ApplicationInfo().Terminate();
      if (c.haltFromIdle && !halted) {
        halted = true;
        device_->Halt();
      }
    });
    // 0xEE shows that reason is written on every path, including a Run that fails.
    uint8_t reason = 0xEE;
    EXPECT_EQ(device_->RunUntilHalt(reason), c.answer);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(device_->HaltReason(), c.haltReason);
    EXPECT_EQ(TakeEvents(), c.events);
    // The case's callback captures loop locals, so the plain recorder is put back before they go
    // out of scope.
    ApplicationInfo().SetIdleCallback([] { Events().push_back("idle"); });
  }
}

TEST_F(MpDeviceTest, GetPcAnswersFalseOnlyAtAddressZero) {
  Connected();
  struct {
    int32_t read;
    bool answer;
  } cases[] = {{0, false}, {0x40, true}, {-1, true}, {0xFFFFFF, true}};
  for (auto c : cases) {
    g.pcs = {c.read};
    int32_t pc = 7;
    EXPECT_EQ(device_->GetPc(pc), c.answer) << c.read;
    EXPECT_EQ(pc, c.read);
  }
}

TEST_F(MpDeviceTest, BreakpointListFollowsTheFacadeAnswers) {
  Connected();
  // The third set, at 8, is refused and not listed; 4 is set twice and listed twice.
  g.setAnswers = {true, true, false, true, true};
  for (int32_t a : {2, 4, 8, 6, 4}) device_->SetBreakpoint(a, {buffer_, 255});
  EXPECT_EQ(device_->Breakpoints().Items(), (std::vector<intptr_t>{2, 4, 6, 4}));  // twice set, twice listed

  // Only the first matching entry is removed.
  EXPECT_TRUE(device_->ClearBreakpoint(4, {buffer_, 255}));  // the first 4 goes
  EXPECT_EQ(device_->Breakpoints().Items(), (std::vector<intptr_t>{2, 6, 4}));
  g.clearAnswers = {false};
  EXPECT_FALSE(device_->ClearBreakpoint(2, {buffer_, 255}));
  EXPECT_EQ(device_->Breakpoints().Items(), (std::vector<intptr_t>{2, 6, 4}));
  TakeEvents();

  // Clearing all: the middle removal fails and exactly that one stays.
  g.clearAnswers = {true, false, true};
  // Clear all (-1) tries each listed address in list order, keeps those that fail and answers
  // false if any failed.
  EXPECT_FALSE(device_->ClearBreakpoint(-1, {buffer_, 255}));
  EXPECT_EQ(TakeEvents(), (V{"ClearBreakpoint 2", "ClearBreakpoint 6", "ClearBreakpoint 4"}));
  EXPECT_EQ(device_->Breakpoints().Items(), (std::vector<intptr_t>{6}));
  EXPECT_TRUE(device_->ClearBreakpoint(-1, {buffer_, 255}));
  EXPECT_EQ(device_->Breakpoints().Count(), 0u);
}

// Space 0 writes with "/e", 1 with "/r", and 2 and 3 with "/p". The bytes are joined high byte
// first into one signed 32-bit decimal: {0x12,0x34} gives 4660, {FF,FF,FF,FE} gives -2, {00,01,02}
// gives 258. Spaces 4 to 7 and more than four bytes are refused with no call.
TEST_F(MpDeviceTest, WriteMemory) {
  Connected();
  struct Case {
    uint8_t space;
    std::vector<uint8_t> bytes;
    V events;  // empty: refused without a call
  } cases[] = {
      {1, {0x12, 0x34}, {"WriteMemory 32 2 4660 /r"}},
      {0, {0xAB}, {"WriteMemory 32 1 171 /e"}},
      {2, {0xFF, 0xFF, 0xFF, 0xFE}, {"WriteMemory 32 4 -2 /p"}},
      {3, {0x00, 0x01, 0x02}, {"WriteMemory 32 3 258 /p"}},
      {4, {1}, {}},
      {5, {1}, {}},
      {6, {1}, {}},
      {7, {1}, {}},
      {1, {1, 2, 3, 4, 5}, {}},  // would not fit one 32-bit value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.space) << "/" << c.bytes.size());
    uint32_t done = 99;
    EXPECT_EQ(device_->WriteMemory(32, static_cast<uint32_t>(c.bytes.size()), c.bytes.data(), done, c.space),
              !c.events.empty());
    EXPECT_EQ(TakeEvents(), c.events);
    // done is never written, even when the write succeeds.
    EXPECT_EQ(done, 99u);
  }
  // A write the tool refuses is not reported as done.
  g.writeAnswers = {false};
  const uint8_t byte = 0x5A;
  uint32_t done = 0;
  EXPECT_FALSE(device_->WriteMemory(32, 1, &byte, done, 1));
  EXPECT_EQ(TakeEvents(), V{"WriteMemory 32 1 90 /r"});
}

// Space codes: 0 is 3, 1 is 4, 2 and 3 are 0, 4 is 1, 5 is 2. done is the reply's length, but at
// most the asked count is copied. An empty reply fails with done 0. Space 6 fails and space 7
// succeeds, both with no call and done left alone.
TEST_F(MpDeviceTest, ReadMemory) {
  Connected();
  struct Case {
    uint8_t space;
    std::string reply;
    bool answer;
    V events;
    std::string buffer;  // first four bytes afterwards
    uint32_t done;
  } cases[] = {
      {0, "\x05", true, {"ReadMemory 16 2 3"}, std::string("\x05\xEE\xEE\xEE", 4), 1},
      {1, "\x01\x02", true, {"ReadMemory 16 2 4"}, std::string("\x01\x02\xEE\xEE", 4), 2},
      {2, "\x01\x02", true, {"ReadMemory 16 2 0"}, std::string("\x01\x02\xEE\xEE", 4), 2},
      {3, "\x01\x02", true, {"ReadMemory 16 2 0"}, std::string("\x01\x02\xEE\xEE", 4), 2},
      {4, "\x01\x02", true, {"ReadMemory 16 2 1"}, std::string("\x01\x02\xEE\xEE", 4), 2},
      {5, "\x01\x02", true, {"ReadMemory 16 2 2"}, std::string("\x01\x02\xEE\xEE", 4), 2},
      // A longer reply: only the asked count reaches the buffer.
      {1, "\x01\x02\x03\x04", true, {"ReadMemory 16 2 4"}, std::string("\x01\x02\xEE\xEE", 4), 4},
      {1, "", false, {"ReadMemory 16 2 4"}, std::string("\xEE\xEE\xEE\xEE", 4), 0},
      {6, "\x01", false, {}, std::string("\xEE\xEE\xEE\xEE", 4), 77},
      {7, "\x01", true, {}, std::string("\xEE\xEE\xEE\xEE", 4), 77},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.space) << "/" << c.reply.size());
    g.readReply = c.reply;
    // 0xEE marks the bytes the read must leave untouched.
    uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    uint32_t done = 77;
    EXPECT_EQ(device_->ReadMemory(16, 2, buffer, done, c.space), c.answer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), c.buffer);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(TakeEvents(), c.events);
  }
}

TEST_F(MpDeviceTest, DownloadKeepsTheNameWithANulAndProgramsIt) {
  Connected();
  EXPECT_TRUE(device_->DownloadHexFile("C:\\p\\a.cof", 1, {buffer_, 200}));
  // The stored name keeps a trailing NUL (11 characters), but ProgramHexFile gets the 10
  // characters before it, with the caller's capacity of 200.
  EXPECT_EQ(device_->HexFileName(), std::string("C:\\p\\a.cof\0", 11));
  EXPECT_TRUE(device_->DownloadResult());
  EXPECT_TRUE(device_->VerifyHexFile("C:\\p\\b.cof"));
  // Verifying uses a private buffer of 255 characters.
  EXPECT_EQ(TakeEvents(), (V{"ProgramHexFile C:\\p\\a.cof 200 10", "ProgramHexFile C:\\p\\b.cof 255 10"}));
}

TEST_F(MpDeviceTest, ResetConnectsFirstWhenTheRuntimeIsMissing) {
  Connected();
  g.runtime = false;
  // With the runtime gone, Reset first reconnects to the stored chip, settings included. The
  // second Reset finds the runtime the connect made and only resets.
  EXPECT_TRUE(device_->Reset({buffer_, 255}));
  EXPECT_EQ(TakeEvents(), (V{"settings open PIC18F45K22/PICkit 4", "SetAutoDownload 1", "settings closed",
                             "Connect PIC18F45K22 0 255", "ResetTarget"}));
  EXPECT_TRUE(device_->Reset({buffer_, 255}));
  EXPECT_EQ(TakeEvents(), V{"ResetTarget"});
}

TEST_F(MpDeviceTest, UpdateFirmwareReconnectsWithEveryFlagAndNoDevice) {
  Connected();
  device_->UpdateFirmware("", {buffer_, 255});
  // A disconnect, then a connect with an empty chip and options 255.
  EXPECT_EQ(TakeEvents(), (V{"Disconnect", "Connect  255 255"}));
}

TEST_F(MpDeviceTest, VoltageLastErrorAndToolName) {
  // The facade is made on demand here, before any connect.
  EXPECT_TRUE(device_->SetVoltage(330));  // true whatever the facade says
  g.voltagePending = true;
  EXPECT_TRUE(device_->VoltageChanged());
  // The text for the current last error (0), trimmed. NotSupported then sets -1, and SetLastError
  // 0x2000003 asks for 33554435.
  EXPECT_EQ(device_->GetLastErrorText(), "Error Code: 00000005");
  EXPECT_FALSE(device_->NotSupported(1, 2));
  device_->GetLastErrorText();
  device_->SetLastError(0x2000003);
  device_->GetLastErrorText();
  EXPECT_EQ(device_->GetToolName(), "MPLABX PICKIT 4");
  EXPECT_EQ(TakeEvents(), (V{"facade created", "SetTargetVoltage 330", "GetErrorText 0", "GetErrorText -1",
                             "GetErrorText 33554435"}));
  // SetPc is refused and leaves -1 as the last error.
  EXPECT_FALSE(device_->SetPc(5));
  EXPECT_EQ(device_->LastError(), -1);
}

// The teardown outside an unload: an open session is disconnected and given a
// second of plain sleep (no messages dispatched); a device the host
// disconnected, or never connected, makes no tool call and does not wait.
// While the library unloads, under the loader lock, no session is closed and
// nothing waits: the facade is only freed.
TEST_F(MpDeviceTest, TeardownTalksToTheToolOnlyWhileASessionIsOpen) {
  using Step = std::function<void(TgenericMpDevice&)>;
  // The step for cases that need nothing before or after the connect.
  const Step none = [](TgenericMpDevice&) {};
  struct {
    const char* what;
    Step beforeConnect, afterConnect;
    V teardown;
  } cases[] = {
      {"connected", none, none, {"Disconnect", "sleep 1000", "facade freed"}},
      {"disconnected by the host", none, [](TgenericMpDevice& d) { d.Disconnect(); }, {"facade freed"}},
      {"tool refused, Java runtime running", [](TgenericMpDevice&) { g.connectAnswer = false, g.runtime = true; }, none,
       {"Disconnect", "sleep 1000", "facade freed"}},
      {"Java runtime never started", [](TgenericMpDevice&) { g.connectAnswer = false; }, none, {"facade freed"}},
  };
  // Every case runs once outside an unload and once during it, each with a fresh script and
  // device.
  for (bool unloading : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (unloading ? ", library unloading" : ""));
      g = TScript{};
      device_ =
          std::make_unique<TgenericMpDevice>("PICkit 4", ScriptedApiClass(), &devtest::TRecordingSettings::Create);
      c.beforeConnect(*device_);
      device_->Connect("PIC18F45K22", {buffer_, 255});
      c.afterConnect(*device_);
      TakeEvents();
      SetLibraryUnloading(unloading);
      device_.reset();
      // Cleared right after destruction, so later cases and tests do not see an unload.
      SetLibraryUnloading(false);
      EXPECT_EQ(TakeEvents(), unloading ? V{"facade freed"} : c.teardown);
    }
  }
  // Never connected: the facade, made for the voltage, is freed without a word to the tool.
  g = TScript{};
  // The runtime exists but this device never connected, so its teardown must not disconnect.
  g.runtime = true;
  device_ = std::make_unique<TgenericMpDevice>("PICkit 4", ScriptedApiClass(), &devtest::TRecordingSettings::Create);
  device_->SetVoltage(330);
  TakeEvents();
  device_.reset();
  EXPECT_EQ(TakeEvents(), V{"facade freed"});
}

// Whether a disconnect released the tool is the facade's answer.
TEST_F(MpDeviceTest, ToolReleasedIsTheFacadesAnswer) {
  Connected();
  // Only the facade's answer changes; IsConnected follows the runtime, which a release does not
  // end.
  EXPECT_FALSE(device_->ToolReleased());
  g.toolReleased = true;
  EXPECT_TRUE(device_->ToolReleased());
  EXPECT_TRUE(device_->IsConnected()) << "the Java runtime still exists";
  EXPECT_EQ(TakeEvents(), V{});
}

TEST_F(MpDeviceTest, OptionsBeforeAnyConnectionAndFromTheSettings) {
  struct Case {
    int32_t comPort;
    bool power;
    std::string portType, portNumber;
  } cases[] = {{0, false, "USB", "0"}, {3, true, "Serial", "3"}};
  for (const auto& c : cases) {
    // A com port of 0 reads back as USB with port "0"; any other number reads back as Serial with
    // that number.
    devtest::SettingsState() = {c.comPort, c.power};
    TDebugOptions options;
    device_->GetOptions(options);
    // Processor, Port Type and Port Number; no External Power option is listed.
    ASSERT_EQ(options.count, 3);
    EXPECT_EQ(OptionText(options.items[0]), "Processor;SR;;;The target microcontroller part number");
    EXPECT_EQ(OptionsGetValue(options, 1), c.portType);
    EXPECT_EQ(options.items[1].choices, "USB,Serial");
    EXPECT_EQ(OptionsGetValue(options, 2), c.portNumber);
  }
  // External Power is filled only when the list holds it.
  TdebugOption power;
  power.name = "external power";
  TDebugOptions options;
  OptionsAdd(options, power);
  TakeEvents();
  devtest::SettingsState().useToolPower = true;
  // Only the power setting is written, as false, though the stored value was true; no SetComPort
  // is sent.
  device_->SetOptions(options);  // no Port Type: the port is left alone
  EXPECT_EQ(TakeEvents(), (V{"settings open /PICkit 4", "SetUseToolPower false", "settings closed"}));
}

TEST_F(MpDeviceTest, SettingsFromOptions) {
  struct Case {
    std::string portType, portNumber, power;  // power "-": no such option
    V events;
  } cases[] = {
      {"USB", "7", "-", {"SetComPort 0", "SetUseToolPower false"}},
      {"Serial", "5", "TRUE", {"SetComPort 5", "SetUseToolPower true"}},
      {"usb", "6", "true", {"SetComPort 6", "SetUseToolPower false"}},  // exact texts only
  };
  // USB sends port 0 whatever number is given, and Serial sends the number. "usb" is not USB, so
  // its number is used. Power is true only for "TRUE", so "true" gives false, and a missing option
  // gives false.
  for (const auto& c : cases) {
    TDebugOptions options;
    device_->GetOptions(options);
    OptionsSetValue(options, 1, c.portType);
    OptionsSetValue(options, 2, c.portNumber);
    if (c.power != "-") {
      TdebugOption power;
      ParseOptionText("External Power;B;;" + c.power + ";", power);
      OptionsAdd(options, power);
    }
    TakeEvents();
    device_->SetOptions(options);
    EXPECT_EQ(TakeEvents(), Cat(Cat({"settings open /PICkit 4"}, c.events), {"settings closed"}));
  }
  TDebugOptions options;
  device_->GetOptions(options);
  OptionsSetValue(options, 1, "Serial");
  OptionsSetValue(options, 2, "COM3");
  // A port number that is not numeric throws EConvertError.
  EXPECT_THROW(device_->SetOptions(options), EConvertError);
}

TEST_F(MpDeviceTest, SettingsWithoutTheDeviceInterfaceChangeNothing) {
  // Settings that do not offer the device interface leave the options at their defaults, USB and
  // an empty port, and the connect still succeeds.
  TgenericMpDevice device("PICkit 4", ScriptedApiClass(), &devtest::TMuteSettings::Create);
  TDebugOptions options;
  device.GetOptions(options);
  EXPECT_EQ(OptionsGetValue(options, 1), "USB");
  EXPECT_EQ(OptionsGetValue(options, 2), "");
  EXPECT_TRUE(device.Connect("PIC18F45K22", {buffer_, 255}));
  // The local device is destroyed at the end of the test, before TearDown, and its teardown sleep
  // is not recorded.
  host_.recordSleeps = false;
}

TEST_F(MpDeviceTest, OlderBuildRefusesOperationsBeforeTheRuntimeExists) {
  using Op = std::function<void(TgenericMpDevice&, unsigned char*)>;
  // Each operation the older build refuses while the runtime does not exist.
  const std::vector<std::pair<const char*, Op>> needing = {
      {"DownloadHexFile", [](auto& d, auto b) { d.DownloadHexFile("a.hex", 0, {b, 255}); }},
      {"Step", [](auto& d, auto) { d.Step(); }},
      {"TranslateAddress", [](auto& d, auto) { d.TranslateAddress(0, 7); }},
      {"GetPc", [](auto& d, auto) { int32_t pc; d.GetPc(pc); }},
      {"SetBreakpoint", [](auto& d, auto b) { d.SetBreakpoint(2, {b, 255}); }},
      {"ClearBreakpoint", [](auto& d, auto b) { d.ClearBreakpoint(2, {b, 255}); }},
      {"ReadMemory", [](auto& d, auto b) { uint32_t n; d.ReadMemory(0, 1, b, n, 1); }},
      {"WriteMemory", [](auto& d, auto b) { uint32_t n; d.WriteMemory(0, 1, b, n, 1); }},
      {"RunUntilHalt", [](auto& d, auto) { uint8_t r; d.RunUntilHalt(r); }},
      {"Run", [](auto& d, auto) { d.Run(); }},
      {"UpdateFirmware", [](auto& d, auto b) { d.UpdateFirmware("", {b, 255}); }},
  };
  // The older build's device, as its family makes it; device_ is a newer one.
  TgenericMpDevice older("PKOB-NANO", ScriptedApiClass(), &devtest::TRecordingSettings::Create, true);
  for (const auto& [name, op] : needing) {
    SCOPED_TRACE(name);
    TakeEvents();
    g.runtime = false;
    // Refused with EAssertionFailed before any facade call; the newer device, and the older one
    // once the runtime exists, do not throw.
    EXPECT_THROW(op(older, buffer_), EAssertionFailed);
    EXPECT_EQ(TakeEvents(), V{});  // refused before the facade was asked
    EXPECT_NO_THROW(op(*device_, buffer_));
    g.runtime = true;
    EXPECT_NO_THROW(op(older, buffer_));
  }
  // Halt and Erase make no check.
  g.runtime = false;
  EXPECT_NO_THROW(older.Halt());
  EXPECT_NO_THROW(older.Erase());
}

TEST(MpDeviceBuilds, ToolNamePerBuild) {
  devtest::TClockHost host;
  host.recordSleeps = false;
  SetPlatform(&host);
  // The tool name each build's family gives its device.
  const std::pair<const TBuildIdentity*, const char*> builds[] = {
      {&kBuildJbrT0, "PKOB-NANO"}, {&kBuildJbrT1, "PICkit 4"}, {&kBuildJbrT2, "Real-Ice"}, {&kBuildJbrT3, "ICD4"},
      {&kBuildJbrT4, "ICD3"},      {&kBuildJbrT5, "PICkit 3"}, {&kBuildJbrT6, "PKOB"},
  };
  for (const auto& [build, name] : builds) {
    SelectBuild(*build);
    std::unique_ptr<TgenericMpDevice> made = CreateJavaBridgeDevice();  // as the family makes it
    TgenericMpDevice& device = *made;
    EXPECT_EQ(device.ToolNameField(), name);
    EXPECT_EQ(device.ConnectionFlags(), 0u);
    EXPECT_EQ(device.GetTargetMode(), 0);
    void* found = nullptr;
    // The device answers IID_IDebugDevice with a pointer to its own IDebugDevice subobject.
    EXPECT_EQ(device.QueryInterface(IID_IDebugDevice, &found), kSOk);
    EXPECT_EQ(found, static_cast<IDebugDevice*>(&device));
  }
  // Build T1 and no platform, as the fixture tests expect.
  SelectBuild(kBuildJbrT1);
  SetPlatform(nullptr);
}

}  // namespace
