// A tool interface whose answers a test sets and whose calls it reads back,
// one line per call ("ReadRam 9029 4", "Go", ...). Each line notes whether
// the caller passed an error buffer (" +E"). Like the real tool interface,
// in the native revision it writes the last error text into the buffer at
// the end of the operations whose failure the host reads there.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/ide_settings.h"
#include "device/tool_family.h"
#include "device/tool_interface.h"
#include "device/callback_handler.h"
#include "platform/shortstring.h"

// Stands in for the tool interface. Each operation appends a line to `calls`, runs `during`, then
// either throws the message scripted in `raises` for its name or returns its answer from
// `answers`, which is true when none is set. Reads fill the caller's buffer from `memory`, writes
// keep their bytes in `lastWritten`, and the two verify operations leave a failure line in
// `results`. Operations wrapped in Reported then call ReportLastError, which writes
// GetLastErrorText into the error buffer only when IsNativeRevision() holds. In the other
// revision, a failed operation writes `writeTextOnFailure` instead.
class TScriptedIcd : public IIcd {
 public:
  // Answers.
  bool communication = false;
  // Keyed by the call's first word, e.g. "ReadRam" for "ReadRam 9029 4".
  std::map<std::string, bool> answers;         // operation -> answer (default true)
  // Op throws these as std::runtime_error only after recording the call, so a raised operation
  // still shows in `calls`.
  std::map<std::string, std::string> raises;   // operation -> error message to raise
  // ReportLastError writes this text into the error buffer, but only in the native revision.
  std::string lastErrorText;
  std::string toolName = "Scripted Tool";
  std::string targetName = "PIC18F4550";
  uint32_t pc = 0x1234;
  // GetPc returns this even when the answer scripted for "GetPc" is false.
  int32_t pcAfterStep = 0x202;
  uint8_t goReason = 2;
  uint16_t deviceId = 0x1240;
  // Reads cycle through these bytes: buffer byte i gets memory[i % size], so a 20-byte read of the
  // default 16 bytes repeats bytes 0 to 3 at its end.
  std::vector<uint8_t> memory = std::vector<uint8_t>(16, 0xA5);
  // DownloadToTarget, EraseChip and each verify clear this; only a failing verify fills it.
  std::vector<std::string> results;
  std::string writeTextOnFailure;  // written into the error buffer when an operation fails
  // Runs inside every operation (after it is recorded): lets a test make
  // re-entrant export calls while a command is in progress.
  std::function<void(const std::string& operation)> during;
  TDebugOptions options;

  // What happened.
  std::vector<std::string> calls;
  // Holds the handler from the last SetProgressHandler; ClearProgressHandler sets it back to null.
  TCallbackHandler* handler = nullptr;
  // Capture fills this and `lastModeByte` only when the settings answer ITargetSettings; the 0xFF
  // start value means nothing has been captured yet.
  std::vector<uint8_t> lastDescriptor;
  uint8_t lastModeByte = 0xFF;
  // ROM operations count words, so they keep 2 * c bytes; RAM and EEPROM operations keep c bytes.
  std::vector<uint8_t> lastWritten;

  // Answers no interface, so passing this object as settings captures nothing.
  int32_t PD_STDCALL QueryInterface(const TGUID&, void** object) override {
    *object = nullptr;
    return kENoInterface;
  }
  int32_t PD_STDCALL _AddRef() override { return -1; }
  int32_t PD_STDCALL _Release() override { return -1; }

  // Writes its text before it answers, so a raised error leaves it written.
  bool UploadFromTarget(IOutFile& stream, TErrorBufferRef e) override {
    // `sizeof text - 1` leaves out the terminating NUL; the text is the Intel HEX end-of-file
    // record.
    const char text[] = ":00000001FF\r\n";
    stream.Write(text, sizeof text - 1);
    return Op("UploadFromTarget", e);
  }
  bool ReadDeviceId(uint16_t& id, TErrorBufferRef e) override {
    // Set before Op, so a false answer still hands back `deviceId`.
    id = deviceId;
    return Op("ReadDeviceId", e);
  }
  bool EstablishCommunication(IUnknownIntf* settings) override {
    // Capture and the flag come before Op, so a scripted failure or raise still leaves settings
    // captured and communication marked as established. The empty buffer records the call without
    // " +E".
    Capture(settings);
    communication = true;
    return Op("EstablishCommunication", {});
  }
  bool Disconnect() override {
    communication = false;
    return Op("Disconnect", {});
  }
  bool ModifyRom(uint32_t a, uint32_t c, const uint8_t* d, TErrorBufferRef e) override {
    lastWritten.assign(d, d + 2 * c);
    return Reported(Op("ModifyRom " + N(a) + " " + N(c), e), e);
  }
  bool UpdateFirmware(const std::string& f, TErrorBufferRef e) override { return Op("UpdateFirmware " + f, e); }
  bool IsCommunicationEstablished() override { return communication; }
  bool ClearBreakpoint(int32_t a, TErrorBufferRef e) override { return Reported(Op("ClearBreakpoint " + N(a), e), e); }
  bool DownloadToTarget(const std::string& f, uint8_t o, TErrorBufferRef e) override {
    // Cleared before the operation, so a download leaves no earlier verification lines.
    results.clear();
    return Reported(Op("DownloadToTarget " + f + " " + N(o), e), e);
  }
  bool Halt(TErrorBufferRef e) override { return Op("Halt", e); }
  bool RunToHalt(TErrorBufferRef e) override { return Op("RunToHalt", e); }
  bool Run(TErrorBufferRef e) override { return Reported(Op("Run", e), e); }
  bool Reset(TErrorBufferRef e) override { return Op("Reset", e); }
  bool Go(uint32_t& p, uint8_t& reason, TErrorBufferRef e) override {
    // Op comes first, so a raised error leaves `p` and `reason` unset; a false answer still hands
    // them back.
    bool ok = Op("Go", e);
    p = pc;
    reason = goReason;
    return Reported(ok, e);
  }
  bool Step(TErrorBufferRef e) override { return Op("Step", e); }
  bool SetBreakpoint(int32_t a, TErrorBufferRef e) override { return Reported(Op("SetBreakpoint " + N(a), e), e); }
  std::string GetTargetName() override {
    calls.push_back("GetTargetName");
    // Recorded without Op, so there is no " +E" mark, no `during` call and no `answers` lookup;
    // only `raises` applies.
    RaiseIfScripted("GetTargetName");
    return targetName;
  }
  int32_t GetPc(TErrorBufferRef e) override {
    // The answer is dropped; the caller sees only the program counter.
    Op("GetPc", e);
    return pcAfterStep;
  }
  bool ReadIdMemory(uint32_t a, uint32_t c, uint8_t* b, TErrorBufferRef e) override {
    return Read("ReadIdMemory", a, c, c, b, e);
  }
  bool ReadRam(uint32_t a, uint32_t c, uint8_t* b, TErrorBufferRef e) override {
    return Reported(Read("ReadRam", a, c, c, b, e), e);
  }
  bool ReadRom(uint32_t a, uint32_t c, uint8_t* b, TErrorBufferRef e) override {
    // The word count `c` becomes 2 * c bytes copied into `b`.
    return Reported(Read("ReadRom", a, c, 2 * c, b, e), e);
  }
  bool ReadEeprom(uint32_t a, uint32_t c, uint8_t* b, TErrorBufferRef e) override {
    return Reported(Read("ReadEeprom", a, c, c, b, e), e);
  }
  bool ModifyEeprom(uint32_t a, uint32_t c, const uint8_t* d, TErrorBufferRef e) override {
    lastWritten.assign(d, d + c);
    return Reported(Op("ModifyEeprom " + N(a) + " " + N(c), e), e);
  }
  bool WriteRam(uint32_t a, uint32_t c, const uint8_t* d, TErrorBufferRef e) override {
    lastWritten.assign(d, d + c);
    return Reported(Op("WriteRam " + N(a) + " " + N(c), e), e);
  }
  bool WriteRom(uint32_t a, uint32_t c, const uint8_t* d, TErrorBufferRef e) override {
    lastWritten.assign(d, d + 2 * c);
    return Reported(Op("WriteRom " + N(a) + " " + N(c), e), e);
  }
  bool WriteEeprom(uint32_t a, uint32_t c, const uint8_t* d, TErrorBufferRef e) override {
    lastWritten.assign(d, d + c);
    return Reported(Op("WriteEeprom " + N(a) + " " + N(c), e), e);
  }
  bool ReadStack(int32_t a, int32_t b, TErrorBufferRef e) override {
    return Reported(Op("ReadStack " + N(a) + " " + N(b), e), e);
  }
  bool EraseChip(TErrorBufferRef e) override {
    results.clear();
    return Reported(Op("EraseChip", e), e);
  }
  std::string GetLastErrorText() override {
    // Not recorded in `calls`, so reporting an error leaves the call log unchanged.
    RaiseIfScripted("GetLastErrorText");
    return lastErrorText;
  }
  bool VerifyBlank(TErrorBufferRef e) override { return Check("VerifyBlank", e); }
  bool VerifyHexFile(const std::string& f, TErrorBufferRef e) override { return Check("VerifyHexFile " + f, e); }
  void GetOptions(TDebugOptions& o) override {
    calls.push_back("GetOptions");
    o = options;
  }
  void SetOptions(const TDebugOptions& o) override {
    calls.push_back("SetOptions");
    options = o;
  }
  void ApplyTargetSettings(IUnknownIntf* settings) override {
    Capture(settings);
    calls.push_back("ApplyTargetSettings");
  }
  std::string GetToolName() override { return toolName; }
  const std::vector<std::string>& GetVerificationResults() override { return results; }
  void SetProgressHandler(TCallbackHandler* h) override {
    calls.push_back("SetProgressHandler");
    handler = h;
  }
  void ClearProgressHandler() override {
    calls.push_back("ClearProgressHandler");
    handler = nullptr;
  }
  bool SetTargetVoltage(int32_t v, TErrorBufferRef e) override { return Op("SetTargetVoltage " + N(v), e); }
  void ReportLastError(TErrorBufferRef e) override {
    // Only the native revision writes here; the other revision writes text in Op as it fails.
    if (IsNativeRevision()) e.Report(GetLastErrorText());
  }

 private:
  static std::string N(int64_t v) { return std::to_string(v); }

  void RaiseIfScripted(const std::string& op) const {
    auto r = raises.find(op);
    if (r != raises.end()) throw std::runtime_error(r->second);
  }

  bool Op(const std::string& call, TErrorBufferRef e) {
    calls.push_back(call + (e.HasBuffer() ? " +E" : ""));
    // E.g. "ModifyRom 4096 2" gives "ModifyRom", the key for `during`, `raises` and `answers`.
    const std::string op = call.substr(0, call.find(' '));
    // Runs before the raise, so a test can make re-entrant calls even while the operation is
    // scripted to throw.
    if (during) during(op);
    RaiseIfScripted(op);
    auto a = answers.find(op);
    bool ok = a == answers.end() || a->second;
    // The native revision writes no text as it goes.
    if (!ok && !writeTextOnFailure.empty() && !IsNativeRevision()) e.Report(writeTextOnFailure);
    return ok;
  }
  bool Reported(bool answer, TErrorBufferRef e) {
    ReportLastError(e);
    return answer;
  }
  bool Read(const std::string& op, uint32_t a, uint32_t c, size_t bytes, uint8_t* b, TErrorBufferRef e) {
    bool ok = Op(op + " " + N(a) + " " + N(c), e);
    // On failure the caller's buffer is left as it was.
    if (ok)
      for (size_t i = 0; i < bytes; ++i) b[i] = memory[i % memory.size()];
    return ok;
  }
  bool Check(const std::string& call, TErrorBufferRef e) {
    results.clear();
    bool ok = Op(call, e);
    if (!ok) {
      std::string line;
      // Seven tab-ended fields make up one line of the verification report.
      for (int i = 0; i < 7; ++i) line += "FFFF FF FF\t";
      results.push_back(line);
    }
    return ok;
  }
  void Capture(IUnknownIntf* settings) {
    void* obj = nullptr;
    // Both a kSOk result and a non-null object are needed; otherwise the values captured earlier
    // stay.
    if (settings && settings->QueryInterface(IID_ITargetSettings, &obj) == kSOk && obj) {
      auto* t = static_cast<ITargetSettings*>(obj);
      // Sized to kTargetDescriptorSize before CopyDescriptor writes into it.
      lastDescriptor.assign(kTargetDescriptorSize, 0);
      t->CopyDescriptor(lastDescriptor.data());
      lastModeByte = t->GetTargetModeByte();
    }
  }
};
