// A tool interface whose answers a test sets and whose calls it reads back,
// one line per call ("ReadRam 9029 4", "Go", ...). Each line notes whether
// the caller passed an error buffer (" +E").
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/ide_settings.h"
#include "device/tool_interface.h"
#include "javabridge/callback_handler.h"
#include "platform/shortstring.h"

class TScriptedIcd : public IIcd {
 public:
  // Answers.
  bool communication = false;
  std::map<std::string, bool> answers;         // operation -> answer (default true)
  std::map<std::string, std::string> raises;   // operation -> error message to raise
  std::string lastErrorText;
  std::string toolName = "Scripted Tool";
  std::string targetName = "PIC18F4550";
  uint32_t pc = 0x1234;
  int32_t pcAfterStep = 0x202;
  uint8_t goReason = 2;
  uint16_t deviceId = 0x1240;
  std::vector<uint8_t> memory = std::vector<uint8_t>(16, 0xA5);
  std::vector<std::string> results;
  std::string writeTextOnFailure;  // written into the error buffer when an operation fails
  // Runs inside every operation (after it is recorded): lets a test make
  // re-entrant export calls while a command is in progress.
  std::function<void(const std::string& operation)> during;
  TDebugOptions options;

  // What happened.
  std::vector<std::string> calls;
  TCallbackHandler* handler = nullptr;
  std::vector<uint8_t> lastDescriptor;
  uint8_t lastModeByte = 0xFF;
  std::vector<uint8_t> lastWritten;

  int32_t PD_STDCALL QueryInterface(const TGUID&, void** object) override {
    *object = nullptr;
    return kENoInterface;
  }
  int32_t PD_STDCALL _AddRef() override { return -1; }
  int32_t PD_STDCALL _Release() override { return -1; }

  bool UploadFromTarget(IOutFile& stream, void* e, uint32_t m) override {
    bool ok = Op("UploadFromTarget", e, m);
    const char text[] = ":00000001FF\r\n";
    stream.Write(text, sizeof text - 1);
    return ok;
  }
  bool ReadDeviceId(uint16_t& id, void* e, uint32_t m) override {
    id = deviceId;
    return Op("ReadDeviceId", e, m);
  }
  bool EstablishCommunication(IUnknownIntf* settings) override {
    Capture(settings);
    communication = true;
    return Op("EstablishCommunication", nullptr, 0);
  }
  bool Disconnect() override {
    communication = false;
    return Op("Disconnect", nullptr, 0);
  }
  bool ModifyRom(uint32_t a, uint32_t c, const uint8_t* d, void* e, uint32_t m) override {
    lastWritten.assign(d, d + 2 * c);
    return Op("ModifyRom " + N(a) + " " + N(c), e, m);
  }
  bool UpdateFirmware(const std::string& f, void* e, uint32_t m) override { return Op("UpdateFirmware " + f, e, m); }
  bool IsCommunicationEstablished() override { return communication; }
  bool ClearBreakpoint(int32_t a, void* e, uint32_t m) override { return Op("ClearBreakpoint " + N(a), e, m); }
  bool DownloadToTarget(const std::string& f, uint8_t o, void* e, uint32_t m) override {
    results.clear();
    return Op("DownloadToTarget " + f + " " + N(o), e, m);
  }
  bool Halt(void* e, uint32_t m) override { return Op("Halt", e, m); }
  bool RunToHalt(void* e, uint32_t m) override { return Op("RunToHalt", e, m); }
  bool Run(void* e, uint32_t m) override { return Op("Run", e, m); }
  bool Reset(void* e, uint32_t m) override { return Op("Reset", e, m); }
  bool Go(uint32_t& p, uint8_t& reason, void* e, uint32_t m) override {
    bool ok = Op("Go", e, m);
    p = pc;
    reason = goReason;
    return ok;
  }
  bool Step(void* e, uint32_t m) override { return Op("Step", e, m); }
  bool SetBreakpoint(int32_t a, void* e, uint32_t m) override { return Op("SetBreakpoint " + N(a), e, m); }
  std::string GetTargetName() override {
    calls.push_back("GetTargetName");
    return targetName;
  }
  int32_t GetPc(void* e, uint32_t m) override {
    Op("GetPc", e, m);
    return pcAfterStep;
  }
  bool ReadIdMemory(uint32_t a, uint32_t c, uint8_t* b, void* e, uint32_t m) override {
    return Read("ReadIdMemory", a, c, c, b, e, m);
  }
  bool ReadRam(uint32_t a, uint32_t c, uint8_t* b, void* e, uint32_t m) override {
    return Read("ReadRam", a, c, c, b, e, m);
  }
  bool ReadRom(uint32_t a, uint32_t c, uint8_t* b, void* e, uint32_t m) override {
    return Read("ReadRom", a, c, 2 * c, b, e, m);
  }
  bool ReadEeprom(uint32_t a, uint32_t c, uint8_t* b, void* e, uint32_t m) override {
    return Read("ReadEeprom", a, c, c, b, e, m);
  }
  bool ModifyEeprom(uint32_t a, uint32_t c, const uint8_t* d, void* e, uint32_t m) override {
    lastWritten.assign(d, d + c);
    return Op("ModifyEeprom " + N(a) + " " + N(c), e, m);
  }
  bool WriteRam(uint32_t a, uint32_t c, const uint8_t* d, void* e, uint32_t m) override {
    lastWritten.assign(d, d + c);
    return Op("WriteRam " + N(a) + " " + N(c), e, m);
  }
  bool WriteRom(uint32_t a, uint32_t c, const uint8_t* d, void* e, uint32_t m) override {
    lastWritten.assign(d, d + 2 * c);
    return Op("WriteRom " + N(a) + " " + N(c), e, m);
  }
  bool WriteEeprom(uint32_t a, uint32_t c, const uint8_t* d, void* e, uint32_t m) override {
    lastWritten.assign(d, d + c);
    return Op("WriteEeprom " + N(a) + " " + N(c), e, m);
  }
  bool ReadStack(int32_t a, int32_t b, void* e, uint32_t m) override {
    return Op("ReadStack " + N(a) + " " + N(b), e, m);
  }
  bool EraseChip(void* e, uint32_t m) override {
    results.clear();
    return Op("EraseChip", e, m);
  }
  std::string GetLastErrorText() override { return lastErrorText; }
  bool VerifyBlank(void* e, uint32_t m) override { return Check("VerifyBlank", e, m); }
  bool VerifyHexFile(const std::string& f, void* e, uint32_t m) override { return Check("VerifyHexFile " + f, e, m); }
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
  bool SetTargetVoltage(int32_t v, void* e, uint32_t m) override { return Op("SetTargetVoltage " + N(v), e, m); }

 private:
  static std::string N(int64_t v) { return std::to_string(v); }

  bool Op(const std::string& call, void* e, uint32_t m) {
    calls.push_back(call + (e ? " +E" : ""));
    const std::string op = call.substr(0, call.find(' '));
    if (during) during(op);
    auto r = raises.find(op);
    if (r != raises.end()) throw std::runtime_error(r->second);
    auto a = answers.find(op);
    bool ok = a == answers.end() || a->second;
    if (!ok && e && !writeTextOnFailure.empty()) ReportText(writeTextOnFailure, e, m);
    return ok;
  }
  bool Read(const std::string& op, uint32_t a, uint32_t c, size_t bytes, uint8_t* b, void* e, uint32_t m) {
    bool ok = Op(op + " " + N(a) + " " + N(c), e, m);
    if (ok)
      for (size_t i = 0; i < bytes; ++i) b[i] = memory[i % memory.size()];
    return ok;
  }
  bool Check(const std::string& call, void* e, uint32_t m) {
    results.clear();
    bool ok = Op(call, e, m);
    if (!ok) {
      std::string line;
      for (int i = 0; i < 7; ++i) line += "FFFF FF FF\t";
      results.push_back(line);
    }
    return ok;
  }
  void Capture(IUnknownIntf* settings) {
    void* obj = nullptr;
    if (settings && settings->QueryInterface(IID_ITargetSettings, &obj) == kSOk && obj) {
      auto* t = static_cast<ITargetSettings*>(obj);
      lastDescriptor.assign(kTargetDescriptorSize, 0);
      t->CopyDescriptor(lastDescriptor.data());
      lastModeByte = t->GetTargetModeByte();
    }
  }
};
