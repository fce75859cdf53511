// IIcd: the one interface through which every export reaches the debug tool.
// One C++ interface serves both revisions: the operations take the caller's
// error buffer and maximum length, which both revisions write: the
// Java-bridge builds as they go (starting the Java runtime reports its
// failures there), the native builds with the device's last error text once
// an operation whose failure the host reads there has run (they raise
// connection failures).
// SetTargetVoltage is reached only in the Java-bridge builds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/debug_options.h"
#include "device/iunknown_imp.h"
#include "platform/error_buffer.h"
#include "platform/platform.h"

class TCallbackHandler;

// {FD60B4DA-05D0-4D92-9FE7-652697DF39DF}
extern const TGUID IID_IIcd;

class IIcd : public IUnknownIntf {
 public:
  virtual ~IIcd() = default;

  // In the interface's slot order.
  virtual bool UploadFromTarget(IOutFile& stream, TErrorBufferRef e) = 0;
  virtual bool ReadDeviceId(uint16_t& id, TErrorBufferRef e) = 0;
  // `settings` is any settings object; it is asked for the interfaces it offers.
  virtual bool EstablishCommunication(IUnknownIntf* settings) = 0;
  virtual bool Disconnect() = 0;
  virtual bool ModifyRom(uint32_t address, uint32_t count, const uint8_t* data, TErrorBufferRef e) = 0;
  virtual bool UpdateFirmware(const std::string& fileName, TErrorBufferRef e) = 0;
  virtual bool IsCommunicationEstablished() = 0;
  virtual bool ClearBreakpoint(int32_t address, TErrorBufferRef e) = 0;  // -1: all
  virtual bool DownloadToTarget(const std::string& fileName, uint8_t option, TErrorBufferRef e) = 0;
  virtual bool Halt(TErrorBufferRef e) = 0;
  virtual bool RunToHalt(TErrorBufferRef e) = 0;
  virtual bool Run(TErrorBufferRef e) = 0;
  virtual bool Reset(TErrorBufferRef e) = 0;
  // Runs until the target halts; `reason` is the device's reason byte (1 halted
  // on request, 2 stopped by itself or not started, 3 the native third halt
  // code, 0 any other). The program counter is written whatever the answer.
  virtual bool Go(uint32_t& pc, uint8_t& reason, TErrorBufferRef e) = 0;
  virtual bool Step(TErrorBufferRef e) = 0;
  virtual bool SetBreakpoint(int32_t address, TErrorBufferRef e) = 0;
  virtual std::string GetTargetName() = 0;
  virtual int32_t GetPc(TErrorBufferRef e) = 0;  // -1 when the device fails
  virtual bool ReadIdMemory(uint32_t address, uint32_t count, uint8_t* buffer, TErrorBufferRef e) = 0;
  virtual bool ReadRam(uint32_t address, uint32_t count, uint8_t* buffer, TErrorBufferRef e) = 0;
  virtual bool ReadRom(uint32_t address, uint32_t wordCount, uint8_t* buffer, TErrorBufferRef e) = 0;
  virtual bool ReadEeprom(uint32_t address, uint32_t count, uint8_t* buffer, TErrorBufferRef e) = 0;
  virtual bool ModifyEeprom(uint32_t address, uint32_t count, const uint8_t* data, TErrorBufferRef e) = 0;
  virtual bool WriteRam(uint32_t address, uint32_t count, const uint8_t* data, TErrorBufferRef e) = 0;
  virtual bool WriteRom(uint32_t address, uint32_t count, const uint8_t* data, TErrorBufferRef e) = 0;
  virtual bool WriteEeprom(uint32_t address, uint32_t count, const uint8_t* data, TErrorBufferRef e) = 0;
  virtual bool ReadStack(int32_t first, int32_t second, TErrorBufferRef e) = 0;
  virtual bool EraseChip(TErrorBufferRef e) = 0;
  // The device's last error text; "Success" in any case becomes the empty text.
  virtual std::string GetLastErrorText() = 0;
  virtual bool VerifyBlank(TErrorBufferRef e) = 0;
  virtual bool VerifyHexFile(const std::string& fileName, TErrorBufferRef e) = 0;
  virtual void GetOptions(TDebugOptions& options) = 0;
  virtual void SetOptions(const TDebugOptions& options) = 0;
  virtual void ApplyTargetSettings(IUnknownIntf* settings) = 0;
  virtual std::string GetToolName() = 0;
  // The verification result lines (owned by the tool interface).
  virtual const std::vector<std::string>& GetVerificationResults() = 0;
  virtual void SetProgressHandler(TCallbackHandler* handler) = 0;
  virtual void ClearProgressHandler() = 0;
  virtual bool SetTargetVoltage(int32_t hundredths, TErrorBufferRef e) = 0;
  // Writes what the revision reports after an operation into the buffer: the
  // native builds' last error text; nothing in the Java-bridge builds.
  virtual void ReportLastError(TErrorBufferRef e) = 0;
};

// Creates the build's device and the tool interface around it.
using TToolInterfaceFactory = std::unique_ptr<IIcd> (*)();

// The library-wide tool interface, created on first use through the factory
// of the registered family (device/tool_family.h). Nothing else creates the
// singleton.
IIcd& GetToolInterface();
bool ToolInterfaceExists();
// Replaces the singleton (test programs install a scripted one); null frees it.
void SetToolInterface(std::unique_ptr<IIcd> icd);
// Library unload: the tool interface and its device are destroyed.
void FreeToolInterface();
// At unload: frees the tool interface, and from then on GetToolInterface
// raises instead of making a new one.
void CloseToolInterface();
