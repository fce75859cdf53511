// The identities of the ten deliverables.
#include "build_identity.h"

// clang-format off
const TBuildIdentity kBuildJbrT0{"jbr_t0", TBuildFamily::JavaBridge, "MPLABX Curiosity Nano",   "5.075", "sk1",     "", "Curiosity Nano (PKOB nano) debugger driver through MPLAB X", true};
// Positional initializers fill the TBuildIdentity members in their declared order, so each column
// must line up with that order; ThisBuild() answers with kBuildJbrT1 until SelectBuild names
// another, and its JavaBridge family gives it kJavaBridgeCapabilities.
const TBuildIdentity kBuildJbrT1{"jbr_t1", TBuildFamily::JavaBridge, "MPLABX PICKIT 4",         "5.085", "pickit4", "", "PICkit 4 debugger driver through MPLAB X", false};
// The Java-bridge rows share the version text and the final false; BuildCapabilities narrows none
// of them, because its narrowing applies only to native builds.
const TBuildIdentity kBuildJbrT2{"jbr_t2", TBuildFamily::JavaBridge, "MPLABX REAL ICE",         "5.085", "realice", "", "REAL ICE debugger driver through MPLAB X", false};
const TBuildIdentity kBuildJbrT3{"jbr_t3", TBuildFamily::JavaBridge, "MPLABX ICD4",             "5.085", "icd4",    "", "ICD 4 debugger driver through MPLAB X", false};
const TBuildIdentity kBuildJbrT4{"jbr_t4", TBuildFamily::JavaBridge, "MPLABX ICD3",             "5.085", "icd3",    "", "ICD 3 debugger driver through MPLAB X", false};
const TBuildIdentity kBuildJbrT5{"jbr_t5", TBuildFamily::JavaBridge, "MPLABX PICKIT 3",         "5.085", "pickit3", "", "PICkit 3 debugger driver through MPLAB X", false};
const TBuildIdentity kBuildJbrT6{"jbr_t6", TBuildFamily::JavaBridge, "MPLABX STARTER KIT PKOB", "5.085", "sk",      "", "Starter kit (PKOB) debugger driver through MPLAB X", false};
// BuildCapabilities sets toolRefusesVerify for any native build whose toolDll text equals this
// identity's toolDll, so every build naming this DLL answers each verify as failed.
const TBuildIdentity kBuildNtbT1{"ntb_t1", TBuildFamily::Native,     "MPLAB ICD2",              "5.085", "", "ICD2API.dll",     "ICD 2 debugger driver through the MPLAB 8 tool API", false};
const TBuildIdentity kBuildNtbT2{"ntb_t2", TBuildFamily::Native,     "MPLAB REAL ICE",          "5.085", "", "RealICEAPI.dll",  "REAL ICE debugger driver through the MPLAB 8 tool API", false};
const TBuildIdentity kBuildNtbT3{"ntb_t3", TBuildFamily::Native,     "MPLAB ICD3",              "5.085", "", "ICD3API.dll",     "ICD 3 debugger driver through the MPLAB 8 tool API", false};
// clang-format on
