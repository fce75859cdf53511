// TgenericMpDevice: the device of the Java-bridge builds. Every operation
// becomes one or two calls of the tool API facade, which carries each as an
// MDB command to MPLAB X.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/mp_tool_api.h"
#include "common/tool_profile.h"
#include "device/debug_device.h"

// The class reference of a facade: how to create one, and how to ask the
// back-end whether its Java environment exists (before any facade exists).
struct TMpToolApiClass {
  std::function<std::unique_ptr<IMpToolApi>()> create;
  std::function<bool()> runtimeExists;
};

class TgenericMpDevice : public TmpDeviceBase {
 public:
  // The build constructor: the tool name and older-build behaviour of the
  // profile the family hands down, the given facade class and
  // TGenericDeviceSettings.
  TgenericMpDevice(const TToolProfile& profile, TMpToolApiClass apiClass);
  TgenericMpDevice(std::string toolName, TMpToolApiClass apiClass, TdeviceSettingsClass settingsClass,
                   bool olderBuild = false);
  // Disconnects, waits 1000 ms for the tool to settle, frees the facade;
  // while the library unloads it only frees the facade.
  ~TgenericMpDevice() override;
  TgenericMpDevice(const TgenericMpDevice&) = delete;
  TgenericMpDevice& operator=(const TgenericMpDevice&) = delete;

  bool IsConnected() override;
  bool Connect(const std::string& chipName, TErrorBufferRef e) override;
  bool Disconnect() override;
  bool DownloadHexFile(const std::string& fileName, uint8_t option, TErrorBufferRef e) override;
  bool Halt() override;
  bool Step() override;
  bool Reset(TErrorBufferRef e) override;
  bool GetPc(int32_t& pc) override;
  bool SetPc(int32_t pc) override;  // not carried by this back-end
  bool SetBreakpoint(int32_t address, TErrorBufferRef e) override;
  bool ClearBreakpoint(int32_t address, TErrorBufferRef e) override;
  uint32_t TranslateAddress(uint32_t address, uint8_t space) override;
  bool ReadMemory(uint32_t address, uint32_t count, uint8_t* destination, uint32_t& done, uint8_t space) override;
  bool WriteMemory(uint32_t address, uint32_t count, const uint8_t* source, uint32_t& done,
                   uint8_t space) override;
  bool RunUntilHalt(uint8_t& reason) override;
  bool Run() override;
  bool UpdateFirmware(const std::string& fileName, TErrorBufferRef e) override;
  bool ReadMemoryToHex(THexFileWriter& writer, uint8_t space, const uint8_t* descriptor) override;
  std::string GetLastErrorText() override;
  bool Erase() override;
  bool VerifyHexFile(const std::string& fileName) override;
  bool BlankCheck() override;
  std::string GetToolName() override;
  void SetProgressHandler(TCallbackHandler* handler) override {}
  bool SetVoltage(int32_t hundredths) override;
  bool VoltageChanged() override;
  bool ToolReleased() override;

  bool HaltSeen() const { return haltSeen_; }
  uint32_t HaltReason() const { return haltReason_; }
  const std::string& HexFileName() const { return hexFileName_; }
  bool DownloadResult() const { return downloadResult_; }

 protected:
  virtual std::unique_ptr<IMpToolApi> CreateToolApi() { return apiClass_.create(); }
  // Creates the facade on first use and has it prepared.
  IMpToolApi& EnsureApi();
  bool RuntimeExists() { return apiClass_.runtimeExists(); }
  // The older build refuses an operation that needs the Java runtime before
  // it exists.
  void RequireRuntime(const char* operation);

 private:
  TMpToolApiClass apiClass_;
  std::unique_ptr<IMpToolApi> api_;
  bool olderBuild_;
};
