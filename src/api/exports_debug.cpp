// Debug control: run, halt, stop, go, step, breakpoints, and reading and
// writing RAM, program memory and data EEPROM.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "api/command.h"
#include "api/debug_log.h"
#include "api/export_frame.h"
#include "api/export_support.h"
#include "api/exports_impl.h"
#include "device/tool_family.h"

namespace {

// The device's reason byte as the host knows it.
uint8_t HostHaltReason(uint8_t deviceReason) {
  // Device reason 2 becomes 1 and 3 becomes 2; every other value, 0 included, becomes 0.
  switch (deviceReason) {
    case 2: return 1;
    case 3: return 2;
    default: return 0;
  }
}

// A buffer the operation may fill: the host's, or a scratch one when the
// host passed none (nothing is written through a null pointer).
class TOutBuffer {
 public:
  // Allocates size bytes of scratch only when the host passed null; a host buffer is used in
  // place.
  TOutBuffer(void* host, size_t size) : host_(static_cast<uint8_t*>(host)) {
    if (!host_) scratch_.resize(size);
  }
  // The pointer stays valid only while this object lives, so each caller creates it in the same
  // body as the tool call that fills it.
  uint8_t* Get() { return host_ ? host_ : scratch_.data(); }

 private:
  uint8_t* host_;
  std::vector<uint8_t> scratch_;
};

}  // namespace

namespace impl {

bool DBG_RUN(void* e, uint32_t m) {
  // The body answers with the tool's Run result, and the same error buffer is handed to the tool
  // as b.
  return RunCommand({.entry = "DBG_RUN", .guard = "DBG_RUN", .exit = "DONE->DBG_RUN"}, e, m,
                    [](TErrorBufferRef b) { return GetToolInterface().Run(b); });
}

bool DBG_HALT(void* e, uint32_t m) {
  // Differs from DBG_RUN only in the trueWithoutSession field, which is set for the Java-bridge
  // revisions.
  return RunCommand({.entry = "DBG_HALT",
                     .guard = "DBG_HALT",
                     .exit = "DONE->DBG_HALT",
                     .trueWithoutSession = TRevisions::JavaBridge},
                    e, m, [](TErrorBufferRef b) { return GetToolInterface().Halt(b); });
}

// Unguarded: the host halts a target with it while DBG_GO waits.
bool DBG_STOP(void* e, uint32_t m) {
  // Calls the same Halt as DBG_HALT, but logs its own lines and leaves trueWithoutSession at its
  // default.
  return RunCommand({.entry = "DBG_STOP", .exit = "DONE->DBG_STOP"}, e, m,
                    [](TErrorBufferRef b) { return GetToolInterface().Halt(b); });
}

bool DBG_GO2(void* pc, void* reason, void* e, uint32_t m) {
  // The entry line is DBG_GO while the guard is named DBG_GO2. DBG_GO and DBG_GO1 log nothing of
  // their own, and a refusal names DBG_GO2.
  return RunCommand({.entry = "DBG_GO", .guard = "DBG_GO2", .exit = "DONE->DBG_GO2"}, e, m,
                    [&](TErrorBufferRef b) {
                      // Both start at 0, so a Go that fills neither stores pc 0 and, through
                      // HostHaltReason(0), reason 0.
                      uint32_t counter = 0;
                      uint8_t deviceReason = 0;
                      bool ok = GetToolInterface().Go(counter, deviceReason, b);
                      StoreOut<uint32_t>(pc, counter);
                      // A native target that could not be started gives no reason: report 0.
                      StoreOut<uint8_t>(reason, (!ok && IsNativeRevision()) ? 0 : HostHaltReason(deviceReason));
                      return ok;
                    });
}

bool DBG_GO(void* pc, void* flags, void* reason, void* e, uint32_t m) {
  // flags receives 0 once DBG_GO2 returns, whatever it answered.
  bool answer = DBG_GO2(pc, reason, e, m);
  StoreOut<uint8_t>(flags, 0);
  return answer;
}

bool DBG_GO1(void* pc, void* flags, void* reason, void* e, uint32_t m) {
  // The flags byte is read first and written back afterwards. If flags shares memory with pc or
  // reason, it still ends holding its entry value.
  uint8_t local = 0;
  if (flags) std::memcpy(&local, flags, 1);
  bool answer = DBG_GO2(pc, reason, e, m);
  StoreOut<uint8_t>(flags, local);
  return answer;
}

bool DBG_STEP2(void* pc, void* e, uint32_t m) {
  // The exit line repeats the export's name, as hosts and logs expect it.
  return RunCommand({.entry = "DBG_STEP2", .guard = "DBG_STEP2", .exit = "DBG_STEP2"}, e, m, [&](TErrorBufferRef b) {
    IIcd& icd = GetToolInterface();
    // The answer is Step's; the pc is read with GetPc and stored after Step, whatever Step
    // answered.
    bool ok = icd.Step(b);
    StoreOut<int32_t>(pc, icd.GetPc(b));
    return ok;
  });
}

bool DBG_STEP(void* pc, void* flags, void* e, uint32_t m) {
  // These outer lines surround DBG_STEP2's own entry and exit lines; flags is then set to 0.
  TDebugLog::LogLine("DBG_STEP");
  bool answer = DBG_STEP2(pc, e, m);
  StoreOut<uint8_t>(flags, 0);
  TDebugLog::LogLine("DONE->DBG_STEP");
  return answer;
}

bool DBG_SET_BREAK1(int32_t address, void* e, uint32_t m) {
  // The guard name DBG_SET_BREAK is shared with the DBG_SET_BREAK export, which only forwards
  // here.
  return RunCommand(
      {.entry = "DBG_SET_BREAK1", .guard = "DBG_SET_BREAK", .exit = "DONE->DBG_SET_BREAK"}, e, m,
      [&](TErrorBufferRef b) { return GetToolInterface().SetBreakpoint(address, b); });
}

bool DBG_SET_BREAK(int32_t address, void* e, uint32_t m) { return DBG_SET_BREAK1(address, e, m); }

bool DBG_CLEAR_BREAK1(int32_t address, void* e, uint32_t m) {
  // Beyond DBG_SET_BREAK1's fields it sets reportWithoutSession, and its exit line names
  // DBG_CLEAR_BREAK1 rather than the guard's name.
  return RunCommand({.entry = "DBG_CLEAR_BREAK1",
                     .guard = "DBG_CLEAR_BREAK",
                     .exit = "DONE->DBG_CLEAR_BREAK1",
                     .reportWithoutSession = true},
                    e, m, [&](TErrorBufferRef b) { return GetToolInterface().ClearBreakpoint(address, b); });
}

bool DBG_CLEAR_BREAK(int32_t address, void* e, uint32_t m) { return DBG_CLEAR_BREAK1(address, e, m); }

bool DBG_READ_RAM(uint16_t address, uint16_t count, void* buffer, void* e, uint32_t m) {
  return RunCommand(
      {.entry = "DBG_READ_RAM", .guard = "DBG_READ_RAM", .exit = "DONE->DBG_READ_RAM"}, e, m,
      [&](TErrorBufferRef b) {
        // With a null buffer the tool reads count bytes into scratch that is dropped when the body
        // returns.
        TOutBuffer out(buffer, count);
        return GetToolInterface().ReadRam(address, count, out.Get(), b);
      });
}

bool DBG_READ_RAM2(uint16_t address, uint16_t count, void* buffer, void* e, uint32_t m) {
  return DBG_READ_RAM(address, count, buffer, e, m);
}

bool DBG_WRITE_RAM(uint16_t address, uint16_t count, void* data, void* e, uint32_t m) {
  return RunCommand(
      {.entry = "DBG_WRITE_RAM", .guard = "DBG_WRITE_RAM", .exit = "DONE->DBG_WRITE_RAM"}, e, m,
      [&](TErrorBufferRef b) {
        // With count 0, a null data pointer passes HostData and null reaches WriteRam; with a
        // count above 0 it raises before the tool is called.
        return GetToolInterface().WriteRam(address, count, HostData(data, static_cast<uint32_t>(count)), b);
      });
}

bool DBG_WRITE_RAM2(uint16_t address, uint16_t count, void* data, void* e, uint32_t m) {
  return DBG_WRITE_RAM(address, count, data, e, m);
}

bool DBG_READ_ROM(int32_t address, int32_t count, void* buffer, void* e, uint32_t m) {
  return RunCommand(
      {.entry = "DBG_READ_ROM", .guard = "DBG_READ_ROM", .exit = "DONE->DBG_READ_ROM"}, e, m,
      [&](TErrorBufferRef b) {
        // Program memory counts words of two bytes.
        TOutBuffer out(buffer, 2 * static_cast<size_t>(static_cast<uint32_t>(count)));
        // The scratch above holds count words: count 16 gives 32 bytes when the host passed no
        // buffer.
        return GetToolInterface().ReadRom(static_cast<uint32_t>(address), static_cast<uint32_t>(count), out.Get(), b);
      });
}

bool DBG_WRITE_ROM(int32_t address, int32_t count, void* data, void* e, uint32_t m) {
  // The row names writesProgramMemory as the capability it needs. HostData checks the null pointer
  // against count, which here is a word count.
  return RunCommand({.entry = "DBG_WRITE_ROM",
                     .guard = "DBG_WRITE_ROM",
                     .exit = "DONE->WRITE_ROM",  // kept as hosts and logs expect it
                     .needs = &TToolCapabilities::writesProgramMemory},
                    e, m, [&](TErrorBufferRef b) {
                      return GetToolInterface().WriteRom(static_cast<uint32_t>(address), static_cast<uint32_t>(count),
                                                         HostData(data, static_cast<uint32_t>(count)), b);
                    });
}

bool DBG_READ_EEPROM(uint16_t address, uint16_t count, void* buffer, void* e, uint32_t m) {
  return RunCommand({.entry = "DBG_READ_EEPROM->DBG_READ_EEROM",  // kept as hosts and logs expect it
                     .guard = "DBG_READ_EEPROM",
                     .exit = "DONE->DBG_READ_EEPROM"},
                    e, m, [&](TErrorBufferRef b) {
                      TOutBuffer out(buffer, count);
                      return GetToolInterface().ReadEeprom(address, count, out.Get(), b);
                    });
}

bool DBG_WRITE_EEPROM(uint16_t address, uint16_t count, void* data, void* e, uint32_t m) {
  return RunCommand(
      {.entry = "DBG_WRITE_EEPROM", .guard = "DBG_WRITE_EEPROM", .exit = "DONE->DBG_WRITE_EEPROM"},
      e, m, [&](TErrorBufferRef b) {
        return GetToolInterface().WriteEeprom(address, count, HostData(data, static_cast<uint32_t>(count)), b);
      });
}

bool DBG_VALID_RAM(uint16_t count, void* buffer, void* e, uint32_t m) {
  // The exit line is written only when a session exists; the body never calls the tool.
  return RunCommand({.entry = "DBG_VALID_RAM",
                     .guard = "DBG_VALID_RAM",
                     .exit = "DONE->DBG_VALID_RAM",
                     .exitLine = TExitLine::OnlyWithSession},
                    e, m, [&](TErrorBufferRef) {
                      // Each of the count bytes is set to 1, so count 4 gives 1 1 1 1. A null
                      // buffer gets nothing, and the answer is still true.
                      if (buffer) std::memset(buffer, 1, count);
                      return true;
                    });
}

bool DBG_VALID_RAM2(uint16_t count, void* buffer, void* e, uint32_t m) { return DBG_VALID_RAM(count, buffer, e, m); }

// Unguarded. The native exit line is kept as hosts and logs expect it.
bool DBG_READ_STACK(int32_t first, int32_t second, void* e, uint32_t m) {
  // There is no guard field, so no claim is made or refused.
  return RunCommand({.entry = "DBG_READ_STACK",
                     .exit = "DONE->DBG_READ_STACK",
                     .nativeExit = "DONE->DBG_READ_STATCK",
                     .needs = &TToolCapabilities::readsStack},
                    e, m, [&](TErrorBufferRef b) {
                      // The answer is the session's; the tool's is not used.
                      GetToolInterface().ReadStack(first, second, b);
                      return true;
                    });
}

bool DBG_GET_OPTIONS(void* block, void* count) {
  // count is set to 0 before the tool is asked and to list.count only at the end, so a call that
  // stops early leaves 0.
  StoreOut<int32_t>(count, 0);
  TDebugOptions list;
  GetToolInterface().GetOptions(list);
  // The block is built in a zeroed buffer of kOptionBlockSize bytes and copied whole, so a
  // non-null block must hold kOptionBlockSize bytes.
  std::vector<uint8_t> own(kOptionBlockSize, 0);
  WriteOptionBlock(list, own.data());
  if (block) std::memcpy(block, own.data(), own.size());
  StoreOut<int32_t>(count, list.count);
  return true;
}

}  // namespace impl
