// Exports whose answer does not depend on the tool: not-supported answers,
// constants, the build's identity and the guard state.
#include <cstring>
#include <string>

#include "api/debug_log.h"
#include "api/export_frame.h"
#include "api/exports_impl.h"
#include "builds/build_identity.h"
#include "device/tool_family.h"
#include "device/tool_interface.h"

namespace {

template <typename T>
void Store(void* out, T value) {
  if (out) std::memcpy(out, &value, sizeof value);
}

void ReportNotSupported(void* e, uint32_t m) { ReportText(kNotSupported, e, m); }

// claim; report not supported; release -> false. With `probe` the session is
// asked first and its answer not used.
bool ClaimAndRefuse(std::string_view guard, void* e, uint32_t m, bool probe = false) {
  TGuardClaim claim(guard, e, m);
  if (!claim) return false;
  if (probe) (void)CommunicationUp();
  ReportNotSupported(e, m);
  return false;
}

// claim; without a session: release, false, nothing reported; else report
// not supported, release -> false.
bool ClaimCheckAndRefuse(std::string_view guard, void* e, uint32_t m) {
  TGuardClaim claim(guard, e, m);
  if (!claim) return false;
  if (!CommunicationUp()) return false;
  ReportNotSupported(e, m);
  return false;
}

// claim; answer := the session check; release.
bool ClaimAndAnswerSession(std::string_view guard, void* e, uint32_t m) {
  TGuardClaim claim(guard, e, m);
  if (!claim) return false;
  return CommunicationUp();
}

// claim; release -> true.
bool ClaimAndAccept(std::string_view guard, void* e, uint32_t m) {
  TGuardClaim claim(guard, e, m);
  return static_cast<bool>(claim);
}

std::string NotSupportedNamed(std::string_view exportName) {
  // The two characters backslash and n, not a line break.
  return std::string(kNotSupported) + "\\n" + std::string(exportName);
}

}  // namespace

namespace impl {

// --- identity ----------------------------------------------------------------

void DBG_NAME(void* out) { WriteShortString(out, GetToolInterface().GetToolName()); }

void DBG_DLL_VERSION(void* out) { WriteShortString(out, ThisBuild().version); }

bool DBG_LOCK() { return GuardBusy(); }

// --- claim, report not supported -------------------------------------------------

bool DBG_TEST_TARGET(void* e, uint32_t m) {
  TDebugLog::LogLine("DBG_TEST_TARGET");
  {
    TGuardClaim claim("DBG_TEST_TARGET", e, m);
    if (!claim) return false;
    ReportNotSupported(e, m);
  }
  TDebugLog::LogLine("DONE->DBG_SET_TARGET_MODE");
  return false;
}

bool DBG_TEST_ICD(void* e, uint32_t m) { return ClaimAndRefuse("DBG_TEST_ICD", e, m, true); }
bool DBG_TEST_ICD1(void* e, uint32_t m) { return ClaimAndRefuse("DBG_TEST_ICD1", e, m); }
bool DBG_WRITE_REVISION(void* e, uint32_t m) { return ClaimAndRefuse("DBG_WRITE_REVISION", e, m); }
bool DBG_MCLR_VDD(void* e, uint32_t m) { return ClaimAndRefuse("DBG_MCLR_VDD", e, m, true); }
bool DBG_FORCE_CHIP(void* e, uint32_t m) { return ClaimAndRefuse("DBG_FORCE_CHIP_ID", e, m); }
bool DBG_CALC_CHECKSUM(void* e, uint32_t m) { return ClaimAndRefuse("DBG_CALC_CHECKSUM", e, m); }
bool DBG_WRITE_HSTACK(void* e, uint32_t m) { return ClaimAndRefuse("DBG_WRITE_STACK", e, m); }

// --- claim, check the session, report not supported ------------------------------

bool DBG_TEST_PRODUCTION(void* e, uint32_t m) { return ClaimCheckAndRefuse("DBG_TEST_PRODUCTION", e, m); }
bool DBG_READ_CONFIGURATION(void* e, uint32_t m) { return ClaimCheckAndRefuse("DBG_READ_CONFIGURATION", e, m); }
bool DBG_READ_HSTACK(void* e, uint32_t m) { return ClaimCheckAndRefuse("DBG_READ_HSTACK", e, m); }
bool DBG_RAVEN_DEACTIVATE(void* e, uint32_t m) { return ClaimCheckAndRefuse("DBG_RAVEN_DEACTIVATE", e, m); }
bool DBG_RAVEN_SET_STATUS(void* e, uint32_t m) { return ClaimCheckAndRefuse("DBG_RAVEN_SET_STATUS", e, m); }
bool DBG_RAVEN_PRODUCTION(void* e, uint32_t m) { return ClaimCheckAndRefuse("DBG_RAVEN_PRODUCTION", e, m); }
bool DBG_RAVEN_BUTTON_CONTROL(void* e, uint32_t m) { return ClaimCheckAndRefuse("DBG_RAVEN_BUTTON_CONTROL", e, m); }
bool DBG_RAVEN_PRODUCTION_TEST(void* e, uint32_t m) {
  return ClaimCheckAndRefuse("DBG_RAVEN_PRODUCTION_TEST", e, m);
}
bool DBG_START_BOOTLOADER(void* e, uint32_t m) { return ClaimCheckAndRefuse("DBG_START_BOOTLOADER", e, m); }

// --- claim, answer whether a session exists ---------------------------------------

bool DBG_SET_BREAK_MODE(void* e, uint32_t m) { return ClaimAndAnswerSession("DBG_SET_BREAK_MODE", e, m); }
bool DBG_SET_ERASE_MODE(void* e, uint32_t m) { return ClaimAndAnswerSession("DBG_SET_ERASE_MODE", e, m); }
bool DBG_SET_BURN_MODE(void* e, uint32_t m) { return ClaimAndAnswerSession("DBG_SET_BURN_MODE", e, m); }
bool DBG_CALIBRATE_TARGET(void* e, uint32_t m) { return ClaimAndAnswerSession("DBG_CALIBRATE_TARGET", e, m); }

bool DBG_SET_PROGRAMMING_VOLTAGE(void* e, uint32_t m) {
  if (IsNativeRevision()) return ClaimCheckAndRefuse("DBG_SET_PROGRAMMING_VOLTAGE", e, m);
  return ClaimAndAnswerSession("DBG_SET_PROGRAMMING_VOLTAGE", e, m);
}

// --- claim and accept -----------------------------------------------------------

bool DBG_SEND_LL_COMMAND(void* e, uint32_t m) { return ClaimAndAccept("DBG_SEND_LL_COMMAND", e, m); }
bool DBG_GET_CLOCK_SPEED(void* e, uint32_t m) { return ClaimAndAccept("DBG_GET_CLOCK_SPEED", e, m); }
bool DBG_SET18FJCHIP(void* e, uint32_t m) { return ClaimAndAccept("DBG_SET18FJCHIP", e, m); }

bool DBG_READ_REVISION(void* revision, void* e, uint32_t m) {
  TGuardClaim claim("DBG_READ_REVISION", e, m);
  if (!claim) return false;
  Store<uint8_t>(revision, 255);
  return true;
}

// --- no guard ---------------------------------------------------------------------

bool DBG_GET_DEVICE_ID(void* e, uint32_t m) {
  if (!CommunicationUp()) return false;
  ReportNotSupported(e, m);
  return true;
}

bool DBG_RAVEN_BUTTON_PRESSED(void* e, uint32_t m) {
  if (!CommunicationUp()) return false;
  ReportNotSupported(e, m);
  return false;
}

bool DBG_SEND_TARGET_INPUT(void* e, uint32_t m) {
  ReportNotSupported(e, m);
  return false;
}

bool DBG_CLEAR_RAM_BREAK(void* e, uint32_t m) {
  ReportNotSupported(e, m);
  return false;
}

bool DBG_SET_RAM_BREAK(void* e, uint32_t m) {
  ReportNotSupported(e, m);
  return false;
}

bool DBG_GANG_SET_LEDS(void* e, uint32_t m) {
  ReportText(NotSupportedNamed("DBG_GANG_SET_LEDS"), e, m);
  return false;
}

bool DBG_SET_SLOT(void* e, uint32_t m) {
  // The native builds do nothing here and answer false.
  if (IsJavaBridgeRevision()) ReportText(NotSupportedNamed("DBG_SET_SLOT"), e, m);
  return false;
}

bool DBG_PASSTHROUGH(void* e, uint32_t m) {
  if (IsJavaBridgeRevision()) ReportText(NotSupportedNamed("DBG_PASSTHROUGH"), e, m);
  return false;
}

bool DBG_READ_VDD(void* vdd, void* e, uint32_t m) {
  ReportText(IsNativeRevision() ? std::string_view("Not supported") : kNotSupported, e, m);
  Store<double>(vdd, 5.0);
  return true;
}

bool DBG_GET_SUPPORTED_TARGETS(void* targets, void* flags, void* e, uint32_t m) {
  Store<uint16_t>(targets, 22);
  Store<uint8_t>(flags, 255);
  ReportText("", e, m);
  return true;
}

bool DBG_GET_DEVICE_INFO(void* info) {
  Store<int32_t>(info, 0);
  return true;
}

bool DBG_RAVEN_CHECK() { return true; }
bool DBG_WREN_CHECK() { return true; }
bool DBG_SET_TARGET_OUTPUT() { return true; }
bool DBG_LAUNCH_CONFIGURATION() { return true; }
int32_t DBG_QUERY_TARGET_STATUS() { return 0; }

}  // namespace impl
