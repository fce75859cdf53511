// The MDB command bridge: one Java object of the class HostGate receives every
// tool operation as an MDB command text through CallCommand and answers a
// reply text "true " / "false " followed by the command's values.
#pragma once

#include <cstdint>
#include <string>

#include "javabridge/jni_api.h"
#include "platform/error_buffer.h"

namespace javabridge {

class TJvmRuntime;
class TMdbLog;

inline constexpr const char* kHostGateClass = "com/microchip/mplab/mdb/debugcommands/HostGate";
inline constexpr const char* kCallCommandSignature = "(Ljava/lang/String;)Ljava/lang/Object;";

// Reply helpers (no JVM needed).
// "true " / "false " in any case: the result, and the text becomes the rest
// after the first blank, trimmed. Anything else: false, text unchanged.
bool ParseReply(std::string& text);
// The part before the first blank (text becomes the part after it, both
// trimmed); without a blank the whole text, which stays unchanged.
std::string TakeFirstWord(std::string& text);
// The bytes of a successful read reply's remaining text: one byte (the low 8
// bits) per blank-separated integer, up to the first word that is not one.
std::string ReplyBytes(const std::string& values);
// A single number of a reply: a valid integer, else the value of the word's
// leading digits, 0 when there are none.
int32_t ReplyNumber(const std::string& word);
// The volts of a voltage in hundredths: at most 3 significant digits with the
// user's decimal separator (500 -> "5", 330 -> "3.3", 325 -> "3.25").
std::string FormatVolts(int32_t hundredths);

class TMdbBridge {
 public:
  TMdbBridge(TJvmRuntime& jvm, TMdbLog& log) : jvm_(jvm), log_(log) {}

  // Finds the bridge class and creates its object (once, after the JVM has
  // started). A missing class is shown in an error message box; false then.
  bool BindHostGate();
  bool HasBridgeObject() const { return object_ != nullptr; }
  // Releases both global references (library unload).
  void ReleaseHostGate();

  // Logs and clears a pending Java exception.
  void CheckJavaException();
  const std::string& LastExceptionText() const { return lastException_; }

  // Sends one command; "false " without a bridge object, the empty text when
  // the Java side threw. Every reply costs a pause of 10 ms.
  std::string SendCommand(const std::string& command);

  // --- command routines ---------------------------------------------------
  bool LogCommand();  // false (and nothing sent) when the log folder is missing
  bool SelectDevice(const std::string& chipName);
  // Power commands, then "Hwtool <name>[ -p]"; clears the pending voltage
  // change when "Hwtool" succeeds.
  bool SelectTool(const std::string& toolName, uint8_t options);
  bool Program(const std::string& fileName, TErrorBufferRef errorBuffer);
  bool Erase();
  std::string ReadMemory(uint32_t address, uint32_t count, int memoryCode);
  bool WriteMemory(const std::string& memoryFlag, uint32_t address, const std::string& value);
  bool SetBreakpoint(uint32_t address, TErrorBufferRef errorBuffer);
  bool RemoveBreakpoint(uint32_t address, TErrorBufferRef errorBuffer);
  int32_t BreakpointCapacity();
  bool Run();
  bool Halt();
  bool Step();
  bool Reset();
  bool ResetBeforeDisconnect();
  int32_t ProgramCounter();
  bool Disconnect();

  // --- target supply ------------------------------------------------------
  // Stores the voltage (hundredths of a volt, 0: not powered by the tool);
  // a change is pending until the next successful tool selection.
  bool SetTargetVoltage(int32_t hundredths);
  bool VoltageChangePending() const { return pending_; }
  int32_t TargetVoltage() const { return voltage_; }

  // --- connection mark ----------------------------------------------------
  // Set when the tool has been selected; a successful "Disconnect" clears it
  // and leaves the tool released: it must be selected again ("Device",
  // power, "Hwtool") before the next tool command.
  void MarkConnected() {
    connected_ = true;
    released_ = false;
  }
  bool ConnectedMark() const { return connected_; }
  void MarkReleased() {
    connected_ = false;
    released_ = true;
  }
  bool ToolReleased() const { return released_; }

 private:
  bool Simple(const std::string& command);
  int32_t FirstNumber(const std::string& command);
  TJvmRuntime& jvm_;
  TMdbLog& log_;
  jclass class_ = nullptr;
  jobject object_ = nullptr;
  std::string lastException_;
  int32_t voltage_ = 0;
  bool pending_ = false;
  bool connected_ = false;
  bool released_ = false;
};

// The process-wide bridge over JvmRuntime() and MdbLog().
TMdbBridge& MdbBridge();

}  // namespace javabridge
