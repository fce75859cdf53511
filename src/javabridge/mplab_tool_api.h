// The tool API facade of the Java-bridge builds: one MDB command per device
// operation through the process-wide bridge. The per-build values (display
// name and the tool name of "Hwtool ") are given by the creator.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error_buffer.h"

namespace javabridge {

struct TToolIdentity {
  std::string displayName;  // e.g. "MPLABX PICKIT 4"
  std::string hwtoolName;   // e.g. "pickit4"
};

class TMpLabToolApi {
 public:
  // Create: not prepared yet.
  explicit TMpLabToolApi(TToolIdentity identity) : identity_(std::move(identity)) {}
  virtual ~TMpLabToolApi() = default;

  virtual std::string GetErrorText(int32_t code);

  void EnsurePrepared();
  void Prepare() { prepared_ = true; }
  bool Prepared() const { return prepared_; }

  std::string GetToolName() const { return identity_.displayName; }
  bool ClearBreakpoint(uint32_t address, TErrorBufferRef errorBuffer);
  int32_t ReadPC();  // -1 on failure; 16777215 while the target runs
  bool Halt();
  // Starts the JVM on the first call, then selects the device and the tool.
  // Errors of the JVM start (EDriverError) pass through.
  bool Connect(const std::string& chipName, uint8_t options, TErrorBufferRef errorBuffer);
  bool ProgramHexFile(const std::string& fileName, TErrorBufferRef errorBuffer);
  bool WriteMemory(uint32_t address, uint32_t count, const std::string& value, const std::string& memoryFlag);
  std::string ReadMemory(uint32_t address, uint32_t count, int memoryCode);  // the bytes; empty on failure
  bool ResetTarget();
  bool VoltageChangePending();
  bool SetTargetVoltage(int32_t hundredths);
  bool Run();
  bool SetBreakpoint(uint32_t address, TErrorBufferRef errorBuffer);
  bool StepInstruction();
  // After a successful Connect: "Reset false" and "Disconnect"; otherwise
  // nothing is sent.
  void Disconnect();
  bool EraseChip();

 private:
  TToolIdentity identity_;
  bool prepared_ = false;
};

}  // namespace javabridge
