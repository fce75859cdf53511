// The stand-in jvm.dll's MDB gate against the shared table of cases that the
// Java HostGate simulator answers too (javabridge_mdb_cases_jvm).
#include <gtest/gtest.h>

#include "mdb_cases.h"
#include "mdb_gate.h"

namespace {

TEST(MdbGate, AnswersTheSharedCases) {
  pdsim::TMdbGate gate;
  const std::vector<std::string> sent = mdbcases::Run(
      mdbcases::Read(PD_MDB_CASES, PD_MDB_CASES_HEX),
      [&](const std::string& setting) {
        if (setting == "reset")
          gate.Reset();
        else
          EXPECT_TRUE(gate.Control(setting)) << setting;
      },
      [&](const mdbcases::TCase& c) {
        pdsim::TMdbAnswer a = gate.Call(c.text);
        EXPECT_EQ(a.thrown, c.thrown);
        EXPECT_EQ(a.thrown ? a.exceptionClass + ": " + a.text : a.text, c.expected);
      });
  // Every command was recorded, in order.
  std::string all;
  for (const std::string& s : sent) all += (all.empty() ? "" : "\n") + s;
  EXPECT_EQ(gate.TakeRecorded(), all);
  EXPECT_EQ(gate.TakeRecorded(), "");
}

TEST(MdbGate, ControlTextsNotUnderstood) {
  pdsim::TMdbGate gate;
  for (const char* s : {"", "throw", "run-polls many", "breakpoints", "hold Hwtool", "explode now"})
    EXPECT_FALSE(gate.Control(s)) << s;
}

}  // namespace
