// The native family: the native revision of the tool interface around the
// native device; a session needs no preparation.
#include "builds/tool_families.h"
#include "device/native_mp_device.h"
#include "device/tool_interface_impl.h"

namespace {

std::unique_ptr<IIcd> CreateNativeToolInterface() {
  return std::make_unique<TmpToolInterface>(native::CreateNativeDevice(), TIcdRevision::Native);
}

// Constant-initialized: a DLL registers it while it is being loaded.
constinit const TToolFamily kFamily{
    .revision = TIcdRevision::Native,
    .createToolInterface = &CreateNativeToolInterface,
    .prepareSession = nullptr,
};

}  // namespace

const TToolFamily& NativeToolFamily() { return kFamily; }
