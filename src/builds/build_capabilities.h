// A build's capability record: its family's, narrowed where its tool lacks a
// function. The families hand it to the tool interface they make, and dbghost
// reads it for the driver it loaded, so the two cannot disagree.
#pragma once

#include <string_view>

#include "builds/build_identity.h"
#include "common/tool_capabilities.h"

inline TToolCapabilities BuildCapabilities(const TBuildIdentity& build) {
  TToolCapabilities c = build.IsJavaBridge() ? kJavaBridgeCapabilities : kNativeCapabilities;
  // The ICD 2's tool API DLL has no verify.
  if (build.IsNative() && std::string_view(build.toolDll) == kBuildNtbT1.toolDll) c.toolRefusesVerify = true;
  return c;
}
