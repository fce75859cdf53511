// The session, programming and debug-control exports against a scripted tool
// interface, called as the host calls them, for both families.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/exports.h"
#include "api/host_callbacks.h"
#include "chiplistgen/chip_list_generator.h"
#include "files/chip_list.h"
#include "tool_export_support.h"

namespace {

using TCall = std::function<uint8_t(TOutputs&, void* e, uint32_t m)>;

// An export's name, used to trace failures and as the key into the tables below, with a call that
// runs it on the test's output areas, error buffer and maximum and returns the host's byte answer.
struct TExport {
  const char* name;
  TCall call;
};

// Every guarded export that reaches the tool interface.
std::vector<TExport> GuardedExports() {
  // Static, so that the lambdas, which capture nothing, can refer to it and it lives on after this
  // function returns.
  static THostText file("C:\\work\\app.hex");
  // The list is rebuilt on each call. The names must match the keys of the refusal-log map and the
  // special and noCheck sets below, since those tests look rows up by name.
  return {
      {"DBG_ESTABLISH_COMMUNICATION1", [](TOutputs&, void* e, uint32_t m) { return DBG_ESTABLISH_COMMUNICATION1(file.ptr(), e, m); }},
      {"DBG_ESTABLISH_COMMUNICATION", [](TOutputs&, void* e, uint32_t m) { return DBG_ESTABLISH_COMMUNICATION(file.ptr(), e, m); }},
      {"DBG_DISCONNECT", [](TOutputs&, void* e, uint32_t m) { return DBG_DISCONNECT(e, m); }},
      {"DBG_RESET", [](TOutputs&, void* e, uint32_t m) { return DBG_RESET(e, m); }},
      {"DBG_ICD_RESET", [](TOutputs&, void* e, uint32_t m) { return DBG_ICD_RESET(e, m); }},
      {"DBG_TEST_COMM", [](TOutputs&, void* e, uint32_t m) { return DBG_TEST_COMM(e, m); }},
      {"DBG_GET_TARGET_NAME", [](TOutputs& o, void* e, uint32_t m) { return DBG_GET_TARGET_NAME(o.name, 255, X, e, m); }},
      {"DBG_UPDATE_FIRMWARE", [](TOutputs&, void* e, uint32_t m) { return DBG_UPDATE_FIRMWARE(file.ptr(), X, e, m); }},
      {"DBG_SET_WARNING_CALLBACK", [](TOutputs& o, void* e, uint32_t m) { return DBG_SET_WARNING_CALLBACK(&o, e, m); }},
      {"DBG_SET_TARGET_ERROR_CALLBACK", [](TOutputs& o, void* e, uint32_t m) { return DBG_SET_TARGET_ERROR_CALLBACK(&o, e, m); }},
      {"DBG_RAVEN_SET_TARGET", [](TOutputs&, void* e, uint32_t m) { return DBG_RAVEN_SET_TARGET(7, 330, e, m); }},
      {"DBG_DOWNLOAD_TO_TARGET", [](TOutputs&, void* e, uint32_t m) { return DBG_DOWNLOAD_TO_TARGET(file.ptr(), X, RecordProgress, e, m); }},
      {"DBG_DOWNLOAD_TO_TARGET1", [](TOutputs&, void* e, uint32_t m) { return DBG_DOWNLOAD_TO_TARGET1(file.ptr(), X, RecordProgress, e, m, 0); }},
      {"DBG_VERIFY_HEX_FILE", [](TOutputs&, void* e, uint32_t m) { return DBG_VERIFY_HEX_FILE(file.ptr(), RecordProgress, e, m); }},
      {"DBG_VERIFY_BLANK", [](TOutputs&, void* e, uint32_t m) { return DBG_VERIFY_BLANK(X, X, RecordProgress, e, m); }},
      {"DBG_UPLOAD_FROM_TARGET", [](TOutputs&, void* e, uint32_t m) { return DBG_UPLOAD_FROM_TARGET(file.ptr(), RecordProgress, e, m); }},
      {"DBG_MODIFY_ROM", [](TOutputs& o, void* e, uint32_t m) { return DBG_MODIFY_ROM(0x100, 2, o.buffer, e, m); }},
      {"DBG_MODIFY_EEPROM", [](TOutputs& o, void* e, uint32_t m) { return DBG_MODIFY_EEPROM(0x10, 2, o.buffer, e, m); }},
      {"DBG_RUN", [](TOutputs&, void* e, uint32_t m) { return DBG_RUN(e, m); }},
      {"DBG_HALT", [](TOutputs&, void* e, uint32_t m) { return DBG_HALT(e, m); }},
      {"DBG_GO", [](TOutputs& o, void* e, uint32_t m) { return DBG_GO(&o.pc, &o.flags, &o.reason, e, m); }},
      {"DBG_GO1", [](TOutputs& o, void* e, uint32_t m) { return DBG_GO1(&o.pc, &o.flags, &o.reason, e, m, X); }},
      {"DBG_GO2", [](TOutputs& o, void* e, uint32_t m) { return DBG_GO2(&o.pc, X, &o.reason, e, m, X); }},
      {"DBG_STEP", [](TOutputs& o, void* e, uint32_t m) { return DBG_STEP(&o.pc, &o.flags, X, e, m); }},
      {"DBG_STEP2", [](TOutputs& o, void* e, uint32_t m) { return DBG_STEP2(&o.pc, X, X, e, m); }},
      {"DBG_SET_BREAK", [](TOutputs&, void* e, uint32_t m) { return DBG_SET_BREAK(0x200, e, m); }},
      {"DBG_SET_BREAK1", [](TOutputs&, void* e, uint32_t m) { return DBG_SET_BREAK1(0x200, e, m, X, X); }},
      {"DBG_CLEAR_BREAK", [](TOutputs&, void* e, uint32_t m) { return DBG_CLEAR_BREAK(0x200, e, m); }},
      {"DBG_CLEAR_BREAK1", [](TOutputs&, void* e, uint32_t m) { return DBG_CLEAR_BREAK1(0x200, e, m, X); }},
      {"DBG_READ_RAM", [](TOutputs& o, void* e, uint32_t m) { return DBG_READ_RAM(0x20, 4, o.buffer, e, m); }},
      {"DBG_READ_RAM2", [](TOutputs& o, void* e, uint32_t m) { return DBG_READ_RAM2(0x20, 4, o.buffer, e, m); }},
      {"DBG_WRITE_RAM", [](TOutputs& o, void* e, uint32_t m) { return DBG_WRITE_RAM(0x20, 2, o.buffer, e, m); }},
      {"DBG_WRITE_RAM2", [](TOutputs& o, void* e, uint32_t m) { return DBG_WRITE_RAM2(0x20, 2, o.buffer, e, m); }},
      {"DBG_READ_ROM", [](TOutputs& o, void* e, uint32_t m) { return DBG_READ_ROM(X, 0x100, 4, o.buffer, e, m); }},
      {"DBG_WRITE_ROM", [](TOutputs& o, void* e, uint32_t m) { return DBG_WRITE_ROM(X, 0x100, 2, o.buffer, e, m); }},
      {"DBG_READ_EEPROM", [](TOutputs& o, void* e, uint32_t m) { return DBG_READ_EEPROM(X, 0x10, 4, o.buffer, e, m); }},
      {"DBG_WRITE_EEPROM", [](TOutputs& o, void* e, uint32_t m) { return DBG_WRITE_EEPROM(X, 0x10, 2, o.buffer, e, m); }},
      {"DBG_VALID_RAM", [](TOutputs& o, void* e, uint32_t m) { return DBG_VALID_RAM(X, 16, o.buffer, e, m); }},
      {"DBG_VALID_RAM2", [](TOutputs& o, void* e, uint32_t m) { return DBG_VALID_RAM2(X, 16, o.buffer, e, m); }},
  };
}

// A refused command reaches no tool operation, creates no progress handler
// (the host's callback is never called) and still writes the log lines that
// are written on every return; the others write none.
TEST_F(ToolExportsTest, GuardedExportsAreRefusedWhileAnotherCommandRuns) {
  // Several exports write the lines of a shared inner command, so both DBG_DOWNLOAD_TO_TARGET and
  // DBG_DOWNLOAD_TO_TARGET1 log this same pair. The strings below are shared in the same way.
  const std::string download = "DBG_DOWNLOAD_TO_TARGET1\r\nDONE->DBG_DOWNLOAD_TO_TARGET\r\n";
  const std::string go = "DBG_GO\r\nDONE->DBG_GO2\r\n";
  const std::string step2 = "DBG_STEP2\r\nDBG_STEP2\r\n";
  const std::string setBreak = "DBG_SET_BREAK1\r\nDONE->DBG_SET_BREAK\r\n";
  const std::string clearBreak = "DBG_CLEAR_BREAK1\r\nDONE->DBG_CLEAR_BREAK1\r\n";
  const std::string readRam = "DBG_READ_RAM\r\nDONE->DBG_READ_RAM\r\n";
  const std::string writeRam = "DBG_WRITE_RAM\r\nDONE->DBG_WRITE_RAM\r\n";
  const std::map<std::string, std::string> refusedLog = {
      {"DBG_ESTABLISH_COMMUNICATION1", "ESTABLISH COMMUNICATION\r\n"},
      {"DBG_ESTABLISH_COMMUNICATION", "ESTABLISH COMMUNICATION\r\n"},
      {"DBG_RESET", "DBG_RESET\r\nDONE -> DBG_RESET\r\n"},
      {"DBG_GET_TARGET_NAME", "DBG_GET_TARGET_NAME\r\nDONE->DBG_GET_TARGET_NAME\r\n"},
      {"DBG_DOWNLOAD_TO_TARGET", download},
      {"DBG_DOWNLOAD_TO_TARGET1", download},
      {"DBG_RUN", "DBG_RUN\r\nDONE->DBG_RUN\r\n"},
      {"DBG_HALT", "DBG_HALT\r\nDONE->DBG_HALT\r\n"},
      {"DBG_GO", go},
      {"DBG_GO1", go},
      {"DBG_GO2", go},
      {"DBG_STEP", "DBG_STEP\r\n" + step2 + "DONE->DBG_STEP\r\n"},
      {"DBG_STEP2", step2},
      {"DBG_SET_BREAK", setBreak},
      {"DBG_SET_BREAK1", setBreak},
      {"DBG_CLEAR_BREAK", clearBreak},
      {"DBG_CLEAR_BREAK1", clearBreak},
      {"DBG_READ_RAM", readRam},
      {"DBG_READ_RAM2", readRam},
      {"DBG_WRITE_RAM", writeRam},
      {"DBG_WRITE_RAM2", writeRam},
      {"DBG_READ_ROM", "DBG_READ_ROM\r\nDONE->DBG_READ_ROM\r\n"},
      {"DBG_WRITE_ROM", "DBG_WRITE_ROM\r\nDONE->WRITE_ROM\r\n"},
      {"DBG_READ_EEPROM", "DBG_READ_EEPROM->DBG_READ_EEROM\r\nDONE->DBG_READ_EEPROM\r\n"},
      {"DBG_WRITE_EEPROM", "DBG_WRITE_EEPROM\r\nDONE->DBG_WRITE_EEPROM\r\n"},
      {"DBG_VALID_RAM", "DBG_VALID_RAM\r\n"},
      {"DBG_VALID_RAM2", "DBG_VALID_RAM\r\n"},
  };
  // Every check runs once for a Java-bridge build and once for a native build.
  for (const TBuildIdentity* build : kFamilies) {
    SelectBuildAndFamily(*build);
    // The session flag is set, so a refusal can only come from the guard and not from the session
    // check.
    icd_->communication = true;
    for (const TExport& x : GuardedExports()) {
      SCOPED_TRACE(std::string(x.name) + " in " + build->id);
      // Calls and log are cleared for each export, so every check sees only what this export did.
      icd_->calls.clear();
      ResetDebugLog();
      ASSERT_TRUE(ClaimGuard("DBG_DOWNLOAD_TO_TARGET1"));
      TOutputs out;
      TErrorBuffer e;
      EXPECT_EQ(x.call(out, e.ptr(), 255), 0);
      EXPECT_EQ(e.Text(), kRefusedBy + "DBG_DOWNLOAD_TO_TARGET1");
      EXPECT_TRUE(icd_->calls.empty()) << "a refused command reaches no tool operation";
      // DBG_LOCK answers whether the guard is held; a refusal must leave the holder's claim in
      // place until ReleaseGuard at the end of the loop.
      EXPECT_TRUE(DBG_LOCK()) << "the running command keeps the guard";
      EXPECT_TRUE(out.BufferUntouched());
      EXPECT_EQ(out.pc, 0xEEEEEEEE);
      auto log = refusedLog.find(x.name);
      EXPECT_EQ(Log(), log == refusedLog.end() ? "" : log->second);
      if (std::string(x.name) == "DBG_GET_TARGET_NAME") {
        EXPECT_EQ(ReadShortString(out.name), "???");
      }
      ReleaseGuard();
    }
  }
  // The progress callback is checked once, after both families, because any call to it would have
  // been recorded in the shared record by then.
  EXPECT_TRUE(g_progress.Texts().empty()) << "the host's progress callback was called";
}

// Each row gives the wrapper, the scripted tool operation during which the re-entrant calls are
// made, and the guard name that must appear in the refusal. For example, DBG_GO and DBG_GO1 both
// hold the guard as "DBG_GO2".
TEST_F(ToolExportsTest, WrappersHoldTheGuardUnderTheNumberedName) {
  struct {
    const char* wrapper;
    const char* operation;
    const char* guard;
    std::function<void(TOutputs&, void*, uint32_t)> call;
  } cases[] = {
      {"DBG_GO", "Go", "DBG_GO2", [](TOutputs& o, void* e, uint32_t m) { DBG_GO(&o.pc, &o.flags, &o.reason, e, m); }},
      {"DBG_GO1", "Go", "DBG_GO2", [](TOutputs& o, void* e, uint32_t m) { DBG_GO1(&o.pc, &o.flags, &o.reason, e, m, 0); }},
      {"DBG_STEP", "Step", "DBG_STEP2", [](TOutputs& o, void* e, uint32_t m) { DBG_STEP(&o.pc, &o.flags, 0, e, m); }},
      {"DBG_SET_BREAK", "SetBreakpoint", "DBG_SET_BREAK", [](TOutputs&, void* e, uint32_t m) { DBG_SET_BREAK(1, e, m); }},
      {"DBG_CLEAR_BREAK", "ClearBreakpoint", "DBG_CLEAR_BREAK", [](TOutputs&, void* e, uint32_t m) { DBG_CLEAR_BREAK(1, e, m); }},
  };
  icd_->communication = true;
  for (auto& c : cases) {
    SCOPED_TRACE(c.wrapper);
    TErrorBuffer reentrant;
    bool stopRefused = true;
    // The hook runs while the scripted tool is inside the operation. DBG_HALT there must be
    // refused and name the wrapper's guard; DBG_STOP takes no guard, so its text must not begin
    // with the refusal.
    icd_->during = [&](const std::string& op) {
      if (op != c.operation) return;
      DBG_HALT(reentrant.ptr(), 255);
      TErrorBuffer stopError;
      DBG_STOP(stopError.ptr(), 255);
      stopRefused = stopError.Text().rfind(kRefusedBy, 0) == 0;
    };
    TOutputs out;
    TErrorBuffer e;
    c.call(out, e.ptr(), 255);
    // The hook captures this iteration's locals by reference, so it is cleared before they go out
    // of scope.
    icd_->during = nullptr;
    EXPECT_EQ(reentrant.Text(), kRefusedBy + c.guard);
    EXPECT_FALSE(stopRefused) << "DBG_STOP takes no guard";
    // The guard must be free once the wrapper has returned.
    EXPECT_FALSE(DBG_LOCK());
  }
}

// Without a session: the answer, nothing written to E or the outputs, no tool
// operation (native DBG_CLEAR_BREAK1 still reports the last error text).
TEST_F(ToolExportsTest, AnswersWithoutASession) {
  // The answer expected without a session in each family, for the exports that do not simply
  // answer false.
  struct TRow {
    const char* name;
    bool javaAnswer, nativeAnswer;
  };
  // DBG_HALT answers true in the Java-bridge builds and false in the native ones; both callback
  // setters answer true in either family.
  const std::map<std::string, TRow> special = {
      {"DBG_HALT", {"DBG_HALT", true, false}},
      {"DBG_SET_WARNING_CALLBACK", {"", true, true}},
      {"DBG_SET_TARGET_ERROR_CALLBACK", {"", true, true}},
  };
  // Exports that do not check the session at all.
  const std::set<std::string> noCheck = {"DBG_ESTABLISH_COMMUNICATION1", "DBG_ESTABLISH_COMMUNICATION",
                                         "DBG_DISCONNECT", "DBG_UPDATE_FIRMWARE", "DBG_VERIFY_HEX_FILE",
                                         "DBG_VERIFY_BLANK", "DBG_UPLOAD_FROM_TARGET"};
  for (const TBuildIdentity* build : kFamilies) {
    SelectBuildAndFamily(*build);
    // No session, and a last error text that becomes visible if anything copies it into E.
    icd_->communication = false;
    icd_->lastErrorText = "Last error";
    for (const TExport& x : GuardedExports()) {
      // The exports in noCheck are skipped, since they would run the tool regardless of the
      // session flag.
      if (noCheck.count(x.name)) continue;
      SCOPED_TRACE(std::string(x.name) + " in " + build->id);
      icd_->calls.clear();
      TOutputs out;
      TErrorBuffer e;
      bool expected = false;
      auto it = special.find(x.name);
      // Exports not in the special table are expected to answer false.
      if (it != special.end()) expected = build->IsJavaBridge() ? it->second.javaAnswer : it->second.nativeAnswer;
      EXPECT_EQ(x.call(out, e.ptr(), 255), expected ? 1 : 0);
      // In the native builds, both DBG_CLEAR_BREAK and DBG_CLEAR_BREAK1 copy the last error text
      // into E even without a session.
      if (build->IsNative() && std::string(x.name).rfind("DBG_CLEAR_BREAK", 0) == 0) {
        EXPECT_EQ(e.Text(), "Last error");
      } else {
        EXPECT_TRUE(e.Untouched());
      }
      // The streamed front() is evaluated only when the check fails, so it is never called on an
      // empty list.
      EXPECT_TRUE(icd_->calls.empty()) << icd_->calls.front();
      EXPECT_TRUE(out.BufferUntouched());
      EXPECT_EQ(out.pc, 0xEEEEEEEE);
      EXPECT_EQ(out.reason, 0xEE);
      // Each export must leave the guard free after answering without a session.
      EXPECT_FALSE(DBG_LOCK());
    }
  }
}

// These exports take no guard. Without a session they answer 0 and touch neither E, the record nor
// the tool.
TEST_F(ToolExportsTest, UnguardedExportsWithoutASession) {
  for (const TBuildIdentity* build : kFamilies) {
    SelectBuildAndFamily(*build);
    SCOPED_TRACE(build->id);
    TErrorBuffer e;
    TOutputs out;
    EXPECT_EQ(DBG_STOP(e.ptr(), 255), 0);
    EXPECT_EQ(DBG_ERASE_CHIP(X, e.ptr(), 255), 0);
    EXPECT_EQ(DBG_READ_STACK(1, 2, e.ptr(), 255), 0);
    // DBG_READ_DEVICE_ID gets the 264-byte record instead of an error buffer.
    EXPECT_EQ(DBG_READ_DEVICE_ID(X, out.record), 0);
    EXPECT_TRUE(e.Untouched());
    for (unsigned char b : out.record) ASSERT_EQ(b, 0xEE) << "the record is not touched";
    EXPECT_TRUE(icd_->calls.empty());
  }
}

TEST_F(ToolExportsTest, TargetNameStartsAsQuestionMarks) {
  TOutputs out;
  TErrorBuffer e;
  EXPECT_EQ(DBG_GET_TARGET_NAME(out.name, 255, X, e.ptr(), 255), 0);
  EXPECT_EQ(ReadShortString(out.name), "???");
  icd_->communication = true;
  EXPECT_EQ(DBG_GET_TARGET_NAME(out.name, 255, X, e.ptr(), 255), 1);
  EXPECT_EQ(ReadShortString(out.name), "PIC18F4550");
  EXPECT_EQ(DBG_GET_TARGET_NAME(out.name, 3, X, e.ptr(), 255), 1);
  EXPECT_EQ(ReadShortString(out.name), "PIC") << "cut to the name buffer's maximum";
  EXPECT_EQ(Log(), "DBG_GET_TARGET_NAME\r\nDONE->DBG_GET_TARGET_NAME\r\n"
                   "DBG_GET_TARGET_NAME\r\nDONE->DBG_GET_TARGET_NAME\r\n"
                   "DBG_GET_TARGET_NAME\r\nDONE->DBG_GET_TARGET_NAME\r\n");
}

TEST_F(ToolExportsTest, DeviceIdRecord) {
  icd_->communication = true;
  // 0x2A41 fits in 16 bits, so the 32-bit field at bytes 4-7 must read back with a zero high half.
  icd_->deviceId = 0x2A41;
  icd_->lastErrorText = "";
  TOutputs out;
  // Byte 8 is the length byte of the record's error text; it is 0 here because the last error text
  // is empty.
  EXPECT_EQ(DBG_READ_DEVICE_ID(X, out.record), 1);
  uint32_t id;
  std::memcpy(&id, out.record + 4, 4);
  EXPECT_EQ(id, 0x2A41u) << "16-bit id, high half zero";
  EXPECT_EQ(out.record[8], 0) << "empty error text";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out.record[i], 0xEE) << "bytes 0-3 are not touched";
  // A "+E" suffix in the scripted tool's call list marks an operation that was handed an error
  // buffer.
  EXPECT_EQ(icd_->calls.back(), "ReadDeviceId +E") << "a private buffer in the Java-bridge builds";
  EXPECT_EQ(Log(), "DBG_READ_DEVICE_ID\r\nDONE->READ_DEVICE_ID\r\n");
}

// DBG_READ_DEVICE_ID has no error buffer: an error raised while it reads (a
// connection that fails) leaves its message in the record's text, cut to the
// 255 characters the field holds; the answer is false, the guard stays free
// and the exit line is not written.
TEST_F(ToolExportsTest, DeviceIdErrorTextGoesIntoTheRecord) {
  // The 23-character prefix plus 300 'x' makes 323 characters, so the record's text must hold only
  // the first 255.
  const std::string longMessage = "unable to open device: " + std::string(300, 'x');
  const struct {
    const char* raisedBy;
    std::string message, text;
  } cases[] = {
      {"ReadDeviceId", "unable to open device: Connecting to the ICD puck failed",
       "unable to open device: Connecting to the ICD puck failed"},
      {"ReadDeviceId", longMessage, longMessage.substr(0, 255)},
      {"GetLastErrorText", "no text", "no text"},
  };
  // The error is raised either by ReadDeviceId or by GetLastErrorText, the two calls the export
  // makes.
  for (const TBuildIdentity* build : kFamilies) {
    SelectBuildAndFamily(*build);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(build->id) + " " + c.raisedBy + " " + c.message.substr(0, 30));
      ResetDebugLog();
      icd_->communication = true;
      icd_->raises.clear();
      icd_->raises[c.raisedBy] = c.message;
      TOutputs out;
      EXPECT_EQ(DBG_READ_DEVICE_ID(X, out.record), 0);
      EXPECT_EQ(ReadShortString(out.record + 8), c.text);
      // Bytes from 9 + text length onward stay 0xEE, so only the length byte and the text's
      // characters are written.
      for (size_t i = 9 + c.text.size(); i < sizeof out.record; ++i) ASSERT_EQ(out.record[i], 0xEE) << i;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(out.record[i], 0xEE) << "bytes 0-3 are not touched";
      // Only the entry line is written; the exit line is skipped when an error is raised.
      EXPECT_EQ(Log(), "DBG_READ_DEVICE_ID\r\n");
      EXPECT_FALSE(DBG_LOCK());
    }
  }
}

// A descriptor the record can point at with its 32-bit field.
struct TLowDescriptor {
  // Null when the mapping fails, so the test's ASSERT stops it and the destructor skips munmap.
  uint8_t* bytes = nullptr;
  TLowDescriptor() {
    // MAP_32BIT asks Linux for an address in the low 2 GB, so the pointer fits the record's 32-bit
    // field.
    void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    bytes = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~TLowDescriptor() {
    if (bytes) munmap(bytes, 4096);
  }
};

TEST_F(ToolExportsTest, TargetModeHandsTheDescriptorOn) {
  TLowDescriptor d;
  ASSERT_NE(d.bytes, nullptr);
  for (int i = 0; i < 4096; ++i) d.bytes[i] = static_cast<uint8_t>(i * 7);
  uint8_t record[16] = {};
  // Bytes 4-7 of the record hold the descriptor's address.
  uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(d.bytes));
  std::memcpy(record + 4, &address, 4);
  record[10] = 0x55;
  record[12] = 1;
  // In the Java-bridge builds, E must receive this last error text after the settings are applied.
  icd_->lastErrorText = "applied";

  // Java-bridge: applied to the tool interface.
  TErrorBuffer e;
  // The fixture's default build is the Java-bridge one, so the descriptor is applied directly and
  // no session is needed.
  EXPECT_EQ(DBG_SET_TARGET_MODE(record, e.ptr(), 255), 1);
  EXPECT_EQ(icd_->calls, std::vector<std::string>{"ApplyTargetSettings"});
  EXPECT_EQ(icd_->lastDescriptor, std::vector<uint8_t>(d.bytes, d.bytes + 4096));
  EXPECT_EQ(icd_->lastModeByte, 1);
  EXPECT_EQ(e.Text(), "applied");

  // Native with a session: a fresh session for the new target.
  SelectBuildAndFamily(kBuildNtbT1);
  icd_->communication = true;
  icd_->calls.clear();
  EXPECT_EQ(DBG_SET_TARGET_MODE(record, e.ptr(), 255), 1);
  // A native build with a session ends it and opens a new one, and the session flag stays set.
  EXPECT_EQ(icd_->calls, (std::vector<std::string>{"Disconnect", "EstablishCommunication"}));
  EXPECT_TRUE(icd_->communication);

  // No record or no descriptor: only the two log lines.
  icd_->calls.clear();
  ResetDebugLog();
  TErrorBuffer untouched;
  // A null record and a record whose address field is zero both answer 1, make no tool call, leave
  // E untouched and write both log lines.
  EXPECT_EQ(DBG_SET_TARGET_MODE(nullptr, untouched.ptr(), 255), 1);
  uint8_t empty[16] = {};
  EXPECT_EQ(DBG_SET_TARGET_MODE(empty, untouched.ptr(), 255), 1);
  EXPECT_TRUE(icd_->calls.empty());
  EXPECT_TRUE(untouched.Untouched());
  EXPECT_EQ(Log(), "DBG_SET_TARGET_MODE\r\nEND -> DBG_SET_TARGET_MODE\r\nDBG_SET_TARGET_MODE\r\nEND -> "
                   "DBG_SET_TARGET_MODE\r\n");
}

TEST_F(ToolExportsTest, EstablishCommunication) {
  // A settings file naming the device, whose path is handed to the export as a host short string.
  std::string ini = tmp_.WriteFile("ide\\project.ini", "[Target.Information]\r\nDevice.Name=PIC16F877A\r\n");
  THostText path(ini);
  icd_->lastErrorText = "";

  // Native: the settings object is handed on, the flag is set, the answer is true.
  SelectBuildAndFamily(kBuildNtbT2);
  TErrorBuffer e;
  // Native: a single EstablishCommunication call, an empty E and both log lines.
  EXPECT_EQ(DBG_ESTABLISH_COMMUNICATION1(path.ptr(), e.ptr(), 255), 1);
  EXPECT_EQ(icd_->calls, std::vector<std::string>{"EstablishCommunication"});
  EXPECT_EQ(e.Text(), "");
  EXPECT_EQ(Log(), "ESTABLISH COMMUNICATION\r\nDONE->ESTABLISH COMMUNICATION\r\n");

  // Java bridge without "DLL\MPLABX" beside the host: false, the discovery's
  // message, both log lines, and the communication flag set all the same.
  SelectBuildAndFamily(kBuildJbrT1);
  icd_->communication = false;
  ResetDebugLog();
  TErrorBuffer j;
  // Discovery fails in the Java-bridge build, yet the communication flag is still set and both log
  // lines are still written.
  EXPECT_EQ(DBG_ESTABLISH_COMMUNICATION1(path.ptr(), j.ptr(), 255), 0);
  EXPECT_EQ(j.Text().rfind("Unable to locate \"", 0), 0u) << j.Text();
  EXPECT_TRUE(icd_->communication);
  EXPECT_EQ(Log(), "ESTABLISH COMMUNICATION\r\nDONE->ESTABLISH COMMUNICATION\r\n");

  // Refused: only the entry line.
  ResetDebugLog();
  ASSERT_TRUE(ClaimGuard("DBG_GO2"));
  // A refusal writes only the entry line, while the holder's name goes into E.
  EXPECT_EQ(DBG_ESTABLISH_COMMUNICATION1(path.ptr(), j.ptr(), 255), 0);
  EXPECT_EQ(j.Text(), kRefusedBy + "DBG_GO2");
  ReleaseGuard();
  EXPECT_EQ(Log(), "ESTABLISH COMMUNICATION\r\n");

  // An error inside is discarded; the guard is free afterwards.
  icd_->raises["EstablishCommunication"] = "tool exploded";
  SelectBuildAndFamily(kBuildNtbT2);
  EXPECT_EQ(DBG_ESTABLISH_COMMUNICATION1(path.ptr(), j.ptr(), 255), 0);
  EXPECT_FALSE(DBG_LOCK());
}

TEST_F(ToolExportsTest, DisconnectTurnsErrorsIntoText) {
  icd_->communication = true;
  icd_->lastErrorText = "";
  TErrorBuffer e;
  // A successful disconnect clears the session flag.
  EXPECT_EQ(DBG_DISCONNECT(e.ptr(), 255), 1);
  EXPECT_FALSE(icd_->communication);
  icd_->raises["Disconnect"] = "USB gone";
  // The raised error becomes E's text and the answer 0, and neither call writes any log line.
  EXPECT_EQ(DBG_DISCONNECT(e.ptr(), 255), 0);
  EXPECT_EQ(e.Text(), "USB gone");
  EXPECT_FALSE(DBG_LOCK());
  EXPECT_EQ(Log(), "") << "no log lines";
}

TEST_F(ToolExportsTest, TargetVoltageRule) {
  icd_->communication = true;
  TErrorBuffer e;
  struct {
    uint32_t mode, volts;
    const char* call;
  } cases[] = {{6, 500, "SetTargetVoltage 0 +E"}, {7, 500, "SetTargetVoltage 500 +E"},
               {0x107, 0x10000 + 330, "SetTargetVoltage 330 +E"}};
  for (auto c : cases) {
    icd_->calls.clear();
    EXPECT_EQ(DBG_RAVEN_SET_TARGET(c.mode, c.volts, e.ptr(), 255), 1);
    EXPECT_EQ(icd_->calls, std::vector<std::string>{c.call});
  }
}

// The host reason depends on the family. In the Java-bridge builds, device reason 2 becomes 1 and
// 1 or 0 becomes 0, even when Go answers false. In the native builds, 3 becomes 2, and a false Go
// with reason 2 gives 0.
TEST_F(ToolExportsTest, GoFlagsReasonsAndProgramCounter) {
  icd_->communication = true;
  icd_->pc = 0x1F00;
  struct {
    const TBuildIdentity* build;
    uint8_t deviceReason;
    bool goAnswer;
    uint8_t hostReason;
  } cases[] = {
      {&kBuildJbrT1, 2, true, 1},  {&kBuildJbrT1, 1, true, 0},  {&kBuildJbrT1, 0, true, 0},
      {&kBuildJbrT1, 2, false, 1}, {&kBuildNtbT1, 3, true, 2},  {&kBuildNtbT1, 2, false, 0},
  };
  for (auto c : cases) {
    SelectBuildAndFamily(*c.build);
    icd_->goReason = c.deviceReason;
    icd_->answers["Go"] = c.goAnswer;
    TOutputs out;
    TErrorBuffer e;
    EXPECT_EQ(DBG_GO2(&out.pc, X, &out.reason, e.ptr(), 255, X), c.goAnswer ? 1 : 0);
    EXPECT_EQ(out.reason, c.hostReason) << c.build->id << " reason " << int(c.deviceReason);
    // The program counter is written in every row, whatever Go answered.
    EXPECT_EQ(out.pc, 0x1F00u) << "written also when Go answers false";
  }
  // The flag byte: DBG_GO clears it, DBG_GO1 leaves it.
  TOutputs out;
  TErrorBuffer e;
  out.flags = 5;
  // DBG_GO and DBG_STEP clear the host's flag byte; DBG_GO1 leaves its 5 in place.
  DBG_GO(&out.pc, &out.flags, &out.reason, e.ptr(), 255);
  EXPECT_EQ(out.flags, 0);
  out.flags = 5;
  DBG_GO1(&out.pc, &out.flags, &out.reason, e.ptr(), 255, 9);
  EXPECT_EQ(out.flags, 5);
  out.flags = 5;
  DBG_STEP(&out.pc, &out.flags, 9, e.ptr(), 255);
  EXPECT_EQ(out.flags, 0);
}

TEST_F(ToolExportsTest, StepReadsTheProgramCounterAfterwards) {
  icd_->communication = true;
  // Step answers false and the program counter afterwards is -1.
  icd_->answers["Step"] = false;
  icd_->pcAfterStep = -1;
  TOutputs out;
  TErrorBuffer e;
  // The answer is 0, yet GetPc is still called after the failed step and its -1 arrives as
  // 0xFFFFFFFF. The inner DBG_STEP2 logs its line twice between the wrapper's entry and exit
  // lines.
  EXPECT_EQ(DBG_STEP(&out.pc, &out.flags, X, e.ptr(), 255), 0);
  EXPECT_EQ(out.pc, 0xFFFFFFFFu);
  EXPECT_EQ(icd_->calls, (std::vector<std::string>{"Step +E", "GetPc +E"}));
  EXPECT_EQ(Log(), "DBG_STEP\r\nDBG_STEP2\r\nDBG_STEP2\r\nDONE->DBG_STEP\r\n");
}

TEST_F(ToolExportsTest, MemoryArgumentsAndBuffers) {
  icd_->communication = true;
  TErrorBuffer e;
  uint8_t buf[16];
  std::memset(buf, 0xEE, sizeof buf);
  // 16-bit address and count: 0x12345 is 0x2345.
  EXPECT_EQ(DBG_READ_RAM(0x12345, 0x10004, buf, e.ptr(), 255), 1);
  EXPECT_EQ(icd_->calls.back(), "ReadRam 9029 4 +E");
  EXPECT_EQ(buf[3], 0xA5);
  EXPECT_EQ(buf[4], 0xEE);
  // Program memory counts words: 4 words fill 8 bytes.
  std::memset(buf, 0xEE, sizeof buf);
  // Program memory counts two-byte words, so 4 words fill buf[0..7] and buf[8] is untouched.
  EXPECT_EQ(DBG_READ_ROM(X, 0x100, 4, buf, e.ptr(), 255), 1);
  EXPECT_EQ(icd_->calls.back(), "ReadRom 256 4 +E");
  EXPECT_EQ(buf[7], 0xA5);
  EXPECT_EQ(buf[8], 0xEE);
  // A null buffer is not written through.
  EXPECT_EQ(DBG_READ_EEPROM(X, 0, 4, nullptr, e.ptr(), 255), 1);
  icd_->answers["ReadEeprom"] = false;
  // The operation's false becomes the export's 0.
  EXPECT_EQ(DBG_READ_EEPROM(X, 0, 4, buf, e.ptr(), 255), 0);
  // Valid RAM: count bytes of 1.
  uint8_t map[300];
  std::memset(map, 0, sizeof map);
  ResetDebugLog();
  // The 256 flags are written as bytes of 1 and map[256] stays 0. Without a session, only the
  // entry line is written.
  EXPECT_EQ(DBG_VALID_RAM(X, 256, map, e.ptr(), 255), 1);
  EXPECT_EQ(std::count(map, map + 300, 1), 256);
  EXPECT_EQ(map[256], 0);
  EXPECT_EQ(Log(), "DBG_VALID_RAM\r\nDONE->DBG_VALID_RAM\r\n");
  icd_->communication = false;
  ResetDebugLog();
  EXPECT_EQ(DBG_VALID_RAM(X, 256, map, e.ptr(), 255), 0);
  EXPECT_EQ(Log(), "DBG_VALID_RAM\r\n");
}

// In the Java-bridge builds, both exports answer 0 with the not-supported text, make no tool call
// and still write both log lines.
TEST_F(ToolExportsTest, JavaBridgeWriteRomAndReadStackAreNotSupported) {
  icd_->communication = true;
  TErrorBuffer e;
  uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(DBG_WRITE_ROM(X, 0x100, 2, data, e.ptr(), 255), 0);
  EXPECT_EQ(e.Text(), kNS);
  EXPECT_EQ(DBG_READ_STACK(1, 2, e.ptr(), 255), 0);
  EXPECT_EQ(e.Text(), kNS);
  EXPECT_TRUE(icd_->calls.empty());
  EXPECT_EQ(Log(), "DBG_WRITE_ROM\r\nDONE->WRITE_ROM\r\nDBG_READ_STACK\r\nDONE->DBG_READ_STACK\r\n");
}

// Both families hand the export's buffer to the operation; the native
// builds' tool interface writes its last error text there after the
// operations whose failure the host reads there, and only after those.
TEST_F(ToolExportsTest, NativeErrorTexts) {
  // Each row's reports flag marks the exports whose E the native builds fill with the last error
  // text. The Java-bridge builds never fill it. In both families, the first tool call carries the
  // error buffer.
  icd_->communication = true;
  icd_->lastErrorText = "Target not responding";
  THostText file("a.hex");
  uint8_t data[8] = {};
  struct {
    const char* name;
    std::function<uint8_t(void*, uint32_t)> call;
    bool reports;
  } rows[] = {
      {"DBG_RUN", [](void* e, uint32_t m) { return DBG_RUN(e, m); }, true},
      {"DBG_HALT", [](void* e, uint32_t m) { return DBG_HALT(e, m); }, false},
      {"DBG_STOP", [](void* e, uint32_t m) { return DBG_STOP(e, m); }, false},
      {"DBG_STEP2", [](void* e, uint32_t m) { uint32_t pc; return DBG_STEP2(&pc, X, X, e, m); }, false},
      {"DBG_GO2", [](void* e, uint32_t m) { uint32_t pc; uint8_t r; return DBG_GO2(&pc, X, &r, e, m, X); }, true},
      {"DBG_SET_BREAK1", [](void* e, uint32_t m) { return DBG_SET_BREAK1(4, e, m, X, X); }, true},
      {"DBG_CLEAR_BREAK1", [](void* e, uint32_t m) { return DBG_CLEAR_BREAK1(-1, e, m, X); }, true},
      {"DBG_READ_RAM", [&](void* e, uint32_t m) { return DBG_READ_RAM(0, 4, data, e, m); }, true},
      {"DBG_WRITE_RAM", [&](void* e, uint32_t m) { return DBG_WRITE_RAM(0, 4, data, e, m); }, true},
      {"DBG_READ_ROM", [&](void* e, uint32_t m) { return DBG_READ_ROM(X, 0, 4, data, e, m); }, true},
      {"DBG_WRITE_ROM", [&](void* e, uint32_t m) { return DBG_WRITE_ROM(X, 0, 4, data, e, m); }, true},
      {"DBG_READ_EEPROM", [&](void* e, uint32_t m) { return DBG_READ_EEPROM(X, 0, 4, data, e, m); }, true},
      {"DBG_WRITE_EEPROM", [&](void* e, uint32_t m) { return DBG_WRITE_EEPROM(X, 0, 4, data, e, m); }, true},
      {"DBG_DOWNLOAD_TO_TARGET1", [&](void* e, uint32_t m) { return DBG_DOWNLOAD_TO_TARGET1(file.ptr(), X, nullptr, e, m, 0); }, true},
      {"DBG_ERASE_CHIP", [](void* e, uint32_t m) { return DBG_ERASE_CHIP(X, e, m); }, true},
      {"DBG_MODIFY_ROM", [&](void* e, uint32_t m) { return DBG_MODIFY_ROM(0, 2, data, e, m); }, true},
      {"DBG_MODIFY_EEPROM", [&](void* e, uint32_t m) { return DBG_MODIFY_EEPROM(0, 2, data, e, m); }, true},
      {"DBG_READ_STACK", [](void* e, uint32_t m) { return DBG_READ_STACK(1, 2, e, m); }, true},
  };
  for (const TBuildIdentity* build : kFamilies) {
    SelectBuildAndFamily(*build);
    for (auto& r : rows) {
      const std::string name = r.name;
      // The Java-bridge answers of these two are checked on their own.
      if (build->IsJavaBridge() && (name == "DBG_WRITE_ROM" || name == "DBG_READ_STACK")) continue;
      SCOPED_TRACE(name + " in " + build->id);
      icd_->calls.clear();
      TErrorBuffer e;
      r.call(e.ptr(), 255);
      if (build->IsNative() && r.reports) {
        EXPECT_EQ(e.Text(), "Target not responding");
      } else {
        EXPECT_TRUE(e.Untouched());
      }
      ASSERT_FALSE(icd_->calls.empty());
      // The error buffer travels with the operation in both families.
      EXPECT_NE(icd_->calls.front().find("+E"), std::string::npos) << icd_->calls.front();
    }
  }
  SelectBuildAndFamily(kBuildNtbT1);
  ResetDebugLog();
  TErrorBuffer e;
  // In the native builds, DBG_READ_STACK answers 1 and writes both of its log lines.
  EXPECT_EQ(DBG_READ_STACK(1, 2, e.ptr(), 255), 1);
  EXPECT_EQ(Log(), "DBG_READ_STACK\r\nDONE->DBG_READ_STATCK\r\n");
}

// A null data pointer with a count answers false with a clear text, releases
// the guard and reaches neither memory nor the tool; null with a count of 0
// goes through as before.
TEST_F(ToolExportsTest, NullDataWithACountIsRefusedBeforeTheTool) {
  icd_->communication = true;
  struct {
    const char* name;
    std::function<uint8_t(uint32_t count, void*, uint32_t)> call;
  } rows[] = {
      {"DBG_WRITE_RAM", [](uint32_t n, void* e, uint32_t m) { return DBG_WRITE_RAM(0x20, n, nullptr, e, m); }},
      {"DBG_WRITE_RAM2", [](uint32_t n, void* e, uint32_t m) { return DBG_WRITE_RAM2(0x20, n, nullptr, e, m); }},
      {"DBG_WRITE_EEPROM", [](uint32_t n, void* e, uint32_t m) { return DBG_WRITE_EEPROM(X, 0x10, n, nullptr, e, m); }},
      {"DBG_MODIFY_EEPROM", [](uint32_t n, void* e, uint32_t m) { return DBG_MODIFY_EEPROM(0x10, n, nullptr, e, m); }},
      {"DBG_MODIFY_ROM", [](uint32_t n, void* e, uint32_t m) { return DBG_MODIFY_ROM(0x100, n, nullptr, e, m); }},
      {"DBG_WRITE_ROM", [](uint32_t n, void* e, uint32_t m) { return DBG_WRITE_ROM(X, 0x100, n, nullptr, e, m); }},
  };
  for (const TBuildIdentity* build : kFamilies) {
    SelectBuildAndFamily(*build);
    for (auto& r : rows) {
      const std::string name = r.name;
      if (build->IsJavaBridge() && name == "DBG_WRITE_ROM") continue;  // not supported there at all
      SCOPED_TRACE(name + " in " + build->id);
      // A count of 0x10003 shows that a count with high bits set is still refused, along with the
      // small counts 1 and 2.
      for (uint32_t count : {1u, 2u, 0x10000u + 3u}) {
        icd_->calls.clear();
        TErrorBuffer e;
        EXPECT_EQ(r.call(count, e.ptr(), 255), 0);
        EXPECT_EQ(e.Text(), "No data to write: the data pointer is null");
        EXPECT_TRUE(icd_->calls.empty()) << icd_->calls.front();
        // DBG_TEST_COMM answering 1 shows the guard is free again; a held guard would refuse it.
        EXPECT_EQ(DBG_TEST_COMM(e.ptr(), 255), 1) << "the guard was released";
      }
      icd_->calls.clear();
      TErrorBuffer e;
      // With a count of 0, the null pointer is passed on and the tool operation runs.
      r.call(0, e.ptr(), 255);
      EXPECT_FALSE(icd_->calls.empty()) << "a count of 0 needs no data";
    }
  }
}

TEST_F(ToolExportsTest, VerificationResultsText) {
  SelectBuildAndFamily(kBuildNtbT1);
  icd_->communication = true;
  THostText file("C:\\app.hex");
  TErrorBuffer e;
  char text[128];
  int32_t length = -1;

  // Before any verification, the results are empty and the length is 0.
  EXPECT_EQ(DBG_GET_VERIFICATION_RESULTS(text, 128, &length, X), 1);
  EXPECT_EQ(length, 0);

  // A mismatch: answer true, E untouched, one failure line in the results.
  icd_->answers["VerifyHexFile"] = false;
  // A mismatch is not an error: the answer is 1, E stays untouched and the file name goes to the
  // tool.
  EXPECT_EQ(DBG_VERIFY_HEX_FILE(file.ptr(), nullptr, e.ptr(), 255), 1);
  EXPECT_TRUE(e.Untouched());
  EXPECT_EQ(icd_->calls.back(), "VerifyHexFile C:\\app.hex");

  std::memset(text, 'Z', sizeof text);
  // The results are 79 characters long. A maximum of 10 copies exactly 10 of them, with no length
  // prefix or terminator, so text[10] keeps its 'Z'. A maximum of 0 or a null buffer copies
  // nothing but still reports the length.
  EXPECT_EQ(DBG_GET_VERIFICATION_RESULTS(text, 10, &length, X), 1);
  EXPECT_EQ(length, 79);
  EXPECT_EQ(std::string(text, 11), "FFFF FF FFZ") << "exactly 10 characters, no prefix, no terminator";
  std::memset(text, 'Z', sizeof text);
  EXPECT_EQ(DBG_GET_VERIFICATION_RESULTS(text, 0, &length, X), 1);
  EXPECT_EQ(length, 79);
  EXPECT_EQ(text[0], 'Z');
  EXPECT_EQ(DBG_GET_VERIFICATION_RESULTS(nullptr, 100, &length, X), 1);
  EXPECT_EQ(length, 79);
  EXPECT_EQ(DBG_GET_VERIFICATION_RESULTS(text, 128, &length, X), 1);
  // The results end with CRLF, at characters 77 and 78.
  EXPECT_EQ(std::string(text, 79).substr(77), "\r\n");

  // Errors are caught: message and false, guard free.
  icd_->raises["VerifyBlank"] = "blank check failed to start";
  // An error raised by VerifyBlank becomes E's text and the answer 0, and the guard must be free
  // afterwards.
  EXPECT_EQ(DBG_VERIFY_BLANK(X, X, nullptr, e.ptr(), 255), 0);
  EXPECT_EQ(e.Text(), "blank check failed to start");
  EXPECT_FALSE(DBG_LOCK());

  // The Java-bridge builds do not verify.
  SelectBuildAndFamily(kBuildJbrT2);
  icd_->calls.clear();
  // The Java-bridge build answers 0 with the not-supported text for both verify exports and makes
  // no tool call.
  EXPECT_EQ(DBG_VERIFY_HEX_FILE(file.ptr(), nullptr, e.ptr(), 255), 0);
  EXPECT_EQ(e.Text(), kNS);
  EXPECT_EQ(DBG_VERIFY_BLANK(X, X, nullptr, e.ptr(), 255), 0);
  EXPECT_TRUE(icd_->calls.empty());
}

// DBG_UPDATE_FIRMWARE checks no session and logs nothing: the file name goes
// to the tool interface (with the export's buffer in the Java bridge), whose
// answer comes back, and E gets the last error text.
TEST_F(ToolExportsTest, UpdateFirmwareHandsTheFileOnAndReportsTheLastError) {
  THostText file("C:\\tools\\fw.hex");
  for (const TBuildIdentity* build : kFamilies) {
    SelectBuildAndFamily(*build);
    for (bool answer : {true, false}) {
      SCOPED_TRACE(std::string(build->id) + (answer ? " answering true" : " answering false"));
      icd_->calls.clear();
      icd_->answers["UpdateFirmware"] = answer;
      // E must receive the last error text whether the update succeeded or failed; on success that
      // text is empty here.
      icd_->lastErrorText = answer ? "" : "Firmware file not found";
      ResetDebugLog();
      TErrorBuffer e;
      EXPECT_EQ(DBG_UPDATE_FIRMWARE(file.ptr(), X, e.ptr(), 255), answer ? 1 : 0);
      // The error buffer travels with the operation in both families.
      EXPECT_EQ(icd_->calls, std::vector<std::string>{"UpdateFirmware C:\\tools\\fw.hex +E"});
      EXPECT_EQ(e.Text(), icd_->lastErrorText);
      EXPECT_EQ(Log(), "");
      EXPECT_FALSE(DBG_LOCK());
    }
  }
}

// DBG_SET_DIRECTORY makes current the chip list wherever the host keeps it:
// one row per place, with the files of the same place that rank lower beside
// it. It takes no guard (it runs while another command holds it) and logs
// nothing; with no chip list anywhere it still answers true.
TEST_F(ToolExportsTest, SetDirectoryFindsTheChipListInEachPlace) {
  // The three places searched: the settings folder, the "dll" folder with its version subfolders,
  // and the "bin" folder beside it.
  enum TPlace { Settings, Dll, Util };
  // Files in the order they are written; `chosen` is the one made current
  // (written between the others, so the folder's listing order cannot pick it).
  struct TRow {
    const char* what;
    std::vector<std::pair<TPlace, std::string>> files;
    // Each row fixes the ranking inside one place. devices5.dat beats devices5p.dat in the
    // settings folder, the highest version subfolder wins among those listed, devices5p.dat beats
    // devices4p.dat in bin, and devices4p.dat beats devices5.dat there.
    size_t chosen;
  } rows[] = {
      {"settings folder devices5.dat", {{Settings, "devices5p.dat"}, {Settings, "devices5.dat"}}, 1},
      {"settings folder devices5p.dat", {{Settings, "devices5p.dat"}}, 0},
      {"newest version folder", {{Dll, "4.120\\devices4.dat"}, {Dll, "5.011\\devices5.dat"}, {Dll, "3.500\\devices.dat"}}, 1},
      {"version folder 4", {{Dll, "3.500\\devices.dat"}, {Dll, "4.120\\devices4.dat"}, {Dll, "0.900\\devices.dat"}}, 1},
      {"version folder below 4", {{Dll, "3.500\\devices.dat"}}, 0},
      {"utility devices5p.dat", {{Util, "devices4p.dat"}, {Util, "devices5p.dat"}}, 1},
      {"utility devices4p.dat", {{Util, "devices4p.dat"}, {Util, "devices5.dat"}}, 0},
      {"utility devices5.dat", {{Util, "devices5.dat"}}, 0},
      {"none", {}, 0},
  };
  // Indexed by TPlace, so the order must match the enum.
  const std::string folders[] = {SettingsDir(), tmp_.Path() + "ide\\bin\\dll\\", tmp_.Path() + "ide\\bin\\"};
  ASSERT_EQ(folders[Settings].rfind(tmp_.Path(), 0), 0u) << folders[Settings];
  // The guard is held for the whole test to show that the export runs while another command holds
  // it.
  ASSERT_TRUE(ClaimGuard("DBG_GO2"));
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    ResetChipListReader();
    ResetDebugLog();
    std::vector<std::string> paths, chips;
    for (const auto& [place, name] : row.files) {
      chiplistgen::Record chip;
      // Each file gets its own chip name, PIC18F4510, PIC18F4511 and so on, so a chip can only be
      // found if its file was made current.
      chip.Name = "PIC18F45" + std::to_string(10 + paths.size());
      chip.Family = 3;
      paths.push_back(folders[place] + name);
      chips.push_back(chip.Name);
      const std::vector<uint8_t> bytes = chiplistgen::Build({chip});
      // The leading temporary folder is stripped, since WriteFile takes a path relative to it.
      tmp_.WriteFile(paths.back().substr(tmp_.Path().size()), std::string(bytes.begin(), bytes.end()));
    }
    EXPECT_EQ(DBG_SET_DIRECTORY(), 1);
    TChipRecord record;
    if (paths.empty()) {
      EXPECT_EQ(ChipListReader().Path(), "");
      EXPECT_TRUE(ChipListReader().ChipNames().empty());
    } else {
      EXPECT_EQ(ChipListReader().Path(), paths[row.chosen]);
      for (size_t i = 0; i < chips.size(); ++i)
        EXPECT_EQ(FindChipRecord(chips[i], record), i == row.chosen) << chips[i];
    }
    EXPECT_EQ(Log(), "");
    // The files are removed so the next row starts from empty folders.
    for (const std::string& p : paths) std::filesystem::remove(NativeTestPath(p));
  }
  ReleaseGuard();
  // The reader is reset so later tests do not see the last list made current.
  ResetChipListReader();
}

// A callback that does nothing, passed only so that a progress handler created too early would
// appear as a tool call.
void HOSTCALL IgnoreProgress(uint32_t, uint32_t, const void*) {}

TEST_F(ToolExportsTest, UploadCreatesTheFileFirst) {
  SelectBuildAndFamily(kBuildNtbT2);
  TErrorBuffer e;
  THostText missing(tmp_.Path() + "no such folder\\out.hex");
  // With a progress callback, so that a handler handed over before the file
  // exists would show as a call.
  EXPECT_EQ(DBG_UPLOAD_FROM_TARGET(missing.ptr(), IgnoreProgress, e.ptr(), 255), 0);
  EXPECT_FALSE(e.Text().empty());
  EXPECT_EQ(e.Text(), Platform().SystemErrorText(Platform().LastErrorCode()));
  EXPECT_TRUE(icd_->calls.empty()) << "no tool operation without a file";
  EXPECT_FALSE(DBG_LOCK());

  THostText good(tmp_.Path() + "out.hex");
  EXPECT_EQ(DBG_UPLOAD_FROM_TARGET(good.ptr(), nullptr, e.ptr(), 255), 1);
  // Native: the file is created and ends up holding only the Intel HEX end-of-file record.
  EXPECT_EQ(ReadFileText(tmp_.Path() + "out.hex"), ":00000001FF\r\n");

  SelectBuildAndFamily(kBuildJbrT2);
  THostText other(tmp_.Path() + "java.hex");
  // The Java-bridge build answers with the not-supported text and does not create the file.
  EXPECT_EQ(DBG_UPLOAD_FROM_TARGET(other.ptr(), nullptr, e.ptr(), 255), 0);
  EXPECT_EQ(e.Text(), kNS);
  EXPECT_FALSE(Platform().FileExists(tmp_.Path() + "java.hex"));
}

// The progress callback runs on the handler's thread during the download.
TEST_F(ToolExportsTest, DownloadWithProgress) {
  icd_->communication = true;
  bool sawProgress = false;
  // The hook blocks inside DownloadToTarget for up to 20 seconds until the first progress text
  // arrives, which shows the callback runs on another thread while the operation is still in
  // progress.
  icd_->during = [&](const std::string& op) {
    if (op == "DownloadToTarget") sawProgress = g_progress.WaitForFirst(std::chrono::seconds(20));
  };
  THostText file("C:\\app.hex");
  TErrorBuffer e;
  EXPECT_EQ(DBG_DOWNLOAD_TO_TARGET(file.ptr(), X, RecordProgress, e.ptr(), 255), 1);
  EXPECT_TRUE(sawProgress);
  // The handler is set before the download and cleared after it, and the download's flag is 1
  // because a handler exists. The first text is progress 255, zero 0 and "Downloading.".
  EXPECT_EQ(icd_->calls, (std::vector<std::string>{"SetProgressHandler", "DownloadToTarget C:\\app.hex 1 +E",
                                                   "ClearProgressHandler"}));
  ASSERT_FALSE(g_progress.Texts().empty());
  EXPECT_EQ(g_progress.Texts().front(), "255 0 Downloading.");
  EXPECT_EQ(Log(), "DBG_DOWNLOAD_TO_TARGET1\r\nDONE->DBG_DOWNLOAD_TO_TARGET\r\n");

  // An error from below: the handler is still cleared, the guard released,
  // no exit line.
  icd_->during = nullptr;
  icd_->calls.clear();
  ResetDebugLog();
  icd_->raises["DownloadToTarget"] = "programming failed";
  // The raised error still ends with ClearProgressHandler, frees the guard and writes only the
  // entry line.
  EXPECT_EQ(DBG_DOWNLOAD_TO_TARGET1(file.ptr(), X, RecordProgress, e.ptr(), 255, 0), 0);
  EXPECT_EQ(e.Text(), "programming failed");
  EXPECT_EQ(icd_->calls.back(), "ClearProgressHandler");
  EXPECT_FALSE(DBG_LOCK());
  EXPECT_EQ(Log(), "DBG_DOWNLOAD_TO_TARGET1\r\n");

  // A null callback: no handler at all.
  icd_->raises.clear();
  icd_->calls.clear();
  // A null callback gives a download flag of 0 and no handler calls at all.
  EXPECT_EQ(DBG_DOWNLOAD_TO_TARGET1(file.ptr(), X, nullptr, e.ptr(), 255, 0), 1);
  EXPECT_EQ(icd_->calls, std::vector<std::string>{"DownloadToTarget C:\\app.hex 0 +E"});
}

TEST_F(ToolExportsTest, OptionsBlock) {
  for (const char* text : {"Port Type;L;USB,Serial;USB;Connection", "Port Number;I;;1;Port",
                           "External Power;B;;FALSE;Power", "Processor;SR;;PIC18F4550;Chip"}) {
    TdebugOption o;
    ParseOptionText(text, o);
    // Four options parsed from their text form, of types L, I, B and SR, are added to the scripted
    // tool's list.
    OptionsAdd(icd_->options, o);
  }
  std::vector<uint8_t> block(65536, 0xEE);
  int32_t count = -1;
  // Each option's text goes into its own 256-byte slot as a short string, so option 3 starts at
  // byte 768. Everything from byte 1024 to the end of the 64K block is set to zero.
  EXPECT_EQ(DBG_GET_OPTIONS(block.data(), &count), 1);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(ReadShortString(block.data()), OptionText(icd_->options.items[0]));
  EXPECT_EQ(ReadShortString(block.data() + 3 * 256), OptionText(icd_->options.items[3]));
  EXPECT_TRUE(std::all_of(block.begin() + 1024, block.end(), [](uint8_t b) { return b == 0; }));

  // An error while the list is filled: count 0, block unchanged.
  icd_->raises.clear();
  struct TFailingIcd : TScriptedIcd {
    void GetOptions(TDebugOptions&) override { throw std::runtime_error("no options"); }
  };
  // A tool interface whose GetOptions throws replaces the scripted one.
  SetToolInterface(std::make_unique<TFailingIcd>());
  std::vector<uint8_t> untouched(65536, 0xEE);
  count = -1;
  // The error gives an answer of 0 and a count of 0, and leaves every byte of the block at 0xEE.
  EXPECT_EQ(DBG_GET_OPTIONS(untouched.data(), &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](uint8_t b) { return b == 0xEE; }));
}

TEST_F(ToolExportsTest, HostCallbacksAreStoredAndReplaced) {
  TErrorBuffer e;
  int a = 0, b = 0;
  EXPECT_EQ(DBG_SET_WARNING_CALLBACK(&a, e.ptr(), 255), 1);
  EXPECT_EQ(HostCallbacks().warning, &a);
  ASSERT_TRUE(ClaimGuard("DBG_GO2"));
  // A refused call answers 0 and keeps the callback stored earlier.
  EXPECT_EQ(DBG_SET_WARNING_CALLBACK(&b, e.ptr(), 255), 0);
  ReleaseGuard();
  EXPECT_EQ(HostCallbacks().warning, &a) << "a refused call keeps the earlier callback";
  EXPECT_EQ(DBG_SET_TARGET_ERROR_CALLBACK(&b, e.ptr(), 255), 1);
  EXPECT_EQ(HostCallbacks().targetError, &b);
  // A null pointer is accepted and clears the stored warning callback.
  EXPECT_EQ(DBG_SET_WARNING_CALLBACK(nullptr, e.ptr(), 255), 1);
  EXPECT_EQ(HostCallbacks().warning, nullptr);
}

}  // namespace
