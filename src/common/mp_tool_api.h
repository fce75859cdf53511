// IMpToolApi: the device's view of the Java-bridge tool API facade.
#pragma once

#include <cstdint>
#include <string>

#include "common/tool_constants.h"
#include "platform/error_buffer.h"

// What the Java-bridge device (TgenericMpDevice) asks of its tool API facade.
// The Java back-end's TMpLabToolApi implements it; the device tests put a
// scripted one in its place. It sits below both so neither includes the other.
class IMpToolApi {
 public:
  virtual ~IMpToolApi() = default;
  // Whether the back-end's Java environment has been created.
  virtual bool RuntimeExists() = 0;
  virtual void EnsurePrepared() = 0;
  virtual bool Prepared() = 0;
  virtual bool Connect(const std::string& chipName, uint8_t options, TErrorBufferRef e) = 0;
  virtual void Disconnect() = 0;
  virtual bool ProgramHexFile(const std::string& fileName, TErrorBufferRef e) = 0;
  virtual bool Halt() = 0;
  virtual bool Run() = 0;
  virtual bool StepInstruction() = 0;
  virtual bool ResetTarget() = 0;
  virtual bool EraseChip() = 0;
  virtual int32_t ReadPC() = 0;  // -1 on failure, kPcRunning while the target runs
  virtual bool SetBreakpoint(uint32_t address, TErrorBufferRef e) = 0;
  virtual bool ClearBreakpoint(uint32_t address, TErrorBufferRef e) = 0;
  virtual std::string ReadMemory(uint32_t address, uint32_t count, int memoryCode) = 0;
  virtual bool WriteMemory(uint32_t address, uint32_t count, const std::string& value,
                           const std::string& memoryFlag) = 0;
  virtual std::string GetErrorText(int32_t code) = 0;
  virtual std::string GetToolName() = 0;
  virtual bool SetTargetVoltage(int32_t hundredths) = 0;
  virtual bool VoltageChangePending() = 0;
  // True after a successful Disconnect released the tool, until the next
  // successful Connect selects it again.
  virtual bool ToolReleased() = 0;
};
