// The tool API facade of the Java-bridge builds, the device's IMpToolApi: one
// MDB command per device operation through the process-wide bridge. The
// per-build values (display name and the tool name of "Hwtool ") are given by
// the creator.
#pragma once

#include <cstdint>
#include <string>

#include "common/mp_tool_api.h"
#include "platform/error_buffer.h"

namespace javabridge {

struct TToolIdentity {
  std::string displayName;  // e.g. "MPLABX PICKIT 4"
  std::string hwtoolName;   // e.g. "pickit4"
};

class TMpLabToolApi : public IMpToolApi {
 public:
  // Create: not prepared yet.
  explicit TMpLabToolApi(TToolIdentity identity) : identity_(std::move(identity)) {}

  std::string GetErrorText(int32_t code) override;

  // Whether the JVM object exists (process-wide).
  bool RuntimeExists() override;
  void EnsurePrepared() override;
  void Prepare() { prepared_ = true; }
  bool Prepared() override { return prepared_; }

  std::string GetToolName() override { return identity_.displayName; }
  bool ClearBreakpoint(uint32_t address, TErrorBufferRef errorBuffer) override;
  int32_t ReadPC() override;  // -1 on failure; kPcRunning while the target runs
  bool Halt() override;
  // Starts the JVM on the first call, then selects the device and the tool.
  // Errors of the JVM start (EDriverError) pass through.
  bool Connect(const std::string& chipName, uint8_t options, TErrorBufferRef errorBuffer) override;
  bool ProgramHexFile(const std::string& fileName, TErrorBufferRef errorBuffer) override;
  bool WriteMemory(uint32_t address, uint32_t count, const std::string& value,
                   const std::string& memoryFlag) override;
  std::string ReadMemory(uint32_t address, uint32_t count, int memoryCode) override;  // the bytes; empty on failure
  bool ResetTarget() override;
  bool VoltageChangePending() override;
  bool ToolReleased() override;
  bool SetTargetVoltage(int32_t hundredths) override;
  bool Run() override;
  bool SetBreakpoint(uint32_t address, TErrorBufferRef errorBuffer) override;
  bool StepInstruction() override;
  // After a successful Connect: "Reset false" and "Disconnect" (which, when
  // it succeeds, releases the tool); otherwise nothing is sent.
  void Disconnect() override;
  bool EraseChip() override;

 private:
  TToolIdentity identity_;
  bool prepared_ = false;
};

}  // namespace javabridge
