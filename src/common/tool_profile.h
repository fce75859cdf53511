// The facts of the running build that its family hands to what it creates
// (devices, tool API objects), so that no layer below the builds reads the
// build identity.
#pragma once

#include <string>

struct TToolProfile {
  std::string toolName;     // the device's tool name: device settings section and mirror file
  std::string displayName;  // the tool's display name (DBG_NAME, the native tool API's name)
  std::string toolDll;      // the file name of a native build's MPLAB 8 tool API DLL, empty otherwise
  bool olderBuild = false;  // the older Java-bridge build and its differences
};
