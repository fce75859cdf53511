// The native family's factory (see tool_interface_factories.cpp).
#include "device/native_standin_device.h"
#include "device/tool_interface_factories.h"
#include "device/tool_interface_impl.h"

// Builds the native family's tool interface: an owned TNativeStandInDevice with the Native
// revision's capabilities.
std::unique_ptr<IIcd> CreateNativeToolInterface() {
  return std::make_unique<TmpToolInterface>(std::make_unique<TNativeStandInDevice>(), TIcdRevision::Native);
}
