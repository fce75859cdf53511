// The builds as generated from their table, against a list written here by
// hand: a slip in the table (a version, a name, a family, a lost or extra
// line) changes what a host reads from a DLL, and is caught here.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "builds/build_identity.h"

namespace {

// One build as written by hand, field for field with TBuildIdentity, plus the address of the named
// constant the build table should produce for it.
struct TExpectedBuild {
  // Compared with kBuilds[i], so a row that lands at the wrong index, or a named constant bound to
  // the wrong line, fails.
  const TBuildIdentity* symbol;
  const char* id;
  TBuildFamily family;
  const char* displayName;
  const char* version;
  const char* deviceToolName;
  const char* hwtoolName;
  const char* toolDll;
  // Space-separated names of DLL functions the build may load without; the ICD 2 row names the two
  // that TICD2Api::BindFunction binds as null.
  const char* mayLack;
  bool olderBuild;
  const char* description;
};

// Short names so each row of kExpected fits its line.
constexpr TBuildFamily J = TBuildFamily::JavaBridge;
constexpr TBuildFamily N = TBuildFamily::Native;

// Listed in the order of kBuilds: the test pairs rows with builds by index, not by id.
const TExpectedBuild kExpected[] = {
    {&kBuildJbrT0, "jbr_t0", J, "MPLABX Curiosity Nano", "5.075", "PKOB-NANO", "sk1", "", "", true,
     "Curiosity Nano (PKOB nano) debugger driver through MPLAB X"},
    {&kBuildJbrT1, "jbr_t1", J, "MPLABX PICKIT 4", "5.085", "PICkit 4", "pickit4", "", "", false,
     "PICkit 4 debugger driver through MPLAB X"},
    {&kBuildJbrT2, "jbr_t2", J, "MPLABX REAL ICE", "5.085", "Real-Ice", "realice", "", "", false,
     "REAL ICE debugger driver through MPLAB X"},
    {&kBuildJbrT3, "jbr_t3", J, "MPLABX ICD4", "5.085", "ICD4", "icd4", "", "", false,
     "ICD 4 debugger driver through MPLAB X"},
    {&kBuildJbrT4, "jbr_t4", J, "MPLABX ICD3", "5.085", "ICD3", "icd3", "", "", false,
     "ICD 3 debugger driver through MPLAB X"},
    {&kBuildJbrT5, "jbr_t5", J, "MPLABX PICKIT 3", "5.085", "PICkit 3", "pickit3", "", "", false,
     "PICkit 3 debugger driver through MPLAB X"},
    {&kBuildJbrT6, "jbr_t6", J, "MPLABX STARTER KIT PKOB", "5.085", "PKOB", "sk", "", "", false,
     "Starter kit (PKOB) debugger driver through MPLAB X"},
    {&kBuildNtbT1, "ntb_t1", N, "MPLAB ICD2", "5.085", "ICD2", "", "ICD2API.dll", "PGMErase PGMBlankCheck", false,
     "ICD 2 debugger driver through the MPLAB 8 tool API"},
    {&kBuildNtbT2, "ntb_t2", N, "MPLAB REAL ICE", "5.085", "Real-Ice", "", "RealICEAPI.dll", "", false,
     "REAL ICE debugger driver through the MPLAB 8 tool API"},
    {&kBuildNtbT3, "ntb_t3", N, "MPLAB ICD3", "5.085", "ICD3", "", "ICD3API.dll", "", false,
     "ICD 3 debugger driver through the MPLAB 8 tool API"},
};

TEST(BuildTable, TheTenBuildsInOrder) {
  // Counts are checked first, as an ASSERT, so an extra or lost line stops the test before the
  // loop indexes past either array.
  ASSERT_EQ(kBuildCount, static_cast<int>(std::size(kExpected)));
  for (int i = 0; i < kBuildCount; ++i) {
    const TExpectedBuild& e = kExpected[i];
    const TBuildIdentity& b = *kBuilds[i];
    // Each failure below names the build it came from.
    SCOPED_TRACE(e.id);
    EXPECT_EQ(kBuilds[i], e.symbol) << "the identity's name in the code";
    // EXPECT_STREQ compares the text, so two equal strings stored apart still match.
    EXPECT_STREQ(b.id, e.id);
    EXPECT_EQ(b.family, e.family);
    EXPECT_STREQ(b.displayName, e.displayName);
    EXPECT_STREQ(b.version, e.version);
    EXPECT_STREQ(b.deviceToolName, e.deviceToolName);
    EXPECT_STREQ(b.hwtoolName, e.hwtoolName);
    EXPECT_STREQ(b.toolDll, e.toolDll);
    EXPECT_STREQ(b.mayLack, e.mayLack);
    EXPECT_EQ(b.olderBuild, e.olderBuild);
    EXPECT_STREQ(b.description, e.description);
  }
}

}  // namespace
