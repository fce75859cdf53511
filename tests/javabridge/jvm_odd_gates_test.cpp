// Gates the driver cannot use as designed, each in a JVM of its own (the
// suite name is the test entry's filter): a CallCommand with another
// signature raises the bridge's error without a "JNI exception:" line; a gate
// without a constructor that takes no arguments gives no bridge object, and
// every command then fails without reaching Java.
#include <gtest/gtest.h>

#include <filesystem>

#include "javabridge/discovery.h"
#include "javabridge/jvm_start.h"
#include "javabridge/mdb_bridge.h"
#include "javabridge/mdb_log.h"
#include "javabridge/mplab_tool_api.h"
#include "jvm_test_support.h"
#include "platform/errors.h"
#include "platform/host_fake.h"
#include "test_files.h"

using namespace javabridge;

namespace {

// A host folder whose MDBCore.jar is the odd gate of that kind, and a
// settings folder for the MDB logs.
class OddGate : public ::testing::Test {
 protected:
  void Use(const char* kind) {
    tree_.MakeDir("host/DLL/MPLABX");
    tree_.MakeDir("settings");
    std::filesystem::copy_file(std::filesystem::path(PD_ODD_GATES_DIR) / kind / "MDBCore.jar",
                               tree_.Dir() / "host" / "DLL" / "MPLABX" / "MDBCore.jar");
    SetPlatform(&host_);
    MdbLog().SetFolderSource([this] { return tree_.Win() + "\\settings\\"; });
    MplabxPaths() = {tree_.Win() + "\\host\\DLL\\MPLABX", jbtest::FakeLibFolder(), jbtest::LibJvmPath()};
  }
  void TearDown() override {
    SetPlatform(nullptr);
    MdbLog().SetFolderSource(nullptr);
  }
  std::string VerboseLog() { return jbtest::ReadText(tree_.Dir() / "settings" / "vexJBRlogv.txt"); }

  jbtest::TTempDir tree_{"oddgate"};
  THostFake host_{NativePlatform()};
  TMpLabToolApi api_{{"MPLABX REAL ICE", "realice"}};
  unsigned char buffer_[256] = {0};
};

class GateWithoutCallCommand : public OddGate {};
class GateWithoutDefaultConstructor : public OddGate {};

TEST_F(GateWithoutCallCommand, RaisesTheMissingMethodTextWithoutLoggingAJavaException) {
  Use("no_method");
  const char* const kText =
      "Cannot find method CallCommand (Ljava/lang/String;)Ljava/lang/Object; for object";
  // The first command of the connection (the log command) finds no method.
  try {
    api_.Connect("PIC16F1829", 0, {buffer_, 255});
    ADD_FAILURE() << "no error raised";
  } catch (const EDriverError& e) {
    EXPECT_STREQ(e.what(), kText);
  }
  EXPECT_TRUE(MdbBridge().HasBridgeObject());
  EXPECT_TRUE(host_.shown.empty());
  EXPECT_EQ(MdbBridge().LastExceptionText(), "");
  EXPECT_EQ(VerboseLog().find("JNI exception:"), std::string::npos) << VerboseLog();
  // Nothing stays pending: the next command raises the same error again.
  try {
    MdbBridge().SendCommand("GetPC");
    ADD_FAILURE() << "no error raised";
  } catch (const EDriverError& e) {
    EXPECT_STREQ(e.what(), kText);
  }
  EXPECT_EQ(VerboseLog().find("JNI exception:"), std::string::npos);
}

TEST_F(GateWithoutDefaultConstructor, GivesNoBridgeObjectAndEveryCommandFails) {
  Use("no_constructor");
  ::testing::internal::CaptureStdout();
  const bool connected = api_.Connect("PIC16F1829", 0, {buffer_, 255});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(connected);
  EXPECT_NE(out.find("Cannot find method <init> ()V for object\n"), std::string::npos) << out;
  EXPECT_FALSE(MdbBridge().HasBridgeObject());
  EXPECT_TRUE(host_.shown.empty()) << "binding itself succeeded: no message box";
  // The constructor lookup's exception is logged (its message is the JVM's
  // own wording; it names the constructor).
  const std::string thrown = MdbBridge().LastExceptionText();
  EXPECT_EQ(thrown.rfind("java.lang.NoSuchMethodError\r\n", 0), 0u) << thrown;
  EXPECT_NE(thrown.find("<init>"), std::string::npos) << thrown;
  EXPECT_NE(VerboseLog().find("JNI exception: " + thrown + "\r\n"), std::string::npos) << VerboseLog();
  EXPECT_EQ(MdbBridge().SendCommand("GetPC"), "false ");
  EXPECT_EQ(api_.ReadPC(), -1);
  EXPECT_FALSE(api_.Connect("PIC16F1829", 0, {buffer_, 255}));
}

}  // namespace
