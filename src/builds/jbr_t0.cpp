// Deliverable jbr_t0.dll: the older Java-bridge build for the PKOB nano: no RAM2 exports; the older build's differences.
#include "builds/build_identity.h"

const TBuildIdentity kBuildJbrT0{
    .id = "jbr_t0",
    .family = TBuildFamily::JavaBridge,
    .displayName = "MPLABX Curiosity Nano",
    .version = "5.075",
    .deviceToolName = "PKOB-NANO",
    .hwtoolName = "sk1",
    .toolDll = "",
    .description = "Curiosity Nano (PKOB nano) debugger driver through MPLAB X",
    .olderBuild = true,
};
