// The ICD 2 API class: the binding of the ICD 2's tool API DLL, which also
// stands in for what that DLL may lack: an emulated erase and blank check
// over the DLL's memory functions, and a refusal of verification.
#pragma once

#include <memory>

#include "tooldll/mplab_tool_api.h"

namespace tooldll {

class TICD2Api : public TMpLabToolApi {
 public:
  // Becomes the current ICD 2 API object.
  TICD2Api(std::string toolDll, std::string toolName);
  // Clears the current ICD 2 API object.
  ~TICD2Api() override;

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
};

// The file name of the ICD 2's tool API DLL, the one DLL whose gaps the
// binding fills.
inline constexpr char kIcd2ToolDll[] = "ICD2API.dll";

// The live TICD2Api (the newest one created), null when none.
TICD2Api* CurrentIcd2Api();

// The ICD 2 stand-ins, with the signature of the functions they replace.
extern "C" {
int32_t TOOLCALL Icd2EraseEmulation(TToolHandle handle, uint32_t reserved);
int32_t TOOLCALL Icd2BlankCheckEmulation(TToolHandle handle, uint32_t reserved);
int32_t TOOLCALL Icd2VerifyRefusal(TToolHandle handle, uint32_t reserved);
}

}  // namespace tooldll
