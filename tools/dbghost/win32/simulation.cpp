// --simulate.
#include "win32/simulation.h"

#include "platform/platform.h"

namespace dbghost {

bool PrepareSimulation(const std::string& exeDir, const std::string& driverPath, std::string& settingsFolder,
                       std::string& error) {
  error = "the simulated tools are not part of this build (" + exeDir + "sim is missing)";
  return false;
}

}  // namespace dbghost
