// The device of the native builds: TgenericMpDevice over the tool's MPLAB 8
// API DLL. It opens a tool handle with DBTInitialize, passes it to every DBT
// and PGM function, and learns of halts through a callback the DLL calls,
// possibly on a thread of its own. It reaches the DLL through INativeToolApi
// (src/common); the native family hands it the tool's name and API class.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/native_tool_api.h"
#include "device/debug_device.h"

namespace native {

class TgenericMpDevice : public TmpDeviceBase, public TrefListed {
 public:
  // The device of the tool named `toolName` (its settings section) over the
  // API objects `apiClass` creates.
  TgenericMpDevice(std::string toolName, TNativeToolApiClass apiClass,
                   TdeviceSettingsClass settingsClass = &TGenericDeviceSettings::Create);
  // Disconnects (then waits 1000 ms for the tool to settle; while the
  // library unloads only the halt callback is cleared), leaves the
  // device list and frees the API object, which releases the DLL.
  ~TgenericMpDevice() override;
  TgenericMpDevice(const TgenericMpDevice&) = delete;
  TgenericMpDevice& operator=(const TgenericMpDevice&) = delete;

  bool IsConnected() override { return ToolHandle() != nullptr; }
  bool Connect(const std::string& chipName, TErrorBufferRef e) override;
  bool Disconnect() override;
  bool DownloadHexFile(const std::string& fileName, uint8_t option, TErrorBufferRef e) override;
  bool Halt() override;
  bool Step() override;
  bool Reset(TErrorBufferRef e) override;
  bool GetPc(int32_t& pc) override;
  bool SetPc(int32_t pc) override;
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
  // A verify or blank check answers whether the target matched (the tool's
  // 1: it differs; 0, any other result of 0 or more, or -5: it matches). A
  // tool error -- any other negative result -- is no answer: it becomes the
  // last error and is raised with its text.
  bool VerifyHexFile(const std::string& fileName) override;
  bool BlankCheck() override;
  std::string GetToolName() override;
  void SetProgressHandler(TCallbackHandler* handler) override { progressHandler_ = handler; }
  bool SetVoltage(int32_t) override { return NotSupported(0, 0); }
  bool VoltageChanged() override { return false; }
  bool ToolReleased() override { return false; }  // Disconnect closes the handle: IsConnected answers false

  using TrefListed::ToolHandle;  // the tool handle; null when not connected
  // The halt callback's part, on the DLL's thread: the reason (when not 0)
  // is stored before the flag, so a reader that sees the flag sees the reason.
  void NoteHalt(int32_t code);
  // A halt the tool reports. The tool reports the halt DBTHalt asked for
  // from its own thread after the call returned, possibly only once a later
  // go had begun: a report of a requested halt while no halt was asked for
  // since the go began is that earlier one, and is not taken for this go's.
  void NoteToolHalt(int32_t code);
  bool HaltSeen() const { return haltSeen_.load(std::memory_order_acquire); }
  uint32_t HaltReason() const { return haltReason_.load(std::memory_order_relaxed); }
  TCallbackHandler* ProgressHandler() const { return progressHandler_; }
  // The characters DBTInitialize receives (the name buffer after its length byte).
  const char* NameBufferText() const { return nameBuffer_ + 1; }
  // The API object, created on first use from the build's API class.
  INativeToolApi& ToolApi();

  // DLL memory code of a device memory space.
  static uint32_t MemoryCode(uint8_t space);

 private:
  // Records a tool function's result as the last error and answers it.
  int32_t Note(int32_t result);
  // DBTInitialize with the name buffer; a session an earlier load of this
  // library left open in the tool is closed first when it keeps the tool busy.
  int32_t InitializeTool(uint32_t flags, TToolHandle* handle);
  // The answer of a blank check or verify result (see VerifyHexFile).
  bool CheckAnswer(int32_t result);

  TNativeToolApiClass apiClass_;
  std::unique_ptr<INativeToolApi> api_;
  void* initReserved_ = nullptr;  // the third argument of DBTInitialize: always null
  // Written by the halt callback on the DLL's thread, read by the waiting
  // host thread; the base class's plain fields are not used here.
  std::atomic<bool> haltSeen_{false};
  std::atomic<uint32_t> haltReason_{0};
  std::atomic<bool> haltRequested_{false};  // Halt was called since the last go began
  char nameBuffer_[256] = {};
  // The counts of the last read that came back short (last error
  // kErrorShortRead).
  struct TShortRead {
    uint32_t done = 0, asked = 0;
  } shortRead_;
  TCallbackHandler* progressHandler_ = nullptr;  // stored, not used
};

// The callback registered with DBTSetOnHaltCallback.
extern "C" int32_t TOOLCALL NativeHaltCallback(TToolHandle handle, int32_t haltCode);

}  // namespace native
