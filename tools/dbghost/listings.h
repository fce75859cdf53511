// dbghost drivers and dbghost chips: what a user can pass to --driver and
// --chip, as text and as --json records.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "builds/build_identity.h"
#include "json_report.h"

namespace dbghost {

// The builds, in the order of their table (src/builds/builds.table).
const std::vector<const TBuildIdentity*>& AllBuilds();
// The tool a build drives ("ICD 2", "PICkit 4"), from its description.
std::string ToolName(const TBuildIdentity& build);

struct TDriverRow {
  const TBuildIdentity* build;
  std::string file;  // "<id>.dll"
  bool found;        // the file is in the folder
};
// Each driver and whether `folder` (ending in its separator) holds it.
std::vector<TDriverRow> DriversIn(const std::string& folder, const std::function<bool(const std::string&)>& exists);
std::string DriversText(const std::string& folder, const std::vector<TDriverRow>& rows);
TJsonRecord DriversRecord(const std::string& folder, const std::vector<TDriverRow>& rows);

// Where --driver's DLL is: the name as given when `exists` finds it there (a
// name without a folder is looked for in the current folder first); for a
// name without a folder that is not there, the file of that name in
// `exeFolder` (ending in its separator) when it is there. A name without
// ".dll" gets it where the name alone is not found. Answers the name as
// given when nothing is found (the load then says so).
std::string ResolveDriver(const std::string& name, const std::string& exeFolder,
                          const std::function<bool(const std::string&)>& exists);

// `source`: "chip list" (then `file` names it) or "simulators".
std::string ChipsText(const std::string& source, const std::string& file, const std::vector<std::string>& chips);
TJsonRecord ChipsRecord(const std::string& source, const std::string& file, const std::vector<std::string>& chips);

}  // namespace dbghost
