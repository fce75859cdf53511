// The two families of deliverables, each assembled from the device layer and
// its back-end: the tool interface of the family's revision around the
// family's device, and the session preparation. A deliverable registers its
// family with SetToolFamily when it loads.
#pragma once

#include <memory>

#include "device/mp_device.h"
#include "device/tool_family.h"

// Java-bridge builds: TgenericMpDevice over the Java back-end's facade; the
// session is prepared by the MPLAB X and Java runtime discovery.
const TToolFamily& JavaBridgeToolFamily();
// The running build's Java-bridge device over the Java back-end's facade.
std::unique_ptr<TgenericMpDevice> CreateJavaBridgeDevice();

// Native builds: the native revision around the native device; nothing to
// prepare.
const TToolFamily& NativeToolFamily();
