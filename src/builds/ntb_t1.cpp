// Deliverable ntb_t1.dll: ICD 2 through the MPLAB 8 tool API DLL; no RAM2 exports, no DBG_QUERY_TARGET_STATUS.
#include "builds/build_identity.h"

const TBuildIdentity kBuildNtbT1{
    .id = "ntb_t1",
    .family = TBuildFamily::Native,
    .displayName = "MPLAB ICD2",
    .version = "5.085",
    .deviceToolName = "ICD2",
    .hwtoolName = "",
    .toolDll = "ICD2API.dll",
    .description = "ICD 2 debugger driver through the MPLAB 8 tool API",
    .olderBuild = false,
};
