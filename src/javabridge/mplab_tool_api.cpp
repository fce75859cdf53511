/*
 * Maps each device operation onto one call of the process-wide MDB bridge, after marking the
 * facade prepared. Connect is where the JVM gets started and the bridge's host gate bound.
 * Disconnect only talks to the tool when the bridge holds the connected mark. The facade itself
 * keeps just its identity and the prepared flag; all connection state lives in the JVM and bridge
 * singletons.
 */
#include "javabridge/mplab_tool_api.h"

#include "javabridge/jvm_start.h"
#include "javabridge/mdb_bridge.h"
#include "platform/text.h"

namespace javabridge {

std::string TMpLabToolApi::GetErrorText(int32_t code) {
  switch (code) {
    case 0: return "Success";
    case kHaltRequested: return "The halt caused as a result of the DBTHalt function being called";
    case kHaltBreakpoint: return "The halt was caused by a breakpoint being executed";
    case kErrorApiNotLoaded: return "The MPLABX API for this device failed to load";
    case kErrorNotSupported: return "The ICD does not support this command.";
    // Any other code shows as Hex8 of its unsigned value, so a negative code such as -1 is
    // formatted from 0xFFFFFFFF.
    default: return "Error Code: " + Hex8(static_cast<uint32_t>(code));
  }
}

bool TMpLabToolApi::RuntimeExists() { return JvmRuntime().HasJvmObject(); }

void TMpLabToolApi::EnsurePrepared() {
  if (!prepared_) Prepare();
}

bool TMpLabToolApi::Connect(const std::string& chipName, uint8_t options, TErrorBufferRef errorBuffer) {
  EnsurePrepared();
  TJvmRuntime& jvm = JvmRuntime();
  TMdbBridge& bridge = MdbBridge();
  bool started = false;
  // The JVM starts only when no JVM object exists yet; a later Connect reuses it and does not bind
  // the host gate again.
  if (!jvm.HasJvmObject()) {
    started = jvm.StartJvm(errorBuffer);
    if (started) started = bridge.BindHostGate();
  }
  // Without a JVM object there is nothing to send commands to, and the answer is the start's
  // result. Once the object exists, the session goes on even when binding the host gate answered
  // false.
  if (!jvm.HasJvmObject()) return started;
  bridge.LogCommand();
  if (!bridge.SelectDevice(chipName)) return false;
  if (!bridge.SelectTool(identity_.hwtoolName, options)) return false;
  // The mark is set only after both the device and the tool selections succeed; Disconnect checks
  // it before sending anything.
  bridge.MarkConnected();
  return true;
}

void TMpLabToolApi::Disconnect() {
  EnsurePrepared();
  TMdbBridge& bridge = MdbBridge();
  if (!bridge.ConnectedMark()) return;
  bridge.ResetBeforeDisconnect();
  // The tool is marked released only when the bridge reports that the disconnect succeeded.
  if (bridge.Disconnect()) bridge.MarkReleased();
}

bool TMpLabToolApi::ClearBreakpoint(uint32_t address, TErrorBufferRef errorBuffer) {
  EnsurePrepared();
  return MdbBridge().RemoveBreakpoint(address, errorBuffer);
}

int32_t TMpLabToolApi::ReadPC() {
  EnsurePrepared();
  return MdbBridge().ProgramCounter();
}

bool TMpLabToolApi::Halt() {
  EnsurePrepared();
  return MdbBridge().Halt();
}

bool TMpLabToolApi::ProgramHexFile(const std::string& fileName, TErrorBufferRef errorBuffer) {
  EnsurePrepared();
  return MdbBridge().Program(fileName, errorBuffer);
}

bool TMpLabToolApi::WriteMemory(uint32_t address, uint32_t, const std::string& value, const std::string& memoryFlag) {
  EnsurePrepared();
  // The bridge takes the memory flag first, then the address and the value text.
  return MdbBridge().WriteMemory(memoryFlag, address, value);
}

std::string TMpLabToolApi::ReadMemory(uint32_t address, uint32_t count, int memoryCode) {
  EnsurePrepared();
  return MdbBridge().ReadMemory(address, count, memoryCode);
}

bool TMpLabToolApi::ResetTarget() {
  EnsurePrepared();
  return MdbBridge().Reset();
}

// This and ToolReleased query the bridge without preparing the facade, unlike the other
// operations.
bool TMpLabToolApi::VoltageChangePending() { return MdbBridge().VoltageChangePending(); }

bool TMpLabToolApi::ToolReleased() { return MdbBridge().ToolReleased(); }

bool TMpLabToolApi::SetTargetVoltage(int32_t hundredths) {
  EnsurePrepared();
  return MdbBridge().SetTargetVoltage(hundredths);
}

bool TMpLabToolApi::Run() {
  EnsurePrepared();
  return MdbBridge().Run();
}

bool TMpLabToolApi::SetBreakpoint(uint32_t address, TErrorBufferRef errorBuffer) {
  EnsurePrepared();
  return MdbBridge().SetBreakpoint(address, errorBuffer);
}

bool TMpLabToolApi::StepInstruction() {
  EnsurePrepared();
  return MdbBridge().Step();
}

bool TMpLabToolApi::EraseChip() {
  EnsurePrepared();
  return MdbBridge().Erase();
}

}  // namespace javabridge
