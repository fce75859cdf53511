// Session exports that need no tool operation: the session checks, the host
// callbacks and the serial-port question.
#include "api/export_frame.h"
#include "api/exports_impl.h"
#include "api/host_callbacks.h"
#include "files/serial_port.h"

namespace {
// Claims the export guard under the given name and answers whether communication is up; a refused
// claim answers false without asking about the session.
bool ClaimAndAnswerSession(std::string_view guard, void* e, uint32_t m) {
  TGuardClaim claim(guard, e, m);
  return claim && CommunicationUp();
}
}  // namespace

namespace impl {

// Both exports only report the session's state through the shared helper; neither sends anything
// to the tool.
bool DBG_ICD_RESET(void* e, uint32_t m) { return ClaimAndAnswerSession("DBG_ICD_RESET", e, m); }
bool DBG_TEST_COMM(void* e, uint32_t m) { return ClaimAndAnswerSession("DBG_TEST_COMM", e, m); }

// The pointer is stored as given, only after the guard is claimed; a refused claim leaves the
// earlier registration in place.
bool DBG_SET_WARNING_CALLBACK(void* callback, void* e, uint32_t m) {
  TGuardClaim claim("DBG_SET_WARNING_CALLBACK", e, m);
  if (!claim) return false;
  HostCallbacks().warning = callback;
  return true;
}

bool DBG_SET_TARGET_ERROR_CALLBACK(void* callback, void* e, uint32_t m) {
  TGuardClaim claim("DBG_SET_TARGET_ERROR_CALLBACK", e, m);
  if (!claim) return false;
  HostCallbacks().targetError = callback;
  return true;
}

bool DBG_IS_PORT_AVALIBLE(int32_t port) { return IsPortAvailable(port); }

}  // namespace impl
