// The less travelled ways through the exports that reach the tool interface:
// errors raised below them, an upload whose read fails, the progress texts
// the host is shown, the 16-bit argument slots, and errors while a session is
// established.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "api/exports.h"
#include "tool_export_support.h"

namespace {

const std::string kFellOver = "tool fell over";

// An error raised by the tool interface leaves the export with false and its
// message, the guard free, the export's own texts not reported, and without
// the exit line; outputs written only after the operation keep the host's
// values (the go and step flag byte is not cleared).
TEST_F(ToolExportsTest, ErrorsFromBelowLeaveTheExportsWithoutTheExitLine) {
  struct TRow {
    const char* name;
    const char* raisingOperation;
    std::function<uint8_t(TOutputs&, void*, uint32_t)> call;
    const char* log;  // what the log holds afterwards
    bool javaBridge = true, native = true;
  };
  const TRow rows[] = {
      {"DBG_RUN", "Run", [](TOutputs&, void* e, uint32_t m) { return DBG_RUN(e, m); }, "DBG_RUN\r\n"},
      {"DBG_HALT", "Halt", [](TOutputs&, void* e, uint32_t m) { return DBG_HALT(e, m); }, "DBG_HALT\r\n"},
      {"DBG_STOP", "Halt", [](TOutputs&, void* e, uint32_t m) { return DBG_STOP(e, m); }, "DBG_STOP\r\n"},
      {"DBG_RESET", "Reset", [](TOutputs&, void* e, uint32_t m) { return DBG_RESET(e, m); }, "DBG_RESET\r\n"},
      {"DBG_GO", "Go", [](TOutputs& o, void* e, uint32_t m) { return DBG_GO(&o.pc, &o.flags, &o.reason, e, m); },
       "DBG_GO\r\n"},
      {"DBG_GO1", "Go",
       [](TOutputs& o, void* e, uint32_t m) { return DBG_GO1(&o.pc, &o.flags, &o.reason, e, m, X); }, "DBG_GO\r\n"},
      {"DBG_GO2", "Go", [](TOutputs& o, void* e, uint32_t m) { return DBG_GO2(&o.pc, X, &o.reason, e, m, X); },
       "DBG_GO\r\n"},
      {"DBG_STEP", "Step", [](TOutputs& o, void* e, uint32_t m) { return DBG_STEP(&o.pc, &o.flags, X, e, m); },
       "DBG_STEP\r\nDBG_STEP2\r\n"},
      {"DBG_STEP2", "Step", [](TOutputs& o, void* e, uint32_t m) { return DBG_STEP2(&o.pc, X, X, e, m); },
       "DBG_STEP2\r\n"},
      {"DBG_STEP2 (program counter)", "GetPc",
       [](TOutputs& o, void* e, uint32_t m) { return DBG_STEP2(&o.pc, X, X, e, m); }, "DBG_STEP2\r\n"},
      {"DBG_SET_BREAK", "SetBreakpoint", [](TOutputs&, void* e, uint32_t m) { return DBG_SET_BREAK(0x200, e, m); },
       "DBG_SET_BREAK1\r\n"},
      {"DBG_SET_BREAK1", "SetBreakpoint",
       [](TOutputs&, void* e, uint32_t m) { return DBG_SET_BREAK1(0x200, e, m, X, X); }, "DBG_SET_BREAK1\r\n"},
      {"DBG_CLEAR_BREAK", "ClearBreakpoint",
       [](TOutputs&, void* e, uint32_t m) { return DBG_CLEAR_BREAK(0x200, e, m); }, "DBG_CLEAR_BREAK1\r\n"},
      {"DBG_CLEAR_BREAK1", "ClearBreakpoint",
       [](TOutputs&, void* e, uint32_t m) { return DBG_CLEAR_BREAK1(-1, e, m, X); }, "DBG_CLEAR_BREAK1\r\n"},
      {"DBG_READ_RAM", "ReadRam", [](TOutputs& o, void* e, uint32_t m) { return DBG_READ_RAM(0x20, 4, o.buffer, e, m); },
       "DBG_READ_RAM\r\n"},
      {"DBG_WRITE_RAM", "WriteRam",
       [](TOutputs& o, void* e, uint32_t m) { return DBG_WRITE_RAM(0x20, 2, o.buffer, e, m); }, "DBG_WRITE_RAM\r\n"},
      {"DBG_READ_ROM", "ReadRom",
       [](TOutputs& o, void* e, uint32_t m) { return DBG_READ_ROM(X, 0x100, 4, o.buffer, e, m); }, "DBG_READ_ROM\r\n"},
      {"DBG_WRITE_ROM", "WriteRom",
       [](TOutputs& o, void* e, uint32_t m) { return DBG_WRITE_ROM(X, 0x100, 2, o.buffer, e, m); },
       "DBG_WRITE_ROM\r\n", false, true},
      {"DBG_READ_EEPROM", "ReadEeprom",
       [](TOutputs& o, void* e, uint32_t m) { return DBG_READ_EEPROM(X, 0x10, 4, o.buffer, e, m); },
       "DBG_READ_EEPROM->DBG_READ_EEROM\r\n"},
      {"DBG_WRITE_EEPROM", "WriteEeprom",
       [](TOutputs& o, void* e, uint32_t m) { return DBG_WRITE_EEPROM(X, 0x10, 2, o.buffer, e, m); },
       "DBG_WRITE_EEPROM\r\n"},
      {"DBG_GET_TARGET_NAME", "GetTargetName",
       [](TOutputs& o, void* e, uint32_t m) { return DBG_GET_TARGET_NAME(o.name, 255, X, e, m); },
       "DBG_GET_TARGET_NAME\r\n"},
      {"DBG_READ_STACK", "ReadStack", [](TOutputs&, void* e, uint32_t m) { return DBG_READ_STACK(1, 2, e, m); },
       "DBG_READ_STACK\r\n", false, true},
      {"DBG_ERASE_CHIP", "EraseChip", [](TOutputs&, void* e, uint32_t m) { return DBG_ERASE_CHIP(X, e, m); }, ""},
      {"DBG_MODIFY_ROM", "ModifyRom",
       [](TOutputs& o, void* e, uint32_t m) { return DBG_MODIFY_ROM(0x100, 2, o.buffer, e, m); }, ""},
      {"DBG_MODIFY_EEPROM", "ModifyEeprom",
       [](TOutputs& o, void* e, uint32_t m) { return DBG_MODIFY_EEPROM(0x10, 2, o.buffer, e, m); }, ""},
      {"DBG_RAVEN_SET_TARGET", "SetTargetVoltage",
       [](TOutputs&, void* e, uint32_t m) { return DBG_RAVEN_SET_TARGET(7, 330, e, m); }, "", true, false},
  };
  for (const TBuildIdentity* build : kFamilies) {
    SelectBuildAndFamily(*build);
    icd_->communication = true;
    // Native builds would report this after a normal return.
    icd_->lastErrorText = "Last error";
    for (const TRow& r : rows) {
      if (!(build->IsJavaBridge() ? r.javaBridge : r.native)) continue;
      SCOPED_TRACE(std::string(r.name) + " in " + build->id);
      icd_->calls.clear();
      icd_->raises = {{r.raisingOperation, kFellOver}};
      ResetDebugLog();
      TOutputs out;
      TErrorBuffer e;
      EXPECT_EQ(r.call(out, e.ptr(), 255), 0);
      EXPECT_EQ(e.Text(), kFellOver);
      EXPECT_FALSE(DBG_LOCK()) << "the guard is free";
      EXPECT_EQ(Log(), r.log);
      ASSERT_FALSE(icd_->calls.empty());
      EXPECT_EQ(icd_->calls.back().substr(0, icd_->calls.back().find(' ')), r.raisingOperation)
          << "nothing runs after the raising operation";
      EXPECT_EQ(out.flags, 5) << "the flag byte keeps the host's value";
      EXPECT_EQ(out.reason, 0xEE);
      EXPECT_TRUE(out.BufferUntouched());
    }
  }
  // The next command is accepted.
  icd_->raises.clear();
  TErrorBuffer e;
  EXPECT_EQ(DBG_RUN(e.ptr(), 255), 1);
}

// A native upload that fails (its read raises, or answers false): false and
// the text, the progress handler removed from the tool interface, the guard
// free, and the host's file as it was before: the earlier upload whole, or no
// file when there was none; no new file is left beside it.
TEST_F(ToolExportsTest, FailedUploadKeepsTheFileThatWasThere) {
  SelectBuildAndFamily(kBuildNtbT2);
  struct {
    const char* what;
    bool raises;
    const char* before;  // null: no file
  } cases[] = {
      {"read raises, no file before", true, nullptr},
      {"read raises, an earlier upload there", true, ":0200000401F009\r\n:00000001FF\r\n"},
      {"read answers false, an earlier upload there", false, ":0200000401F009\r\n:00000001FF\r\n"},
      {"read answers false, no file before", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTempDir dir;
    const std::string path = dir.Path() + "read back.hex";
    if (c.before) dir.WriteFile("read back.hex", c.before);
    icd_->raises.clear();
    icd_->answers.clear();
    icd_->calls.clear();
    if (c.raises)
      icd_->raises["UploadFromTarget"] = "read back failed at 0x400";
    else
      icd_->answers["UploadFromTarget"] = false;
    icd_->lastErrorText = "The operation failed";
    THostText file(path);
    TErrorBuffer e;
    EXPECT_EQ(DBG_UPLOAD_FROM_TARGET(file.ptr(), RecordProgress, e.ptr(), 255), 0);
    EXPECT_EQ(e.Text(), c.raises ? "read back failed at 0x400" : "The operation failed");
    EXPECT_EQ(icd_->calls, (std::vector<std::string>{"SetProgressHandler", "UploadFromTarget", "ClearProgressHandler"}));
    EXPECT_EQ(icd_->handler, nullptr);
    if (c.before)
      EXPECT_EQ(ReadFileText(path), c.before) << "the earlier file is kept whole";
    else
      EXPECT_FALSE(Platform().FileExists(path)) << "no file is made";
    EXPECT_EQ(Platform().ListDir(dir.Path()).size(), c.before ? 1u : 0u) << "no new file is left";
    EXPECT_FALSE(DBG_LOCK());
    EXPECT_EQ(Log(), "") << "the upload writes no log lines";
  }
}

// A whole upload takes the place of the file that was there.
TEST_F(ToolExportsTest, UploadReplacesTheFileThatWasThere) {
  SelectBuildAndFamily(kBuildNtbT2);
  TTempDir dir;
  const std::string path = dir.WriteFile("read back.hex", std::string(4000, 'x'));
  THostText file(path);
  TErrorBuffer e;
  EXPECT_EQ(DBG_UPLOAD_FROM_TARGET(file.ptr(), RecordProgress, e.ptr(), 255), 1) << e.Text();
  EXPECT_EQ(ReadFileText(path), ":00000001FF\r\n");
  EXPECT_EQ(Platform().ListDir(dir.Path()), std::vector<std::string>{"read back.hex"});
}

// Each long operation of the native builds shows its own text to the host's
// callback while the tool works.
TEST_F(ToolExportsTest, ProgressTextsSeenByTheHostsCallback) {
  SelectBuildAndFamily(kBuildNtbT3);
  icd_->communication = true;
  THostText hex("C:\\work\\app.hex");
  THostText upload(tmp_.Path() + "upload.hex");
  struct {
    const char* operation;
    std::function<uint8_t(void*, uint32_t)> call;
    const char* text;
  } rows[] = {
      {"UploadFromTarget",
       [&](void* e, uint32_t m) { return DBG_UPLOAD_FROM_TARGET(upload.ptr(), RecordProgress, e, m); },
       "255 0 Uploading from target."},
      {"VerifyHexFile", [&](void* e, uint32_t m) { return DBG_VERIFY_HEX_FILE(hex.ptr(), RecordProgress, e, m); },
       "255 0 Verifying target matches C:\\work\\app.hex."},
      {"VerifyBlank", [&](void* e, uint32_t m) { return DBG_VERIFY_BLANK(X, X, RecordProgress, e, m); },
       "255 0 Verifying Target Blank."},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.operation);
    g_progress.Clear();
    bool seen = false;
    icd_->during = [&](const std::string& op) {
      if (op == r.operation) seen = g_progress.WaitForFirst(std::chrono::seconds(20));
    };
    TErrorBuffer e;
    EXPECT_EQ(r.call(e.ptr(), 255), 1) << e.Text();
    EXPECT_TRUE(seen) << "the callback was called while the tool worked";
    const std::vector<std::string> texts = g_progress.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), r.text);
    EXPECT_EQ(icd_->handler, nullptr);
  }
}

// Addresses and counts of RAM and data EEPROM travel in the low 16 bits of
// their slots; the upper bits are ignored. Program memory takes all 32 bits.
TEST_F(ToolExportsTest, SixteenBitSlotsIgnoreTheirUpperBits) {
  std::vector<uint8_t> data(0x40000, 0x5A);  // large enough for a count that was not cut
  data[0] = 1;
  data[1] = 2;
  struct {
    std::function<uint8_t(void*, uint32_t)> call;
    const char* operation;
    size_t bytesWritten;
  } rows[] = {
      {[&](void* e, uint32_t m) { return DBG_MODIFY_EEPROM(0xABCD0010, 0x30002, data.data(), e, m); },
       "ModifyEeprom 16 2", 2},
      {[&](void* e, uint32_t m) { return DBG_MODIFY_EEPROM(0x12345, 0x10002, data.data(), e, m); },
       "ModifyEeprom 9029 2", 2},
      {[&](void* e, uint32_t m) { return DBG_WRITE_EEPROM(X, 0x12345, 0x10002, data.data(), e, m); },
       "WriteEeprom 9029 2", 2},
      {[&](void* e, uint32_t m) { return DBG_WRITE_RAM(0xFFFF0020, 0x20002, data.data(), e, m); },
       "WriteRam 32 2", 2},
      {[&](void* e, uint32_t m) { return DBG_MODIFY_ROM(0x12345, 0x10002, data.data(), e, m); },
       "ModifyRom 74565 65538", 2 * 0x10002},
  };
  for (const TBuildIdentity* build : kFamilies) {
    SelectBuildAndFamily(*build);
    icd_->communication = true;
    for (auto& r : rows) {
      SCOPED_TRACE(std::string(r.operation) + " in " + build->id);
      icd_->calls.clear();
      icd_->lastWritten.clear();
      TErrorBuffer e;
      r.call(e.ptr(), 255);
      ASSERT_EQ(icd_->calls.size(), 1u);
      EXPECT_EQ(icd_->calls[0].substr(0, icd_->calls[0].find(" +E")), r.operation);
      ASSERT_EQ(icd_->lastWritten.size(), r.bytesWritten);
      EXPECT_EQ(icd_->lastWritten[0], 1);
      EXPECT_EQ(icd_->lastWritten[1], 2);
    }
  }
}

// An error while the session is established is discarded: the answer is
// false when it came before EstablishCommunication answered (the suite
// settings without debug settings, for one) and stays true when it came
// after; the error buffer keeps what it held, the guard is free and the exit
// line is written. The Java-bridge discovery does not run after such an
// error (here it would fail: the host has no "DLL\MPLABX").
TEST_F(ToolExportsTest, ErrorsWhileEstablishingAreDiscarded) {
  const std::string ini = tmp_.WriteFile("ide\\project.ini", "[Target.Information]\r\nDevice.Name=PIC16F877A\r\n");
  THostText path(ini);
  struct {
    const char* raisingOperation;
    const char* message;
    bool answer;
  } rows[] = {
      {"EstablishCommunication", "No Support for settings", false},
      {"GetLastErrorText", "the tool's text could not be read", true},
  };
  for (const TBuildIdentity* build : kFamilies) {
    SelectBuildAndFamily(*build);
    for (auto& r : rows) {
      SCOPED_TRACE(std::string(r.raisingOperation) + " in " + build->id);
      icd_->communication = false;
      icd_->raises = {{r.raisingOperation, r.message}};
      icd_->calls.clear();
      ResetDebugLog();
      TErrorBuffer e;
      EXPECT_EQ(DBG_ESTABLISH_COMMUNICATION1(path.ptr(), e.ptr(), 255), r.answer ? 1 : 0);
      EXPECT_TRUE(e.Untouched()) << e.Text();
      EXPECT_EQ(icd_->calls, std::vector<std::string>{"EstablishCommunication"});
      EXPECT_FALSE(DBG_LOCK());
      EXPECT_EQ(Log(), "ESTABLISH COMMUNICATION\r\nDONE->ESTABLISH COMMUNICATION\r\n");
    }
  }
}

}  // namespace
