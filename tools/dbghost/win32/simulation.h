// --simulate: the same session against the simulators, laid out where the
// driver's own discovery finds them, never in the user's real folders.
//  - MPLAB 8 tool API drivers: the simulated tool DLLs of dbghost's "sim"
//    folder come first in the DLL search, per-user settings go to a temporary
//    folder, and a chip list that holds the chip is written to the driver's
//    settings folder when it has none (an existing one is never replaced).
//  - MPLAB X drivers: a fake MPLAB X tree in a temporary folder, whose
//    mplabx.ini names the stand-in jvm.dll of the "sim" folder. The driver
//    looks for "DLL\MPLABX" beside the host executable, so dbghost runs a copy
//    of itself from that tree and passes on its exit code.
#pragma once

#include <string>

#include "builds/build_identity.h"

namespace dbghost {

struct TSimulation {
  bool ready = false;         // go on with the session here
  bool ranCopy = false;       // the session ran in the copy; exit with exitCode
  int exitCode = 0;
  std::string settingsFolder; // where the session's settings file goes
  std::string error;          // why the simulators cannot be used
};

// `exeDir`: dbghost's folder, ending in "\".
TSimulation PrepareSimulation(const std::string& exeDir, const TBuildIdentity& build, const std::string& chipName);

}  // namespace dbghost
