// The native family: the native revision of the tool interface around the
// native device over the running build's tool API DLL; a session needs no
// preparation.
#include "builds/build_capabilities.h"
#include "builds/build_identity.h"
#include "builds/tool_families.h"
#include "device/native_mp_device.h"
#include "device/tool_interface_impl.h"
#include "tooldll/tool_apis.h"

namespace {

// The running build's tool, as its identity names it.
TToolProfile NativeToolProfile() {
  const TBuildIdentity& b = ThisBuild();
  return {.toolName = b.deviceToolName, .displayName = b.displayName, .toolDll = b.toolDll, .olderBuild = b.olderBuild};
}

// The native device of the running build over its tool API DLL; null for a
// build that names no tool DLL.
std::unique_ptr<native::TgenericMpDevice> CreateNativeDevice() {
  const TToolProfile profile = NativeToolProfile();
  if (profile.toolDll.empty()) return nullptr;
  return std::make_unique<native::TgenericMpDevice>(profile.toolName, [profile] {
    return std::unique_ptr<INativeToolApi>(tooldll::CreateToolApi(profile.toolDll, profile.displayName));
  });
}

std::unique_ptr<IIcd> CreateNativeToolInterface() {
  return std::make_unique<TmpToolInterface>(CreateNativeDevice(), BuildCapabilities(ThisBuild()));
}
// Constant-initialized: a DLL registers it while it is being loaded.
constinit const TToolFamily kFamily{
    .revision = TIcdRevision::Native,
    .capabilities = kNativeCapabilities,
    .createToolInterface = &CreateNativeToolInterface,
    .prepareSession = nullptr,
};

}  // namespace

const TToolFamily& NativeToolFamily() { return kFamily; }
