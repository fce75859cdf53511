// Deliverable jbr_t4.dll: ICD 3 through MPLAB X.
#include "builds/build_identity.h"

// deviceToolName becomes the TToolProfile's toolName in CreateJavaBridgeDevice, naming the
// device's settings section and mirror file.
const TBuildIdentity kBuildJbrT4{
    .id = "jbr_t4",
    .family = TBuildFamily::JavaBridge,
    .displayName = "MPLABX ICD3",
    .version = "5.085",
    .deviceToolName = "ICD3",
    .hwtoolName = "icd3",
    .toolDll = "",
    .description = "ICD 3 debugger driver through MPLAB X",
    .olderBuild = false,
};
