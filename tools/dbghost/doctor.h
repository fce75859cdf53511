// dbghost doctor: what a driver will find on this machine, one finding a
// line, told with the library's own discovery and folder code.
#pragma once

#include <string>
#include <vector>

#include "builds/build_identity.h"

namespace dbghost {

// One line of the doctor: ok, missing (looked for and not there, which by
// itself stops nothing: another place is searched, or a default is taken),
// or a problem (the driver will fail, or ask the user).
struct TFinding {
  bool problem = false;
  std::string text;
  bool missing = false;
};
inline TFinding Missing(std::string text) { return {false, std::move(text), true}; }
const char* FindingStateName(const TFinding& finding);  // "ok", "missing", "problem"

struct TDoctorInput {
  const TBuildIdentity* build = nullptr;  // the driver's build
  std::string driverPath;                 // full path of the driver DLL
  std::string settingsFile;               // the host settings file dbghost hands to the driver
};

// The build whose DBG_NAME text is `name`; null when none is.
const TBuildIdentity* BuildByName(const std::string& name);

// Runs on the current platform object. Never shows a dialog: where the driver
// would ask the user, the finding says so.
std::vector<TFinding> Doctor(const TDoctorInput& input);

// "ok       text" / "missing  text" / "PROBLEM  text", one a line.
std::string FormatFindings(const std::vector<TFinding>& findings);
bool AnyProblem(const std::vector<TFinding>& findings);

// The machine a Windows module is built for: "32-bit", "64-bit", or a reason
// it is not a module at all.
std::string ModuleMachine(const std::string& path, bool& is32bit);

}  // namespace dbghost
