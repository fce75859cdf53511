// The Java HostGate simulator, in a real JVM started by the library, against
// the table of cases that the stand-in jvm.dll's MDB gate answers too.
#include <gtest/gtest.h>

#include "javabridge/discovery.h"
#include "javabridge/jvm_start.h"
#include "javabridge/mdb_bridge.h"
#include "javabridge/mdb_log.h"
#include "jvm_test_support.h"
#include "mdb_cases.h"
#include "platform/host_fake.h"
#include "test_files.h"

using namespace javabridge;

namespace {

TEST(JavaHostGate, AnswersTheSharedCases) {
  jbtest::TTempDir settings("mdbcases");
  auto* host = new THostFake(NativePlatform());  // stays: the JVM outlives the test
  SetPlatform(host);
  MdbLog().SetFolderSource([&] { return settings.Win() + "\\"; });
  MplabxPaths() = {jbtest::FakeMplabxDir() + "\\host\\DLL\\MPLABX", jbtest::FakeLibFolder(), jbtest::LibJvmPath()};
  unsigned char buffer[256] = {0};
  ASSERT_TRUE(JvmRuntime().StartJvm(buffer, 255));
  ASSERT_TRUE(MdbBridge().BindHostGate());
  jbtest::TSim sim(JvmRuntime().Env());

  // The JVM names files the Windows way; the hex file in that form.
  const std::vector<mdbcases::TCase> cases = mdbcases::Read(PD_MDB_CASES, jbtest::WinForm(PD_MDB_CASES_HEX));
  ASSERT_GT(cases.size(), 50u);
  std::vector<std::string> sent;
  for (const mdbcases::TCase& c : cases) {
    SCOPED_TRACE("mdb_cases.txt line " + std::to_string(c.line) + ": " + c.text);
    ASSERT_NE(c.expected, "<table>") << c.text;
    if (c.control) {
      const std::string word = c.text.substr(0, c.text.find(' '));
      const std::string rest = c.text.find(' ') == std::string::npos ? "" : c.text.substr(c.text.find(' ') + 1);
      const std::string prefix = rest.substr(0, rest.find(' '));
      const std::string text = rest.find(' ') == std::string::npos ? "" : rest.substr(rest.find(' ') + 1);
      if (word == "reset") sim.Reset();
      else if (word == "run-polls") sim.SetRunPolls(std::stoi(rest));
      else if (word == "breakpoints") sim.SetBreakpointCapacity(std::stoi(rest));
      else if (word == "throw") sim.ScriptThrow(prefix, text);
      else if (word == "reply") sim.ScriptReply(prefix, text);
      else FAIL() << "unknown control " << c.text;
      if (word == "reset") sent.clear();
      continue;
    }
    sent.push_back(c.text);
    const std::string reply = MdbBridge().SendCommand(c.text);
    if (c.thrown) {
      EXPECT_EQ(MdbBridge().LastExceptionText(), std::string(c.expected).replace(c.expected.find(": "), 2, "\r\n"));
      EXPECT_EQ(reply, "");
    } else {
      EXPECT_EQ(reply, c.expected);
    }
  }
  EXPECT_EQ(sim.TakeRecorded(), sent);
}

}  // namespace
