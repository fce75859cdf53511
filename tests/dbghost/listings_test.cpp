// dbghost drivers, dbghost chips and where --driver's DLL is found.
#include <gtest/gtest.h>

#include <set>

#include "listings.h"

namespace dbghost {
namespace {

// A bare name is taken from the current folder first, then from beside
// dbghost.exe; a name with a folder is taken as it is.
TEST(Listings, ADriverIsFoundBesideDbghost) {
  struct TCase {
    const char* name;
    std::set<std::string> files;
    const char* found;
  };
  const TCase cases[] = {
      {"ntb_t3.dll", {"C:\\dist\\ntb_t3.dll"}, "C:\\dist\\ntb_t3.dll"},
      {"ntb_t3.dll", {"ntb_t3.dll", "C:\\dist\\ntb_t3.dll"}, "ntb_t3.dll"},
      {"ntb_t3", {"C:\\dist\\ntb_t3.dll"}, "C:\\dist\\ntb_t3.dll"},
      {"NTB_T3.DLL", {}, "NTB_T3.DLL"},
      {"sub\\ntb_t3.dll", {"C:\\dist\\ntb_t3.dll"}, "sub\\ntb_t3.dll"},
      {"D:\\x\\ntb_t3.dll", {"C:\\dist\\ntb_t3.dll"}, "D:\\x\\ntb_t3.dll"},
  };
  // The lambda answers from each case's set of files, so no real file is looked for. A bare name
  // gets .dll added before the search, and a name found nowhere comes back unchanged.
  for (const TCase& c : cases)
    EXPECT_EQ(ResolveDriver(c.name, "C:\\dist\\", [&](const std::string& p) { return c.files.count(p) > 0; }),
              c.found)
        << c.name;
}

TEST(Listings, TheTenDriversWithTheirToolsAndFamilies) {
  // Every path except jbr_t6.dll exists, so only that driver is marked not there in the text and
  // found false in the record.
  const std::vector<TDriverRow> rows =
      DriversIn("C:\\dist\\", [](const std::string& p) { return p != "C:\\dist\\jbr_t6.dll"; });
  ASSERT_EQ(rows.size(), 10u);
  const std::string text = DriversText("C:\\dist\\", rows);
  // rfind from position 0 checks that the text begins with the heading.
  EXPECT_EQ(text.rfind("drivers in C:\\dist\\:\n", 0), 0u) << text;
  for (const char* line : {"  jbr_t1.dll  PICkit 4                    MPLAB X (Java bridge)\n",
                           "  jbr_t6.dll  Starter kit (PKOB)          MPLAB X (Java bridge)  (not there)\n",
                           "  ntb_t1.dll  ICD 2                       MPLAB 8 tool API (ICD2API.dll)\n",
                           "  ntb_t3.dll  ICD 3                       MPLAB 8 tool API (ICD3API.dll)\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  const std::string json = DriversRecord("C:\\dist\\", rows).Line();
  EXPECT_NE(json.find("{\"file\":\"ntb_t1.dll\",\"build\":\"MPLAB ICD2\",\"tool\":\"ICD 2\",\"family\":\"native\","
                      "\"found\":true}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"file\":\"jbr_t6.dll\",\"build\":\"MPLABX STARTER KIT PKOB\",\"tool\":\"Starter kit (PKOB)\","
                      "\"family\":\"mplabx\",\"found\":false}"),
            std::string::npos)
      << json;
}

TEST(Listings, Chips) {
  // The simulators source has no file, so its record gives file as null, and the text names the
  // chip list file only when one is given.
  EXPECT_EQ(ChipsText("simulators", "", {"PIC18F452", "PIC18F4550"}),
            "the simulated tools know 2 chips:\n  PIC18F452\n  PIC18F4550\n");
  EXPECT_EQ(ChipsText("chip list", "C:\\x\\devices5.dat", {"PIC18F452"}),
            "the chip list C:\\x\\devices5.dat knows 1 chips:\n  PIC18F452\n");
  EXPECT_EQ(ChipsRecord("simulators", "", {"PIC18F452"}).Line(),
            "{\"schema\":2,\"record\":\"chips\",\"source\":\"simulators\",\"file\":null,\"chips\":[\"PIC18F452\"]}");
}

}  // namespace
}  // namespace dbghost
