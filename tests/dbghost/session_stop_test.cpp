// Ctrl-C during a dbghost run, pressed while a chosen driver call runs: the
// run stops at the next safe point (no further call reaches the tool), the
// session is still closed, and the exit code is 8, also for the rest of a
// script and the runs left of --repeat.
#include <gtest/gtest.h>

#include <sstream>

#include "exit_codes.h"
#include "scratch_folder.h"
#include "scripted_driver.h"
#include "session.h"

namespace dbghost {
namespace {

using V = std::vector<std::string>;

// Each TRun is one fixture for one test case: a scripted driver, the streams the session writes
// to, and a JSON report. The driver and the session setup are both given the same TUserStop
// object.
struct TRun {
  TScriptedDriver driver;
  TUserStop stop;
  TScratchFolder folder;
  std::ostringstream out, err, bar, json;
  // The report writes into json, which is declared on the line above; members are built in
  // declaration order, so json exists before the report binds to it.
  TJsonReport report{json};
  // Quiet mode with a clock that always returns 0 keeps progress output out of these checks.
  TProgressView progress{bar, TProgressMode::Quiet, [] { return 0u; }};
  TSessionSetup setup;
  // The HEX file is written into folder, so folder must stay declared above this member.
  std::string hex = folder.Write("a.hex", ":020000001234B8\n:00000001FF\n");
  std::string script;

  TRun() {
    setup.settingsFile = "C:\\dbghost\\dbghost.ini";
    setup.logPath = "C:\\log\\mplabTools.log";
    setup.scratchFolder = folder.Path();
    setup.json = &report;
    setup.stop = &stop;
    driver.stop = &stop;
  }
  // A failed parse is flagged by EXPECT_TRUE, but the run still goes ahead with whatever command p
  // holds.
  int Run(V words, int repeat = 1, bool log = false) {
    TOptions o;
    TCommandParse p = ParseCommand(words);
    EXPECT_TRUE(p.ok) << p.error;
    o.command = p.command;
    o.chip = "PIC18F4550";
    o.repeat = repeat;
    o.log = log;
    // A fresh TSession is built on each call, while the driver and streams belong to TRun. Calls
    // and output from several Runs on one TRun would therefore add up.
    TSession session(driver, out, err, progress);
    return session.Run(o, setup);
  }
};

// Builds the call list expected from a full session: the two opening calls, the given middle
// calls, then Disconnect. For example, Session({"Erase"}) yields four entries.
V Session(V middle) {
  V all = {"Establish C:\\dbghost\\dbghost.ini", "SetTargetMode PIC18F4550"};
  all.insert(all.end(), middle.begin(), middle.end());
  all.push_back("Disconnect");
  return all;
}

TEST(SessionStop, StopsAtTheNextSafePointAndClosesTheSession) {
  struct TCase {
    const char* name;
    std::string stopDuring;  // the call the user presses Ctrl-C in
    std::string scriptText;  // run as a script when not empty
    // Used only when scriptText is empty; otherwise the words are "script" followed by the script
    // path.
    std::function<V(const TRun&)> words;
    int code;
    std::function<V(const TRun&)> calls;
    std::function<std::string(const TRun&)> err;
  };
  // Two cases differ from the usual shape. The Establish case expects no SetTargetMode but still
  // expects Disconnect. The last case stops during the final call, so it expects kExitOk and an
  // empty stderr.
  const TCase cases[] = {
      {"the rest of a script is not run", "Erase", "erase\nblank\nram 0 1\n", nullptr, kExitStopped,
       [](const TRun&) { return Session({"Erase"}); },
       [](const TRun& r) { return "dbghost: " + r.script + " line 2: blank: not run: stopped by the user\n"; }},
      {"a go ended by the stop is stopped, and nothing runs after it", "Go", "break 0x100\ngo\nram 0 1\n", nullptr,
       kExitStopped, [](const TRun&) { return Session({"SetBreak 256", "Go"}); },
       [](const TRun& r) { return "dbghost: " + r.script + " line 2: go: stopped by the user\n"; }},
      {"a program is not verified after a stopped download", "Download", "",
       [](const TRun& r) { return V{"program", r.hex}; }, kExitStopped,
       [](const TRun& r) { return Session({"Download " + r.hex}); },
       [](const TRun& r) { return "dbghost: program " + r.hex + ": stopped by the user\n"; }},
      {"a stop while the session opens: nothing reaches the tool", "Establish", "",
       [](const TRun&) { return V{"erase"}; }, kExitStopped,
       [](const TRun&) { return V{"Establish C:\\dbghost\\dbghost.ini", "Disconnect"}; },
       [](const TRun&) { return std::string("dbghost: selecting PIC18F4550: stopped by the user\n"); }},
      {"unbreak all stops between two breakpoints", "ClearBreak 16", "break 0x10\nbreak 0x20\nunbreak all\n", nullptr,
       kExitStopped, [](const TRun&) { return Session({"SetBreak 16", "SetBreak 32", "ClearBreak 16"}); },
       [](const TRun& r) { return "dbghost: " + r.script + " line 3: unbreak all: stopped by the user\n"; }},
      // The stop came during the last call: there was nothing left to stop.
      {"a stop during the last step lets the run end", "Erase", "", [](const TRun&) { return V{"erase"}; }, kExitOk,
       [](const TRun&) { return Session({"Erase"}); }, [](const TRun&) { return std::string(); }},
  };
  for (const TCase& c : cases) {
    // A new TRun for each case, so calls, streams, stop and folder all start empty.
    TRun r;
    r.driver.stopDuring = c.stopDuring;
    // GoReportsAHaltRequest shows reason 0 as "halt requested". Here the Go case expects a
    // "stopped by the user" error instead of a halt line.
    r.driver.reason = 0;
    V words;
    // The script path depends on this case's folder, so the script is written here. For non-script
    // cases r.script stays empty and the err lambdas do not use it.
    if (!c.scriptText.empty()) {
      r.script = r.folder.Write("s.txt", c.scriptText);
      words = {"script", r.script};
    } else {
      words = c.words(r);
    }
    EXPECT_EQ(r.Run(words), c.code) << c.name;
    EXPECT_EQ(r.driver.calls, c.calls(r)) << c.name;
    EXPECT_EQ(r.err.str(), c.err(r)) << c.name;
    // Only stopped runs look in the JSON for a failed record carrying exit code 8.
    if (c.code == kExitStopped) {
      EXPECT_NE(r.json.str().find("\"ok\":false,\"exitCode\":8,\"text\":\""), std::string::npos) << r.json.str();
    }
  }
}

// Erase is the last step of run 1, so run 1 completes and counts as passed. Run 2 is refused
// before any call, and the summary counts one run while still reporting exit code 8.
TEST(SessionStop, RepeatStopsAfterTheRunTheStopCameIn) {
  TRun r;
  r.driver.stopDuring = "Erase";
  EXPECT_EQ(r.Run({"erase"}, 3), kExitStopped);
  EXPECT_EQ(r.driver.calls, Session({"Erase"}));
  EXPECT_EQ(r.out.str(), "run 1 of 3\nerased\nruns: 1, passed: 1, failed: 0\n");
  EXPECT_EQ(r.err.str(), "dbghost: run 2 of 3: not run: stopped by the user\n");
  EXPECT_NE(r.json.str().find("{\"schema\":2,\"record\":\"summary\",\"runs\":1,\"passed\":1,\"failed\":0,\"exitCode\":8}"),
            std::string::npos)
      << r.json.str();

  // Stopped inside a run's script: that run is closed and counts as failed.
  TRun twice;
  // Reset is the second of three script lines. Run 1 stops before "blank" and counts as failed,
  // and run 2 never starts, so nothing after it is reported as not run.
  twice.driver.stopDuring = "Reset";
  const std::string s2 = twice.folder.Write("s.txt", "erase\nreset\nblank\n");
  EXPECT_EQ(twice.Run({"script", s2}, 2), kExitStopped);
  EXPECT_EQ(twice.driver.calls, Session({"Erase", "Reset"}));
  EXPECT_EQ(twice.out.str(), "run 1 of 2\n> erase\nerased\n> reset\nreset\nruns: 1, passed: 0, failed: 1\n");
  EXPECT_EQ(twice.err.str(), "dbghost: " + s2 + " line 3: blank: not run: stopped by the user\n");
}

TEST(SessionStop, ABeforeTheRunStopRunsNothingAndTheLogIsStillClosed) {
  TRun before;
  // The stop is raised before Run, so not even Establish reaches the driver.
  before.stop.Raise();
  EXPECT_EQ(before.Run({"erase"}), kExitStopped);
  EXPECT_TRUE(before.driver.calls.empty());
  EXPECT_EQ(before.err.str(), "dbghost: not run: stopped by the user\n");

  // With logging on, StartLog and FinishLog still frame the session around the stopped Download.
  TRun logged;
  logged.driver.stopDuring = "Download";
  EXPECT_EQ(logged.Run({"program", logged.hex}, 1, true), kExitStopped);
  V expected = {"StartLog"};
  for (const std::string& c : Session({"Download " + logged.hex})) expected.push_back(c);
  expected.push_back("FinishLog");
  EXPECT_EQ(logged.driver.calls, expected);
}

// A verify that found a difference keeps its exit code when the stop comes
// before the read-back that would explain it: the read-back is not made.
TEST(SessionStop, AVerifyDifferenceIsNotExplainedAfterAStop) {
  TRun r;
  r.driver.verificationResults = "FFFF FF FF\t\r\n";
  r.driver.stopDuring = "Verify";
  EXPECT_EQ(r.Run({"verify", r.hex}), kExitVerify);
  // The list ends at VerificationResults and Disconnect, with no read-back call in between.
  EXPECT_EQ(r.driver.calls, Session({"Verify " + r.hex, "VerificationResults"}));
  EXPECT_NE(r.err.str().find("the chip was not read back to explain the difference: stopped by the user\n"),
            std::string::npos)
      << r.err.str();
  EXPECT_TRUE(r.stop.Tracked().empty());
}

}  // namespace
}  // namespace dbghost
