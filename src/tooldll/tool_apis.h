// The per-tool API classes of the three native builds: the DLL each loads and
// the tool's display name. The ICD 2 class also stands in for what an ICD 2
// DLL may lack: an emulated erase and blank check over the DLL's memory
// functions, and a refusal of verification.
#pragma once

#include <memory>

#include "tooldll/mplab_tool_api.h"

namespace tooldll {

class TICD2Api : public TMpLabToolApi {
 public:
  // Becomes the current ICD 2 API object.
  TICD2Api();
  // Clears the current ICD 2 API object.
  ~TICD2Api() override;
  static std::unique_ptr<TMpLabToolApi> Create() { return std::make_unique<TICD2Api>(); }

  // The calls of the base, beside the accessors overridden here.
  using TMpLabToolApi::PGMBlankCheck;
  using TMpLabToolApi::PGMErase;
  using TMpLabToolApi::PGMVerify;

  // The DLL's PGMErase, or the erase emulation when the DLL lacks it.
  TPGMFunction PGMErase() override;
  // The DLL's PGMBlankCheck, or the blank-check emulation.
  TPGMFunction PGMBlankCheck() override;
  // Always the verify refusal.
  TPGMFunction PGMVerify() override;
  // A missing PGMErase or PGMBlankCheck binds null; any other missing
  // function fails loading as in the other builds.
  void* BindFunction(const std::string& Name) override;
  std::string GetToolName() override { return "MPLAB ICD2"; }
  bool LoadToolDll() override;
};

class TRealIceApi : public TMpLabToolApi {
 public:
  static std::unique_ptr<TMpLabToolApi> Create() { return std::make_unique<TRealIceApi>(); }
  std::string GetToolName() override { return "MPLAB REAL ICE"; }
  bool LoadToolDll() override;
};

class TICD3Api : public TMpLabToolApi {
 public:
  static std::unique_ptr<TMpLabToolApi> Create() { return std::make_unique<TICD3Api>(); }
  std::string GetToolName() override { return "MPLAB ICD3"; }
  bool LoadToolDll() override;
};

// The live TICD2Api (the newest one created), null when none.
TICD2Api* CurrentIcd2Api();

// The ICD 2 stand-ins, with the signature of the functions they replace.
extern "C" {
int32_t TOOLCALL Icd2EraseEmulation(TToolHandle handle, uint32_t reserved);
int32_t TOOLCALL Icd2BlankCheckEmulation(TToolHandle handle, uint32_t reserved);
int32_t TOOLCALL Icd2VerifyRefusal(TToolHandle handle, uint32_t reserved);
}

}  // namespace tooldll
