// What differs between the two families of deliverables, decided in one
// place: the revision of the tool interface, what its tools can do, the
// factory that makes it, and
// the step that prepares a session once DBG_ESTABLISH_COMMUNICATION1 has
// released its guard. Each deliverable registers its family when it loads
// (src/builds); the export layer asks this, not the build identity, which
// family it serves.
#pragma once

#include <string>

#include "common/tool_capabilities.h"
#include "device/tool_interface.h"
#include "platform/error_buffer.h"

// The two revisions of the tool interface: the Java-bridge builds' (connection
// failures as a false answer and a text in the caller's buffer; target
// voltage) and the native builds' (connection failures raised).
enum class TIcdRevision { JavaBridge, Native };

// Runs after the session has been established and its guard released (the
// Java-bridge builds look for MPLAB X and a Java runtime here, with dialogs).
// False: the session cannot be used; the reason is in the error buffer.
using TSessionPreparation = bool (*)(const std::string& settingsFile, TErrorBufferRef e);

struct TToolFamily {
  TIcdRevision revision;
  TToolCapabilities capabilities;             // the family's record; a build's tool may narrow it
  TToolInterfaceFactory createToolInterface;  // null: no tool interface can be made
  TSessionPreparation prepareSession;         // null: nothing to prepare
};

// Registered by each deliverable when it loads and by test programs; until
// then the Java-bridge revision and record without factory or preparation.
void SetToolFamily(const TToolFamily& family);
const TToolFamily& ToolFamily();
inline bool IsJavaBridgeRevision() { return ToolFamily().revision == TIcdRevision::JavaBridge; }
inline bool IsNativeRevision() { return ToolFamily().revision == TIcdRevision::Native; }
inline const TToolCapabilities& FamilyCapabilities() { return ToolFamily().capabilities; }
