// The host switches the diagnostic log on and off.
#include "api/debug_log.h"
#include "api/exports_impl.h"

namespace impl {

bool DBG_STARTLOG() {
  TDebugLog::LogLine("Start Log");
  DebugLog().SetEnabled(true);
  return true;
}

bool DBG_FINISHLOG() {
  TDebugLog::LogLine("End Log");
  DebugLog().SetEnabled(false);
  return true;
}

void DBG_ADD_LOG_MSG() {}

}  // namespace impl
