// Exports whose work needs the tool interface, the device or a back-end. Until
// those exist here each one keeps its frame (log lines, guard) and reports
// that the operation is not supported.
#include <optional>

#include "api/debug_log.h"
#include "api/export_frame.h"
#include "api/exports_impl.h"
#include "builds/build_identity.h"

namespace {

// Always writes the exit line. UnlessRefused writes it only when the claim succeeded or no guard
// was named. WithSession never writes it in Pending.
enum class TExitRule { Always, UnlessRefused, WithSession };

// The exports below build it positionally: entry, guard, exit, then an optional rule.
struct TFrame {
  const char* entry;  // entry log line or nullptr
  const char* guard;  // guard name or nullptr (no guard)
  const char* exit;   // exit log line or nullptr
  TExitRule rule = TExitRule::Always;
};

// Runs one stub frame: entry line, optional claim, not-supported text, release, optional exit
// line. The answer is always false.
bool Pending(const TFrame& f, void* e, uint32_t m) {
  if (f.entry) TDebugLog::LogLine(f.entry);
  bool claimed = true;
  {
    // The claim lives in this inner block, so the guard is released before the exit line is
    // logged.
    std::optional<TGuardClaim> claim;
    if (f.guard) {
      claim.emplace(f.guard, e, m);
      // claimed stays true when no guard is named, so unguarded frames always report.
      claimed = static_cast<bool>(*claim);
    }
    // A refused claim has already written the refusal text, and this check keeps it from being
    // overwritten.
    if (claimed) ReportText(kNotSupported, e, m);
  }
  // Take DBG_ESTABLISH_COMMUNICATION while DBG_RUN holds the guard: the entry line is logged, the
  // refusal names DBG_RUN, and no exit line follows.
  bool writeExit = f.exit && (f.rule == TExitRule::Always || (f.rule == TExitRule::UnlessRefused && claimed));
  if (writeExit) TDebugLog::LogLine(f.exit);
  return false;
}

}  // namespace

namespace impl {

// Session and identity.
bool DBG_ESTABLISH_COMMUNICATION(void*, void* e, uint32_t m) {
  return Pending({"ESTABLISH COMMUNICATION", "DBG_ESTABLISH_COMMUNICATION", "DONE->ESTABLISH COMMUNICATION",
                  TExitRule::UnlessRefused}, e, m);
}
bool DBG_ESTABLISH_COMMUNICATION1(void* s, void* e, uint32_t m) { return DBG_ESTABLISH_COMMUNICATION(s, e, m); }
// No log lines: only the guard and the not-supported text.
bool DBG_DISCONNECT(void* e, uint32_t m) { return Pending({nullptr, "DBG_DISCONNECT", nullptr}, e, m); }
bool DBG_RESET(void* e, uint32_t m) { return Pending({"DBG_RESET", "DBG_RESET", "DONE -> DBG_RESET"}, e, m); }
bool DBG_GET_TARGET_NAME(void* name, int32_t nameMax, void* e, uint32_t m) {
  ReportText("???", name, static_cast<uint32_t>(nameMax));
  return Pending({"DBG_GET_TARGET_NAME", "DBG_GET_TARGET_NAME", "DONE->DBG_GET_TARGET_NAME"}, e, m);
}
// Logs both lines, takes no guard and writes no buffer.
bool DBG_READ_DEVICE_ID(void*) {
  TDebugLog::LogLine("DBG_READ_DEVICE_ID");
  TDebugLog::LogLine("DONE->READ_DEVICE_ID");
  return false;
}
bool DBG_SET_TARGET_MODE(void*, void* e, uint32_t m) {
  // Has no guard, so the text is reported on every call; the exit line begins with END.
  return Pending({"DBG_SET_TARGET_MODE", nullptr, "END -> DBG_SET_TARGET_MODE"}, e, m);
}
bool DBG_UPDATE_FIRMWARE(void*, void* e, uint32_t m) { return Pending({nullptr, "DBG_UPDATE_FIRMWARE", nullptr}, e, m); }
// Answers false and writes nothing; DBG_GET_OPTIONS and DBG_GET_VERIFICATION_RESULTS below do the
// same.
bool DBG_SET_DIRECTORY() { return false; }
bool DBG_RAVEN_SET_TARGET(uint8_t, uint16_t, void* e, uint32_t m) {
  // On native builds, a refused claim answers false, and so does a missing session, which writes
  // nothing to the error buffer. The claim is released on return.
  if (ThisBuild().IsNative()) {
    TGuardClaim claim("DBG_RAVEN_SET_TARGET", e, m);
    if (!claim || !CommunicationUp()) return false;
    ReportText(kNotSupported, e, m);
    return false;
  }
  return Pending({nullptr, "DBG_RAVEN_SET_TARGET", nullptr}, e, m);
}
bool DBG_GET_OPTIONS(void*, void*) { return false; }

// Programming.
bool DBG_DOWNLOAD_TO_TARGET1(void*, TProgressCallback, void* e, uint32_t m, uint8_t) {
  // The exit line names DBG_DOWNLOAD_TO_TARGET, which reaches here with option 1.
  return Pending({"DBG_DOWNLOAD_TO_TARGET1", "DBG_DOWNLOAD_TO_TARGET1", "DONE->DBG_DOWNLOAD_TO_TARGET"}, e, m);
}
bool DBG_DOWNLOAD_TO_TARGET(void* f, TProgressCallback p, void* e, uint32_t m) {
  return DBG_DOWNLOAD_TO_TARGET1(f, p, e, m, 1);
}
bool DBG_VERIFY_HEX_FILE(void*, TProgressCallback, void* e, uint32_t m) {
  return Pending({nullptr, "DBG_VERIFY_HEX_FILE", nullptr}, e, m);
}
bool DBG_VERIFY_BLANK(TProgressCallback, void* e, uint32_t m) {
  return Pending({nullptr, "DBG_VERIFY_BLANK", nullptr}, e, m);
}
bool DBG_GET_VERIFICATION_RESULTS(void*, int32_t, void*) { return false; }
// An all-null frame logs nothing and makes no claim, so the not-supported text is written on every
// call.
bool DBG_ERASE_CHIP(void* e, uint32_t m) { return Pending({nullptr, nullptr, nullptr}, e, m); }
bool DBG_UPLOAD_FROM_TARGET(void*, TProgressCallback, void* e, uint32_t m) {
  return Pending({nullptr, "DBG_UPLOAD_FROM_TARGET", nullptr}, e, m);
}
bool DBG_MODIFY_ROM(int32_t, int32_t, void*, void* e, uint32_t m) {
  return Pending({nullptr, "DBG_MODIFY_ROM", nullptr}, e, m);
}
bool DBG_MODIFY_EEPROM(uint16_t, uint16_t, void*, void* e, uint32_t m) {
  return Pending({nullptr, "DBG_MODIFY_EEPROM", nullptr}, e, m);
}

// Debug control.
bool DBG_HALT(void* e, uint32_t m) { return Pending({"DBG_HALT", "DBG_HALT", "DONE->DBG_HALT"}, e, m); }
bool DBG_RUN(void* e, uint32_t m) { return Pending({"DBG_RUN", "DBG_RUN", "DONE->DBG_RUN"}, e, m); }
bool DBG_STOP(void* e, uint32_t m) { return Pending({"DBG_STOP", nullptr, "DONE->DBG_STOP"}, e, m); }
bool DBG_GO2(void*, void*, void* e, uint32_t m) { return Pending({"DBG_GO", "DBG_GO2", "DONE->DBG_GO2"}, e, m); }
// flags is neither read nor written here.
bool DBG_GO(void* pc, void*, void* reason, void* e, uint32_t m) { return DBG_GO2(pc, reason, e, m); }
// Forwards through DBG_GO to DBG_GO2, so all three share one frame.
bool DBG_GO1(void* pc, void* flags, void* reason, void* e, uint32_t m) { return DBG_GO(pc, flags, reason, e, m); }
bool DBG_STEP2(void*, void* e, uint32_t m) { return Pending({"DBG_STEP2", "DBG_STEP2", "DBG_STEP2"}, e, m); }
bool DBG_STEP(void* pc, void*, void* e, uint32_t m) {
  TDebugLog::LogLine("DBG_STEP");
  // The outer lines surround DBG_STEP2's own entry and exit lines.
  bool r = DBG_STEP2(pc, e, m);
  TDebugLog::LogLine("DONE->DBG_STEP");
  return r;
}
bool DBG_SET_BREAK(int32_t, void* e, uint32_t m) {
  // The entry line names DBG_SET_BREAK1 even when called as DBG_SET_BREAK.
  return Pending({"DBG_SET_BREAK1", "DBG_SET_BREAK", "DONE->DBG_SET_BREAK"}, e, m);
}
bool DBG_SET_BREAK1(int32_t a, void* e, uint32_t m) { return DBG_SET_BREAK(a, e, m); }
bool DBG_CLEAR_BREAK(int32_t, void* e, uint32_t m) {
  return Pending({"DBG_CLEAR_BREAK1", "DBG_CLEAR_BREAK", "DONE->DBG_CLEAR_BREAK1"}, e, m);
}
bool DBG_CLEAR_BREAK1(int32_t a, void* e, uint32_t m) { return DBG_CLEAR_BREAK(a, e, m); }
bool DBG_READ_RAM(uint16_t, uint16_t, void*, void* e, uint32_t m) {
  return Pending({"DBG_READ_RAM", "DBG_READ_RAM", "DONE->DBG_READ_RAM"}, e, m);
}
bool DBG_READ_RAM2(uint16_t a, uint16_t c, void* b, void* e, uint32_t m) { return DBG_READ_RAM(a, c, b, e, m); }
bool DBG_WRITE_RAM(uint16_t, uint16_t, void*, void* e, uint32_t m) {
  return Pending({"DBG_WRITE_RAM", "DBG_WRITE_RAM", "DONE->DBG_WRITE_RAM"}, e, m);
}
bool DBG_WRITE_RAM2(uint16_t a, uint16_t c, void* d, void* e, uint32_t m) { return DBG_WRITE_RAM(a, c, d, e, m); }
bool DBG_READ_ROM(int32_t, int32_t, void*, void* e, uint32_t m) {
  return Pending({"DBG_READ_ROM", "DBG_READ_ROM", "DONE->DBG_READ_ROM"}, e, m);
}
bool DBG_WRITE_ROM(int32_t, int32_t, void*, void* e, uint32_t m) {
  return Pending({"DBG_WRITE_ROM", "DBG_WRITE_ROM", "DONE->WRITE_ROM"}, e, m);
}
bool DBG_READ_EEPROM(uint16_t, uint16_t, void*, void* e, uint32_t m) {
  return Pending({"DBG_READ_EEPROM->DBG_READ_EEROM", "DBG_READ_EEPROM", "DONE->DBG_READ_EEPROM"}, e, m);
}
bool DBG_WRITE_EEPROM(uint16_t, uint16_t, void*, void* e, uint32_t m) {
  return Pending({"DBG_WRITE_EEPROM", "DBG_WRITE_EEPROM", "DONE->DBG_WRITE_EEPROM"}, e, m);
}
bool DBG_READ_STACK(int32_t, int32_t, void* e, uint32_t m) {
  // Has no guard. The exit line depends on the build: native builds log DONE->DBG_READ_STATCK.
  return Pending({"DBG_READ_STACK", nullptr,
                  ThisBuild().IsNative() ? "DONE->DBG_READ_STATCK" : "DONE->DBG_READ_STACK"}, e, m);
}
bool DBG_VALID_RAM(uint16_t, void*, void* e, uint32_t m) {
  // Because the rule is WithSession, Pending never writes this exit line.
  return Pending({"DBG_VALID_RAM", "DBG_VALID_RAM", "DONE->DBG_VALID_RAM", TExitRule::WithSession}, e, m);
}
bool DBG_VALID_RAM2(uint16_t c, void* b, void* e, uint32_t m) { return DBG_VALID_RAM(c, b, e, m); }

}  // namespace impl
