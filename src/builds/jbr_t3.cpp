// Deliverable jbr_t3.dll: ICD 4 through MPLAB X.
#include "builds/build_identity.h"

// displayName and hwtoolName reach the Java back-end's facade as its TToolIdentity when the device
// creates its tool API.
const TBuildIdentity kBuildJbrT3{
    .id = "jbr_t3",
    .family = TBuildFamily::JavaBridge,
    .displayName = "MPLABX ICD4",
    .version = "5.085",
    .deviceToolName = "ICD4",
    .hwtoolName = "icd4",
    .toolDll = "",
    .description = "ICD 4 debugger driver through MPLAB X",
    .olderBuild = false,
};
