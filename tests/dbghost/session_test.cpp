// A dbghost run against a scripted driver: the driver calls in order, the
// transcript, the texts on stderr and the exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "exit_codes.h"
#include "scratch_folder.h"
#include "scripted_driver.h"
#include "session.h"

namespace dbghost {
namespace {

using V = std::vector<std::string>;

// Unlike the stop test's TRun, this fixture has no stop and no JSON report. Progress is printed as
// lines, with a clock that tests can move through now.
struct TRun {
  TScriptedDriver driver;
  std::ostringstream out, err, bar;
  uint32_t now = 0;
  // The clock reads now through this; now is declared above, so it is built first.
  TProgressView progress{bar, TProgressMode::Lines, [this] { return now; }};
  // The setup is filled by an immediately invoked lambda; no scratch folder or fileExists hook is
  // set here.
  TSessionSetup setup = [] {
    TSessionSetup s;
    s.settingsFile = "C:\\dbghost\\dbghost.ini";
    s.logPath = "C:\\log\\mplabTools.log";
    return s;
  }();
  TScratchFolder folder;
  // A small HEX file in the run's folder: two bytes at 0.
  std::string a = folder.Write("a.hex", ":020000001234B8\n:00000001FF\n");

  // An empty chip is passed by the info test and the missing-chip test.
  int Run(std::vector<std::string> words, const std::string& chip = "PIC18F4550", bool log = false) {
    TOptions o;
    TCommandParse p = ParseCommand(words);
    EXPECT_TRUE(p.ok) << p.error;
    o.command = p.command;
    o.chip = chip;
    o.log = log;
    TSession session(driver, out, err, progress);
    return session.Run(o, setup);
  }
};

// The two calls that open every session, in this order.
const V kOpen = {"Establish C:\\dbghost\\dbghost.ini", "SetTargetMode PIC18F4550"};
V Session(V middle) {
  V all = kOpen;
  all.insert(all.end(), middle.begin(), middle.end());
  all.push_back("Disconnect");
  return all;
}

// A native driver follows Download with Verify and VerificationResults. A driver with javaBridge
// set makes only the Download call and prints only the "programmed" line.
TEST(Session, ProgramVerifiesWhereTheToolCan) {
  TRun native;
  const std::string& a = native.a;
  EXPECT_EQ(native.Run({"program", a}), kExitOk);
  EXPECT_EQ(native.driver.calls, Session({"Download " + a, "Verify " + a, "VerificationResults"}));
  EXPECT_EQ(native.out.str(), "programmed " + a + "\nverified " + a + "\n");
  EXPECT_EQ(native.err.str(), "");

  TRun java;
  java.driver.javaBridge = true;
  EXPECT_EQ(java.Run({"program", java.a}), kExitOk);
  EXPECT_EQ(java.driver.calls, Session({"Download " + java.a}));
  EXPECT_EQ(java.out.str(), "programmed " + java.a + "\n");
}

// Addresses become decimal in the driver calls, e.g. 0x100 becomes 256 and 0x1FE becomes 510. In
// the expected dumps, each byte equals the low byte of its address, e.g. ram 0x41 4 gives 41 42 43
// 44 shown as ABCD. Lines hold 16 bytes, so eeprom 0 18 takes two lines, and bytes outside
// printable ASCII show as dots. "unbreak all" with no breakpoints set makes no call and prints
// nothing.
TEST(Session, EachCommandCallsItsExportAndPrintsItsResult) {
  struct TCase {
    V words;
    V calls;
    const char* out;
  };
  const TCase cases[] = {
      {{"erase"}, {"Erase"}, "erased\n"},
      {{"blank"}, {"BlankCheck", "VerificationResults"}, "blank\n"},
      {{"read", "out.hex"}, {"Upload out.hex"}, "read back to out.hex\n"},
      {{"run"}, {"Run"}, "running\n"},
      {{"halt"}, {"Halt"}, "halted\n"},
      {{"step"}, {"Step"}, "pc 0x0102\n"},
      {{"step", "3"}, {"Step", "Step", "Step"}, "pc 0x0102\npc 0x0102\npc 0x0102\n"},
      {{"reset"}, {"Reset"}, "reset\n"},
      {{"go"}, {"Go"}, "halted at 0x0100 (breakpoint)\n"},
      {{"break", "0x100"}, {"SetBreak 256"}, "breakpoint at 0x0100\n"},
      {{"unbreak", "all"}, {}, ""},
      {{"ram", "0x20", "3"}, {"Read ram 32 3"},
       "0020: 20 21 22                                         | !\"|\n"},
      {{"eeprom", "0", "18"}, {"Read eeprom 0 18"},
       "0000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  |................|\n"
       "0010: 10 11                                            |..|\n"},
      {{"rom", "0x1FE", "2"}, {"Read rom 510 2"}, "01FE: FE FF                                            |..|\n"},
      {{"ram", "0x41", "4"}, {"Read ram 65 4"}, "0041: 41 42 43 44                                      |ABCD|\n"},
      {{"write-eeprom", "5", "0xAB"}, {"Write eeprom 5 171"}, "wrote 1 bytes to eeprom at 0x0005\n"},
      {{"write-rom", "0x10", "1", "2"}, {"Write rom 16 1 2"}, "wrote 2 bytes to rom at 0x0010\n"},
  };
  for (const TCase& c : cases) {
    TRun r;
    EXPECT_EQ(r.Run(c.words), kExitOk) << c.words[0];
    EXPECT_EQ(r.driver.calls, Session(c.calls)) << c.words[0];
    EXPECT_EQ(r.out.str(), c.out) << c.words[0];
  }
  // Verify is checked outside the table because it needs this TRun's own HEX path.
  TRun verify;
  EXPECT_EQ(verify.Run({"verify", verify.a}), kExitOk);
  EXPECT_EQ(verify.driver.calls, Session({"Verify " + verify.a, "VerificationResults"}));
  EXPECT_EQ(verify.out.str(), "verified " + verify.a + "\n");
}

TEST(Session, GoReportsAHaltRequest) {
  TRun r;
  // Reason 0 with pc 0x2A4 prints "halted at 0x02A4 (halt requested)", with the pc padded to four
  // hex digits.
  r.driver.reason = 0;
  r.driver.pc = 0x2A4;
  EXPECT_EQ(r.Run({"go"}), kExitOk);
  EXPECT_EQ(r.out.str(), "halted at 0x02A4 (halt requested)\n");
}

// A false answer: exit 1, the DLL's own text on stderr, and the session is
// still closed.
TEST(Session, FailureGivesTheDriversTextAndExitOne) {
  struct TCase {
    const char* failing;
    V words;
    std::string err;
    V calls;
    // Only the Establish case overrides this default, with kExitUnreachable.
    int code = kExitFailed;
  };
  TRun r0;
  const std::string a = r0.a;
  // A failing Verify stops the program command before VerificationResults, but the session is
  // still closed. A failing SetTargetMode still leads to Disconnect. A failing Disconnect gives
  // exit 1 even though Erase succeeded.
  const TCase cases[] = {
      {"Erase", {"erase"}, "dbghost: erase: Target not found\n", Session({"Erase"})},
      {"Verify", {"program", a}, "dbghost: program " + a + ": Target not found\n",
       Session({"Download " + a, "Verify " + a})},
      // Without a session the tool cannot be reached.
      {"Establish", {"erase"}, "dbghost: establishing communication: Target not found\n",
       {"Establish C:\\dbghost\\dbghost.ini"}, kExitUnreachable},
      {"SetTargetMode", {"erase"}, "dbghost: selecting PIC18F4550: Target not found\n", Session({})},
      {"Disconnect", {"erase"}, "dbghost: disconnecting: Target not found\n", Session({"Erase"})},
  };
  for (const TCase& c : cases) {
    TRun r;
    r.a = r0.a;
    // Failure keys name the call without its arguments; "Verify" matches the call "Verify <path>".
    r.driver.failures[c.failing] = "Target not found";
    EXPECT_EQ(r.Run(c.words), c.code) << c.failing;
    EXPECT_EQ(r.err.str(), c.err);
    EXPECT_EQ(r.driver.calls, c.calls) << c.failing;
  }
  TRun silent;
  // An empty driver text is replaced by a fixed message on stderr.
  silent.driver.failures["Halt"] = "";
  EXPECT_EQ(silent.Run({"halt"}), kExitFailed);
  EXPECT_EQ(silent.err.str(), "dbghost: halt: failed, the driver gave no text\n");
}

TEST(Session, InfoNeedsNoSession) {
  TRun r;
  r.driver.options = {"Power;B;;1;Power the target"};
  // info runs with no chip and makes no driver call, so it opens no session.
  EXPECT_EQ(r.Run({"info"}, ""), kExitOk);
  EXPECT_TRUE(r.driver.calls.empty());
  EXPECT_EQ(r.out.str(),
            "name:    MPLAB ICD3\nversion: 5.085\nfamily:  MPLAB 8 tool API\nexports: 92\noptions: 1\n"
            "  Power;B;;1;Power the target\n");
}

TEST(Session, SessionCommandsNeedAChip) {
  TRun r;
  // A session command without a chip is a usage error raised before any driver call.
  EXPECT_EQ(r.Run({"erase"}, ""), kExitUsage);
  EXPECT_EQ(r.err.str(), "dbghost: erase needs the target chip (--chip)\n");
  EXPECT_TRUE(r.driver.calls.empty());
}

TEST(Session, LogIsSwitchedOnAroundTheSessionAndItsPathPrinted) {
  TRun r;
  EXPECT_EQ(r.Run({"reset"}, "PIC18F4550", true), kExitOk);
  // StartLog comes before Establish and FinishLog after Disconnect. The log path is printed after
  // the command's own output.
  V expected = {"StartLog"};
  for (const std::string& c : Session({"Reset"})) expected.push_back(c);
  expected.push_back("FinishLog");
  EXPECT_EQ(r.driver.calls, expected);
  EXPECT_EQ(r.out.str(), "reset\nlog: C:\\log\\mplabTools.log\n");

  TRun unwritten;
  // The hook reports only the log file as missing, so the path is printed with a note that the
  // driver did not write it.
  unwritten.setup.fileExists = [](const std::string& path) { return path != "C:\\log\\mplabTools.log"; };
  EXPECT_EQ(unwritten.Run({"reset"}, "PIC18F4550", true), kExitOk);
  EXPECT_EQ(unwritten.out.str(), "reset\nlog: C:\\log\\mplabTools.log (the driver did not write it)\n");
}

TEST(Session, ProgressGoesToTheView) {
  TRun r;
  // A report of 255 prints the text without a percentage. now stays at 1500 for the whole run, so
  // every elapsed time reads 0.0s.
  r.driver.progressToReport = {{255, "Connecting..."}, {40, "Downloading..."}, {40, "Downloading..."}};
  r.now = 1500;
  EXPECT_EQ(r.Run({"read", "x.hex"}), kExitOk);
  EXPECT_EQ(r.bar.str(), "Connecting... (0.0s)\nDownloading... 40% (0.0s)\nDownloading... 100% (0.0s)\n");
}

class ScriptSession : public ::testing::Test {
 protected:
  // The temp file name joins the random seed and the test name, so tests in this fixture do not
  // share a file; TearDown deletes it.
  std::filesystem::path file = std::filesystem::temp_directory_path() /
                               ("dbghost_script_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
  // Binary mode writes each "\n" as is, with no CRLF translation.
  void Write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  void TearDown() override { std::filesystem::remove(file); }
};

// The comment line makes no call. Go halts at the first breakpoint, and "unbreak all" clears the
// breakpoints in the order they were set.
TEST_F(ScriptSession, RunsEveryLineInOneSession) {
  Write("# demo\nbreak 0x100\nbreak 0x200\ngo\nunbreak all\n");
  TRun r;
  EXPECT_EQ(r.Run({"script", file.string()}), kExitOk) << r.err.str();
  EXPECT_EQ(r.driver.calls, Session({"SetBreak 256", "SetBreak 512", "Go", "ClearBreak 256", "ClearBreak 512"}));
  EXPECT_EQ(r.out.str(),
            "> break 0x100\nbreakpoint at 0x0100\n> break 0x200\nbreakpoint at 0x0200\n"
            "> go\nhalted at 0x0100 (breakpoint)\n"
            "> unbreak all\ncleared breakpoint at 0x0100\ncleared breakpoint at 0x0200\n");
}

TEST_F(ScriptSession, StopsAtTheFirstFailure) {
  Write("erase\nwrite-ram 0x20 1\n\nram 0x20 1\n");
  TRun r;
  r.driver.failures["Write ram"] = "Write failed";
  EXPECT_EQ(r.Run({"script", file.string()}), kExitFailed);
  EXPECT_EQ(r.driver.calls, Session({"Erase", "Write ram 32 1"}));
  EXPECT_EQ(r.err.str(), "dbghost: " + file.string() + " line 2: write-ram 0x20 1: Write failed\n");
}

TEST_F(ScriptSession, ABadScriptRunsNothing) {
  Write("erase\nbreak here\n");
  TRun r;
  EXPECT_EQ(r.Run({"script", file.string()}), kExitUsage);
  EXPECT_TRUE(r.driver.calls.empty());
  EXPECT_EQ(r.err.str(), "dbghost: " + file.string() + " line 2: 'here' is not a valid address\n");

  TRun missing;
  // An unreadable script is also a usage error with no driver call.
  EXPECT_EQ(missing.Run({"script", (file.string() + ".none")}), kExitUsage);
  EXPECT_EQ(missing.err.str(), "dbghost: cannot read the script " + file.string() + ".none\n");
}

}  // namespace
}  // namespace dbghost
