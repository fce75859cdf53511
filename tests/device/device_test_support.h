// Shared by the device and tool-interface tests: one list of events in the
// order they happened (facade calls, settings calls, idle callbacks, sleeps),
// a host whose clock moves only when the library sleeps, and a device
// settings class that records what the device does with it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/device_settings.h"
#include "platform/application_info.h"
#include "platform/host_fake.h"

namespace devtest {

inline std::vector<std::string>& Events() {
  static std::vector<std::string> events;
  return events;
}
inline std::vector<std::string> TakeEvents() {
  std::vector<std::string> taken;
  taken.swap(Events());
  return taken;
}

// Time passes only through SleepMs, so the waits are seen as sleeps in the
// event list and take no real time.
class TClockHost : public THostFake {
 public:
  TClockHost() : THostFake(NativePlatform()) {}
  uint32_t now = 5000;
  bool recordSleeps = true;
  uint32_t TickCount() override { return now; }
  void SleepMs(uint32_t ms) override {
    if (recordSleeps) Events().push_back("sleep " + std::to_string(ms));
    now += ms;
  }
};

// What the recording settings hold between two openings.
struct TSettingsState {
  int32_t comPort = 0;
  bool useToolPower = false;
};
inline TSettingsState& SettingsState() {
  static TSettingsState state;
  return state;
}

class TRecordingSettings : public TdeviceSettings, public IDeviceSettings {
 public:
  TRecordingSettings(const std::string& chip, const std::string& tool) {
    Events().push_back("settings open " + chip + "/" + tool);
  }
  ~TRecordingSettings() override { Events().push_back("settings closed"); }
  static std::unique_ptr<TdeviceSettings> Create(const std::string& chip, const std::string& tool) {
    return std::make_unique<TRecordingSettings>(chip, tool);
  }
  PD_IUNKNOWN_FORWARD
  void PD_STDCALL SetComPort(int32_t port) override {
    Events().push_back("SetComPort " + std::to_string(port));
    SettingsState().comPort = port;
  }
  int32_t PD_STDCALL GetComPort() override { return SettingsState().comPort; }
  void PD_STDCALL SetBaudRate(int32_t) override {}
  int32_t PD_STDCALL GetBaudRate() override { return 0; }
  bool PD_STDCALL GetUseToolPower() override { return SettingsState().useToolPower; }
  void PD_STDCALL SetUseToolPower(bool use) override {
    Events().push_back(std::string("SetUseToolPower ") + (use ? "true" : "false"));
    SettingsState().useToolPower = use;
  }
  void PD_STDCALL SetAutoConnect(bool) override {}
  bool PD_STDCALL GetAutoConnect() override { return false; }
  void PD_STDCALL SetAutoDownload(uint8_t value) override {
    Events().push_back("SetAutoDownload " + std::to_string(value));
  }
  bool PD_STDCALL GetAutoDownload() override { return false; }

 protected:
  void* FindInterface(const TGUID& iid) override {
    if (iid == IID_IDeviceSettings) return static_cast<IDeviceSettings*>(this);
    return TiUnknownImp::FindInterface(iid);
  }
};

// A settings class that offers nothing.
class TMuteSettings : public TdeviceSettings {
 public:
  static std::unique_ptr<TdeviceSettings> Create(const std::string&, const std::string&) {
    return std::make_unique<TMuteSettings>();
  }
};

}  // namespace devtest
