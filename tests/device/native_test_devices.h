// The native devices of the three tools over the real binding of their tool
// API DLLs, named and made as the native family makes them, with the device
// settings of the tests.
#pragma once

#include "device/native_mp_device.h"
#include "device_test_support.h"
#include "tooldll/tool_apis.h"

namespace devtest {

template <const char* ToolName, std::unique_ptr<tooldll::TMpLabToolApi> (*Create)()>
class TNativeToolDevice : public native::TgenericMpDevice {
 public:
  explicit TNativeToolDevice(TdeviceSettingsClass settingsClass = &TRecordingSettings::Create)
      : TgenericMpDevice(ToolName, Create, settingsClass) {}
};

inline constexpr char kIcd2ToolName[] = "ICD2";
inline constexpr char kRealIceToolName[] = "Real-Ice";
inline constexpr char kIcd3ToolName[] = "ICD3";
using TIcd2Device = TNativeToolDevice<kIcd2ToolName, &tooldll::TICD2Api::Create>;
using TRealIceDevice = TNativeToolDevice<kRealIceToolName, &tooldll::TRealIceApi::Create>;
using TIcd3Device = TNativeToolDevice<kIcd3ToolName, &tooldll::TICD3Api::Create>;

}  // namespace devtest
