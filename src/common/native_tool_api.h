// INativeToolApi: the native device's view of the tool API DLL binding.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/tool_functions.h"

// What the native device (native::TgenericMpDevice) asks of its tool API
// DLL. The native back-end's TMpLabToolApi implements it over the loaded
// DLL; the device tests put a scripted one in its place. It sits below both
// so neither includes the other.
class INativeToolApi {
 public:
  virtual ~INativeToolApi() = default;

  // Whether the DLL is loaded and its functions bound.
  virtual bool Loaded() const = 0;
  // Loads the DLL when it is not.
  virtual void EnsureLoaded() = 0;
  // Releases a loaded DLL (waiting for the tool to let go), then loads it.
  virtual void ReloadToolLibrary() = 0;

  // The 19 tool functions, with the DLL's parameters and result: each loads
  // the DLL when it is not, and answers ToolResultNotLoaded when the DLL
  // (or the function) is not there, without calling anything.
#define PD_TOOL_CALL(name, parameters, arguments) virtual int32_t name parameters = 0;
  PD_TOOL_FUNCTIONS(PD_TOOL_CALL)
#undef PD_TOOL_CALL

  // A session left open in the tool DLL while the host unloaded this library
  // (see TMpLabToolApi): recorded, found by a later load, forgotten.
  virtual void RecordSessionLeftOpen(TToolHandle handle) = 0;
  virtual TToolHandle SessionLeftOpen() = 0;
  virtual void ForgetSessionLeftOpen() = 0;

  // The text of a result code of the tool.
  virtual std::string GetErrorText(int32_t code) = 0;
  // The tool's display name.
  virtual std::string GetToolName() = 0;
};

// The class reference from which the native device creates its API object.
using TNativeToolApiClass = std::function<std::unique_ptr<INativeToolApi>()>;
