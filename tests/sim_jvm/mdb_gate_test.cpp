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

// A chip MPLAB X does not know, or one spelt otherwise than its device list
// spells it, is refused and selects nothing; a known one is then taken.
TEST(MdbGate, DeviceNamesAreMatchedExactly) {
  pdsim::TMdbGate gate;
  for (const char* name : {"PIC16F84", "DSPIC30F4011", "pic18f4550", "PIC18F4550X"}) {
    EXPECT_EQ(gate.Call(std::string("Device ") + name).text, std::string("false Unknown device ") + name);
    EXPECT_EQ(gate.Call("Hwtool pickit4").text, "false No device selected") << name;
  }
  EXPECT_EQ(gate.Call("Device dsPIC30F4011").text, "true ");
  EXPECT_EQ(gate.Call("Hwtool pickit4").text, "true ");
}

// A quoted prefix of several words scripts only the commands it begins;
// "unscript" undoes every script and keeps the chip.
TEST(MdbGate, QuotedPrefixesAndUnscript) {
  pdsim::TMdbGate gate;
  ASSERT_EQ(gate.Call("Device PIC18F4550").text, "true ");
  ASSERT_EQ(gate.Call("Hwtool pickit4").text, "true ");
  ASSERT_TRUE(gate.Control("throw \"Reset false\" Cable pulled"));
  ASSERT_TRUE(gate.Control("reply \"Write /e\" false"));
  EXPECT_EQ(gate.Call("Reset true").text, "true ");
  pdsim::TMdbAnswer a = gate.Call("Reset false");
  EXPECT_TRUE(a.thrown);
  EXPECT_EQ(a.text, "Cable pulled");
  EXPECT_EQ(gate.Call("Write /e 5 171").text, "false");
  EXPECT_EQ(gate.Call("Write /r 32 1").text, "true ");
  ASSERT_TRUE(gate.Control("unscript"));
  EXPECT_FALSE(gate.Call("Reset false").thrown);
  EXPECT_EQ(gate.Call("Write /e 5 171").text, "true ");
  EXPECT_EQ(gate.Call("Read 5 1 3").text, "true 171");
}

// The selected tool works on a thread of its own, as MPLAB X's does: "Hwtool"
// starts it, "Disconnect" ends it and returns only once it has ended (so a
// "Disconnect" sent where no thread can end never returns), and a reset ends
// it too. A scripted "Disconnect" releases nothing.
TEST(MdbGate, TheToolsThreadRunsFromHwtoolToDisconnect) {
  pdsim::TMdbGate gate;
  EXPECT_FALSE(gate.ToolThreadRunning());
  ASSERT_EQ(gate.Call("Device PIC18F4550").text, "true ");
  EXPECT_FALSE(gate.ToolThreadRunning());
  ASSERT_EQ(gate.Call("Hwtool pickit4").text, "true ");
  EXPECT_TRUE(gate.ToolThreadRunning());
  ASSERT_EQ(gate.Call("Hwtool pickit4").text, "true ");
  EXPECT_TRUE(gate.ToolThreadRunning());
  ASSERT_TRUE(gate.Control("reply Disconnect false"));
  EXPECT_EQ(gate.Call("Disconnect").text, "false");
  EXPECT_TRUE(gate.ToolThreadRunning());
  ASSERT_TRUE(gate.Control("unscript"));
  EXPECT_EQ(gate.Call("Disconnect").text, "true ");
  EXPECT_FALSE(gate.ToolThreadRunning());
  EXPECT_EQ(gate.Call("Erase").text, "false No tool selected");
  ASSERT_EQ(gate.Call("Hwtool icd4").text, "true ");
  EXPECT_TRUE(gate.ToolThreadRunning());
  EXPECT_EQ(gate.Call("Erase").text, "true ");
  gate.Reset();
  EXPECT_FALSE(gate.ToolThreadRunning());
  ASSERT_EQ(gate.Call("Device PIC18F4550").text, "true ");
  ASSERT_EQ(gate.Call("Hwtool pickit4").text, "true ");
  // Destroyed with its tool selected: the thread is ended with it.
}

TEST(MdbGate, ControlTextsNotUnderstood) {
  pdsim::TMdbGate gate;
  for (const char* s : {"", "throw", "run-polls many", "breakpoints", "hold Hwtool", "explode now", "throw \"Reset",
                        "reply \"\" false"})
    EXPECT_FALSE(gate.Control(s)) << s;
}

}  // namespace
