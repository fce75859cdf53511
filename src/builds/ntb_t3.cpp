// Deliverable ntb_t3.dll: ICD 3 through the MPLAB 8 tool API DLL; no RAM2 exports, no DBG_QUERY_TARGET_STATUS.
#include "builds/build_identity.h"

const TBuildIdentity kBuildNtbT3{
    .id = "ntb_t3",
    .family = TBuildFamily::Native,
    .displayName = "MPLAB ICD3",
    .version = "5.085",
    .deviceToolName = "ICD3",
    .hwtoolName = "",
    .toolDll = "ICD3API.dll",
    .description = "ICD 3 debugger driver through the MPLAB 8 tool API",
    .olderBuild = false,
};
