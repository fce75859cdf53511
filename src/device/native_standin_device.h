// The device of the native builds until their tool-DLL body exists: it holds
// the shared device state and options, and every tool operation fails as not
// supported ("The ICD does not support this command.").
#pragma once

#include <string>

#include "device/debug_device.h"

// Only TmpDeviceBase is inherited: it holds no tool handle or API object, so there is nothing to
// open, close or free at teardown.
class TNativeStandInDevice : public TmpDeviceBase {
 public:
  // The default uses the generic settings factory; the other lets a caller pass its own settings
  // class.
  TNativeStandInDevice();
  explicit TNativeStandInDevice(TdeviceSettingsClass settingsClass);

  bool IsConnected() override { return false; }
  bool Connect(const std::string&, TErrorBufferRef) override { return NotSupported(0, 0); }
  // Answers true rather than failing, since disconnecting with no session leaves the state a
  // disconnect asks for.
  bool Disconnect() override { return true; }  // nothing is ever connected
  bool DownloadHexFile(const std::string&, uint8_t, TErrorBufferRef) override { return NotSupported(0, 0); }
  bool Halt() override { return NotSupported(0, 0); }
  bool Step() override { return NotSupported(0, 0); }
  bool Reset(TErrorBufferRef) override { return NotSupported(0, 0); }
  bool GetPc(int32_t& pc) override;
  bool SetPc(int32_t) override { return NotSupported(0, 0); }
  bool SetBreakpoint(int32_t, TErrorBufferRef) override { return NotSupported(0, 0); }
  bool ClearBreakpoint(int32_t, TErrorBufferRef) override { return NotSupported(0, 0); }
  // Addresses pass through unchanged: with no tool there are no memory parameters to offset the ID
  // area by.
  uint32_t TranslateAddress(uint32_t address, uint8_t) override { return address; }
  bool ReadMemory(uint32_t, uint32_t, uint8_t*, uint32_t& done, uint8_t) override;
  bool WriteMemory(uint32_t, uint32_t, const uint8_t*, uint32_t& done, uint8_t) override;
  bool RunUntilHalt(uint8_t&) override { return NotSupported(0, 0); }
  bool Run() override { return NotSupported(0, 0); }
  bool UpdateFirmware(const std::string&, TErrorBufferRef) override { return NotSupported(0, 0); }
  bool ReadMemoryToHex(THexFileWriter&, uint8_t, const uint8_t*) override { return NotSupported(0, 0); }
  std::string GetLastErrorText() override;
  bool Erase() override { return NotSupported(0, 0); }
  bool VerifyHexFile(const std::string&) override { return NotSupported(0, 0); }
  bool BlankCheck() override { return NotSupported(0, 0); }
  std::string GetToolName() override;
  // The handler is dropped, not stored, as no operation here reports progress.
  void SetProgressHandler(TCallbackHandler*) override {}
  bool SetVoltage(int32_t) override { return NotSupported(0, 0); }
  // Never reports a voltage change, since SetVoltage always fails.
  bool VoltageChanged() override { return false; }
};
