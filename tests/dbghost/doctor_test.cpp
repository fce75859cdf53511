// dbghost doctor on a prepared tree through the library's own discovery: the
// findings name what was taken and why a candidate was refused.
#include <gtest/gtest.h>

#include "doctor.h"
#include "platform/platform.h"
#include "test_support.h"

namespace dbghost {
namespace {

// The smallest file that reads as a Windows module for `machine`.
std::string Module(uint16_t machine) {
  std::string data(0x100, '\0');
  data[0] = 'M';
  data[1] = 'Z';
  data[0x3C] = 0x80;
  data.replace(0x80, 4, std::string("PE\0\0", 4));
  data[0x84] = static_cast<char>(machine & 0xFF);
  data[0x85] = static_cast<char>(machine >> 8);
  return data;
}

class THostAt : public TPlatformForwarder {
 public:
  THostAt(const std::string& exe, const std::string& appData)
      : TPlatformForwarder(NativePlatform()), exe_(exe), appData_(appData) {}
  std::string HostExePath() override { return exe_; }
  std::string AppDataFolder() override { return appData_; }

 private:
  std::string exe_, appData_;
};

struct TDoctorRun {
  TTempDir tmp;
  std::vector<TFinding> findings;
  std::string text;

  void Run(const TBuildIdentity& build) {
    THostAt host(tmp.Path() + "bench\\bench.exe", tmp.Path() + "AppData");
    IPlatform* before = SetPlatform(&host);
    findings = Doctor({&build, tmp.Path() + "drivers\\" + build.id + ".dll", tmp.Path() + "settings\\dbghost.ini"});
    SetPlatform(before);
    text = FormatFindings(findings);
  }
  bool Says(const std::string& line) const { return text.find(line) != std::string::npos; }
};

TEST(Doctor, ModuleMachine) {
  TTempDir tmp;
  const std::pair<std::string, std::string> cases[] = {
      {Module(0x14C), "32-bit"},
      {Module(0x8664), "a 64-bit module"},
      {Module(0x1C4), "a module for another processor"},
      {"MZ short", "not a Windows module"},
      {std::string(0x100, 'x'), "not a Windows module"},
  };
  for (const auto& [data, says] : cases) {
    bool is32 = true;
    EXPECT_EQ(ModuleMachine(tmp.WriteFile("m.dll", data), is32), says);
    EXPECT_EQ(is32, says == "32-bit");
  }
  bool is32 = true;
  EXPECT_EQ(ModuleMachine(tmp.Path() + "none.dll", is32), "cannot be read");
}

TEST(Doctor, JavaBridgeWithA64BitJvmAndAnIncompleteMplabx) {
  TDoctorRun d;
  d.tmp.MakeDir("bench\\DLL\\MPLABX");
  d.tmp.MakeDir("mplabx\\mplab_platform\\lib");
  const std::string jvm = d.tmp.WriteFile("java64\\bin\\server\\jvm.dll", Module(0x8664));
  d.tmp.WriteFile("settings\\mplabx.ini",
                  "[DIRECTORIES]\r\nJARDIR=" + d.tmp.Path() + "mplabx\\mplab_platform\r\nJVMDIR=" + jvm + "\r\n");
  d.Run(kBuildJbrT1);
  EXPECT_TRUE(AnyProblem(d.findings));
  EXPECT_TRUE(d.Says("ok       driver " + d.tmp.Path() + "drivers\\jbr_t1.dll: MPLABX PICKIT 4 (jbr_t1, MPLAB X through Java)\n"))
      << d.text;
  EXPECT_TRUE(d.Says("ok       host's MPLAB X folder " + d.tmp.Path() + "bench\\DLL\\MPLABX is there\n")) << d.text;
  EXPECT_TRUE(d.Says("PROBLEM  MPLAB X library folder " + d.tmp.Path() + "mplabx\\mplab_platform (from mplabx.ini) refused, missing: ")) << d.text;
  EXPECT_TRUE(d.Says("PROBLEM  jvm.dll from mplabx.ini " + jvm +
                     ": a 64-bit module; the drivers need a 32-bit Java runtime (jvm.dll)\n"))
      << d.text;
}

TEST(Doctor, JavaBridgeSearchFindsA32BitJvmBesideTheHost) {
  TDoctorRun d;
  const std::string jvm = d.tmp.WriteFile("bench\\DLL\\MPLABX\\jre\\bin\\client\\jvm.dll", Module(0x14C));
  d.Run(kBuildJbrT3);
  EXPECT_TRUE(d.Says("ok       " + d.tmp.Path() + "settings\\mplabx.ini does not exist yet")) << d.text;
  EXPECT_TRUE(d.Says("ok       jvm.dll under the host's MPLAB X folder: " + jvm + ": a 32-bit jvm.dll, taken\n"))
      << d.text;
  EXPECT_TRUE(d.Says("PROBLEM  no MPLAB X installation found: the driver asks with a folder dialog\n")) << d.text;
}

TEST(Doctor, JavaBridgeWithoutTheHostsFolder) {
  TDoctorRun d;
  d.Run(kBuildJbrT0);
  EXPECT_TRUE(d.Says("PROBLEM  host's MPLAB X folder " + d.tmp.Path() +
                     "bench\\DLL\\MPLABX is missing: establishing communication fails (it holds MDBCore.jar)\n"))
      << d.text;
}

TEST(Doctor, NativeWithoutItsToolDll) {
  TDoctorRun d;
  d.Run(kBuildNtbT3);
  EXPECT_TRUE(AnyProblem(d.findings));
  EXPECT_TRUE(d.Says("PROBLEM  ICD3API.dll could not be found, neither by the system's search order nor in " +
                     d.tmp.Path() + "drivers\\\n"))
      << d.text;
  EXPECT_TRUE(d.Says("ok       free COM ports (1-16): ")) << d.text;
  EXPECT_TRUE(d.Says("ok       device settings folder " + d.tmp.Path() + "AppData\\microchip is not there")) << d.text;
}

TEST(Doctor, BuildByName) {
  EXPECT_EQ(BuildByName("MPLAB ICD3"), &kBuildNtbT3);
  EXPECT_EQ(BuildByName("MPLABX ICD3"), &kBuildJbrT4);
  EXPECT_EQ(BuildByName("MPLABX Curiosity Nano"), &kBuildJbrT0);
  EXPECT_EQ(BuildByName("mplab icd3"), nullptr);
  EXPECT_EQ(BuildByName(""), nullptr);
}

}  // namespace
}  // namespace dbghost
