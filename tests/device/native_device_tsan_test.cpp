// The native device's halt path under ThreadSanitizer: the simulated tool
// DLL calls the halt callback on its run thread while the host thread waits
// in RunUntilHalt, halts from its message processing, and connects and
// disconnects devices (which changes the device list the callback searches).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/tool_functions.h"
#include "device/native_mp_device.h"
#include "native_test_devices.h"
#include "platform/library_events.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

class TSimFolderHost : public devtest::TClockHost {
 public:
  std::string ThisModulePath() override {
    std::string dir = PD_SIM_TOOL_DIR;
    for (char& c : dir)
      if (c == '/') c = '\\';
    return dir + "\\ntb.dll";
  }
};

TEST(NativeDeviceThreads, HaltCallbacksWhileTheHostWaits) {
  TSimFolderHost host;
  host.recordSleeps = false;
  IPlatform* previous = SetPlatform(&host);
  TTempDir dir;
  NativePlatform().SetEnv("PD_SIM_TOOL_SETTINGS", dir.WriteFile("sim.ini", "run_delay_ms=1\n"));
  {
    devtest::TIcd3Device device(&devtest::TRecordingSettings::Create);
    ASSERT_TRUE(device.Connect("PIC18F4550", {}));
    ASSERT_TRUE(device.SetBreakpoint(0x100, {}));
    ASSERT_TRUE(device.SetBreakpoint(0x300, {}));
    for (int i = 0; i < 40; ++i) {
      uint8_t reason = 0;
      ASSERT_TRUE(device.RunUntilHalt(reason));
      EXPECT_EQ(reason, kReasonStopped);
      int32_t pc = 0;
      ASSERT_TRUE(device.GetPc(pc));
      EXPECT_EQ(pc, i % 2 == 0 ? 0x100 : 0x300);
    }
    // Halted from the host's message processing, while a second device
    // comes and goes in the list the callback searches.
    ASSERT_TRUE(device.ClearBreakpoint(-1, {}));
    for (int i = 0; i < 10; ++i) {
      int idles = 0;
      ApplicationInfo().SetIdleCallback([&] {
        if (++idles == 2) {
          devtest::TRealIceDevice other(&devtest::TRecordingSettings::Create);
          device.Halt();
        }
      });
      uint8_t reason = 0;
      ASSERT_TRUE(device.RunUntilHalt(reason));
      EXPECT_EQ(reason, kReasonHaltCalled);
    }
    ApplicationInfo().SetIdleCallback(TApplicationInfo::DefaultIdleCallback());
    EXPECT_TRUE(device.Disconnect());
  }
  NativePlatform().SetEnv("PD_SIM_TOOL_SETTINGS", "");
  SetPlatform(previous);
}

// The library unloading while the tool's run thread reports a halt: the
// device, torn down on the host's thread, clears the halt callback and leaves
// the device list while the callback may be searching it. The session it
// leaves open in the tool DLL is closed afterwards, as the tool's next client
// would.
TEST(NativeDeviceThreads, TeardownWhileTheLibraryUnloadsMeetsAHalt) {
  TSimFolderHost host;
  host.recordSleeps = false;
  IPlatform* previous = SetPlatform(&host);
  TTempDir dir;
  NativePlatform().SetEnv("PD_SIM_TOOL_SETTINGS", dir.WriteFile("sim.ini", "run_delay_ms=0\n"));
  std::string sim = PD_SIM_TOOL_DIR;
  void* tool = NativePlatform().LoadModule(sim + "/ICD3API.dll");
  ASSERT_NE(tool, nullptr);
  auto uninitialize = reinterpret_cast<TDBTUninitialize>(NativePlatform().BindSymbol(tool, "DBTUninitialize"));
  ASSERT_NE(uninitialize, nullptr);
  for (int i = 0; i < 20; ++i) {
    auto device = std::make_unique<devtest::TIcd3Device>(&devtest::TRecordingSettings::Create);
    ASSERT_TRUE(device->Connect("PIC18F4550", {}));
    ASSERT_TRUE(device->SetBreakpoint(0x100, {}));
    ASSERT_TRUE(device->Run());
    TToolHandle handle = device->ToolHandle();
    SetLibraryUnloading(true);
    device.reset();
    SetLibraryUnloading(false);
    EXPECT_EQ(uninitialize(handle), 0);
    NativePlatform().ReleaseModule(tool);  // the reference the device's API object kept
  }
  NativePlatform().ReleaseModule(tool);
  NativePlatform().SetEnv("PD_SIM_TOOL_SETTINGS", "");
  SetPlatform(previous);
}

}  // namespace
