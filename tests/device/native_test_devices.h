// The native devices of the three tools over the real binding of their tool
// API DLLs, made as the native family makes them (the names are the tests'
// own), with the device settings of the tests.
#pragma once

#include <string>

#include "device/native_mp_device.h"
#include "device_test_support.h"
#include "tooldll/tool_apis.h"

namespace devtest {

template <const char* ToolName, const char* ToolDll, const char* DisplayName>
class TNativeToolDevice : public native::TgenericMpDevice {
 public:
  explicit TNativeToolDevice(TdeviceSettingsClass settingsClass = &TRecordingSettings::Create)
      : TgenericMpDevice(
            ToolName,
            [] { return std::unique_ptr<INativeToolApi>(tooldll::CreateToolApi(ToolDll, DisplayName)); },
            settingsClass) {}
};

inline constexpr char kIcd2ToolName[] = "ICD2", kIcd2Dll[] = "ICD2API.dll", kIcd2Display[] = "MPLAB ICD2";
inline constexpr char kRealIceToolName[] = "Real-Ice", kRealIceDll[] = "RealICEAPI.dll",
                      kRealIceDisplay[] = "MPLAB REAL ICE";
inline constexpr char kIcd3ToolName[] = "ICD3", kIcd3Dll[] = "ICD3API.dll", kIcd3Display[] = "MPLAB ICD3";
using TIcd2Device = TNativeToolDevice<kIcd2ToolName, kIcd2Dll, kIcd2Display>;
using TRealIceDevice = TNativeToolDevice<kRealIceToolName, kRealIceDll, kRealIceDisplay>;
using TIcd3Device = TNativeToolDevice<kIcd3ToolName, kIcd3Dll, kIcd3Display>;

}  // namespace devtest
