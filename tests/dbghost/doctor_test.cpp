// dbghost doctor on a prepared tree through the library's own discovery: the
// findings name what was taken and why a candidate was refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "doctor.h"
#include "end_records.h"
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

// Files that start like a Windows module and then lie: the header offset
// points past the end, wraps round the 32-bit space, or leaves no room for
// the signature and the machine field. Each is "not a Windows module"; none
// may throw.
TEST(Doctor, MalformedModules) {
  auto withOffset = [](uint32_t offset, size_t size = 0x100) {
    std::string data = Module(0x14C);
    data.resize(size, '\0');
    for (int i = 0; i < 4; ++i) data[0x3C + i] = static_cast<char>(offset >> (8 * i));
    return data;
  };
  // The signature and the machine field ending exactly at the end of the file.
  std::string atEnd = withOffset(0x80, 0x86);
  std::string pastEnd = withOffset(0x80, 0x85);
  const std::pair<std::string, std::string> cases[] = {
      {withOffset(0xFFFFFFFA), "not a Windows module"},  // + 6 wraps to 0 in 32 bits
      {withOffset(0xFFFFFFFC), "not a Windows module"},
      {withOffset(0xFFFFFFFF), "not a Windows module"},
      {withOffset(0x80000000), "not a Windows module"},
      {withOffset(0xFB), "not a Windows module"},  // the machine field would end one byte past the end
      {withOffset(0xFA), "not a Windows module"},  // in bounds, but no signature there
      {withOffset(0x00), "not a Windows module"},  // the signature would be "MZ"
      {withOffset(0x3C), "not a Windows module"},
      {pastEnd, "not a Windows module"},
      {atEnd, "32-bit"},
      {std::string("MZ") + std::string(0x3D, '\0'), "not a Windows module"},  // too short for the offset
      {"", "not a Windows module"},
  };
  TTempDir tmp;
  int n = 0;
  for (const auto& [data, says] : cases) {
    const std::string path = tmp.WriteFile("m" + std::to_string(++n) + ".dll", data);
    bool is32 = true;
    std::string machine;
    EXPECT_NO_THROW(machine = ModuleMachine(path, is32)) << n;
    EXPECT_EQ(machine, says) << n;
    EXPECT_EQ(is32, says == "32-bit") << n;
  }
}

TEST(Doctor, AMalformedJvmIsAFindingNotACrash) {
  TDoctorRun d;
  std::string module(0x100, '\0');
  module.replace(0, 2, "MZ");
  module.replace(0x3C, 4, std::string("\xFA\xFF\xFF\xFF", 4));
  const std::string jvm = d.tmp.WriteFile("java\\bin\\client\\jvm.dll", module);
  d.tmp.WriteFile("settings\\mplabx.ini", "[DIRECTORIES]\r\nJVMDIR=" + jvm + "\r\n");
  ASSERT_NO_THROW(d.Run(kBuildJbrT1));
  EXPECT_TRUE(d.Says("PROBLEM  jvm.dll from mplabx.ini " + jvm +
                     ": not a Windows module; the drivers need a 32-bit Java runtime (jvm.dll)\n"))
      << d.text;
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
  EXPECT_TRUE(d.Says("missing  " + d.tmp.Path() + "settings\\mplabx.ini does not exist yet")) << d.text;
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
  EXPECT_TRUE(d.Says("ok       free COM ports (1-16): COM")) << d.text;
  // Nothing is "ok" that is not there.
  EXPECT_TRUE(d.Says("missing  device settings folder " + d.tmp.Path() + "AppData\\microchip is not there")) << d.text;
  EXPECT_EQ(d.text.find("ok       device settings folder"), std::string::npos) << d.text;
}

// A tool DLL that loads but lacks functions: only the ICD 2's erase and blank
// check have stand-ins in the driver; any other lack, or a lack on another
// tool, is a problem.
class TToolDllLacking : public THostAt {
 public:
  TToolDllLacking(const std::string& exe, const std::string& appData, std::string dll, std::vector<std::string> lacks)
      : THostAt(exe, appData), dll_(std::move(dll)), lacks_(std::move(lacks)) {}
  void* LoadModule(const std::string& p) override { return p == dll_ ? this : THostAt::LoadModule(p); }
  void* BindSymbol(void* m, const std::string& n) override {
    if (m != this) return THostAt::BindSymbol(m, n);
    return std::find(lacks_.begin(), lacks_.end(), n) == lacks_.end() ? this : nullptr;
  }
  void ReleaseModule(void* m) override {
    if (m != this) THostAt::ReleaseModule(m);
  }

 private:
  std::string dll_;
  std::vector<std::string> lacks_;
};

TEST(Doctor, NativeToolDllLackingFunctions) {
  const struct {
    const TBuildIdentity* build;
    std::vector<std::string> lacks;
    std::string says;
  } cases[] = {
      {&kBuildNtbT1, {"PGMErase"}, "ok       ICD2API.dll lacks PGMErase: erase and blank check run on the ICD 2 emulations\n"},
      {&kBuildNtbT1, {"PGMBlankCheck"},
       "ok       ICD2API.dll lacks PGMBlankCheck: erase and blank check run on the ICD 2 emulations\n"},
      {&kBuildNtbT1, {"PGMErase", "PGMBlankCheck"},
       "ok       ICD2API.dll lacks PGMErase, PGMBlankCheck: erase and blank check run on the ICD 2 emulations\n"},
      {&kBuildNtbT1, {"PGMVerify"}, "PROBLEM  ICD2API.dll lacks PGMVerify: the driver cannot use it\n"},
      {&kBuildNtbT1, {"DBTRun", "PGMErase"}, "PROBLEM  ICD2API.dll lacks DBTRun, PGMErase: the driver cannot use it\n"},
      {&kBuildNtbT3, {"PGMErase"}, "PROBLEM  ICD3API.dll lacks PGMErase: the driver cannot use it\n"},
      {&kBuildNtbT2, {"PGMBlankCheck"}, "PROBLEM  RealICEAPI.dll lacks PGMBlankCheck: the driver cannot use it\n"},
      {&kBuildNtbT2, {}, "ok       RealICEAPI.dll binds all 19 functions\n"},
  };
  for (const auto& c : cases) {
    TTempDir tmp;
    TToolDllLacking host(tmp.Path() + "bench\\bench.exe", tmp.Path() + "AppData", c.build->toolDll, c.lacks);
    IPlatform* before = SetPlatform(&host);
    const std::string text = FormatFindings(
        Doctor({c.build, tmp.Path() + "drivers\\" + c.build->id + ".dll", tmp.Path() + "settings\\dbghost.ini"}));
    SetPlatform(before);
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
  }
}

// The three states of a finding, as text and as the --json record (whose
// exit code is the doctor's: 1 with a problem).
TEST(Doctor, OkMissingAndProblem) {
  const std::vector<TFinding> findings = {
      {false, "ICD3API.dll loads"}, Missing("MPLAB X candidate C:\\x: not there"), {true, "no jvm.dll found"}};
  EXPECT_EQ(FormatFindings(findings),
            "ok       ICD3API.dll loads\nmissing  MPLAB X candidate C:\\x: not there\nPROBLEM  no jvm.dll found\n");
  EXPECT_EQ(DoctorRecord(findings, 1).Line(),
            "{\"schema\":2,\"record\":\"doctor\",\"findings\":[{\"state\":\"ok\",\"text\":\"ICD3API.dll loads\"},"
            "{\"state\":\"missing\",\"text\":\"MPLAB X candidate C:\\\\x: not there\"},"
            "{\"state\":\"problem\",\"text\":\"no jvm.dll found\"}],\"exitCode\":1}");
  EXPECT_TRUE(AnyProblem(findings));
  EXPECT_FALSE(AnyProblem({findings[0], findings[1]})) << "a missing candidate is no problem by itself";
}

// The error record: the reason, the code, the text without "dbghost: ", its
// trailing line end or the pointer to --help.
TEST(EndRecords, ErrorRecordText) {
  EXPECT_EQ(ErrorRecord(TEndReason::Usage, 2, "dbghost: unknown command 'flash'\nRun with --help for more information.\n")
                .Line(),
            "{\"schema\":2,\"record\":\"error\",\"reason\":\"usage\",\"exitCode\":2,\"text\":\"unknown command 'flash'\"}");
  EXPECT_EQ(ErrorRecord(TEndReason::Internal, 9, "dbghost: internal error: boom").Line(),
            "{\"schema\":2,\"record\":\"error\",\"reason\":\"internal\",\"exitCode\":9,\"text\":\"internal error: boom\"}");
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
