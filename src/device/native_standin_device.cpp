#include "device/native_standin_device.h"

#include "builds/build_identity.h"

TNativeStandInDevice::TNativeStandInDevice() : TNativeStandInDevice(&TGenericDeviceSettings::Create) {}

TNativeStandInDevice::TNativeStandInDevice(TdeviceSettingsClass settingsClass)
    : TmpDeviceBase(DeviceToolName(), settingsClass) {}

bool TNativeStandInDevice::GetPc(int32_t& pc) {
  pc = -1;
  return NotSupported(0, 0);
}

bool TNativeStandInDevice::ReadMemory(uint32_t, uint32_t, uint8_t*, uint32_t& done, uint8_t) {
  done = 0;
  return NotSupported(0, 0);
}

bool TNativeStandInDevice::WriteMemory(uint32_t, uint32_t, const uint8_t*, uint32_t& done, uint8_t) {
  done = 0;
  return NotSupported(0, 0);
}

std::string TNativeStandInDevice::GetLastErrorText() {
  switch (lastError_) {
    case 0: return "Success";
    case kErrorNotSupported: return "The ICD does not support this command.";
    // Any code other than 0 and kErrorNotSupported is shown as its number: a last error of 7 gives
    // "Error Code: 7".
    default: return "Error Code: " + std::to_string(lastError_);
  }
}

std::string TNativeStandInDevice::GetToolName() { return ThisBuild().displayName; }
