// What dbghost needs of a driver DLL, in natural form: one call per export it
// uses, each answering success and the DLL's error text. The Windows program
// implements it over the real exports (called the host's way); the tests use
// a scripted driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"

namespace dbghost {

// Receives the DLL's progress callback: percent 0-100, or 255 when no
// percentage is known, and the status text. Called on the DLL's own thread.
class IProgressSink {
 public:
  virtual ~IProgressSink() = default;
  virtual void Progress(uint8_t percent, const std::string& status) = 0;
};

struct TAnswer {
  bool ok = false;
  std::string error;  // the DLL's text when !ok
};

class IDriver {
 public:
  virtual ~IDriver() = default;

  // Identity; no session needed.
  virtual std::string Name() = 0;
  virtual std::string Version() = 0;
  virtual int ExportCount() = 0;
  virtual bool IsJavaBridge() = 0;        // the MPLAB X family (else the MPLAB 8 tool API family)
  virtual std::vector<std::string> Options() = 0;  // option texts "name;kind;choices;value;description"

  virtual void StartLog() = 0;
  virtual void FinishLog() = 0;

  // The session.
  virtual TAnswer Establish(const std::string& settingsFile) = 0;
  virtual TAnswer SetTargetMode(const std::string& chip) = 0;
  virtual TAnswer Disconnect() = 0;
  // DBG_READ_DEVICE_ID: the id the driver reads (connects the tool first);
  // the text is the driver's last error text.
  virtual TAnswer ReadDeviceId(uint16_t& id) = 0;

  // Programming.
  virtual TAnswer Download(const std::string& hexFile, IProgressSink& progress) = 0;
  virtual TAnswer Verify(const std::string& hexFile, IProgressSink& progress) = 0;
  virtual TAnswer Erase() = 0;
  virtual TAnswer BlankCheck(IProgressSink& progress) = 0;
  virtual TAnswer Upload(const std::string& hexFile, IProgressSink& progress) = 0;
  // DBG_GET_VERIFICATION_RESULTS: the failure lines a verify or blank check
  // left, CR LF after each; empty when it passed.
  virtual std::string VerificationResults() = 0;

  // Debugging. Go returns when the target halts; `reason` is the host's
  // reason byte (1 breakpoint, 0 halt requested).
  virtual TAnswer Run() = 0;
  virtual TAnswer Halt() = 0;
  virtual TAnswer Step(uint32_t& pc) = 0;
  virtual TAnswer Reset() = 0;
  virtual TAnswer Go(uint32_t& pc, uint8_t& reason) = 0;
  virtual TAnswer SetBreak(uint32_t address) = 0;
  virtual TAnswer ClearBreak(uint32_t address) = 0;
  virtual TAnswer Read(TMemory memory, uint32_t address, uint32_t count, std::vector<uint8_t>& bytes) = 0;
  virtual TAnswer Write(TMemory memory, uint32_t address, const std::vector<uint8_t>& bytes) = 0;
};

}  // namespace dbghost
