// IDebugDevice: the contract between the tool interface and one debug tool,
// and TmpDeviceBase, the state and behaviour that every device body shares
// (halt bookkeeping, chip name, last error, target mode, breakpoint list,
// the option list and its round trip through the per-tool device settings).
// The Java-bridge body is TgenericMpDevice (mp_device.h); the native body
// derives from TmpDeviceBase beside it.
#pragma once

#include <cstdint>
#include <string>

#include "common/tool_constants.h"
#include "device/breakpoint_list.h"
#include "device/debug_options.h"
#include "device/device_settings.h"
#include "device/iunknown_forward.h"
#include "device/iunknown_imp.h"
#include "platform/error_buffer.h"

class TCallbackHandler;
class THexFileWriter;

// {40DA4450-59EE-4915-9307-734699447FB5}
extern const TGUID IID_IDebugDevice;

// The most bytes one memory write of the Java-bridge device carries: they
// travel to the tool as one 32-bit value.
inline constexpr uint32_t kJavaBridgeWriteLimit = 4;

// RunUntilHalt's reason byte.
enum : uint8_t { kReasonHaltCalled = 1, kReasonStopped = 2, kReasonOther = 3 };


// One C++ interface serves both revisions: the operations that may connect
// take the caller's error buffer and maximum length (written by the Java
// back-end, ignored by the native one). SetPc is the native revision's;
// SetVoltage, VoltageChanged and ToolReleased the Java-bridge revision's.
// The interface's Free is the destructor: the one owner deletes the device.
class IDebugDevice : public IUnknownIntf {
 public:
  virtual ~IDebugDevice() = default;

  virtual bool IsConnected() = 0;
  virtual bool Connect(const std::string& chipName, TErrorBufferRef e) = 0;
  virtual bool Disconnect() = 0;
  virtual bool DownloadHexFile(const std::string& fileName, uint8_t option, TErrorBufferRef e) = 0;
  virtual bool Halt() = 0;
  virtual bool Step() = 0;
  virtual bool Reset(TErrorBufferRef e) = 0;
  // The program counter is written whatever the answer.
  virtual bool GetPc(int32_t& pc) = 0;
  virtual bool SetPc(int32_t pc) = 0;
  virtual bool SetBreakpoint(int32_t address, TErrorBufferRef e) = 0;
  virtual bool ClearBreakpoint(int32_t address, TErrorBufferRef e) = 0;  // -1: all
  virtual uint32_t TranslateAddress(uint32_t address, uint8_t space) = 0;
  virtual bool ReadMemory(uint32_t address, uint32_t count, uint8_t* destination, uint32_t& done, uint8_t space) = 0;
  virtual bool WriteMemory(uint32_t address, uint32_t count, const uint8_t* source, uint32_t& done,
                           uint8_t space) = 0;
  // The reason byte is written only when the device gives one.
  virtual bool RunUntilHalt(uint8_t& reason) = 0;
  virtual bool Run() = 0;
  virtual bool UpdateFirmware(const std::string& fileName, TErrorBufferRef e) = 0;
  virtual std::string GetTargetName() = 0;
  virtual bool NotSupported(int32_t first, int32_t second) = 0;
  virtual bool ReadMemoryToHex(THexFileWriter& writer, uint8_t space, const uint8_t* descriptor) = 0;
  virtual std::string GetLastErrorText() = 0;
  virtual bool Erase() = 0;
  virtual uint8_t GetTargetMode() = 0;
  virtual bool VerifyHexFile(const std::string& fileName) = 0;
  virtual void SetTargetMode(uint8_t mode) = 0;
  virtual bool BlankCheck() = 0;
  virtual void GetOptions(TDebugOptions& options) = 0;
  virtual void SetOptions(const TDebugOptions& options) = 0;
  virtual std::string GetToolName() = 0;
  virtual void SetProgressHandler(TCallbackHandler* handler) = 0;
  virtual bool SetVoltage(int32_t hundredths) = 0;
  virtual bool VoltageChanged() = 0;
  // True once a disconnect has released the tool while the back-end stays
  // (IsConnected still answers true): the next operation that needs the tool
  // connects again.
  virtual bool ToolReleased() = 0;
  // The code of the last error (0: none), which GetLastErrorText describes.
  virtual int32_t LastError() const = 0;
  virtual void SetLastError(int32_t code) = 0;
};

class TmpDeviceBase : public TiUnknownImp, public IDebugDevice {
 public:
  PD_IUNKNOWN_FORWARD

  bool NotSupported(int32_t first, int32_t second) override;
  uint8_t GetTargetMode() override { return targetMode_; }
  void SetTargetMode(uint8_t mode) override { targetMode_ = mode; }
  // The chip name of the last Connect without surrounding blanks and control
  // characters.
  std::string GetTargetName() override;
  // Processor (the chip name, read only), Port Type and Port Number, then
  // the values the device settings hold.
  void GetOptions(TDebugOptions& options) override;
  void SetOptions(const TDebugOptions& options) override;

  void SetLastError(int32_t code) override { lastError_ = code; }
  int32_t LastError() const override { return lastError_; }
  const TbreakPointList& Breakpoints() const { return breakpoints_; }
  const std::string& ToolNameField() const { return toolName_; }
  uint32_t ConnectionFlags() const { return connectionFlags_; }

 protected:
  TmpDeviceBase(std::string toolName, TdeviceSettingsClass settingsClass);

  // Both act only when the settings object offers IDeviceSettings; options
  // the list does not hold are skipped.
  virtual void OptionsFromSettings(TdeviceSettings& settings, TDebugOptions& options);
  virtual void SettingsFromOptions(TdeviceSettings& settings, const TDebugOptions& options);
  // The device settings of the chip to connect and this tool, set to
  // download automatically.
  virtual void PrepareSettings(const std::string& chipName);
  std::unique_ptr<TdeviceSettings> OpenSettings(const std::string& chipName);

  // Lets the host process its messages until `periodMs` have passed.
  static void SettleWait(uint32_t periodMs);
  // The wait after the disconnect of a device torn down with its tool
  // interface (not while the library unloads: there nothing waits): the tool
  // interface is going away, so no window message is dispatched -- it only
  // sleeps.
  static void TeardownSettleWait(uint32_t periodMs);

  // Set when a connection to the tool was attempted, cleared by Disconnect:
  // only a device whose session is still open talks to the tool (and waits)
  // when it is torn down.
  bool toolSessionOpen_ = false;

  void* FindInterface(const TGUID& iid) override;

  bool haltSeen_ = false;
  uint32_t haltReason_ = 0;
  std::string chipName_;
  std::string hexFileName_;
  int32_t lastError_ = 0;
  TdeviceSettingsClass settingsClass_;
  bool downloadResult_ = false;
  uint8_t targetMode_ = 0;
  TbreakPointList breakpoints_;
  std::string toolName_;
  uint32_t connectionFlags_ = 0;
};
