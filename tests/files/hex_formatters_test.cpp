// Hex formatters, their registry and the provider that picks them per chip.
#include "files/hex_formatters.h"

#include <gtest/gtest.h>

#include <typeindex>

#include "chiplistgen/chip_list_generator.h"
#include "files/hex_format_provider.h"
#include "platform/errors.h"
#include "test_files_support.h"

namespace gen = chiplistgen;

namespace {

// --- the registry --------------------------------------------------------------------

TEST(RegisteredHexFormaters, HoldTheFiveFormatersInRegistrationOrder) {
  struct Expected {
    std::type_index formater;
    uint8_t kinds;
    uint16_t families;
  };
  // Kinds and families are bit masks. Kinds 1 is kind 0 (EEPROM), 6 is kinds 1 and 2 (program and
  // config) and 7 is all three. Families 3 is families 0 and 1, 64 is family 6, and 444 =
  // 0b110111100 is families 2, 3, 4, 5, 7 and 8, matching the provider choices below.
  const Expected expected[] = {
      {typeid(TFormatPic16EEPROM), 1, 3},  {typeid(TFormatPic16Prog), 6, 3},  {typeid(TFormatPicGeneral), 7, 444},
      {typeid(TFromatWdeMpLabProg), 6, 64}, {typeid(TFormatWdeEEProm), 1, 64},
  };
  const TRegisteredHexFormaters& registry = RegisteredHexFormaters();
  ASSERT_EQ(registry.Count(), std::size(expected));
  // A zeroed record is enough here, since each factory is called only to see which type it builds.
  TDeviceInfo info(TChipRecord{});
  for (size_t i = 0; i < registry.Count(); ++i) {
    std::unique_ptr<THexFormaterBase> f = registry[i].FormaterClass(info);
    // typeid on the dereferenced pointer gives the dynamic type, the formatter the factory
    // actually built.
    EXPECT_EQ(std::type_index(typeid(*f)), expected[i].formater) << i;
    EXPECT_EQ(registry[i].MemoryKinds, expected[i].kinds) << i;
    EXPECT_EQ(registry[i].Families, expected[i].families) << i;
  }
}

// --- formatting blocks -------------------------------------------------------------------

struct FormatCase {
  const char* what;
  THexFormaterClass formater;
  uint32_t eepromBase;
  int32_t address;
  std::vector<uint8_t> data;
  uint32_t targetAddress;
  std::vector<uint8_t> targetData;
};

class FormatBlock : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatBlock, ConvertsAddressAndBytes) {
  const FormatCase& c = GetParam();
  TChipRecord record{};
  // Writes the base as four little-endian bytes at offsets 119 to 122, where TDeviceInfo reads
  // EepromBase from.
  for (int i = 0; i < 4; ++i) record[119 + i] = static_cast<uint8_t>(c.eepromBase >> (8 * i));
  TDeviceInfo info(record);
  EXPECT_EQ(info.EepromBase, c.eepromBase);
  TChipMemRec source{c.address, c.data};
  // The target starts with other contents, so the test shows that FormatBlock replaces both its
  // address and its data.
  TChipMemRec target{0x5555, {9, 9, 9}};
  c.formater(info)->FormatBlock(source, target);
  EXPECT_EQ(static_cast<uint32_t>(target.Address), c.targetAddress);
  EXPECT_EQ(target.Data, c.targetData);
  EXPECT_EQ(source.Address, c.address);
  EXPECT_EQ(source.Data, c.data);
}

// Worked numbers: EEPROM for families 0 and 1 gives (0x0010 | 0x2100) · 2 = 0x4220 and puts a zero
// after each byte; the program formatter doubles the address, so 0x80000001 · 2 wraps to 2 in 32
// bits; EEPROM for family 6 gives (0xF000 | 0x7F0000) · 2 = 0xFFE000.
INSTANTIATE_TEST_SUITE_P(
    Formaters, FormatBlock,
    ::testing::Values(
        FormatCase{"EEPROM of families 0/1 widens bytes", &CreateHexFormater<TFormatPic16EEPROM>, 0x2100, 0x0010,
                   {0x11, 0x22, 0x33}, 0x4220, {0x11, 0, 0x22, 0, 0x33, 0}},
        FormatCase{"EEPROM of families 0/1 ORs the base", &CreateHexFormater<TFormatPic16EEPROM>, 0x2100, 0x0100,
                   {0xFF}, 0x4200, {0xFF, 0}},
        FormatCase{"an empty block keeps its converted address", &CreateHexFormater<TFormatPic16EEPROM>, 0x2100, 0x0010,
                   {}, 0x4220, {}},
        FormatCase{"program of families 0/1 doubles", &CreateHexFormater<TFormatPic16Prog>, 0x2100, 0x0100, {1, 2},
                   0x0200, {1, 2}},
        FormatCase{"doubling wraps at 32 bits", &CreateHexFormater<TFormatPic16Prog>, 0, int32_t(0x80000001), {7},
                   0x00000002, {7}},
        FormatCase{"general keeps the address", &CreateHexFormater<TFormatPicGeneral>, 0x2100, 0x300000, {1, 2, 3},
                   0x300000, {1, 2, 3}},
        FormatCase{"family 6 program doubles", &CreateHexFormater<TFromatWdeMpLabProg>, 0, 0x0100, {1, 2, 3}, 0x0200,
                   {1, 2, 3}},
        FormatCase{"family 6 EEPROM lands at 0xFFE000", &CreateHexFormater<TFormatWdeEEProm>, 0, 0xF000, {4, 5},
                   0xFFE000, {4, 5}},
        FormatCase{"family 6 EEPROM ORs 0x7F0000 before doubling", &CreateHexFormater<TFormatWdeEEProm>, 0, 0x7FFC00,
                   {6}, 0xFFF800, {6}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// --- the provider ----------------------------------------------------------------------

// One chip of every family code 0..15, named FAMn.
class Provider : public ::testing::Test {
 protected:
  // Sixteen chips, FAM0 to FAM15, one per family code, each with EEPROM base 0x2100 so that the
  // provider's device info can be checked.
  void SetUp() override {
    std::vector<gen::Record> records;
    for (int f = 0; f < 16; ++f) {
      gen::Record r;
      r.Name = "FAM" + std::to_string(f);
      r.Family = static_cast<uint8_t>(f);
      r.EepromBase = 0x2100;
      records.push_back(r);
    }
    reader.SetChipListFile(dir.Write("devices5.dat", gen::Build(records)));
  }
  testfiles::TTempDir dir;
  TChipListReader reader;
};

// The provider looks the chip up only on the first GetFormater call. For each kind (0 EEPROM, 1
// program, 2 config) it then gives the formatter whose registry masks hold that kind and the
// chip's family, as the masks in the registry test predict.
TEST_F(Provider, ChoosesTheFormaterOfEachKindByFamily) {
  const std::type_index p16e = typeid(TFormatPic16EEPROM), p16p = typeid(TFormatPic16Prog),
                        gen = typeid(TFormatPicGeneral), wdep = typeid(TFromatWdeMpLabProg),
                        wdee = typeid(TFormatWdeEEProm);
  struct Choice {
    std::vector<int> families;
    std::type_index eeprom, program, config;
  };
  const Choice choices[] = {
      {{0, 1}, p16e, p16p, p16p},
      {{2, 3, 4, 5, 7, 8}, gen, gen, gen},
      {{6}, wdee, wdep, wdep},
  };
  for (const Choice& c : choices) {
    for (int family : c.families) {
      THexFormatProvider provider("FAM" + std::to_string(family), reader);
      EXPECT_FALSE(provider.Initialized());
      EXPECT_EQ(std::type_index(typeid(provider.GetFormater(0))), c.eeprom) << family;
      EXPECT_TRUE(provider.Initialized());
      EXPECT_EQ(std::type_index(typeid(provider.GetFormater(1))), c.program) << family;
      EXPECT_EQ(std::type_index(typeid(provider.GetFormater(2))), c.config) << family;
      // The formatter for a kind is built once, and later calls return the same object.
      EXPECT_EQ(&provider.GetFormater(1), &provider.GetFormater(1)) << "one formatter per kind";
      EXPECT_EQ(provider.DeviceInfo()->EepromBase, 0x2100u);
    }
  }
}

// Families 9 to 15 are in no registry mask, so every kind raises; the chip itself was found, so
// the provider still counts as initialised.
TEST_F(Provider, FamiliesWithoutFormatersFailEveryKind) {
  for (int family = 9; family < 16; ++family) {
    THexFormatProvider provider("FAM" + std::to_string(family), reader);
    for (int kind = 0; kind < 3; ++kind) {
      try {
        provider.GetFormater(kind);
        ADD_FAILURE() << family << "/" << kind;
      } catch (const EDriverError& e) {
        EXPECT_STREQ(e.what(), "No formater available for this hex file");
      }
    }
    EXPECT_TRUE(provider.Initialized());
  }
}

// A chip missing from the list raises a different error and leaves no device info. The next
// GetFormater call looks the name up again, so once the reader's file holds the chip, the same
// provider succeeds.
TEST_F(Provider, AnUnknownChipStaysUninitialisedAndIsLookedUpAgain) {
  THexFormatProvider provider("PIC18F452", reader);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      provider.GetFormater(1);
      ADD_FAILURE() << "no error";
    } catch (const EDriverError& e) {
      EXPECT_STREQ(e.what(), "Writting this chip to a hex file not supported");
    }
    EXPECT_FALSE(provider.Initialized());
    EXPECT_EQ(provider.DeviceInfo(), nullptr);
  }
  gen::Record chip;
  chip.Name = "PIC18F452";
  chip.Family = 3;
  reader.SetChipListFile(dir.Write("devices4.dat", gen::Build({chip})));
  EXPECT_EQ(std::type_index(typeid(provider.GetFormater(1))), std::type_index(typeid(TFormatPicGeneral)));
  EXPECT_TRUE(provider.Initialized());
}

// After the reset the shared reader has no file, so the lookup fails and the provider stays
// uninitialised.
TEST(ProviderWithoutChipList, UsesTheLibrarysReaderAndFailsTheLookup) {
  ResetChipListReader();
  THexFormatProvider provider("PIC18F452");
  EXPECT_THROW(provider.GetFormater(0), EDriverError);
  EXPECT_FALSE(provider.Initialized());
}

}  // namespace
