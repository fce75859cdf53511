// Deliverable jbr_t6.dll: starter kits with PKOB through MPLAB X.
#include "builds/build_identity.h"

const TBuildIdentity kBuildJbrT6{
    .id = "jbr_t6",
    .family = TBuildFamily::JavaBridge,
    .displayName = "MPLABX STARTER KIT PKOB",
    .version = "5.085",
    .deviceToolName = "PKOB",
    .hwtoolName = "sk",
    .toolDll = "",
    .description = "Starter kit (PKOB) debugger driver through MPLAB X",
    .olderBuild = false,
};
