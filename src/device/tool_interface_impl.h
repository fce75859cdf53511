// TmpToolInterface: the one implementation of IIcd. It opens the tool lazily
// (the first operation that needs it connects, asking for the chip name when
// none is known), keeps the host's target descriptor, the verification
// result lines and the progress handler, and turns each request into calls
// of its device.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/tool_capabilities.h"
#include "device/debug_device.h"
#include "device/ide_settings.h"
#include "device/tool_family.h"
#include "device/tool_interface.h"

// The line added to the verification results when a check fails.
std::string VerifyFailureLine();

class TmpToolInterface : public TiUnknownImp, public IIcd {
 public:
  // The device is owned and freed with the tool interface.
  // What it does differently per tool it asks `capabilities`.
  TmpToolInterface(std::unique_ptr<IDebugDevice> device, const TToolCapabilities& capabilities);
  ~TmpToolInterface() override;
  TmpToolInterface(const TmpToolInterface&) = delete;
  TmpToolInterface& operator=(const TmpToolInterface&) = delete;

  PD_IUNKNOWN_FORWARD

  bool UploadFromTarget(IOutFile& stream, TErrorBufferRef e) override;
  bool ReadDeviceId(uint16_t& id, TErrorBufferRef e) override;
  bool EstablishCommunication(IUnknownIntf* settings) override;
  bool Disconnect() override;
  bool ModifyRom(uint32_t address, uint32_t count, const uint8_t* data, TErrorBufferRef e) override;
  bool UpdateFirmware(const std::string& fileName, TErrorBufferRef e) override;
  bool IsCommunicationEstablished() override;
  bool ClearBreakpoint(int32_t address, TErrorBufferRef e) override;
  bool DownloadToTarget(const std::string& fileName, uint8_t option, TErrorBufferRef e) override;
  bool Halt(TErrorBufferRef e) override;
  bool RunToHalt(TErrorBufferRef e) override;
  bool Run(TErrorBufferRef e) override;
  bool Reset(TErrorBufferRef e) override;
  bool Go(uint32_t& pc, uint8_t& reason, TErrorBufferRef e) override;
  bool Step(TErrorBufferRef e) override;
  bool SetBreakpoint(int32_t address, TErrorBufferRef e) override;
  std::string GetTargetName() override;
  int32_t GetPc(TErrorBufferRef e) override;
  bool ReadIdMemory(uint32_t address, uint32_t count, uint8_t* buffer, TErrorBufferRef e) override;
  bool ReadRam(uint32_t address, uint32_t count, uint8_t* buffer, TErrorBufferRef e) override;
  bool ReadRom(uint32_t address, uint32_t wordCount, uint8_t* buffer, TErrorBufferRef e) override;
  bool ReadEeprom(uint32_t address, uint32_t count, uint8_t* buffer, TErrorBufferRef e) override;
  bool ModifyEeprom(uint32_t address, uint32_t count, const uint8_t* data, TErrorBufferRef e) override;
  bool WriteRam(uint32_t address, uint32_t count, const uint8_t* data, TErrorBufferRef e) override;
  bool WriteRom(uint32_t address, uint32_t count, const uint8_t* data, TErrorBufferRef e) override;
  bool WriteEeprom(uint32_t address, uint32_t count, const uint8_t* data, TErrorBufferRef e) override;
  bool ReadStack(int32_t first, int32_t second, TErrorBufferRef e) override;
  bool EraseChip(TErrorBufferRef e) override;
  std::string GetLastErrorText() override;
  bool VerifyBlank(TErrorBufferRef e) override;
  bool VerifyHexFile(const std::string& fileName, TErrorBufferRef e) override;
  void GetOptions(TDebugOptions& options) override;
  void SetOptions(const TDebugOptions& options) override;
  void ApplyTargetSettings(IUnknownIntf* settings) override;
  std::string GetToolName() override;
  const std::vector<std::string>& GetVerificationResults() override { return verificationResults_; }
  void SetProgressHandler(TCallbackHandler* handler) override;
  // The device's copy goes too: the export frees the handler after this.
  void ClearProgressHandler() override {
    progressHandler_ = nullptr;
    device_->SetProgressHandler(nullptr);
  }
  bool SetTargetVoltage(int32_t hundredths, TErrorBufferRef e) override;
  void ReportLastError(TErrorBufferRef e) override;

  // Makes sure the device is connected. The answer is the connection's
  // result; a tool that raises connection failures raises a failed one.
  // Any error on the way is raised as "unable to open device: " + its text.
  bool EnsureConnected(TErrorBufferRef e);

  const std::string& ChipName() const { return chipName_; }
  uint8_t TargetMode() const { return targetMode_; }
  const std::array<uint8_t, kTargetDescriptorSize>& TargetDescriptor() const { return descriptor_; }
  IDebugDevice& Device() { return *device_; }
  const TToolCapabilities& Capabilities() const { return can_; }

 protected:
  void* FindInterface(const TGUID& iid) override;

 private:
  uint16_t DescriptorId() const {
    return static_cast<uint16_t>(descriptor_[kDescriptorDeviceId] | (descriptor_[kDescriptorDeviceId + 1] << 8));
  }
  // A device write that must have written exactly `count` bytes, or, for a
  // tool that explains refused writes, the device's own answer with why it
  // refused in the error buffer.
  bool WriteSpace(uint32_t address, uint32_t count, const uint8_t* data, uint8_t space, TErrorBufferRef e);
  // ReportLastError, then the answer: the end of each operation whose failure
  // the host reads in the error buffer where the tool reports it there.
  bool Reported(bool answer, TErrorBufferRef e);

  std::unique_ptr<IDebugDevice> device_;
  TToolCapabilities can_;
  std::array<uint8_t, kTargetDescriptorSize> descriptor_{};
  bool communication_ = false;
  uint8_t targetMode_ = 0;
  std::vector<std::string> verificationResults_;
  TCallbackHandler* progressHandler_ = nullptr;
  std::string chipName_;
};
