// A class path without HostGate: the JVM starts, binding the bridge fails
// with the designed message box, and every command then fails without
// reaching Java.
#include <gtest/gtest.h>

#include "javabridge/discovery.h"
#include "javabridge/jvm_start.h"
#include "javabridge/mdb_bridge.h"
#include "javabridge/mdb_log.h"
#include "javabridge/mplab_tool_api.h"
#include "jvm_test_support.h"
#include "platform/host_fake.h"
#include "test_files.h"

using namespace javabridge;

namespace {
// Counts module loads on top of the fake host, which forwards each load to the native platform so
// a real runtime library is used; the count lets the test prove that the runtime is loaded only
// once.
class TCountingHost : public THostFake {
 public:
  TCountingHost() : THostFake(NativePlatform()) {}
  int loads = 0;
  void* LoadModule(const std::string& p) override {
    ++loads;
    return inner_.LoadModule(p);
  }
};
}  // namespace

TEST(JvmMissingClass, BindingFailsWithAMessageBoxAndCommandsFail) {
  jbtest::TTempDir tree("nogate");
  // The class path still names MDBCore.jar in this folder, so the JVM starts but the HostGate
  // class cannot be found.
  tree.MakeDir("host/DLL/MPLABX");  // no MDBCore.jar
  tree.MakeDir("settings");
  TCountingHost host;
  SetPlatform(&host);
  MdbLog().SetFolderSource([&] { return tree.Win() + "\\settings\\"; });
  // The three paths are the host folder, the library folder and the path of libjvm.
  MplabxPaths() = {tree.Win() + "\\host\\DLL\\MPLABX", jbtest::FakeLibFolder(), jbtest::LibJvmPath()};

  TMpLabToolApi api({"MPLABX REAL ICE", "realice"});
  unsigned char buffer[256] = {0};
  // Connect fails even though the JVM is running, because binding the bridge failed.
  EXPECT_FALSE(api.Connect("PIC16F1829", 0, {buffer, 255}));
  EXPECT_TRUE(JvmRuntime().HasJvmObject());
  EXPECT_NE(JvmRuntime().Env(), nullptr);
  EXPECT_FALSE(MdbBridge().HasBridgeObject());
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0].kind, "message");
  EXPECT_EQ(host.shown[0].text, "Error: Can't find class: HostGate, please contact VEX for support.");
  EXPECT_EQ(host.shown[0].buttons, TMsgButtons::Ok);
  EXPECT_EQ(host.shown[0].icon, TMsgIcon::Error);
  // The exception text is the exception class name, then "\r\n", then the missing class in slash
  // form.
  EXPECT_EQ(MdbBridge().LastExceptionText(),
            "java.lang.NoClassDefFoundError\r\ncom/microchip/mplab/mdb/debugcommands/HostGate");
  const std::string verbose = jbtest::ReadText(tree.Dir() / "settings" / "vexJBRlogv.txt");
  EXPECT_NE(verbose.find("\r\nJNI exception: java.lang.NoClassDefFoundError\r\n"), std::string::npos) << verbose;

  // No bridge object: every command answers "false " and nothing is retried.
  EXPECT_EQ(MdbBridge().SendCommand("GetPC"), "false ");
  EXPECT_EQ(api.ReadPC(), -1);
  EXPECT_FALSE(api.Connect("PIC16F1829", 0, {buffer, 255}));
  // The second Connect did not load the runtime again.
  EXPECT_EQ(host.loads, 1);
  EXPECT_EQ(host.shown.size(), 1u);
  // Restoring both globals keeps later tests in the same process from using this fake host or this
  // temporary folder.
  SetPlatform(nullptr);
  MdbLog().SetFolderSource(nullptr);
}
