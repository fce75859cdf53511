// Exports whose answer does not depend on the tool: not-supported answers,
// constants, the build's identity and the guard state.
#include <cstring>
#include <string>

#include "api/command.h"
#include "api/debug_log.h"
#include "api/export_frame.h"
#include "api/export_support.h"
#include "api/exports_impl.h"
#include "builds/build_identity.h"
#include "device/tool_family.h"
#include "device/tool_interface.h"

namespace {

// Writes kNotSupported into the host's error buffer e, whose capacity is m. The unguarded exports
// below use it.
void ReportNotSupported(void* e, uint32_t m) { ReportText(kNotSupported, e, m); }

// The rows of the guarded exports that answer without the tool.
// Claim; report not supported; release -> false.
constexpr TCommandRow Refuse(const char* guard) {
  // Only guard, session and refused are set; every other row field keeps its default.
  return {.guard = guard, .session = TSessionCheck::None, .refused = true};
}
// The same, asking for the session first and not using the answer.
constexpr TCommandRow ProbeAndRefuse(const char* guard) {
  return {.guard = guard, .session = TSessionCheck::Probe, .refused = true};
}
// Claim; without a session: release, false, nothing reported; else report not
// supported, release -> false.
constexpr TCommandRow CheckAndRefuse(const char* guard) { return {.guard = guard, .refused = true}; }
// Claim; answer := whether a session exists; release.
constexpr TCommandRow AnswerSession(const char* guard) { return {.guard = guard}; }
// Claim; release -> true.
constexpr TCommandRow AcceptClaim(const char* guard) { return {.guard = guard, .session = TSessionCheck::None}; }

// For DBG_SET_SLOT the text is kNotSupported, then backslash and n, then DBG_SET_SLOT, all on one
// line.
std::string NotSupportedNamed(std::string_view exportName) {
  // The two characters backslash and n, not a line break.
  return std::string(kNotSupported) + "\\n" + std::string(exportName);
}

}  // namespace

namespace impl {

// --- identity ----------------------------------------------------------------

void DBG_NAME(void* out) { WriteShortString(out, GetToolInterface().GetToolName()); }

// The version comes from the build identity, not from the tool, so it answers without a session.
void DBG_DLL_VERSION(void* out) { WriteShortString(out, ThisBuild().version); }

// Only reads the guard and claims nothing: true while any guarded export holds it.
bool DBG_LOCK() { return GuardBusy(); }

// --- claim, report not supported -------------------------------------------------

bool DBG_TEST_TARGET(void* e, uint32_t m) {
  // Written out in full, unlike the Refuse rows, because it also logs an entry line and writes its
  // exit line only when the claim was not refused.
  return RunCommand({.entry = "DBG_TEST_TARGET",
                     .guard = "DBG_TEST_TARGET",
                     .exit = "DONE->DBG_SET_TARGET_MODE",  // kept as hosts and logs expect it
                     .exitLine = TExitLine::UnlessRefused,
                     .session = TSessionCheck::None,
                     .refused = true},
                    e, m, Accept);
}

// Each row's guard text is what a later refused claim names. While DBG_FORCE_CHIP holds the guard,
// another export's refusal ends with DBG_FORCE_CHIP_ID, and DBG_WRITE_HSTACK appears as
// DBG_WRITE_STACK.
bool DBG_TEST_ICD(void* e, uint32_t m) { return RunCommand(ProbeAndRefuse("DBG_TEST_ICD"), e, m, Accept); }
bool DBG_TEST_ICD1(void* e, uint32_t m) { return RunCommand(Refuse("DBG_TEST_ICD1"), e, m, Accept); }
bool DBG_WRITE_REVISION(void* e, uint32_t m) { return RunCommand(Refuse("DBG_WRITE_REVISION"), e, m, Accept); }
bool DBG_MCLR_VDD(void* e, uint32_t m) { return RunCommand(ProbeAndRefuse("DBG_MCLR_VDD"), e, m, Accept); }
bool DBG_FORCE_CHIP(void* e, uint32_t m) { return RunCommand(Refuse("DBG_FORCE_CHIP_ID"), e, m, Accept); }
bool DBG_CALC_CHECKSUM(void* e, uint32_t m) { return RunCommand(Refuse("DBG_CALC_CHECKSUM"), e, m, Accept); }
bool DBG_WRITE_HSTACK(void* e, uint32_t m) { return RunCommand(Refuse("DBG_WRITE_STACK"), e, m, Accept); }

// --- claim, check the session, report not supported ------------------------------

bool DBG_TEST_PRODUCTION(void* e, uint32_t m) {
  // These rows leave the session check at its default; beyond the guard, only refused is set.
  return RunCommand(CheckAndRefuse("DBG_TEST_PRODUCTION"), e, m, Accept);
}
bool DBG_READ_CONFIGURATION(void* e, uint32_t m) {
  return RunCommand(CheckAndRefuse("DBG_READ_CONFIGURATION"), e, m, Accept);
}
bool DBG_READ_HSTACK(void* e, uint32_t m) { return RunCommand(CheckAndRefuse("DBG_READ_HSTACK"), e, m, Accept); }
bool DBG_RAVEN_DEACTIVATE(void* e, uint32_t m) {
  return RunCommand(CheckAndRefuse("DBG_RAVEN_DEACTIVATE"), e, m, Accept);
}
bool DBG_RAVEN_SET_STATUS(void* e, uint32_t m) {
  return RunCommand(CheckAndRefuse("DBG_RAVEN_SET_STATUS"), e, m, Accept);
}
bool DBG_RAVEN_PRODUCTION(void* e, uint32_t m) {
  return RunCommand(CheckAndRefuse("DBG_RAVEN_PRODUCTION"), e, m, Accept);
}
bool DBG_RAVEN_BUTTON_CONTROL(void* e, uint32_t m) {
  return RunCommand(CheckAndRefuse("DBG_RAVEN_BUTTON_CONTROL"), e, m, Accept);
}
bool DBG_RAVEN_PRODUCTION_TEST(void* e, uint32_t m) {
  return RunCommand(CheckAndRefuse("DBG_RAVEN_PRODUCTION_TEST"), e, m, Accept);
}
bool DBG_START_BOOTLOADER(void* e, uint32_t m) {
  return RunCommand(CheckAndRefuse("DBG_START_BOOTLOADER"), e, m, Accept);
}

// --- claim, answer whether a session exists ---------------------------------------

bool DBG_SET_BREAK_MODE(void* e, uint32_t m) { return RunCommand(AnswerSession("DBG_SET_BREAK_MODE"), e, m, Accept); }
bool DBG_SET_ERASE_MODE(void* e, uint32_t m) { return RunCommand(AnswerSession("DBG_SET_ERASE_MODE"), e, m, Accept); }
bool DBG_SET_BURN_MODE(void* e, uint32_t m) { return RunCommand(AnswerSession("DBG_SET_BURN_MODE"), e, m, Accept); }
bool DBG_CALIBRATE_TARGET(void* e, uint32_t m) {
  return RunCommand(AnswerSession("DBG_CALIBRATE_TARGET"), e, m, Accept);
}

// Sets only the guard and the capability member it needs; the session check and refused keep their
// defaults.
bool DBG_SET_PROGRAMMING_VOLTAGE(void* e, uint32_t m) {
  // Accepted (and left to the tool) where the tool sets voltages.
  return RunCommand({.guard = "DBG_SET_PROGRAMMING_VOLTAGE", .needs = &TToolCapabilities::setsTargetVoltage}, e, m,
                    Accept);
}

// --- claim and accept -----------------------------------------------------------

bool DBG_SEND_LL_COMMAND(void* e, uint32_t m) { return RunCommand(AcceptClaim("DBG_SEND_LL_COMMAND"), e, m, Accept); }
bool DBG_GET_CLOCK_SPEED(void* e, uint32_t m) { return RunCommand(AcceptClaim("DBG_GET_CLOCK_SPEED"), e, m, Accept); }
bool DBG_SET18FJCHIP(void* e, uint32_t m) { return RunCommand(AcceptClaim("DBG_SET18FJCHIP"), e, m, Accept); }

bool DBG_READ_REVISION(void* revision, void* e, uint32_t m) {
  // The body ignores the error buffer, stores 255 into revision when it is not null, and answers
  // true.
  return RunCommand(AcceptClaim("DBG_READ_REVISION"), e, m, [&](TErrorBufferRef) {
    StoreOut<uint8_t>(revision, 255);
    return true;
  });
}

// --- no guard ---------------------------------------------------------------------

bool DBG_GET_DEVICE_ID(void* e, uint32_t m) {
  // Without a session it answers false and leaves the error buffer untouched; with one it reports
  // not supported yet answers true.
  if (!CommunicationUp()) return false;
  ReportNotSupported(e, m);
  return true;
}

// Same check as DBG_GET_DEVICE_ID, but the answer after reporting is false.
bool DBG_RAVEN_BUTTON_PRESSED(void* e, uint32_t m) {
  if (!CommunicationUp()) return false;
  ReportNotSupported(e, m);
  return false;
}

// Has no guard and no session check: every call writes the text and answers false.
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

// The error buffer is written only on the Java-bridge revision; the answer is false either way.
bool DBG_SET_SLOT(void* e, uint32_t m) {
  // The native builds do nothing here and answer false.
  if (IsJavaBridgeRevision()) ReportText(NotSupportedNamed("DBG_SET_SLOT"), e, m);
  return false;
}

bool DBG_PASSTHROUGH(void* e, uint32_t m) {
  // Same rule as DBG_SET_SLOT, with its own export name in the text.
  if (IsJavaBridgeRevision()) ReportText(NotSupportedNamed("DBG_PASSTHROUGH"), e, m);
  return false;
}

bool DBG_READ_VDD(void* vdd, void* e, uint32_t m) {
  // The native revision reports the short text and any other revision reports kNotSupported;
  // either way vdd receives 5.0 and the answer is true.
  ReportText(IsNativeRevision() ? std::string_view("Not supported") : kNotSupported, e, m);
  StoreOut<double>(vdd, 5.0);
  return true;
}

bool DBG_GET_SUPPORTED_TARGETS(void* targets, void* flags, void* e, uint32_t m) {
  // Fixed answers, not read from the tool; each pointer is written only when it is not null.
  StoreOut<uint16_t>(targets, 22);
  StoreOut<uint8_t>(flags, 255);
  // An empty text is written into the error buffer.
  ReportText("", e, m);
  return true;
}

bool DBG_GET_DEVICE_INFO(void* info) {
  // Has no error buffer; writes 0 into info when the pointer is not null.
  StoreOut<int32_t>(info, 0);
  return true;
}

// Constant answers with no effect on the guard, the log or the tool.
bool DBG_RAVEN_CHECK() { return true; }
bool DBG_WREN_CHECK() { return true; }
bool DBG_SET_TARGET_OUTPUT() { return true; }
bool DBG_LAUNCH_CONFIGURATION() { return true; }
// Always 0, whatever the tool's state.
int32_t DBG_QUERY_TARGET_STATUS() { return 0; }

}  // namespace impl
