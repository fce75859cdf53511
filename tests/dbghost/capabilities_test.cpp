// What dbghost refuses before it connects against the capability record the
// driver's own tool interface is made with, for each of the ten builds: the
// two read one record, so they cannot disagree.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "builds/build_identity.h"
#include "builds/tool_families.h"
#include "commands.h"
#include "device/tool_family.h"
#include "device/tool_interface_impl.h"
#include "preflight.h"
#include "scripted_driver.h"

namespace {

using namespace dbghost;

// The commands some tool cannot carry out, with what the driver's record says
// about each.
struct TGuarded {
  std::vector<std::string> words;
  bool (*driverCan)(const TToolCapabilities&);
};
const TGuarded kGuarded[] = {
    {{"verify", "a.hex"}, [](const TToolCapabilities& c) { return c.verifiesOnRequest && !c.toolRefusesVerify; }},
    {{"read", "out.hex"}, [](const TToolCapabilities& c) { return c.readsBackProgramMemory; }},
    {{"blank"}, [](const TToolCapabilities& c) { return c.blankChecks; }},
    {{"write-rom", "0", "1", "2"}, [](const TToolCapabilities& c) { return c.writesProgramMemory; }},
};

// Written by hand, not taken from the record: what each build's tool lacks.
struct TBuildCase {
  const TBuildIdentity* build;
  std::set<std::string> refused;
};
const std::set<std::string> kMplabX = {"verify", "read", "blank", "write-rom"};
const TBuildCase kBuilds[] = {
    {&kBuildJbrT0, kMplabX}, {&kBuildJbrT1, kMplabX}, {&kBuildJbrT2, kMplabX}, {&kBuildJbrT3, kMplabX},
    {&kBuildJbrT4, kMplabX}, {&kBuildJbrT5, kMplabX}, {&kBuildJbrT6, kMplabX}, {&kBuildNtbT1, {"verify"}},
    {&kBuildNtbT2, {}},      {&kBuildNtbT3, {}},
};

TEST(Capabilities, DbghostRefusesExactlyWhatTheDriversToolInterfaceCannotDo) {
  for (const TBuildCase& c : kBuilds) {
    const TBuildIdentity& b = *c.build;
    SelectBuild(b);
    SetToolFamily(b.IsNative() ? NativeToolFamily() : JavaBridgeToolFamily());
    std::unique_ptr<IIcd> icd = ToolFamily().createToolInterface();
    ASSERT_NE(icd, nullptr) << b.id;
    const TToolCapabilities driver = dynamic_cast<TmpToolInterface&>(*icd).Capabilities();
    icd.reset();

    TScriptedDriver loaded;
    loaded.name = b.displayName;
    loaded.javaBridge = b.IsJavaBridge();
    const TToolCapabilities host = DriverCapabilities(loaded);
    EXPECT_TRUE(host == driver) << b.id;

    for (const TGuarded& g : kGuarded) {
      const TCommandParse parsed = ParseCommand(g.words);
      ASSERT_TRUE(parsed.ok) << g.words[0];
      const bool refused = !CapabilityRefusal(parsed.command, host).empty();
      EXPECT_EQ(refused, !g.driverCan(driver)) << b.id << " " << g.words[0];
      EXPECT_EQ(refused, c.refused.count(g.words[0]) == 1) << b.id << " " << g.words[0];
    }
    // The export layer's rows ask the registered family's record: the build
    // narrows it only where its tool itself refuses.
    TToolCapabilities family = FamilyCapabilities();
    family.toolRefusesVerify = driver.toolRefusesVerify;
    EXPECT_TRUE(family == driver) << b.id;
  }
  SelectBuild(kBuildJbrT1);
  SetToolFamily(JavaBridgeToolFamily());
}

// A driver that is none of the ten builds is taken at its family's record.
TEST(Capabilities, AnUnknownDriverHasItsFamilysRecord) {
  TScriptedDriver unknown;
  unknown.name = "SOME OTHER TOOL";
  unknown.javaBridge = false;
  EXPECT_TRUE(DriverCapabilities(unknown) == kNativeCapabilities);
  unknown.javaBridge = true;
  EXPECT_TRUE(DriverCapabilities(unknown) == kJavaBridgeCapabilities);
  // The ICD 2's name under the other family is not the ICD 2.
  unknown.name = kBuildNtbT1.displayName;
  EXPECT_TRUE(DriverCapabilities(unknown) == kJavaBridgeCapabilities);
}

}  // namespace
