// A driver that records every call as one line and answers from a script:
// a call whose line starts with a failing prefix answers false with its text.
#pragma once

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "driver.h"
#include "user_stop.h"

namespace dbghost {

class TScriptedDriver : public IDriver {
 public:
  bool javaBridge = false;
  std::vector<std::string> calls;
  std::map<std::string, std::string> failures;  // call line prefix -> the DLL's error text
  std::vector<std::pair<uint8_t, std::string>> progressToReport;  // sent during each programming call
  uint32_t pc = 0x100;
  uint8_t reason = 1;
  std::vector<std::string> options;
  uint16_t deviceId = 0x1200;
  std::vector<uint16_t> deviceIds;  // when given, one per ReadDeviceId call, in turn
  std::string verificationResults;  // answered after every verify and blank check
  std::string uploadText;           // when given, written to the file an upload names
  std::vector<std::string> downloaded;  // the text of each file a download named, read at the call
  // The user's Ctrl-C, pressed while the call whose line starts with
  // `stopDuring` runs (once, the first such call).
  TUserStop* stop = nullptr;
  std::string stopDuring;

  std::string name;  // DBG_NAME's text when given; else PICkit 4 (MPLAB X) or ICD 3 (native)
  std::string Name() override { return !name.empty() ? name : javaBridge ? "MPLABX PICKIT 4" : "MPLAB ICD3"; }
  std::string Version() override { return "5.085"; }
  int ExportCount() override { return javaBridge ? 96 : 92; }
  bool IsJavaBridge() override { return javaBridge; }
  std::vector<std::string> Options() override { return options; }
  void StartLog() override { calls.push_back("StartLog"); }
  void FinishLog() override { calls.push_back("FinishLog"); }
  TAnswer Establish(const std::string& f) override { return Answer("Establish " + f); }
  TAnswer SetTargetMode(const std::string& chip) override { return Answer("SetTargetMode " + chip); }
  TAnswer Disconnect() override { return Answer("Disconnect"); }
  TAnswer ReadDeviceId(uint16_t& id) override {
    id = deviceId;
    if (!deviceIds.empty()) {
      id = deviceIds.front();
      deviceIds.erase(deviceIds.begin());
    }
    return Answer("ReadDeviceId");
  }
  std::string VerificationResults() override {
    calls.push_back("VerificationResults");
    return verificationResults;
  }
  TAnswer Download(const std::string& f, IProgressSink& p) override {
    std::ifstream in(f, std::ios::binary);
    downloaded.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WithProgress("Download " + f, p);
  }
  TAnswer Verify(const std::string& f, IProgressSink& p) override { return WithProgress("Verify " + f, p); }
  TAnswer Erase() override { return Answer("Erase"); }
  TAnswer BlankCheck(IProgressSink& p) override { return WithProgress("BlankCheck", p); }
  TAnswer Upload(const std::string& f, IProgressSink& p) override {
    if (!uploadText.empty()) std::ofstream(f, std::ios::binary) << uploadText;
    return WithProgress("Upload " + f, p);
  }
  TAnswer Run() override { return Answer("Run"); }
  TAnswer Halt() override { return Answer("Halt"); }
  TAnswer Step(uint32_t& out) override {
    out = pc + 2;
    return Answer("Step");
  }
  TAnswer Reset() override { return Answer("Reset"); }
  TAnswer Go(uint32_t& outPc, uint8_t& outReason) override {
    outPc = pc;
    outReason = reason;
    return Answer("Go");
  }
  TAnswer SetBreak(uint32_t a) override { return Answer("SetBreak " + std::to_string(a)); }
  TAnswer ClearBreak(uint32_t a) override { return Answer("ClearBreak " + std::to_string(a)); }
  TAnswer Read(TMemory m, uint32_t a, uint32_t n, std::vector<uint8_t>& bytes) override {
    bytes.clear();
    for (uint32_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(a + i));
    return Answer(std::string("Read ") + MemoryName(m) + " " + std::to_string(a) + " " + std::to_string(n));
  }
  TAnswer Write(TMemory m, uint32_t a, const std::vector<uint8_t>& bytes) override {
    std::string line = std::string("Write ") + MemoryName(m) + " " + std::to_string(a);
    for (uint8_t b : bytes) line += " " + std::to_string(b);
    return Answer(line);
  }

 private:
  TAnswer Answer(const std::string& line) {
    calls.push_back(line);
    if (stop && !stopDuring.empty() && line.rfind(stopDuring, 0) == 0) {
      stop->Raise();
      stopDuring.clear();
    }
    for (const auto& [prefix, text] : failures)
      if (line.rfind(prefix, 0) == 0) return {false, text};
    return {true, ""};
  }
  TAnswer WithProgress(const std::string& line, IProgressSink& p) {
    for (const auto& [percent, status] : progressToReport) p.Progress(percent, status);
    return Answer(line);
  }
};

}  // namespace dbghost
