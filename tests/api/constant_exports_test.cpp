// The exports whose answer does not depend on the tool, called as the host
// calls them (every argument present), for both families, with and without a
// session, and while another command holds the guard.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "api/exports.h"
#include "api_fixture.h"
#include "common/older_build.h"

namespace {

// Every row passes this one value for the arguments the export must not act on, so no expected
// answer below depends on them.
constexpr uint32_t X = 0xDEADBEEF;  // an ignored argument
// The common refusal text; some rows expect it with the export's own name appended.
const std::string NS = "Current ICD type does not support this operation";

// Which family a row applies to; an export that answers differently per family gets one row for
// each, named with its family.
enum TFamilies { Both, JavaOnly, NativeOnly };

// One export as the host calls it, with its expected answers without and with a session.
struct TRow {
  const char* name;
  std::function<uint32_t(void*, uint32_t)> call;
  // The name the export claims the guard under, which need not be the export's own: DBG_FORCE_CHIP
  // claims DBG_FORCE_CHIP_ID and DBG_WRITE_HSTACK claims DBG_WRITE_STACK.
  const char* guard;  // nullptr: the export does not touch the guard
  TFamilies families;
  // Per session state: result and text (nullopt: buffer untouched).
  bool resultWithout;
  // nullopt means the buffer keeps its fill pattern; an empty string means a written empty text, a
  // length byte of 0.
  std::optional<std::string> textWithout;
  bool resultWith;
  std::optional<std::string> textWith;
};

// Built anew on each call, so a test may loop over it freely; the lambdas capture nothing, so
// their out-pointers name static locals instead.
std::vector<TRow> Rows() {
  // Outputs nobody reads here; ValuesWrittenThroughOutPointers checks what the exports write into
  // variables of its own.
  static uint8_t s_u8;
  static uint16_t s_u16;
  static int32_t s_i32;
  static double s_f64;
  // The \\n in the literal is a backslash and the letter n, not a newline: the 48 characters of NS
  // plus 2 plus the 12 of DBG_SET_SLOT give the 62 checked below.
  const std::string slot = NS + "\\nDBG_SET_SLOT";
  const std::string pass = NS + "\\nDBG_PASSTHROUGH";
  const std::string leds = NS + "\\nDBG_GANG_SET_LEDS";
  // Groups in order: refused always; guarded and silent without a session but refused with one;
  // guarded and answering whether a session exists; guarded and always accepting; not guarded at
  // all.
  return {
      {"DBG_TEST_TARGET", [](void* e, uint32_t m) { return DBG_TEST_TARGET(X, X, e, m); }, "DBG_TEST_TARGET", Both,
       false, NS, false, NS},
      {"DBG_TEST_ICD", [](void* e, uint32_t m) { return DBG_TEST_ICD(e, m); }, "DBG_TEST_ICD", Both, false, NS, false,
       NS},
      {"DBG_TEST_ICD1", [](void* e, uint32_t m) { return DBG_TEST_ICD1(X, X, e, m); }, "DBG_TEST_ICD1", Both, false,
       NS, false, NS},
      {"DBG_WRITE_REVISION", [](void* e, uint32_t m) { return DBG_WRITE_REVISION(X, e, m); }, "DBG_WRITE_REVISION",
       Both, false, NS, false, NS},
      {"DBG_MCLR_VDD", [](void* e, uint32_t m) { return DBG_MCLR_VDD(e, m); }, "DBG_MCLR_VDD", Both, false, NS, false,
       NS},
      {"DBG_FORCE_CHIP", [](void* e, uint32_t m) { return DBG_FORCE_CHIP(X, e, m); }, "DBG_FORCE_CHIP_ID", Both, false,
       NS, false, NS},
      {"DBG_CALC_CHECKSUM", [](void* e, uint32_t m) { return DBG_CALC_CHECKSUM(X, X, e, m); }, "DBG_CALC_CHECKSUM",
       Both, false, NS, false, NS},
      {"DBG_WRITE_HSTACK", [](void* e, uint32_t m) { return DBG_WRITE_HSTACK(X, X, X, e, m); }, "DBG_WRITE_STACK",
       Both, false, NS, false, NS},
      // Claim, then nothing without a session, not supported with one.
      {"DBG_TEST_PRODUCTION", [](void* e, uint32_t m) { return DBG_TEST_PRODUCTION(X, X, X, X, X, X, X, e, m); },
       "DBG_TEST_PRODUCTION", Both, false, std::nullopt, false, NS},
      {"DBG_READ_CONFIGURATION", [](void* e, uint32_t m) { return DBG_READ_CONFIGURATION(X, X, X, X, e, m); },
       "DBG_READ_CONFIGURATION", Both, false, std::nullopt, false, NS},
      {"DBG_READ_HSTACK", [](void* e, uint32_t m) { return DBG_READ_HSTACK(X, X, X, e, m); }, "DBG_READ_HSTACK", Both,
       false, std::nullopt, false, NS},
      {"DBG_RAVEN_DEACTIVATE", [](void* e, uint32_t m) { return DBG_RAVEN_DEACTIVATE(X, e, m); },
       "DBG_RAVEN_DEACTIVATE", Both, false, std::nullopt, false, NS},
      {"DBG_RAVEN_SET_STATUS", [](void* e, uint32_t m) { return DBG_RAVEN_SET_STATUS(X, e, m); },
       "DBG_RAVEN_SET_STATUS", Both, false, std::nullopt, false, NS},
      {"DBG_RAVEN_PRODUCTION", [](void* e, uint32_t m) { return DBG_RAVEN_PRODUCTION(e, m); }, "DBG_RAVEN_PRODUCTION",
       Both, false, std::nullopt, false, NS},
      {"DBG_RAVEN_BUTTON_CONTROL", [](void* e, uint32_t m) { return DBG_RAVEN_BUTTON_CONTROL(X, e, m); },
       "DBG_RAVEN_BUTTON_CONTROL", Both, false, std::nullopt, false, NS},
      {"DBG_RAVEN_PRODUCTION_TEST", [](void* e, uint32_t m) { return DBG_RAVEN_PRODUCTION_TEST(e, m); },
       "DBG_RAVEN_PRODUCTION_TEST", Both, false, std::nullopt, false, NS},
      {"DBG_START_BOOTLOADER", [](void* e, uint32_t m) { return DBG_START_BOOTLOADER(e, m); }, "DBG_START_BOOTLOADER",
       Both, false, std::nullopt, false, NS},
      {"DBG_SET_PROGRAMMING_VOLTAGE (native)",
       [](void* e, uint32_t m) { return DBG_SET_PROGRAMMING_VOLTAGE(X, e, m); }, "DBG_SET_PROGRAMMING_VOLTAGE",
       NativeOnly, false, std::nullopt, false, NS},
      {"DBG_RAVEN_SET_TARGET (native)", [](void* e, uint32_t m) { return DBG_RAVEN_SET_TARGET(7, 500, e, m); },
       "DBG_RAVEN_SET_TARGET", NativeOnly, false, std::nullopt, false, NS},
      // Claim; the answer is whether a session exists.
      {"DBG_SET_BREAK_MODE", [](void* e, uint32_t m) { return DBG_SET_BREAK_MODE(X, e, m); }, "DBG_SET_BREAK_MODE",
       Both, false, std::nullopt, true, std::nullopt},
      {"DBG_SET_ERASE_MODE", [](void* e, uint32_t m) { return DBG_SET_ERASE_MODE(X, X, e, m); }, "DBG_SET_ERASE_MODE",
       Both, false, std::nullopt, true, std::nullopt},
      {"DBG_SET_BURN_MODE", [](void* e, uint32_t m) { return DBG_SET_BURN_MODE(X, e, m); }, "DBG_SET_BURN_MODE", Both,
       false, std::nullopt, true, std::nullopt},
      {"DBG_CALIBRATE_TARGET", [](void* e, uint32_t m) { return DBG_CALIBRATE_TARGET(X, X, e, m, X); },
       "DBG_CALIBRATE_TARGET", Both, false, std::nullopt, true, std::nullopt},
      {"DBG_SET_PROGRAMMING_VOLTAGE (Java bridge)",
       [](void* e, uint32_t m) { return DBG_SET_PROGRAMMING_VOLTAGE(X, e, m); }, "DBG_SET_PROGRAMMING_VOLTAGE",
       JavaOnly, false, std::nullopt, true, std::nullopt},
      {"DBG_ICD_RESET", [](void* e, uint32_t m) { return DBG_ICD_RESET(e, m); }, "DBG_ICD_RESET", Both, false,
       std::nullopt, true, std::nullopt},
      {"DBG_TEST_COMM", [](void* e, uint32_t m) { return DBG_TEST_COMM(e, m); }, "DBG_TEST_COMM", Both, false,
       std::nullopt, true, std::nullopt},
      // Claim and accept.
      {"DBG_SEND_LL_COMMAND", [](void* e, uint32_t m) { return DBG_SEND_LL_COMMAND(X, X, X, X, e, m); },
       "DBG_SEND_LL_COMMAND", Both, true, std::nullopt, true, std::nullopt},
      {"DBG_GET_CLOCK_SPEED", [](void* e, uint32_t m) { return DBG_GET_CLOCK_SPEED(X, X, e, m); },
       "DBG_GET_CLOCK_SPEED", Both, true, std::nullopt, true, std::nullopt},
      {"DBG_SET18FJCHIP", [](void* e, uint32_t m) { return DBG_SET18FJCHIP(X, e, m); }, "DBG_SET18FJCHIP", Both, true,
       std::nullopt, true, std::nullopt},
      {"DBG_READ_REVISION", [](void* e, uint32_t m) { return DBG_READ_REVISION(&s_u8, e, m); }, "DBG_READ_REVISION",
       Both, true, std::nullopt, true, std::nullopt},
      // No guard.
      {"DBG_GET_DEVICE_ID", [](void* e, uint32_t m) { return DBG_GET_DEVICE_ID(X, X, X, e, m); }, nullptr, Both,
       false, std::nullopt, true, NS},
      {"DBG_RAVEN_BUTTON_PRESSED", [](void* e, uint32_t m) { return DBG_RAVEN_BUTTON_PRESSED(X, e, m); }, nullptr,
       Both, false, std::nullopt, false, NS},
      {"DBG_SEND_TARGET_INPUT", [](void* e, uint32_t m) { return DBG_SEND_TARGET_INPUT(X, e, m); }, nullptr, Both,
       false, NS, false, NS},
      {"DBG_CLEAR_RAM_BREAK", [](void* e, uint32_t m) { return DBG_CLEAR_RAM_BREAK(X, e, m, X); }, nullptr, Both,
       false, NS, false, NS},
      {"DBG_SET_RAM_BREAK", [](void* e, uint32_t m) { return DBG_SET_RAM_BREAK(X, X, X, e, m, X, X); }, nullptr, Both,
       false, NS, false, NS},
      {"DBG_GANG_SET_LEDS", [](void* e, uint32_t m) { return DBG_GANG_SET_LEDS(X, e, m); }, nullptr, Both, false,
       leds, false, leds},
      {"DBG_SET_SLOT (Java bridge)", [](void* e, uint32_t m) { return DBG_SET_SLOT(X, e, m); }, nullptr, JavaOnly,
       false, slot, false, slot},
      {"DBG_SET_SLOT (native)", [](void* e, uint32_t m) { return DBG_SET_SLOT(X, e, m); }, nullptr, NativeOnly, false,
       std::nullopt, false, std::nullopt},
      {"DBG_PASSTHROUGH (Java bridge)", [](void* e, uint32_t m) { return DBG_PASSTHROUGH(e, m); }, nullptr, JavaOnly,
       false, pass, false, pass},
      {"DBG_PASSTHROUGH (native)", [](void* e, uint32_t m) { return DBG_PASSTHROUGH(e, m); }, nullptr, NativeOnly,
       false, std::nullopt, false, std::nullopt},
      {"DBG_READ_VDD (Java bridge)", [](void* e, uint32_t m) { return DBG_READ_VDD(X, &s_f64, e, m); }, nullptr,
       JavaOnly, true, NS, true, NS},
      {"DBG_READ_VDD (native)", [](void* e, uint32_t m) { return DBG_READ_VDD(X, &s_f64, e, m); }, nullptr,
       NativeOnly, true, std::string("Not supported"), true, std::string("Not supported")},
      {"DBG_GET_SUPPORTED_TARGETS",
       [](void* e, uint32_t m) { return DBG_GET_SUPPORTED_TARGETS(&s_u16, &s_u8, e, m); }, nullptr, Both, true,
       std::string(), true, std::string()},
      {"DBG_GET_DEVICE_INFO", [](void*, uint32_t) { return DBG_GET_DEVICE_INFO(&s_i32); }, nullptr, Both, true,
       std::nullopt, true, std::nullopt},
      {"DBG_RAVEN_CHECK", [](void*, uint32_t) { return DBG_RAVEN_CHECK(); }, nullptr, Both, true, std::nullopt, true,
       std::nullopt},
      {"DBG_WREN_CHECK", [](void*, uint32_t) { return DBG_WREN_CHECK(); }, nullptr, Both, true, std::nullopt, true,
       std::nullopt},
      {"DBG_SET_TARGET_OUTPUT", [](void*, uint32_t) { return DBG_SET_TARGET_OUTPUT(); }, nullptr, Both, true,
       std::nullopt, true, std::nullopt},
      {"DBG_LAUNCH_CONFIGURATION", [](void*, uint32_t) { return DBG_LAUNCH_CONFIGURATION(X, X, X, X); }, nullptr,
       Both, true, std::nullopt, true, std::nullopt},
      {"DBG_QUERY_TARGET_STATUS", [](void*, uint32_t) { return static_cast<uint32_t>(DBG_QUERY_TARGET_STATUS()); },
       nullptr, JavaOnly, false, std::nullopt, false, std::nullopt},
  };
}

// One build of each family, jbr_t1 on the Java bridge and ntb_t2 native, enough to cover every
// row's families.
const TBuildIdentity* const kFamilies[] = {&kBuildJbrT1, &kBuildNtbT2};

// Both always applies; otherwise JavaOnly must meet a Java-bridge build and NativeOnly a native
// one: a NativeOnly row on jbr_t1 gives false == true, so it is skipped.
bool Applies(const TRow& r, const TBuildIdentity& b) {
  return r.families == Both || (r.families == JavaOnly) == b.IsJavaBridge();
}

// The fixture gives each test a fresh guard, log and scripted tool, with jbr_t1 selected.
class ConstantExportsTest : public ApiTest {};

// Every applicable row is run for each family, without and then with a session, on the same
// fixture state.
TEST_F(ConstantExportsTest, AnswersWithAndWithoutSessionInBothFamilies) {
  for (const TBuildIdentity* build : kFamilies) {
    SelectBuildAndFamily(*build);
    for (bool session : {false, true}) {
      // The scripted tool's answer to whether a session exists, read by the exports whose answer
      // depends on it.
      icd_->communication = session;
      for (const TRow& r : Rows()) {
        if (!Applies(r, *build)) continue;
        SCOPED_TRACE(std::string(r.name) + " in " + build->id + (session ? " with" : " without") + " a session");
        TErrorBuffer e;
        // Only the low byte is compared, so every answer width reduces to the same check; against
        // the row's bool it must then be exactly 0 or 1.
        uint32_t result = r.call(e.ptr(), 255) & 0xFF;
        EXPECT_EQ(result, session ? r.resultWith : r.resultWithout);
        const auto& text = session ? r.textWith : r.textWithout;
        if (text) {
          EXPECT_EQ(e.Text(), *text);
        } else {
          EXPECT_TRUE(e.Untouched());
        }
        // Every export, guarded or not, must return with the guard released.
        EXPECT_FALSE(DBG_LOCK()) << "guard left claimed";
        // The command name outlives the release, so it still shows which name the export claimed
        // under.
        if (r.guard) {
          EXPECT_EQ(CurrentCommandName(), r.guard);
        }
      }
    }
  }
}

// A command that holds the guard must make each guarded export answer 0 with a refusal naming that
// command, and must keep the guard afterwards.
TEST_F(ConstantExportsTest, GuardedExportsAreRefusedWhileAnotherCommandRuns) {
  for (const TBuildIdentity* build : kFamilies) {
    SelectBuildAndFamily(*build);
    icd_->communication = true;
    for (const TRow& r : Rows()) {
      if (!Applies(r, *build) || !r.guard) continue;
      SCOPED_TRACE(std::string(r.name) + " in " + build->id);
      // An ASSERT, since every later check in the round assumes the guard was free to take here.
      ASSERT_TRUE(ClaimGuard("DBG_GO2"));
      TErrorBuffer e;
      EXPECT_EQ(r.call(e.ptr(), 255) & 0xFF, 0u);
      EXPECT_EQ(e.Text(), "Cannot perform command, the ICD is still executing the last command: DBG_GO2");
      // The running command still holds the guard.
      EXPECT_TRUE(DBG_LOCK());
      EXPECT_EQ(CurrentCommandName(), "DBG_GO2");
      // Released each round; a guard left held would make the next ClaimGuard fail.
      ReleaseGuard();
    }
  }
}

// Runs under the fixture's jbr_t1 build; null error buffers with a length of 0 show that these
// answers need no buffer.
TEST_F(ConstantExportsTest, ValuesWrittenThroughOutPointers) {
  uint8_t revision = 0;
  EXPECT_EQ(DBG_READ_REVISION(&revision, nullptr, 0), 1);
  EXPECT_EQ(revision, 255);

  // DBG_READ_VDD answers 1 and writes 5.0 through its pointer in the Java-bridge build.
  double vdd = 0;
  EXPECT_EQ(DBG_READ_VDD(X, &vdd, nullptr, 0), 1);
  EXPECT_EQ(vdd, 5.0);

  uint16_t targets = 0;
  uint8_t flags = 0;
  TErrorBuffer e;
  // A maximum of 10 still fits the empty text, which takes only the length byte.
  EXPECT_EQ(DBG_GET_SUPPORTED_TARGETS(&targets, &flags, e.ptr(), 10), 1);
  EXPECT_EQ(targets, 22);
  EXPECT_EQ(flags, 255);
  EXPECT_EQ(e.bytes[0], 0);  // the empty text
  // Nothing past the length byte is written for an empty text.
  EXPECT_EQ(e.bytes[1], 0xEE);

  int32_t info = -1;
  EXPECT_EQ(DBG_GET_DEVICE_INFO(&info), 1);
  EXPECT_EQ(info, 0);

  // Null outputs are not written through.
  EXPECT_EQ(DBG_READ_REVISION(nullptr, nullptr, 0), 1);
  EXPECT_EQ(DBG_READ_VDD(X, nullptr, nullptr, 0), 1);
  EXPECT_EQ(DBG_GET_SUPPORTED_TARGETS(nullptr, nullptr, nullptr, 0), 1);
  EXPECT_EQ(DBG_GET_DEVICE_INFO(nullptr), 1);
}

// Each length is 48 for NS, 2 for the backslash and n, and the export's name: names of 12, 15 and
// 17 characters give 62, 65 and 67.
TEST_F(ConstantExportsTest, NotSupportedTextsWithExportNameHaveTheirLengths) {
  TErrorBuffer slot, pass, leds;
  DBG_SET_SLOT(X, slot.ptr(), 255);
  DBG_PASSTHROUGH(pass.ptr(), 255);
  DBG_GANG_SET_LEDS(X, leds.ptr(), 255);
  EXPECT_EQ(slot.bytes[0], 62);
  EXPECT_EQ(pass.bytes[0], 65);
  EXPECT_EQ(leds.bytes[0], 67);
}

// Checks the version text per build, and that DBG_NAME cuts the tool's name to what one length
// byte can count.
TEST_F(ConstantExportsTest, VersionPerBuildAndNameFromTheToolInterface) {
  struct {
    const TBuildIdentity* build;
    const char* version;
  } cases[] = {{&kBuildJbrT0, "5.075"}, {&kBuildJbrT1, "5.085"}, {&kBuildJbrT6, "5.085"}, {&kBuildNtbT1, "5.085"}};
  // Only the version changes between builds; jbr_t0 carries the older 5.075.
  for (auto c : cases) {
    SelectBuildAndFamily(*c.build);
    TErrorBuffer version;
    DBG_DLL_VERSION(version.ptr());
    EXPECT_EQ(version.Text(), c.version);
    EXPECT_EQ(version.bytes[6], 0xEE) << "only the length byte and five characters";
  }
  // 300 characters, more than a length byte holds; the test expects the first 255.
  icd_->toolName = std::string(300, 'N');
  TErrorBuffer name;
  DBG_NAME(name.ptr());
  EXPECT_EQ(name.Text(), std::string(255, 'N'));
  EXPECT_TRUE(icd_->calls.empty()) << "asking for the name connects nothing";
}

// Selecting a build hands its older-build checks down to the layers below,
// which do not read the identity: on for jbr_t0 alone, off again after it.
TEST_F(ConstantExportsTest, SelectingABuildHandsDownItsOlderBuildChecks) {
  // jbr_t0 is placed among the others so each switch, on and back off, is seen.
  const std::pair<const TBuildIdentity*, bool> builds[] = {
      {&kBuildJbrT1, false}, {&kBuildJbrT0, true},  {&kBuildJbrT2, false}, {&kBuildJbrT0, true},
      {&kBuildJbrT3, false}, {&kBuildJbrT4, false}, {&kBuildJbrT5, false}, {&kBuildJbrT6, false},
      {&kBuildJbrT0, true},  {&kBuildNtbT1, false}, {&kBuildNtbT2, false}, {&kBuildNtbT3, false},
  };
  for (const auto& [build, older] : builds) {
    // SelectBuild alone, without the family, is enough for the checks to change.
    SelectBuild(*build);
    EXPECT_EQ(OlderBuildChecks(), older) << build->id;
  }
  // Back to the build the fixture selected.
  SelectBuild(kBuildJbrT1);
}

// DBG_LOCK follows the guard itself: true between ClaimGuard and ReleaseGuard, false before and
// after.
TEST_F(ConstantExportsTest, LockIsSeenOnlyWhileACommandRuns) {
  EXPECT_FALSE(DBG_LOCK());
  ASSERT_TRUE(ClaimGuard("DBG_GO2"));
  EXPECT_TRUE(DBG_LOCK());
  ReleaseGuard();
  EXPECT_FALSE(DBG_LOCK());
}

}  // namespace
