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
  ASSERT_TRUE(JvmRuntime().StartJvm({buffer, 255}));
  ASSERT_TRUE(MdbBridge().BindHostGate());
  jbtest::TSim sim(JvmRuntime().Env());

  // The JVM names files the Windows way; the hex file in that form.
  const std::vector<std::string> sent = mdbcases::Run(
      mdbcases::Read(PD_MDB_CASES, jbtest::WinForm(PD_MDB_CASES_HEX)),
      [&](const std::string& setting) {
        const size_t blank = setting.find(' ');
        const std::string word = setting.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : setting.substr(blank + 1);
        const std::string prefix = rest.substr(0, rest.find(' '));
        const std::string text = rest.find(' ') == std::string::npos ? "" : rest.substr(rest.find(' ') + 1);
        if (word == "reset") sim.Reset();
        else if (word == "run-polls") sim.SetRunPolls(std::stoi(rest));
        else if (word == "breakpoints") sim.SetBreakpointCapacity(std::stoi(rest));
        else if (word == "throw") sim.ScriptThrow(prefix, text);
        else if (word == "reply") sim.ScriptReply(prefix, text);
        else ADD_FAILURE() << "unknown control " << setting;
      },
      [&](const mdbcases::TCase& c) {
        const std::string reply = MdbBridge().SendCommand(c.text);
        if (c.thrown) {
          std::string expected = c.expected;
          EXPECT_EQ(MdbBridge().LastExceptionText(), expected.replace(expected.find(": "), 2, "\r\n"));
          EXPECT_EQ(reply, "");
        } else {
          EXPECT_EQ(reply, c.expected);
        }
      });
  EXPECT_EQ(sim.TakeRecorded(), sent);
}

}  // namespace
