// Deliverable jbr_t2.dll: REAL ICE through MPLAB X.
#include "builds/build_identity.h"

// mayLack is not named, so it is value-initialized to null; being Java-bridge, BuildCapabilities
// gives it kJavaBridgeCapabilities unchanged.
const TBuildIdentity kBuildJbrT2{
    .id = "jbr_t2",
    .family = TBuildFamily::JavaBridge,
    .displayName = "MPLABX REAL ICE",
    .version = "5.085",
    .deviceToolName = "Real-Ice",
    .hwtoolName = "realice",
    .toolDll = "",
    .description = "REAL ICE debugger driver through MPLAB X",
    .olderBuild = false,
};
