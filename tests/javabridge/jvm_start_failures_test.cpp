// Starting the JVM from a runtime library that cannot be loaded, lacks entry
// points or refuses the JVM: the texts and what is left of the attempt.
#include <gtest/gtest.h>

#include <cstring>

#include "javabridge/discovery.h"
#include "javabridge/jvm_start.h"
#include "javabridge/mdb_bridge.h"
#include "javabridge/mdb_log.h"
#include "javabridge/mplab_tool_api.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "test_files.h"

using namespace javabridge;
using jbtest::TTempDir;

namespace {

std::string Text(const unsigned char* buffer) { return std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0]); }

std::string ModulePath(const char* built) {
#if defined(_WIN32)
  // Built paths are POSIX paths of the build machine; wine shows them on Z:.
  return "Z:" + jbtest::WinForm(built);
#else
  return jbtest::WinForm(built);
#endif
}

// A library folder, a host folder and a log folder for the attempts.
class JvmStartFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    jbtest::MakeCompleteLib(tree, "mx/mplab_ide");
    tree.Write("host/DLL/MPLABX/MDBCore.jar");
    tree.MakeDir("settings");
    MplabxPaths() = {tree.Win() + "\\host\\DLL\\MPLABX", tree.Win() + "\\mx\\mplab_ide", ""};
    MdbLog().SetFolderSource([this] { return tree.Win() + "\\settings\\"; });
  }
  void TearDown() override { MdbLog().SetFolderSource(nullptr); }
  TTempDir tree{"jsf"};
};

}  // namespace

TEST_F(JvmStartFailures, MissingEntryPointsAndRefusedCreation) {
  struct {
    const char* module;
    const char* raised;  // {P}: the library's path
    bool jvmObjectAfter;
  } cases[] = {
      {PD_FAKE_JVM_1, "GetProcAddress failed to locate JNI_CreateJavaVM in library {P}", false},
      {PD_FAKE_JVM_2, "GetProcAddress failed to locate JNI_GetDefaultJavaVMInitArgs in library {P}", false},
      {PD_FAKE_JVM_3, "GetProcAddress failed to locate JNI_GetCreatedJavaVMs in library {P}", false},
      {PD_FAKE_JVM_4, "Java VM has already been loaded. Only one JVM can be loaded.", true},
      {PD_FAKE_JVM_5, "Error creating JavaVM, code = -4", true},
      {PD_FAKE_JVM_6, "Error creating JavaVM, code = -2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    MplabxPaths().jvmPath = ModulePath(c.module);
    TJvmRuntime jvm;
    unsigned char buffer[256] = {0};
    try {
      jvm.StartJvm({buffer, 255});
      ADD_FAILURE() << "no error raised";
    } catch (const EDriverError& e) {
      EXPECT_EQ(e.what(), jbtest::Subst(c.raised, "{P}", MplabxPaths().jvmPath));
    }
    EXPECT_EQ(jvm.HasJvmObject(), c.jvmObjectAfter);
    EXPECT_EQ(jvm.Env(), nullptr);
    EXPECT_EQ(buffer[0], 0);
  }
}

TEST_F(JvmStartFailures, LogGetsTheOptionLineBeforeLoading) {
  tree.Write("settings/vexJBRlogv.txt", "old line\r\n");
  MplabxPaths().jvmPath = ModulePath(PD_FAKE_JVM_5);
  TJvmRuntime jvm;
  EXPECT_THROW(jvm.StartJvm({}), EDriverError);
  const std::string host = tree.Win() + "\\host\\DLL\\MPLABX";
  const std::string lib = tree.Win() + "\\mx\\mplab_ide";
  const std::string line =
      ClassPathOption(host + "/MDBCore.jar;" + lib + "/lib/mdbcore/mdb.jar;") + " \r\n";
  EXPECT_EQ(jbtest::ReadText(tree.Dir() / "settings" / "vexJBRlogv.txt"), line);
  EXPECT_EQ(jbtest::ReadText(tree.Dir() / "settings" / "vexJBRlog.txt"), line);
}

TEST_F(JvmStartFailures, ClassPathReaderFailureLeavesNoJvmObject) {
  // The library folder lost its properties file after it was validated.
  std::filesystem::remove(tree.Dir() / "mx" / "mplab_ide" / "lib" / "nblibraries.properties");
  MplabxPaths().jvmPath = ModulePath(PD_FAKE_JVM_5);
  TJvmRuntime jvm;
  unsigned char buffer[256] = {0};
  EXPECT_FALSE(jvm.StartJvm({buffer, 255}));
  EXPECT_EQ(Text(buffer), tree.Win() + "\\mx\\mplab_ide\\lib\\nblibraries.properties");
  EXPECT_FALSE(jvm.HasJvmObject());
}

namespace {
class TCountingPlatform : public TPlatformForwarder {
 public:
  TCountingPlatform() : TPlatformForwarder(NativePlatform()) {}
  int loads = 0;
  void* LoadModule(const std::string& p) override {
    ++loads;
    return inner_.LoadModule(p);
  }
};
}  // namespace

// The facade's first Connect tries to load a runtime that is not there; the
// text stays in the buffer, and no later Connect tries again.
TEST_F(JvmStartFailures, UnloadableRuntimeIsTriedOncePerLibraryLife) {
  MplabxPaths().jvmPath = tree.Win() + "\\jre\\bin\\client\\jvm.dll";
  TCountingPlatform counting;
  IPlatform* previous = SetPlatform(&counting);
  TMpLabToolApi api({"MPLABX PICKIT 4", "pickit4"});
  unsigned char buffer[256] = {0};
  EXPECT_FALSE(api.Connect("PIC18F45K22", 0, {buffer, 255}));
  const std::string expected =
      "Faild to load jvm.dll, please contact VEX for support: " + counting.SystemErrorText(counting.LastErrorCode());
  EXPECT_EQ(Text(buffer), expected.substr(0, 255));
  EXPECT_EQ(counting.loads, 1);
  EXPECT_TRUE(JvmRuntime().HasJvmObject());

  unsigned char second[256] = {0};
  EXPECT_FALSE(api.Connect("PIC18F45K22", 0, {second, 255}));
  EXPECT_EQ(counting.loads, 1);
  EXPECT_EQ(second[0], 0);
  // Without a bridge object every command fails and nothing reaches Java.
  EXPECT_EQ(api.ReadPC(), -1);
  EXPECT_FALSE(api.Run());
  EXPECT_EQ(MdbBridge().SendCommand("Run"), "false ");
  SetPlatform(previous);
}

TEST_F(JvmStartFailures, ShortBufferGetsTheCutText) {
  MplabxPaths().jvmPath = tree.Win() + "\\nothing\\jvm.dll";
  TJvmRuntime jvm;
  unsigned char buffer[256];
  std::memset(buffer, 0xAA, sizeof buffer);
  EXPECT_FALSE(jvm.StartJvm({buffer, 0x100 + 20}));  // only the low 8 bits count
  EXPECT_EQ(Text(buffer), "Faild to load jvm.dl");
  EXPECT_EQ(buffer[21], 0xAA);
}
