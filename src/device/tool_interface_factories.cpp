// The Java-bridge family's factory. The native family's is in its own file,
// so that a native build links none of the Java back-end.
#include "device/tool_interface_factories.h"

#include "device/mp_device.h"
#include "device/tool_interface_impl.h"

std::unique_ptr<IIcd> CreateJavaBridgeToolInterface() {
  return std::make_unique<TmpToolInterface>(std::make_unique<TgenericMpDevice>(), TIcdRevision::JavaBridge);
}
