// The native device against a scripted tool API in place of the tool API DLL
// binding: each call the device makes is one line with its arguments, each
// answer comes from the script. What a real DLL cannot easily be made to do
// (a busy tool holding a session of this process, every kind of check
// answer, a DLL that never loads) is scripted here; the simulated tool DLLs
// serve the tests of the real binding.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/native_mp_device.h"
#include "device_test_support.h"
#include "platform/errors.h"
#include "platform/platform.h"

namespace {

using V = std::vector<std::string>;
using native::TgenericMpDevice;

std::string N(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}
std::string P(const void* pointer) { return pointer ? "ptr" : "null"; }

TToolHandle const kHandle = reinterpret_cast<TToolHandle>(0x5150);
TToolHandle const kLeftOpen = reinterpret_cast<TToolHandle>(0x7770);

struct TScript {
  bool loads = true;                           // whether a (re)load succeeds
  std::map<std::string, std::deque<int32_t>> results;  // per function, one per call; 0 when none left
  uint32_t done = ~0u;                         // the byte count a read or write reports (~0: all)
  TToolHandle leftOpen = nullptr;              // the session an earlier load left open
  V calls;
};
TScript g;

class TScriptedTool : public INativeToolApi {
 public:
  bool Loaded() const override { return loaded_; }
  void EnsureLoaded() override {
    if (!loaded_) ReloadToolLibrary();
  }
  void ReloadToolLibrary() override {
    g.calls.push_back("load");
    loaded_ = g.loads;
  }
  int32_t DBTInitialize(const char* chip, uint32_t flags, void* reserved, TToolHandle* handle) override {
    return Answer("DBTInitialize " + std::string(chip) + " " + N(flags) + " " + P(reserved) + " " + P(handle),
                  [&](int32_t r) {
                    if (r >= 0 && handle) *handle = kHandle;
                  });
  }
  int32_t DBTUninitialize(TToolHandle h) override { return Answer("DBTUninitialize " + H(h)); }
  int32_t DBTLoadFile(TToolHandle h, uint32_t flags, const char* file) override {
    return Answer("DBTLoadFile " + H(h) + " " + N(flags) + " " + file);
  }
  int32_t DBTRun(TToolHandle h, uint32_t mode) override { return Answer("DBTRun " + H(h) + " " + N(mode)); }
  int32_t DBTStep(TToolHandle h) override { return Answer("DBTStep " + H(h)); }
  int32_t DBTHalt(TToolHandle h, uint32_t mode) override { return Answer("DBTHalt " + H(h) + " " + N(mode)); }
  int32_t DBTReset(TToolHandle h, uint32_t mode) override { return Answer("DBTReset " + H(h) + " " + N(mode)); }
  int32_t DBTGetPC(TToolHandle h, uint32_t* pc) override {
    *pc = 0x1234;
    return Answer("DBTGetPC " + H(h));
  }
  int32_t DBTSetPC(TToolHandle h, uint32_t pc) override { return Answer("DBTSetPC " + H(h) + " " + N(pc)); }
  int32_t DBTSetBreakpoint(TToolHandle h, uint32_t a) override {
    return Answer("DBTSetBreakpoint " + H(h) + " " + N(a));
  }
  int32_t DBTClearBreakpoint(TToolHandle h, uint32_t a) override {
    return Answer("DBTClearBreakpoint " + H(h) + " " + N(a));
  }
  int32_t DBTReadMemory(TToolHandle h, uint32_t code, uint32_t start, uint32_t count, uint8_t* buffer,
                        uint32_t* done) override {
    const uint32_t n = g.done == ~0u ? count : g.done;
    std::memset(buffer, 0xA5, n);
    *done = n;
    return Answer("DBTReadMemory " + H(h) + " " + N(code) + " " + N(start) + " " + N(count));
  }
  int32_t DBTWriteMemory(TToolHandle h, uint32_t code, uint32_t start, uint32_t count, const uint8_t*,
                         uint32_t* done) override {
    *done = count;
    return Answer("DBTWriteMemory " + H(h) + " " + N(code) + " " + N(start) + " " + N(count));
  }
  int32_t DBTGetMemoryParameters(TToolHandle h, uint32_t code, uint32_t* start, uint32_t* size, uint8_t*,
                                 uint8_t*) override {
    *start = 0x200000;
    *size = 8;
    return Answer("DBTGetMemoryParameters " + H(h) + " " + N(code));
  }
  int32_t DBTSetOnHaltCallback(TToolHandle h, THaltCallbackProc callback) override {
    return Answer("DBTSetOnHaltCallback " + H(h) + " " + P(reinterpret_cast<const void*>(callback)));
  }
  int32_t DBTGetSymbolAddress(TToolHandle h, const char* symbol, uint32_t*) override {
    return Answer("DBTGetSymbolAddress " + H(h) + " " + symbol);
  }
  int32_t PGMErase(TToolHandle h, uint32_t r) override { return Answer("PGMErase " + H(h) + " " + N(r)); }
  int32_t PGMBlankCheck(TToolHandle h, uint32_t r) override { return Answer("PGMBlankCheck " + H(h) + " " + N(r)); }
  int32_t PGMVerify(TToolHandle h, uint32_t r) override { return Answer("PGMVerify " + H(h) + " " + N(r)); }
  void RecordSessionLeftOpen(TToolHandle h) override { g.calls.push_back("record " + H(h)); }
  TToolHandle SessionLeftOpen() override { return g.leftOpen; }
  void ForgetSessionLeftOpen() override {
    g.calls.push_back("forget");
    g.leftOpen = nullptr;
  }
  std::string GetErrorText(int32_t code) override { return "text of " + N(static_cast<uint32_t>(code)) + " "; }
  std::string GetToolName() override { return "Scripted Tool"; }

 private:
  static std::string H(TToolHandle h) { return h == kHandle ? "h" : h == kLeftOpen ? "left" : P(h); }
  template <typename F = void (*)(int32_t)>
  int32_t Answer(const std::string& line, F after = [](int32_t) {}) {
    if (!loaded_) EnsureLoaded();
    if (!loaded_) return ToolResultNotLoaded;
    g.calls.push_back(line);
    const std::string name = line.substr(0, line.find(' '));
    int32_t result = 0;
    if (auto it = g.results.find(name); it != g.results.end() && !it->second.empty()) {
      result = it->second.front();
      it->second.pop_front();
    }
    after(result);
    return result;
  }
  bool loaded_ = false;
};

TNativeToolApiClass ScriptedTool() {
  return [] { return std::unique_ptr<INativeToolApi>(new TScriptedTool); };
}

class NativeMpDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g = TScript{};
    previous_ = SetPlatform(&host_);
    host_.recordSleeps = false;
    device_ = std::make_unique<TgenericMpDevice>("ICD3", ScriptedTool(), &devtest::TRecordingSettings::Create);
  }
  void TearDown() override {
    device_.reset();
    SetPlatform(previous_);
    devtest::TakeEvents();
  }
  void Connected() {
    ASSERT_TRUE(device_->Connect("PIC18F452", {}));
    g.calls.clear();
  }
  V Calls() {
    V calls;
    calls.swap(g.calls);
    return calls;
  }

  devtest::TClockHost host_;
  IPlatform* previous_ = nullptr;
  std::unique_ptr<TgenericMpDevice> device_;
};

TEST_F(NativeMpDeviceTest, ConnectLoadsInitialisesWithTheNameBufferAndRegistersTheHaltCallback) {
  ASSERT_TRUE(device_->Connect("DSPIC30F4011", {}));
  EXPECT_EQ(Calls(), (V{"load", "DBTInitialize dsPIC30F4011 0x0 null ptr", "DBTSetOnHaltCallback h ptr"}));
  EXPECT_TRUE(device_->IsConnected());
  EXPECT_EQ(device_->ToolHandle(), kHandle);
  EXPECT_EQ(device_->GetToolName(), "Scripted Tool");
}

// A DLL that does not load: the device calls nothing and reports the
// not-loaded code's text.
TEST_F(NativeMpDeviceTest, AToolDllThatDoesNotLoadIsReportedWithoutACall) {
  g.loads = false;
  EXPECT_FALSE(device_->Connect("PIC18F452", {}));
  EXPECT_EQ(Calls(), (V{"load"}));
  EXPECT_EQ(device_->LastError(), ToolResultNotLoaded);
  EXPECT_EQ(device_->GetLastErrorText(), "text of 0xFFFFFFFE");
}

// The halt callback refused: the session is closed again and the refusal
// stays the last error.
TEST_F(NativeMpDeviceTest, ARefusedHaltCallbackClosesTheSessionItOpened) {
  g.results["DBTSetOnHaltCallback"] = {static_cast<int32_t>(0x82000003)};
  EXPECT_FALSE(device_->Connect("PIC18F452", {}));
  EXPECT_EQ(Calls(), (V{"load", "DBTInitialize PIC18F452 0x0 null ptr", "DBTSetOnHaltCallback h ptr",
                        "DBTUninitialize h"}));
  EXPECT_FALSE(device_->IsConnected());
  EXPECT_EQ(device_->LastError(), static_cast<int32_t>(0x82000003));
}

// A busy tool holding a session this process left open: that session is
// closed and the tool initialised once more. Without such a session the busy
// answer is the failure.
TEST_F(NativeMpDeviceTest, ABusyToolIsFreedOnlyOfTheSessionThisProcessLeftOpen) {
  g.results["DBTInitialize"] = {ToolResultBusy, 0};
  g.leftOpen = kLeftOpen;
  ASSERT_TRUE(device_->Connect("PIC18F452", {}));
  EXPECT_EQ(Calls(), (V{"load", "DBTInitialize PIC18F452 0x0 null ptr", "forget", "DBTUninitialize left",
                        "DBTInitialize PIC18F452 0x0 null ptr", "DBTSetOnHaltCallback h ptr"}));
  ASSERT_TRUE(device_->Disconnect());
  Calls();
  g.results["DBTInitialize"] = {ToolResultBusy};
  EXPECT_FALSE(device_->Connect("PIC18F452", {}));
  EXPECT_EQ(Calls(), (V{"DBTInitialize PIC18F452 0x0 null ptr"}));
  EXPECT_EQ(device_->LastError(), ToolResultBusy);
}

TEST_F(NativeMpDeviceTest, ReadsPassTheSpacesCodeWithTheReadFlagAndFailWhenShort) {
  Connected();
  uint8_t bytes[4] = {};
  uint32_t done = 0;
  EXPECT_TRUE(device_->ReadMemory(0x20, 4, bytes, done, kSpaceEeprom));
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(bytes[3], 0xA5);
  g.done = 3;
  EXPECT_FALSE(device_->ReadMemory(0x100, 4, bytes, done, kSpaceProgram));
  EXPECT_EQ(Calls(), (V{"DBTReadMemory h 0x10000008 0x20 0x4", "DBTReadMemory h 0x10000001 0x100 0x4"}));
  EXPECT_EQ(device_->GetLastErrorText(), "Only 3 of 4 bytes could be read from the target");
}

// A check answers pass or difference; a tool error is no answer: it is
// raised with its text and stays the last error.
TEST_F(NativeMpDeviceTest, CheckAnswersPassDifferOrRaiseTheToolsError) {
  Connected();
  struct TCase {
    int32_t result;
    bool passed;
    bool raised;
  };
  const TCase cases[] = {{0, true, false}, {7, true, false},  {-5, true, false},
                         {1, false, false}, {-2, false, true}, {static_cast<int32_t>(0x82000001), false, true}};
  for (const TCase& c : cases) {
    g.results["PGMBlankCheck"] = {c.result};
    bool answer = false, raised = false;
    try {
      answer = device_->BlankCheck();
    } catch (const EDriverError& e) {
      raised = true;
      EXPECT_EQ(std::string(e.what()), "text of " + N(static_cast<uint32_t>(c.result))) << c.result;
      EXPECT_EQ(device_->LastError(), c.result);
    }
    EXPECT_EQ(raised, c.raised) << c.result;
    if (!raised) {
      EXPECT_EQ(answer, c.passed) << c.result;
    }
    EXPECT_EQ(Calls(), (V{"PGMBlankCheck h 0x0"})) << c.result;
  }
}

// Clearing every breakpoint keeps those the tool would not clear.
TEST_F(NativeMpDeviceTest, ClearingAllBreakpointsKeepsTheOnesTheToolRefused) {
  Connected();
  ASSERT_TRUE(device_->SetBreakpoint(0x10, {}));
  ASSERT_TRUE(device_->SetBreakpoint(0x20, {}));
  g.results["DBTClearBreakpoint"] = {static_cast<int32_t>(0x82000001), 0, 0};
  EXPECT_FALSE(device_->ClearBreakpoint(-1, {}));
  EXPECT_TRUE(device_->ClearBreakpoint(-1, {}));
  EXPECT_EQ(Calls(), (V{"DBTSetBreakpoint h 0x10", "DBTSetBreakpoint h 0x20", "DBTClearBreakpoint h 0x10",
                        "DBTClearBreakpoint h 0x20", "DBTClearBreakpoint h 0x10"}));
}

}  // namespace
