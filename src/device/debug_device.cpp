/*
 * Shared device behaviour: interface lookup, the unsupported-operation error, and the option
 * list's round trip. In that round trip, every access opens a fresh settings object from the
 * settingsClass_ factory for the chip and tool name, and copies port and power values between it
 * and the named options.
 */
#include "device/debug_device.h"

#include <cstring>

#include "platform/application_info.h"
#include "platform/platform.h"
#include "platform/text.h"

// {40DA4450-59EE-4915-9307-734699447FB5}
const TGUID IID_IDebugDevice = {0x40DA4450, 0x59EE, 0x4915, {0x93, 0x07, 0x73, 0x46, 0x99, 0x44, 0x7F, 0xB5}};

TmpDeviceBase::TmpDeviceBase(std::string toolName, TdeviceSettingsClass settingsClass)
    : settingsClass_(settingsClass), toolName_(std::move(toolName)) {}

void* TmpDeviceBase::FindInterface(const TGUID& iid) {
  // Only the IDebugDevice identity is answered here; every other identity goes to TiUnknownImp.
  if (iid == IID_IDebugDevice) return static_cast<IDebugDevice*>(this);
  return TiUnknownImp::FindInterface(iid);
}

// Both arguments are ignored; the call only records kErrorNotSupported and reports failure.
bool TmpDeviceBase::NotSupported(int32_t, int32_t) {
  SetLastError(kErrorNotSupported);
  return false;
}

std::string TmpDeviceBase::GetTargetName() { return Trim(chipName_); }

std::unique_ptr<TdeviceSettings> TmpDeviceBase::OpenSettings(const std::string& chipName) {
  return settingsClass_(chipName, toolName_);
}

void TmpDeviceBase::PrepareSettings(const std::string& chipName) {
  std::unique_ptr<TdeviceSettings> settings = OpenSettings(chipName);
  void* found = nullptr;
  if (settings->QueryInterface(IID_IDeviceSettings, &found) == kSOk && found)
    static_cast<IDeviceSettings*>(found)->SetAutoDownload(1);
}

void TmpDeviceBase::GetOptions(TDebugOptions& options) {
  OptionsClear(options);
  TdebugOption processor;
  // Parsed as name Processor, kind String, read-only, no choices, and the chip name as its value.
  ParseOptionText("Processor;SR;;" + chipName_ + ";The target microcontroller part number", processor);
  OptionsAdd(options, processor);
  TdebugOption portType;
  portType.name = "Port Type";
  portType.kind = kOptionList;
  portType.value = "USB";
  portType.choices = "USB,Serial";
  OptionsAdd(options, portType);
  TdebugOption portNumber;
  portNumber.name = "Port Number";
  portNumber.kind = kOptionInteger;
  // Port Type and Port Number start as USB and empty; OptionsFromSettings then replaces both from
  // the stored COM port.
  OptionsAdd(options, portNumber);
  std::unique_ptr<TdeviceSettings> settings = OpenSettings(chipName_);
  OptionsFromSettings(*settings, options);
}

void TmpDeviceBase::SetOptions(const TDebugOptions& options) {
  std::unique_ptr<TdeviceSettings> settings = OpenSettings(chipName_);
  SettingsFromOptions(*settings, options);
}

void TmpDeviceBase::OptionsFromSettings(TdeviceSettings& settings, TDebugOptions& options) {
  void* found = nullptr;
  if (settings.QueryInterface(IID_IDeviceSettings, &found) != kSOk || !found) return;
  IDeviceSettings& device = *static_cast<IDeviceSettings*>(found);
  const int32_t portType = OptionsIndexOf(options, "Port Type");
  const int32_t portNumber = OptionsIndexOf(options, "Port Number");
  const int32_t port = device.GetComPort();
  // A COM port of 0 means USB: port 0 shows as USB and 0, port 3 as Serial and 3.
  if (portType >= 0) OptionsSetValue(options, portType, port != 0 ? "Serial" : "USB");
  if (portNumber >= 0) OptionsSetValue(options, portNumber, std::to_string(port));
  // GetOptions adds no External Power entry, so this value appears only in lists that already hold
  // one.
  const int32_t power = OptionsIndexOf(options, "External Power");
  if (power >= 0) OptionsSetValue(options, power, device.GetUseToolPower() ? "TRUE" : "FALSE");
}

void TmpDeviceBase::SettingsFromOptions(TdeviceSettings& settings, const TDebugOptions& options) {
  void* found = nullptr;
  if (settings.QueryInterface(IID_IDeviceSettings, &found) != kSOk || !found) return;
  IDeviceSettings& device = *static_cast<IDeviceSettings*>(found);
  const int32_t portType = OptionsIndexOf(options, "Port Type");
  if (portType >= 0) {
    // Any type text other than exactly USB selects the serial port named by Port Number; a missing
    // Port Type leaves the stored port untouched.
    if (OptionsGetValue(options, portType) != "USB") {
      const int32_t portNumber = OptionsIndexOf(options, "Port Number");
      if (portNumber >= 0) device.SetComPort(StrToInt(OptionsGetValue(options, portNumber)));
    } else {
      device.SetComPort(0);
    }
  }
  const int32_t power = OptionsIndexOf(options, "External Power");
  // A missing External Power option turns tool power off, the same as any value other than TRUE.
  device.SetUseToolPower(power >= 0 && OptionsGetValue(options, power) == "TRUE");
}

void TmpDeviceBase::TeardownSettleWait(uint32_t periodMs) { Platform().SleepMs(periodMs); }

void TmpDeviceBase::SettleWait(uint32_t periodMs) {
  IPlatform& p = Platform();
  const uint32_t start = p.TickCount();
  for (;;) {
    const uint32_t now = p.TickCount();
    const uint32_t elapsed = now >= start ? now - start : start - now;
    if (elapsed >= periodMs) break;
    // A host that is closing is not kept waiting.
    if (!ApplicationInfo().IdleUnlessTerminating()) break;
    // The wait can overshoot by up to one 50 ms sleep.
    p.SleepMs(50);
  }
}
