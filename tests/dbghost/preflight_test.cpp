// What dbghost refuses before it connects (exit 2, no driver call): what the
// driver's family cannot do, addresses outside the chip's memories, HEX files
// that cannot be used; and the session's own answers that need no tool: an
// unknown breakpoint, one plan per file, the read-back in address order, the
// --json record of every refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "exit_codes.h"
#include "hex_records.h"
#include "preflight.h"
#include "scratch_folder.h"
#include "scripted_driver.h"
#include "session.h"

namespace dbghost {
namespace {

using V = std::vector<std::string>;

struct TRun {
  TScriptedDriver driver;
  std::ostringstream out, err, bar, json;
  TJsonReport report{json};
  TProgressView progress{bar, TProgressMode::Quiet, [] { return 0u; }};
  TSessionSetup setup = [this] {
    TSessionSetup s;
    s.settingsFile = "C:\\dbghost\\dbghost.ini";
    s.json = &report;
    return s;
  }();
  TScratchFolder folder;
  std::string a = folder.Write("a.hex", ":020000001234B8\n:00000001FF\n");

  int Run(V words, const std::string& chip = "PIC18F4550") {
    TOptions o;
    TCommandParse p = ParseCommand(words);
    EXPECT_TRUE(p.ok) << p.error;
    o.command = p.command;
    o.chip = chip;
    TSession session(driver, out, err, progress);
    return session.Run(o, setup);
  }
  int Script(const std::string& lines, const std::string& chip = "PIC18F4550") {
    return Run({"script", folder.Write("s.txt", lines)}, chip);
  }
};

V Session(V middle) {
  V all = {"Establish C:\\dbghost\\dbghost.ini", "SetTargetMode PIC18F4550"};
  all.insert(all.end(), middle.begin(), middle.end());
  all.push_back("Disconnect");
  return all;
}

// The MPLAB X builds neither verify, read back, check blank nor write single
// program words; the ICD 2 cannot verify. Each is refused before anything
// connects, with what to use instead; in a script, before its first line runs.
TEST(Preflight, WhatTheFamilyCannotDoIsRefusedBeforeConnecting) {
  struct TCase {
    bool mplabx;
    const char* name;  // DBG_NAME
    V words;
    const char* instead;
  };
  const TCase cases[] = {
      {true, "", {"verify", "a.hex"}, "program verifies by itself"},
      {true, "", {"read", "out.hex"}, "rom <addr> <count> reads program memory"},
      {true, "", {"blank"}, "erase clears it"},
      {true, "", {"write-rom", "0", "1", "2"}, "program a HEX file instead"},
      {false, "MPLAB ICD2", {"verify", "a.hex"}, "program writes without one"},
  };
  for (const TCase& c : cases) {
    TRun r;
    r.driver.javaBridge = c.mplabx;
    r.driver.name = c.name;
    EXPECT_EQ(r.Run(c.words), kExitUsage) << c.words[0];
    EXPECT_EQ(r.driver.calls, V{}) << c.words[0];
    EXPECT_EQ(r.err.str().rfind("dbghost: " + c.words[0], 0), 0u) << r.err.str();
    EXPECT_NE(r.err.str().find(c.instead), std::string::npos) << r.err.str();
    EXPECT_NE(r.json.str().find("\"record\":\"error\",\"reason\":\"usage\",\"exitCode\":2"), std::string::npos)
        << r.json.str();

    TRun script;
    script.driver.javaBridge = c.mplabx;
    script.driver.name = c.name;
    std::string line;
    for (const std::string& w : c.words) line += (line.empty() ? "" : " ") + w;
    EXPECT_EQ(script.Script("erase\n" + line + "\n"), kExitUsage);
    EXPECT_EQ(script.driver.calls, V{}) << "not even the erase before it";
    EXPECT_NE(script.err.str().find("s.txt line 2: " + line + ": "), std::string::npos) << script.err.str();
  }
  // What the families can do passes: rom on MPLAB X, read and blank on ICD 2.
  TRun rom;
  rom.driver.javaBridge = true;
  EXPECT_EQ(rom.Run({"rom", "0", "4"}), kExitOk) << rom.err.str();
  TRun icd2;
  icd2.driver.name = "MPLAB ICD2";
  EXPECT_EQ(icd2.Script("blank\nread out.hex\n"), kExitOk) << icd2.err.str();
}

// The ICD 2 programs without a verify: exit 0 when programming succeeded,
// and the plan says so instead of promising one.
TEST(Preflight, Icd2ProgramsAndSaysItDidNotVerify) {
  TRun r;
  r.driver.name = "MPLAB ICD2";
  EXPECT_EQ(r.Run({"program", r.a}), kExitOk) << r.err.str();
  EXPECT_EQ(r.driver.calls, Session({"Download " + r.a}));
  EXPECT_EQ(r.out.str(), "programmed " + r.a + "\nnot verified: the ICD 2 cannot verify\n");
  EXPECT_NE(r.json.str().find("\"verify\":\"not available on ICD 2\""), std::string::npos) << r.json.str();
  EXPECT_NE(r.json.str().find("\"verify\":\"not-run\""), std::string::npos) << r.json.str();

  TRun failed;
  failed.driver.name = "MPLAB ICD2";
  failed.driver.failures["Download"] = "Programming failed";
  EXPECT_EQ(failed.Run({"program", failed.a}), kExitFailed);
}

// Addresses and counts against the chip's memories, where dbghost knows the
// chip: exit 2 naming the range, no driver call.
TEST(Preflight, AddressesOutsideTheChipsMemories) {
  struct TCase {
    const char* chip;
    V words;
    const char* says;  // empty: accepted
  };
  const TCase cases[] = {
      {"PIC18F4550", {"ram", "0xFFF", "1"}, ""},
      {"PIC18F4550", {"ram", "0xFFF", "2"}, "PIC18F4550's data memory is 0x0000-0x0FFF: 2 bytes from 0x0FFF reach outside it"},
      {"PIC18F4550", {"write-ram", "0x1000", "1"}, "PIC18F4550's data memory is 0x0000-0x0FFF: 0x1000 is outside it"},
      {"PIC16F877A", {"ram", "0x1F0", "0x20"}, "PIC16F877A's data memory is 0x0000-0x01FF"},
      {"dsPIC30F4011", {"ram", "0x800", "0x800"}, ""},
      {"PIC18F4550", {"eeprom", "0xFF", "1"}, ""},
      {"PIC18F4550", {"eeprom", "0x100", "1"}, "PIC18F4550's data EEPROM is 0x0000-0x00FF: 0x0100 is outside it"},
      {"PIC18F24J10", {"write-eeprom", "0", "1"}, "PIC18F24J10 has no data EEPROM"},
      {"PIC18F4550", {"rom", "0x7FFE", "2"}, ""},
      {"PIC18F4550", {"rom", "0x7FFE", "4"}, "PIC18F4550's program memory is 0x0000-0x7FFF: 4 bytes from 0x7FFE"},
      {"PIC18F4550", {"write-rom", "0x8000", "1", "2"}, "PIC18F4550's program memory is 0x0000-0x7FFF"},
      {"PIC18F4550", {"break", "0x8000"}, "a breakpoint is set in program memory: PIC18F4550's program memory"},
      {"PIC18F4550", {"break", "0x7FFE"}, ""},
      // Program memory is written in words: an odd address is refused, on
      // an unknown chip too; a mid-range part counts its addresses in words.
      {"PIC18F4550", {"write-rom", "0x11", "1", "2"}, "program memory is written in words of two bytes: the address 0x0011 is odd"},
      {"PIC99X1", {"write-rom", "1", "1", "2"}, "the address 0x0001 is odd"},
      {"PIC16F877A", {"write-rom", "1", "1", "2"}, ""},
      // A chip dbghost does not know: its ranges are the driver's business.
      {"PIC99X1", {"ram", "0x3000", "4"}, ""},
  };
  for (const TCase& c : cases) {
    TRun r;
    const int code = r.Run(c.words, c.chip);
    if (!*c.says) {
      EXPECT_EQ(code, kExitOk) << c.chip << " " << c.words[0] << "\n" << r.err.str();
      continue;
    }
    EXPECT_EQ(code, kExitUsage) << c.chip << " " << c.words[0];
    EXPECT_EQ(r.driver.calls, V{}) << c.words[0];
    EXPECT_NE(r.err.str().find(c.says), std::string::npos) << r.err.str();
  }
}

// A HEX file that cannot be used stops the run before anything connects,
// with the reason; its record is a "hex" error.
TEST(Preflight, HexFilesThatCannotBeUsed) {
  TScratchFolder folder;
  std::filesystem::create_directory(folder.Path() + "dir.hex");
  struct TCase {
    std::string file;
    std::string says;
  };
  const TCase cases[] = {
      {folder.Path() + "missing.hex", folder.Path() + "missing.hex: not found"},
      {folder.Path() + "dir.hex", folder.Path() + "dir.hex is a folder, not a HEX file"},
      {folder.Write("empty.hex", ":00000001FF\n"), folder.Path() + "empty.hex holds no data"},
      {folder.Write("text.hex", "hello\n"), folder.Path() + "text.hex line 1: not an Intel HEX record"},
  };
  for (const TCase& c : cases)
    for (const char* command : {"program", "verify"}) {
      TRun r;
      EXPECT_EQ(r.Run({command, c.file}), kExitUsage) << c.file;
      EXPECT_EQ(r.driver.calls, V{});
      EXPECT_EQ(r.err.str().rfind("dbghost: " + c.says, 0), 0u) << r.err.str();
      EXPECT_NE(r.json.str().find("\"record\":\"error\",\"reason\":\"hex\",\"exitCode\":2"), std::string::npos)
          << r.json.str();
    }
}

// unbreak of an address with no breakpoint says so (exit 1) and leaves the
// driver alone.
TEST(Preflight, UnbreakOfAnUnknownBreakpoint) {
  TRun r;
  EXPECT_EQ(r.Script("break 0x100\nunbreak 0x200\n"), kExitFailed);
  EXPECT_EQ(r.driver.calls, Session({"SetBreak 256"}));
  EXPECT_NE(r.err.str().find("unbreak 0x200: there is no breakpoint at 0x0200 (set in this session: 0x0100)"),
            std::string::npos)
      << r.err.str();
  TRun known;
  EXPECT_EQ(known.Script("break 0x100\nunbreak 0x100\n"), kExitOk);
  EXPECT_EQ(known.driver.calls, Session({"SetBreak 256", "ClearBreak 256"}));
}

// A script that programs one file twice has one plan of it.
TEST(Preflight, OnePlanPerFile) {
  TRun r;
  EXPECT_EQ(r.Script("program " + r.a + "\nerase\nprogram " + r.a + "\n"), kExitOk) << r.err.str();
  const std::string json = r.json.str();
  size_t plans = 0;
  for (size_t at = json.find("\"record\":\"plan\""); at != std::string::npos; at = json.find("\"record\":\"plan\"", at + 1))
    ++plans;
  EXPECT_EQ(plans, 1u) << json;
}

// read writes the regions in ascending address order, every record kept.
TEST(Preflight, ReadWritesRegionsInAddressOrder) {
  TRun r;
  const std::string program = HexRecord(0, 0, {0x12, 0x34});
  const std::string eeprom = HexRecord(4, 0, {0x00, 0xF0}) + HexRecord(0, 0, {0xAB});
  const std::string config = HexRecord(4, 0, {0x00, 0x30}) + HexRecord(0, 0, {0x22});
  r.driver.uploadText = program + eeprom + config + HexRecord(1, 0, {});
  const std::string out = r.folder.Path() + "out.hex";
  EXPECT_EQ(r.Run({"read", out}), kExitOk) << r.err.str();
  std::ifstream in(out, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), program + config + eeprom + HexRecord(1, 0, {}));

  // Already in order: left as the driver wrote it.
  std::string ordered = program + config + eeprom + HexRecord(1, 0, {});
  const std::string file = r.folder.Write("ordered.hex", ordered);
  std::string error;
  EXPECT_TRUE(SortHexFileRegions(file, error)) << error;
  std::ifstream again(file, std::ios::binary);
  std::stringstream same;
  same << again.rdbuf();
  EXPECT_EQ(same.str(), ordered);
}

}  // namespace
}  // namespace dbghost
