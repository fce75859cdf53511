// The native device's halt path under ThreadSanitizer: the simulated tool
// DLL calls the halt callback on its run thread while the host thread waits
// in RunUntilHalt, halts from its message processing, and connects and
// disconnects devices (which changes the device list the callback searches).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/native_mp_device.h"
#include "device_test_support.h"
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
    native::Ticd3Device device(&devtest::TRecordingSettings::Create);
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
          native::TrealIceDevice other(&devtest::TRecordingSettings::Create);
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

}  // namespace
