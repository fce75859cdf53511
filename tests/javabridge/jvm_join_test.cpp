// A JVM that already runs in the process (here started by the test itself
// with a class path and a property of its own) is joined, not created.
#include <gtest/gtest.h>

#include "javabridge/jvm_start.h"
#include "javabridge/mdb_log.h"
#include "javabridge/discovery.h"
#include "javabridge/mplab_tool_api.h"
#include "jvm_test_support.h"
#include "platform/platform.h"
#include "test_files.h"

using namespace javabridge;

TEST(JvmJoin, RunningJvmIsJoinedAndKeepsItsClassPath) {
  // The test's own JVM, created through the same runtime library.
  void* module = Platform().LoadModule(jbtest::LibJvmPath());
  ASSERT_NE(module, nullptr);
  auto create = reinterpret_cast<TJniCreateJavaVM>(Platform().BindSymbol(module, "JNI_CreateJavaVM"));
  auto created = reinterpret_cast<TJniGetCreatedJavaVMs>(Platform().BindSymbol(module, "JNI_GetCreatedJavaVMs"));
  ASSERT_TRUE(create && created);
  std::string classPath =
      "-Djava.class.path=" + std::string(PD_FAKE_MPLABX_DIR) + "/host/DLL/MPLABX/MDBCore.jar";
  std::string marker = "-Dpd.started.by=test";
  JavaVMOption options[2] = {{classPath.data(), nullptr}, {marker.data(), nullptr}};
  JavaVMInitArgs args{JNI_VERSION_1_6, 2, options, JNI_FALSE};
  JavaVM* vm = nullptr;
  void* env = nullptr;
  ASSERT_EQ(create(&vm, &env, &args), JNI_OK);

  jbtest::TTempDir settings("join");
  MdbLog().SetFolderSource([&] { return settings.Win() + "\\"; });
  MplabxPaths() = {jbtest::FakeMplabxDir() + "\\host\\DLL\\MPLABX", jbtest::FakeLibFolder(), jbtest::LibJvmPath()};
  TMpLabToolApi api({"MPLABX ICD4", "icd4"});
  unsigned char buffer[256] = {0};
  ASSERT_TRUE(api.Connect("dsPIC30F4011", 1, {buffer, 255}));

  EXPECT_TRUE(JvmRuntime().Joined());
  EXPECT_EQ(JvmRuntime().Vm(), vm);
  EXPECT_EQ(JvmRuntime().Env(), env);
  JavaVM* vms[2] = {nullptr, nullptr};
  jsize count = 0;
  ASSERT_EQ(created(vms, 2, &count), JNI_OK);
  EXPECT_EQ(count, 1);

  jbtest::TSim sim(JvmRuntime().Env());
  EXPECT_EQ(sim.SystemProperty("pd.started.by"), "test");
  EXPECT_EQ(sim.SystemProperty("java.class.path"), classPath.substr(std::string("-Djava.class.path=").size()));
  EXPECT_EQ(sim.TakeRecorded(),
            (std::vector<std::string>{"log \"" + settings.Win() + "\\\\vexJBRlog.txt\"", "Device dsPIC30F4011",
                                      "set poweroptions.powerenable false", "Hwtool icd4 -p"}));
  // The option line is logged although the running JVM did not take it.
  EXPECT_EQ(jbtest::ReadText(settings.Dir() / "vexJBRlogv.txt").rfind("-Djava.class.path=", 0), 0u);
  MdbLog().SetFolderSource(nullptr);
}
