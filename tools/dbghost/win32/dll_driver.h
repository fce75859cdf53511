// A driver DLL loaded by path and called through its exports the host's way
// (registers EAX, EDX, ECX, then the stack; the callee cleans up).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "driver.h"
#include "host_exports.h"
#include "user_stop.h"

namespace dbghost {

class TDllDriver : public IDriver {
 public:
  // Null with `error` set when the file cannot be loaded or is not one of
  // the ten driver DLLs.
  static std::unique_ptr<TDllDriver> Load(const std::string& path, std::string& error);
  ~TDllDriver() override;

  std::string Name() override;
  std::string Version() override;
  int ExportCount() override;
  bool IsJavaBridge() override;
  std::vector<std::string> Options() override;
  void StartLog() override;
  void FinishLog() override;
  TAnswer Establish(const std::string& settingsFile) override;
  TAnswer SetTargetMode(const std::string& chip) override;
  TAnswer Disconnect() override;
  TAnswer ReadDeviceId(uint16_t& id) override;
  std::string VerificationResults() override;
  TAnswer Download(const std::string& hexFile, IProgressSink& progress) override;
  TAnswer Verify(const std::string& hexFile, IProgressSink& progress) override;
  TAnswer Erase() override;
  TAnswer BlankCheck(IProgressSink& progress) override;
  TAnswer Upload(const std::string& hexFile, IProgressSink& progress) override;
  TAnswer Run() override;
  TAnswer Halt() override;
  TAnswer Step(uint32_t& pc) override;
  TAnswer Reset() override;
  TAnswer Go(uint32_t& pc, uint8_t& reason) override;
  TAnswer SetBreak(uint32_t address) override;
  TAnswer ClearBreak(uint32_t address) override;
  TAnswer Read(TMemory memory, uint32_t address, uint32_t count, std::vector<uint8_t>& bytes) override;
  TAnswer Write(TMemory memory, uint32_t address, const std::vector<uint8_t>& bytes) override;

  // Asks a running Go to stop: DBG_STOP is sent from a timer on the host's
  // thread while the driver waits for the halt. Safe from any thread.
  static void RequestStop();
  // The user's stop: once raised, a Go under way or begun later is stopped
  // the same way (once per Go).
  static void SetUserStop(const TUserStop* stop);

 private:
  explicit TDllDriver(HMODULE module) : module_(module) {}
  uint32_t Call(const exports::TExportCall& call);
  bool Has(const char* name) const;
  // Calls an export with an error buffer of its own in the call's error
  // slots; the buffer's text is the answer's error when the export answers
  // false.
  TAnswer CallE(exports::TExportCall call);

  HMODULE module_;
};

}  // namespace dbghost
