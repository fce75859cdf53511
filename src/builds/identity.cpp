// The build this code runs as. Each DLL selects its own identity at load
// (select_<id>.cpp, generated); test programs select with SelectBuild().
#include "builds/build_identity.h"

#include "common/older_build.h"

namespace {
const TBuildIdentity* g_build = nullptr;
}

const TBuildIdentity& ThisBuild() { return g_build ? *g_build : kBuildJbrT1; }

// The build's facts that the layers below need are handed down here.
void SelectBuild(const TBuildIdentity& build) {
  g_build = &build;
  SetOlderBuildChecks(build.olderBuild);
}
