// What tells one deliverable from another. Each deliverable has one line in
// builds.table, from which its identity is generated (identity_<id>.cpp,
// declared in builds/build_table.h); the DLL selects it when it loads. The layers read
// these values at run time; none of them has a per-build #ifdef.
#pragma once

#include <string>

enum class TBuildFamily { JavaBridge, Native };

struct TBuildIdentity {
  const char* id;              // "jbr_t1", "ntb_t2", ...
  TBuildFamily family;         // picks the family a DLL links and registers; the layers ask the
                               // registered family (device/tool_family.h), not this
  const char* displayName;     // DBG_NAME, the tool facade's name, settings key
  const char* version;         // DBG_DLL_VERSION text (five characters)
  const char* deviceToolName;  // the device's tool name (device settings section and mirror file)
  const char* hwtoolName;      // "Hwtool " name (Java-bridge builds), empty otherwise
  const char* toolDll;         // MPLAB 8 tool API DLL (native builds), empty otherwise
  const char* mayLack;         // tool API functions the tool DLL may lack (the driver stands in), space-separated
  const char* description;     // version resource description
  bool olderBuild;             // jbr_t0: the older Java-bridge build and its differences

  bool IsJavaBridge() const { return family == TBuildFamily::JavaBridge; }
  bool IsNative() const { return family == TBuildFamily::Native; }
};

// The identities, kBuildJbrT0 ... (kBuild + the id in camel case), and
// kBuilds, all of them in the table's order.
#include "builds/build_table.h"

// The identity of the running build (jbr_t1 until one is selected).
const TBuildIdentity& ThisBuild();
// Selects the running build: each DLL at load, test programs per case.
void SelectBuild(const TBuildIdentity& build);
