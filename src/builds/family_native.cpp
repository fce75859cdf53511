// The native family: the native revision of the tool interface around the
// native device over the running build's tool API DLL; a session needs no
// preparation.
#include "builds/build_identity.h"
#include "builds/tool_families.h"
#include "device/native_mp_device.h"
#include "device/tool_interface_impl.h"
#include "tooldll/tool_apis.h"

namespace {

// The running build's native device (by the build's tool DLL); null for a
// build that is not native.
std::unique_ptr<native::TgenericMpDevice> CreateNativeDevice() {
  const std::string dll = ThisBuild().toolDll;
  TNativeToolApiClass apiClass;
  std::string toolName;
  if (dll == "ICD2API.dll") apiClass = &tooldll::TICD2Api::Create, toolName = "ICD2";
  if (dll == "RealICEAPI.dll") apiClass = &tooldll::TRealIceApi::Create, toolName = "Real-Ice";
  if (dll == "ICD3API.dll") apiClass = &tooldll::TICD3Api::Create, toolName = "ICD3";
  if (!apiClass) return nullptr;
  return std::make_unique<native::TgenericMpDevice>(toolName, apiClass);
}

std::unique_ptr<IIcd> CreateNativeToolInterface() {
  return std::make_unique<TmpToolInterface>(CreateNativeDevice(), TIcdRevision::Native);
}
// Constant-initialized: a DLL registers it while it is being loaded.
constinit const TToolFamily kFamily{
    .revision = TIcdRevision::Native,
    .createToolInterface = &CreateNativeToolInterface,
    .prepareSession = nullptr,
};

}  // namespace

const TToolFamily& NativeToolFamily() { return kFamily; }
