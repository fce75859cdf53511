// --simulate: lays out the simulated tools where the driver's own discovery
// finds them, never in the user's real folders.
#pragma once

#include <string>

namespace dbghost {

// `exeDir`: dbghost's folder (the simulators are under its "sim" folder).
// On success `settingsFolder` is where the session's settings file goes.
bool PrepareSimulation(const std::string& exeDir, const std::string& driverPath, std::string& settingsFolder,
                       std::string& error);

}  // namespace dbghost
