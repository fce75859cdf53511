// The tool API DLL binding of the native builds: TMpLabToolApi loads the
// tool's MPLAB 8 API DLL, binds its 19 functions by name, hands the entry
// points to the device, releases the DLL, and turns the DLL's result codes
// into text. Through INativeToolApi the native device calls the bound
// functions. It is made with the names of the DLL and of the tool, which the
// native family hands down from the build.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/native_tool_api.h"
#include "common/tool_functions.h"
#include "platform/errors.h"

namespace tooldll {

class EMpAPIError : public EDriverError {
 public:
  using EDriverError::EDriverError;
};

class EMpToolFunctionMissing : public EMpAPIError {
 public:
  using EMpAPIError::EMpAPIError;
};

// "<tool> does not support this operation."
class ENotSupported : public EDriverError {
 public:
  explicit ENotSupported(const std::string& toolName) : EDriverError(toolName + " does not support this operation.") {}
};

// The entry points in binding order.
struct TToolEntryPoints {
#define PD_TOOL_ENTRY(name, parameters, arguments) T##name name = nullptr;
  PD_TOOL_FUNCTIONS(PD_TOOL_ENTRY)
#undef PD_TOOL_ENTRY
};

class TMpLabToolApi : public INativeToolApi {
 public:
  // Nothing loaded: the DLL `toolDll` of the tool `toolName`.
  TMpLabToolApi(std::string toolDll, std::string toolName);
  // Releases the DLL (UnloadToolLibrary).
  ~TMpLabToolApi() override;
  TMpLabToolApi(const TMpLabToolApi&) = delete;
  TMpLabToolApi& operator=(const TMpLabToolApi&) = delete;

  // Accessors, one per function: EnsureLoaded, then the bound entry point
  // (null when the DLL cannot be loaded; a caller never calls a null entry
  // point). The ICD 2 class puts its stand-ins in place of some.
#define PD_TOOL_ACCESSOR(name, parameters, arguments) virtual T##name name();
  PD_TOOL_FUNCTIONS(PD_TOOL_ACCESSOR)
#undef PD_TOOL_ACCESSOR
  // The calls the device makes: the accessor's entry point called with the
  // arguments, ToolResultNotLoaded when it is null.
#define PD_TOOL_CALL(name, parameters, arguments) int32_t name parameters override;
  PD_TOOL_FUNCTIONS(PD_TOOL_CALL)
#undef PD_TOOL_CALL
  // Loads the DLL by name (the system's search order, then this library's
  // own folder) and binds the 19 functions; logs "Load Dll: " and
  // "Done Loading Dll ". A DLL that loaded but failed to bind is released
  // again.
  virtual bool LoadToolLibrary(const std::string& Name, std::string& ErrorText);
  // The named function of the loaded DLL; EMpToolFunctionMissing when absent.
  virtual void* BindFunction(const std::string& Name);
  std::string GetToolName() override { return ToolName_; }
  // LoadToolLibrary of the tool's DLL.
  virtual bool LoadToolDll();
  virtual void UnloadToolLibrary();
  // "Error Code: " and 8 upper-case hex digits for codes the table lacks.
  std::string GetErrorText(int32_t Code) override;

  void EnsureLoaded() override;
  void ReloadToolLibrary() override;


  // A session left open in the tool DLL. While the host unloads this library
  // a connected device does not uninitialise the tool (a tool ends its
  // threads there, which cannot happen under the loader lock): the tool DLL
  // stays loaded with that session, which keeps the tool busy. The session is
  // recorded in the process's environment, where a later load of this
  // library finds it.
  // Records the open session's handle (safe under the loader lock).
  void RecordSessionLeftOpen(TToolHandle Handle) override;
  // The handle an earlier load of this library in this process left open in
  // the tool DLL loaded now; null when none, or when the tool DLL was not
  // already loaded when this object loaded it (a session then belongs to a
  // tool another program holds, or ended with the DLL that held it).
  TToolHandle SessionLeftOpen() override;
  void ForgetSessionLeftOpen() override;

  bool Loaded() const override { return Loaded_; }
  void* LibraryHandle() const { return LibraryHandle_; }
  const std::string& LibraryName() const { return LibraryName_; }

 private:
  // The environment variable of the tool DLL's session record.
  std::string SessionVariable() const;

  void* LibraryHandle_ = nullptr;
  bool Loaded_ = false;
  bool LoadedBefore_ = false;  // the tool DLL was in the process before LoadToolLibrary loaded it
  TToolEntryPoints Entry_;
  std::string LibraryName_;
  std::string ToolDll_;
  std::string ToolName_;
};

// The API object of the tool DLL `toolDll`: the ICD 2 class for the ICD 2's
// DLL, the plain binding for any other.
std::unique_ptr<TMpLabToolApi> CreateToolApi(const std::string& toolDll, const std::string& toolName);

// The result-code texts; the same table serves every tool.
std::string ToolResultText(int32_t Code);

}  // namespace tooldll
