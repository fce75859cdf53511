// Deliverable ntb_t2.dll: REAL ICE through the MPLAB 8 tool API DLL; no RAM2 exports, no DBG_QUERY_TARGET_STATUS.
#include "builds/build_identity.h"

const TBuildIdentity kBuildNtbT2{
    .id = "ntb_t2",
    .family = TBuildFamily::Native,
    .displayName = "MPLAB REAL ICE",
    .version = "5.085",
    .deviceToolName = "Real-Ice",
    .hwtoolName = "",
    .toolDll = "RealICEAPI.dll",
    .description = "REAL ICE debugger driver through the MPLAB 8 tool API",
    .olderBuild = false,
};
