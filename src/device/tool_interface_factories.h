// The factories that make the tool interface of each family: the running
// build's device and the TmpToolInterface of the family's revision around it.
// Each deliverable registers its family's factory with
// SetToolInterfaceFactory when it loads.
#pragma once

#include <memory>

#include "device/tool_interface.h"

// Java-bridge builds: TgenericMpDevice over the Java back-end's facade.
std::unique_ptr<IIcd> CreateJavaBridgeToolInterface();
// Native builds: the native revision around the native device.
std::unique_ptr<IIcd> CreateNativeToolInterface();
