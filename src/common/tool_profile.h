// The facts of the running build that its family hands to what it creates
// (devices, tool API objects), so that no layer below the builds reads the
// build identity.
#pragma once

#include <string>

struct TToolProfile {
  std::string toolName;     // the device's tool name: device settings section and mirror file ("ICD3")
  std::string displayName;  // the tool's display name ("MPLAB ICD3")
  std::string toolDll;      // the MPLAB 8 tool API DLL of a native build ("ICD3API.dll"), empty otherwise
  bool olderBuild = false;  // the older Java-bridge build and its differences
};
