// Deliverable jbr_t1.dll: PICkit 4 through MPLAB X.
#include "builds/build_identity.h"

// The fallback identity: ThisBuild() returns it until SelectBuild stores another, so test programs
// that select nothing run as this build.
const TBuildIdentity kBuildJbrT1{
    .id = "jbr_t1",
    .family = TBuildFamily::JavaBridge,
    .displayName = "MPLABX PICKIT 4",
    .version = "5.085",
    .deviceToolName = "PICkit 4",
    .hwtoolName = "pickit4",
    .toolDll = "",
    .description = "PICkit 4 debugger driver through MPLAB X",
    .olderBuild = false,
};
