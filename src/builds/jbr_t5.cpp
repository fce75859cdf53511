// Deliverable jbr_t5.dll: PICkit 3 through MPLAB X.
#include "builds/build_identity.h"

// olderBuild is false, so SelectBuild leaves the older-build checks switched off for this
// deliverable, unlike jbr_t0.
const TBuildIdentity kBuildJbrT5{
    .id = "jbr_t5",
    .family = TBuildFamily::JavaBridge,
    .displayName = "MPLABX PICKIT 3",
    .version = "5.085",
    .deviceToolName = "PICkit 3",
    .hwtoolName = "pickit3",
    .toolDll = "",
    .description = "PICkit 3 debugger driver through MPLAB X",
    .olderBuild = false,
};
