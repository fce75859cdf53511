// Chip list reader: index lines, alias names, lookups by name and by number,
// the lookup cache, changing files, and files that are not well formed.
#include "files/chip_list.h"

#include <gtest/gtest.h>

#include <functional>

#include "chiplistgen/chip_list_generator.h"
#include "platform/errors.h"
#include "test_files_support.h"

using testfiles::MemoryChipListStorage;
using testfiles::TTempDir;
namespace gen = chiplistgen;

namespace {

// Reads a little-endian 16-bit field: bytes 0x20 and 0x0D at at and at + 1 give 0x0D20.
uint16_t Word(const TChipRecord& r, size_t at) { return static_cast<uint16_t>(r[at] | r[at + 1] << 8); }

// A record whose name can't be read, such as one with a length byte above 32, fails the calling
// test here, but the string is still returned so the caller's own check reports the value.
std::string NameOf(const TChipRecord& r) {
  std::string name;
  EXPECT_TRUE(TChipListReader::RecordName(r, name));
  return name;
}

// Each chip gets an aliased value one above its id, so the two 16-bit fields that an alias match
// overwrites never start out equal.
gen::Record Chip(const std::string& name, uint8_t family, uint16_t id) {
  gen::Record r;
  r.Name = name;
  r.Family = family;
  r.DeviceId = id;
  r.AliasedValue = static_cast<uint16_t>(id + 1);
  return r;
}

// A small chip list: the index record is record 0, then these records.
std::vector<gen::Record> SmallList() {
  // Alias slot k becomes alias number k + 1, so slot 0 with kind 2 is alias 1 and slot 2 with kind
  // 1 is alias 3; a lookup by either name copies that slot's id and value into the record.
  gen::Record pic16 = Chip("PIC16F877", 1, 0x0D00);
  // The EEPROM base is checked again after an alias lookup, to show that fields other than the
  // name, id and value survive the patch.
  pic16.EepromBase = 0x2100;
  pic16.Aliases[0] = {2, 0x0D20, 0x1111};  // PIC16LF877
  pic16.Aliases[2] = {1, 0x0D40, 0x3333};  // PIC16F877-ICD
  // FUSES gets kind 'R': a "@#" numbered reference to it answers false while "##" reads it, and a
  // lookup by its name is not found through the index.
  gen::Record other = Chip("FUSES", 0, 0);
  other.Kind = 'R';
  // Kind 'I' still answers true for "@#00004", unlike 'R'.
  gen::Record info = Chip("PIC18F4550", 3, 0x1200);
  info.Kind = 'I';
  // The index takes record 0, so these five records land in records 1 to 5, in this order.
  return {Chip("PIC18F452", 3, 0x0420), pic16, other, info, Chip("DSPIC33FJ256GP710", 6, 0x0F00)};
}

// --- index lines -----------------------------------------------------------------

struct IndexCase {
  const char* what;
  // Raw index text: each line is one code byte, a name part and a CR.
  std::string text;
  // Expected entries, each a full name with the record number it points to.
  std::vector<TChipNameEntry> names;
};

class IndexLines : public ::testing::TestWithParam<IndexCase> {};

// The code byte c decides what a line means; judged by the cases, its kind is c mod 32 and its
// alias number is (c − 32) / 32 rounded towards zero. Alias 0 lines advance a counter that starts
// at −1, so the first such line gives record 0; lines with other alias numbers name the current
// record without advancing. Example: 0x54 is kind 20, alias 1, so "16LF877" is entered as
// PIC16LF877 on the record just entered.
TEST_P(IndexLines, EnterNamesWithRecordNumbers) {
  std::vector<TChipNameEntry> names;
  TChipListReader::ParseIndexText(GetParam().text, names);
  EXPECT_EQ(names, GetParam().names);
}

// Longer than the 99-character cut that is applied to a kind 10 name part.
const std::string Long(120, 'X');

// Each case is named from its index ("case0", "case1", ...), since the descriptions hold spaces
// and other characters that are not allowed in test names.
INSTANTIATE_TEST_SUITE_P(
    Kinds, IndexLines,
    ::testing::Values(
        IndexCase{"kind 0 is PIC18, family 3", "\x20" "F452\r", {{"PIC18F452", 0}}},
        IndexCase{"kind 1 is PIC24", "\x21" "FJ64GA002\r", {{"PIC24FJ64GA002", 0}}},
        IndexCase{"kind 2 is DSPIC30", "\x22" "F4011\r", {{"DSPIC30F4011", 0}}},
        IndexCase{"kind 3 is DSPIC33", "\x23" "FJ256GP710\r", {{"DSPIC33FJ256GP710", 0}}},
        IndexCase{"kinds 10 and 19 enter the name part", "\x2A" "MCP2515\r\x33" "RF675\r",
                  {{"MCP2515", 0}, {"RF675", 1}}},
        IndexCase{"kinds 20 and 29 prefix PIC", "\x34" "16F84\r\x3D" "10F200\r", {{"PIC16F84", 0}, {"PIC10F200", 1}}},
        IndexCase{"kind 31 (0x1F) advances without a name", "\x1F" "@index00\r\x20" "F452\r", {{"PIC18F452", 1}}},
        IndexCase{"kinds 4 to 9 and 30 advance without a name",
                  "\x24" "A\r\x29" "B\r\x3E" "C\r\x20" "F452\r", {{"PIC18F452", 3}}},
        IndexCase{"the counter starts at -1", "\x1F" "a\r\x1F" "b\r\x1F" "c\r\x20" "F877\r", {{"PIC18F877", 3}}},
        IndexCase{"alias lines name the same record",
                  "\x34" "16F877\r\x54" "16LF877\r\x6A" "16F877-ICD\r\x20" "F452\r",
                  {{"PIC16F877", 0}, {"PIC16LF877", 0}, {"16F877-ICD", 0}, {"PIC18F452", 1}}},
        IndexCase{"alias index 6 does not count either", "\x34" "16F84\r\xE0" "F84\r", {{"PIC16F84", 0}, {"PIC18F84", 0}}},
        IndexCase{"a code below 0x1F rounds towards zero: alias 0, kind 1", "\x01" "FJ16\r", {{"PIC24FJ16", 0}}},
        IndexCase{"alias lines before any record name nothing", "\x54" "16LF877\r\x34" "16F877\r", {{"PIC16F877", 0}}},
        IndexCase{"a zero byte at a line start ends the text", "\x20" "F452\r" + std::string(1, '\0') + "\x20" "F877\r",
                  {{"PIC18F452", 0}}},
        IndexCase{"a last line without CR is handled", "\x20" "F452\r\x20" "F877", {{"PIC18F452", 0}, {"PIC18F877", 1}}},
        IndexCase{"a text without any CR", "\x20" "F452", {{"PIC18F452", 0}}},
        IndexCase{"a last line without CR ends at the zero padding",
                  "\x20" "F877" + std::string(8, '\0'), {{"PIC18F877", 0}}},
        IndexCase{"a line's CR is searched after its code character", "\x20" "F452\r\r\x20" "X\r",
                  {{"PIC18F452", 0}, {"\x20" "X", 1}}},
        IndexCase{"the name part is cut to 99 characters", "\x2A" + Long + "\r", {{Long.substr(0, 99), 0}}},
        IndexCase{"an empty text", "", {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// --- alias names and matching ----------------------------------------------------------

TChipRecord RecordWithAliases(const std::string& name, std::array<uint8_t, 5> kinds) {
  // Slot k gets id 0x0100 · (k + 1) and value 0x1000 · (k + 1), so the words a match writes show
  // which slot was used: alias 3 leaves 0x0300 at offset 130 and 0x3000 at offset 1253.
  gen::Record r = Chip(name, 1, 0x0D00);
  for (int k = 0; k < 5; ++k) r.Aliases[k] = {kinds[k], static_cast<uint16_t>(0x0100 * (k + 1)),
                                              static_cast<uint16_t>(0x1000 * (k + 1))};
  return gen::EncodeRecord(r);
}

struct AliasCase {
  std::string recordName;
  std::array<uint8_t, 5> kinds;
  std::string lookedUp;
  int alias;               // 0: the record's own name, -1: no match
  // The name the record should hold after a patch; it is unused when alias is 0 or −1.
  std::string patchedName;
};

class Aliases : public ::testing::TestWithParam<AliasCase> {};

// MatchChipName answers true for the record's own name and for an alias name built from it. Only
// an alias match rewrites the record: the alias name, cut to the 32-character field, replaces the
// name, and that slot's id and value go to the words at offsets 130 and 1253.
TEST_P(Aliases, MatchAndPatch) {
  const AliasCase& c = GetParam();
  TChipRecord record = RecordWithAliases(c.recordName, c.kinds);
  const TChipRecord original = record;
  bool matched = TChipListReader::MatchChipName(c.lookedUp, record);
  EXPECT_EQ(matched, c.alias >= 0);
  if (c.alias <= 0) {
    EXPECT_EQ(record, original) << "a record is patched only for an alias";
    return;
  }
  EXPECT_EQ(NameOf(record), c.patchedName);
  EXPECT_EQ(Word(record, 130), 0x0100 * c.alias);
  EXPECT_EQ(Word(record, 1253), 0x1000 * c.alias);
  // Everything but the name, id and aliased value stays.
  for (size_t i = 33; i < record.size(); ++i)
    if (i != 130 && i != 131 && i != 1253 && i != 1254) {
      // ASSERT stops at the first differing byte, so a broken patch reports one offset rather than
      // thousands.
      ASSERT_EQ(record[i], original[i]) << i;
    }
}

// Fills the name field exactly, so any longer alias name has to be cut.
const std::string Name32 = "PIC16F1234567890ABCDEFGHIJKLMNOP";  // 32 characters

// Judged by these cases, kind 1 appends "-ICD", kind 2 puts an L before the first F or, when there
// is no F, in front of the name, kind 3 appends "A" and kind 4 "-ICE". Matching is case sensitive,
// and the first slot whose name matches wins, as {1, 0, 0, 0, 1} matching alias 1 shows.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Aliases,
    ::testing::Values(
        AliasCase{"PIC16F877", {2, 0, 0, 0, 0}, "PIC16F877", 0, ""},
        AliasCase{"PIC16F877", {1, 0, 0, 0, 0}, "PIC16F877-ICD", 1, "PIC16F877-ICD"},
        AliasCase{"PIC16F877", {2, 0, 0, 0, 0}, "PIC16LF877", 1, "PIC16LF877"},
        AliasCase{"PIC16C84FF", {0, 2, 0, 0, 0}, "PIC16C84LFF", 2, "PIC16C84LFF"},
        AliasCase{"PIC16C84", {0, 0, 2, 0, 0}, "LPIC16C84", 3, "LPIC16C84"},
        AliasCase{"PIC16F84", {0, 0, 0, 3, 0}, "PIC16F84A", 4, "PIC16F84A"},
        AliasCase{"PIC16F84", {0, 0, 0, 0, 4}, "PIC16F84-ICE", 5, "PIC16F84-ICE"},
        AliasCase{"PIC16F84", {1, 3, 4, 2, 1}, "PIC16F84-ICE", 3, "PIC16F84-ICE"},
        AliasCase{"PIC16F84", {1, 0, 0, 0, 1}, "PIC16F84-ICD", 1, "PIC16F84-ICD"},
        AliasCase{"PIC16F84", {0, 5, 255, 0, 0}, "PIC16F84", 0, ""},
        AliasCase{"PIC16F84", {0, 5, 255, 0, 0}, "", -1, ""},
        AliasCase{"PIC16F84", {1, 2, 3, 4, 0}, "pic16f84", -1, ""},
        AliasCase{"PIC16F84", {1, 2, 3, 4, 0}, "PIC16F84-ICDX", -1, ""},
        // Names of 36 and 33 characters; the patched record keeps 32.
        AliasCase{Name32, {1, 0, 0, 0, 0}, Name32 + "-ICD", 1, Name32},
        AliasCase{Name32, {0, 3, 0, 0, 0}, Name32 + "A", 2, Name32},
        AliasCase{Name32, {0, 0, 2, 0, 0}, "PIC16LF1234567890ABCDEFGHIJKLMNOP", 3, "PIC16LF1234567890ABCDEFGHIJKLMNO"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Kind 5 builds an empty alias name; the Aliases case with an empty looked-up name shows that such
// a name still matches nothing.
TEST(AliasNames, AreBuiltFromTheRecordName) {
  TChipRecord r = RecordWithAliases("PIC16F877", {1, 2, 3, 4, 5});
  EXPECT_EQ(TChipListReader::AliasName(r, 1), "PIC16F877-ICD");
  EXPECT_EQ(TChipListReader::AliasName(r, 2), "PIC16LF877");
  EXPECT_EQ(TChipListReader::AliasName(r, 3), "PIC16F877A");
  EXPECT_EQ(TChipListReader::AliasName(r, 4), "PIC16F877-ICE");
  EXPECT_EQ(TChipListReader::AliasName(r, 5), "");
}

// A length byte of 33 claims one byte more than the 32-byte field, so the name is rejected rather
// than read, and no alias can be built from it.
TEST(AliasNames, ARecordNameLongerThanItsFieldMatchesNothing) {
  TChipRecord r = RecordWithAliases("PIC16F877", {1, 0, 0, 0, 0});
  r[0] = 33;
  std::string name;
  EXPECT_FALSE(TChipListReader::RecordName(r, name));
  EXPECT_EQ(TChipListReader::AliasName(r, 1), "");
  // The 33 bytes after the length byte, the whole name field plus the byte after it, do not match
  // either.
  std::string full(reinterpret_cast<const char*>(&r[1]), 33);
  EXPECT_FALSE(TChipListReader::MatchChipName(full, r));
  EXPECT_FALSE(TChipListReader::MatchChipName("PIC16F877", r));
}

// --- lookups in real files --------------------------------------------------------------

class ChipListFile : public ::testing::Test {
 protected:
  // The chip list reader behind FindChipRecord and ChipListReader() is shared by the tests, so it
  // is reset before each test sets its file and again in TearDown.
  void SetUp() override {
    ResetChipListReader();
    // Records are 4096 bytes long, with record n starting at n · 4096; the renaming test relies on
    // this.
    path = dir.Write("devices5.dat", gen::Build(SmallList()));
    SetChipListFile(path);
  }
  void TearDown() override { ResetChipListReader(); }

  TTempDir dir;
  std::string path;
  TChipRecord buffer{};
};

// Byte 60 holds the family and the word at 130 the device id; a successful lookup remembers both
// the name and its record number.
TEST_F(ChipListFile, FindsAChipByName) {
  ASSERT_TRUE(FindChipRecord("PIC18F452", buffer));
  EXPECT_EQ(NameOf(buffer), "PIC18F452");
  EXPECT_EQ(buffer[60], 3);
  EXPECT_EQ(Word(buffer, 130), 0x0420);
  ASSERT_TRUE(FindChipRecord("DSPIC33FJ256GP710", buffer));
  EXPECT_EQ(buffer[60], 6);
  EXPECT_EQ(ChipListReader().CachedName(), "DSPIC33FJ256GP710");
  EXPECT_EQ(ChipListReader().CachedRecord(), 5);
}

// An alias lookup returns the owner record with the alias name, id and value written in, while
// other fields, such as the EEPROM base in bytes 119 and 120, are kept.
TEST_F(ChipListFile, FindsAnAliasAndDescribesIt) {
  ASSERT_TRUE(FindChipRecord("PIC16LF877", buffer));
  EXPECT_EQ(NameOf(buffer), "PIC16LF877");
  EXPECT_EQ(Word(buffer, 130), 0x0D20);
  EXPECT_EQ(Word(buffer, 1253), 0x1111);
  EXPECT_EQ(buffer[119] | buffer[120] << 8, 0x2100);
  ASSERT_TRUE(FindChipRecord("PIC16F877-ICD", buffer));
  EXPECT_EQ(Word(buffer, 130), 0x0D40);
  // Looking up the owner's own name afterwards gives back 0x0D00, because the record is read again
  // and the earlier patch does not carry over.
  ASSERT_TRUE(FindChipRecord("PIC16F877", buffer));
  EXPECT_EQ(Word(buffer, 130), 0x0D00);
}

// "FUSES" and "@index00" are names of records the index does not enter, and PIC16F877A would need
// an alias of kind 3 that the list lacks. An unknown name leaves the buffer untouched because no
// record is read.
TEST_F(ChipListFile, NamesNotInTheIndexAreNotFound) {
  for (const char* name : {"PIC18F453", "pic18f452", "", "FUSES", "@index00", "PIC16F877A"}) {
    buffer.fill(0xAB);
    EXPECT_FALSE(FindChipRecord(name, buffer)) << name;
    EXPECT_EQ(buffer[0], 0xAB) << name << ": nothing is read";
  }
}

TEST_F(ChipListFile, RepeatedLookupReadsTheRememberedRecordByNumber) {
  ASSERT_TRUE(FindChipRecord("PIC16LF877", buffer));
  EXPECT_EQ(ChipListReader().CachedName(), "PIC16LF877");
  EXPECT_EQ(ChipListReader().CachedRecord(), 2);
  // Rename the record on disk; the index still says PIC16F877 is record 2.
  // Only a lookup by number still answers true for a record that no longer
  // carries the name.
  gen::Record renamed = SmallList()[1];
  renamed.Name = "PIC16F876";
  auto bytes = gen::Build(SmallList());
  auto encoded = gen::EncodeRecord(renamed);
  // Overwrites record 2 in the file's bytes and leaves the index text as it was.
  std::copy(encoded.begin(), encoded.end(), bytes.begin() + 2 * 4096);
  dir.Write("devices5.dat", bytes);
  // The remembered name goes straight to record 2 by number. The call therefore answers true even
  // though the renamed record has no PIC16LF877 alias, and its name is left unpatched.
  ASSERT_TRUE(FindChipRecord("PIC16LF877", buffer));
  EXPECT_EQ(NameOf(buffer), "PIC16F876") << "no alias of the renamed record matches";
  EXPECT_FALSE(FindChipRecord("PIC16F877", buffer)) << "the index path checks the name";
}

// Clearing the buffer shows that the cached path reads the record again and re-applies the alias
// patch, rather than relying on what the caller's buffer held.
TEST_F(ChipListFile, RepeatedAliasLookupPatchesAgain) {
  ASSERT_TRUE(FindChipRecord("PIC16LF877", buffer));
  buffer.fill(0);
  ASSERT_TRUE(FindChipRecord("PIC16LF877", buffer));
  EXPECT_EQ(NameOf(buffer), "PIC16LF877");
  EXPECT_EQ(Word(buffer, 130), 0x0D20);
  EXPECT_EQ(Word(buffer, 1253), 0x1111);
}

struct NumberedCase {
  std::string name;
  bool found;
  std::string recordName;
};

class NumberedReferences : public ChipListFile, public ::testing::WithParamInterface<NumberedCase> {};

// A refused or out-of-range numbered lookup still writes a name: the record's own name when "@#"
// refuses it, and @EOF past the end. "@#" refuses record 0 and the 'R' record while "##" reads
// both. Only up to five characters after the prefix count as the number, so "##000055" reads
// record 5.
TEST_P(NumberedReferences, ReadTheRecordOfThatNumber) {
  const NumberedCase& c = GetParam();
  EXPECT_EQ(FindChipRecord(c.name, buffer), c.found);
  EXPECT_EQ(NameOf(buffer), c.recordName);
}

// Records: 0 index, 1 PIC18F452 'C', 2 PIC16F877 'C', 3 FUSES 'R', 4
// PIC18F4550 'I', 5 DSPIC33FJ256GP710 'C'; 6 records in all.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NumberedReferences,
    ::testing::Values(NumberedCase{"@#00001", true, "PIC18F452"}, NumberedCase{"##00001", true, "PIC18F452"},
                      NumberedCase{"@#00003", false, "FUSES"}, NumberedCase{"##00003", true, "FUSES"},
                      NumberedCase{"@#00004", true, "PIC18F4550"}, NumberedCase{"@#00000", false, "@index00"},
                      NumberedCase{"##00000", true, "@index00"}, NumberedCase{"##5", true, "DSPIC33FJ256GP710"},
                      NumberedCase{"##000055", true, "DSPIC33FJ256GP710"},  // characters 3..7 only
                      NumberedCase{"@#00006", false, "@EOF"}, NumberedCase{"##00006", false, "@EOF"},
                      NumberedCase{"##99999", false, "@EOF"}, NumberedCase{"##-1", false, "@EOF"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// @EOF is four characters, so it fills bytes 1 to 4 after the length byte; byte 5 keeps the fill
// value, showing that no record bytes were copied.
TEST_F(ChipListFile, NumberedReferenceBeyondTheEndWritesOnlyTheName) {
  buffer.fill(0x5A);
  EXPECT_FALSE(FindChipRecord("##00006", buffer));
  EXPECT_EQ(NameOf(buffer), "@EOF");
  EXPECT_EQ(buffer[5], 0x5A);
}

// The number text is converted as it stands, so a non-digit raises the conversion error out of
// FindChipRecord instead of giving a false answer; an empty number does the same.
TEST_F(ChipListFile, NumberedReferenceWithoutDigitsRaisesTheConversionError) {
  try {
    FindChipRecord("@#12x45", buffer);
    FAIL() << "no error raised";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12x45' is not a valid integer value");
  }
  EXPECT_THROW(FindChipRecord("##", buffer), EConvertError);
}

// Setting the path that is already loaded neither reloads the index nor clears the remembered
// lookup.
TEST_F(ChipListFile, SettingTheSamePathAgainKeepsTheCache) {
  ASSERT_TRUE(FindChipRecord("PIC18F452", buffer));
  SetChipListFile(path);
  EXPECT_EQ(ChipListReader().CachedName(), "PIC18F452");
}

// A different path resets the cache to the reload marker and 0xFFFF and replaces the index, so
// names from the first file are no longer found.
TEST_F(ChipListFile, ASecondFileReplacesTheFirstAndResetsTheCache) {
  ASSERT_TRUE(FindChipRecord("PIC18F452", buffer));
  std::string second = dir.Write("devices4.dat", gen::Build({Chip("PIC12F675", 0, 0x0FC0)}));
  SetChipListFile(second);
  EXPECT_EQ(ChipListReader().Path(), second);
  EXPECT_EQ(ChipListReader().CachedName(), "/--needs reload--\\");
  EXPECT_EQ(ChipListReader().CachedRecord(), 0xFFFF);
  EXPECT_FALSE(FindChipRecord("PIC18F452", buffer));
  EXPECT_TRUE(FindChipRecord("PIC12F675", buffer));
  // Back to the first file: its index is loaded again.
  SetChipListFile(path);
  EXPECT_TRUE(FindChipRecord("PIC18F452", buffer));
  EXPECT_FALSE(FindChipRecord("PIC12F675", buffer));
}

// A file that cannot be opened leaves the name list empty, so name lookups and numbered lookups
// both answer false without raising.
TEST_F(ChipListFile, AMissingFileLeavesNoNamesAndFindsNothing) {
  SetChipListFile(testfiles::WinPath(dir / "absent.dat"));
  EXPECT_TRUE(ChipListReader().ChipNames().empty());
  EXPECT_FALSE(FindChipRecord("PIC18F452", buffer));
  EXPECT_FALSE(FindChipRecord("##00001", buffer));
  // A file that disappears after loading is not read either.
  SetChipListFile(path);
  // Removing the file after its index was loaded shows that a lookup reopens it and answers false
  // when that fails.
  std::filesystem::remove(dir / "devices5.dat");
  EXPECT_FALSE(FindChipRecord("PIC18F452", buffer));
}

// With no file set, an empty path is ignored: the path stays empty, the cache keeps its reload
// marker, and even a numbered lookup of record 0 answers false.
TEST(ChipListReaderStart, AnEmptyPathBeforeAnyFileChangesNothing) {
  ResetChipListReader();
  SetChipListFile("");
  EXPECT_EQ(ChipListReader().Path(), "");
  EXPECT_EQ(ChipListReader().CachedName(), "/--needs reload--\\");
  TChipRecord buffer{};
  EXPECT_FALSE(FindChipRecord("PIC18F452", buffer));
  EXPECT_FALSE(FindChipRecord("##00000", buffer));
}

// A list that enters one name twice: alias 3 of PIC16F84 is PIC16F84A, and
// another record carries that name itself. The first entry in index order
// wins, whichever of the two it is.
TEST(ChipListIndex, ANameEnteredTwiceFindsItsFirstEntry) {
  // Slot 2 gives alias 3, the kind that appends "A", so this record also answers to PIC16F84A,
  // with id 0x0561.
  gen::Record withAlias = Chip("PIC16F84", 1, 0x0560);
  withAlias.Aliases[2] = {3, 0x0561, 0x2222};  // PIC16F84A
  const gen::Record ownRecord = Chip("PIC16F84A", 1, 0x0570);
  const struct {
    const char* what;
    std::vector<gen::Record> records;
    uint16_t record;   // the record number found
    uint16_t deviceId;  // as the buffer describes the chip
  } cases[] = {
      {"the alias first", {withAlias, ownRecord}, 1, 0x0561},
      {"the record of that name first", {ownRecord, withAlias}, 1, 0x0570},
  };
  // Each case uses its own directory and a freshly reset shared reader, so its index is loaded
  // anew; in both orders the winning entry is record 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetChipListReader();
    TTempDir dir;
    SetChipListFile(dir.Write("devices5.dat", gen::Build(c.records)));
    TChipRecord buffer{};
    ASSERT_TRUE(FindChipRecord("PIC16F84A", buffer));
    EXPECT_EQ(NameOf(buffer), "PIC16F84A");
    EXPECT_EQ(Word(buffer, 130), c.deviceId);
    EXPECT_EQ(ChipListReader().CachedRecord(), c.record);
  }
  // Leaves the shared reader reset for the tests that follow.
  ResetChipListReader();
}

TEST(ChipListIndex, SpreadOverSeveralAreasAtEitherEnd) {
  // Long names with five aliases each fill more than one 4000-byte area.
  std::vector<gen::Record> records;
  for (int i = 0; i < 40; ++i) {
    // Each name is 32 characters and fills its field, so every alias 3 name is 33 characters; the
    // Aliases cases show that such a name still matches.
    gen::Record r = Chip("PIC16F" + std::to_string(1000000 + i) + "ABCDEFGHIJKLMNOPQRS", 1, static_cast<uint16_t>(i));
    r.Aliases = {{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {1, 5, 5}}};
    records.push_back(r);
  }
  for (auto placement : {gen::IndexPlacement::Front, gen::IndexPlacement::End}) {
    TTempDir dir;
    auto bytes = gen::Build(records, {placement});
    // Counting in 4096-byte records, whatever the chips don't take is index.
    size_t indexRecords = bytes.size() / 4096 - records.size();
    ASSERT_GE(indexRecords, 2u);
    // This reader is its own rather than the shared one, so no reset is needed.
    TChipListReader reader;
    reader.SetChipListFile(dir.Write("spread.dat", bytes));
    // With the index in front, chip i is record indexRecords + i; with the index at the end, chip
    // i is record i.
    uint16_t first = placement == gen::IndexPlacement::Front ? static_cast<uint16_t>(indexRecords) : 0;
    // Record 0 stands for "not found", so with the index at the end the first
    // chip cannot be found by name.
    for (int i = placement == gen::IndexPlacement::Front ? 0 : 1; i < 40; ++i) {
      TChipRecord buffer{};
      std::string alias = gen::AliasName(records[i].Name, 3);
      ASSERT_TRUE(reader.FindChipRecord(alias, buffer)) << alias;
      EXPECT_EQ(Word(buffer, 130), 3);
      EXPECT_EQ(reader.CachedRecord(), first + i);
    }
  }
}

// --- counted accesses and files that are not well formed ------------------------------

TEST(ChipListAccess, LoadsOnceReadsNothingForUnknownNamesAndClosesEveryFile) {
  // The in-memory storage counts opens, reads and closes, so the test can pin down when the reader
  // touches the file.
  MemoryChipListStorage storage;
  storage.Put("a.dat", gen::Build(SmallList()));
  TChipListReader reader(storage);
  reader.SetChipListFile("a.dat");
  reader.SetChipListFile("a.dat");
  EXPECT_EQ(storage.opens, 1);
  int reads = storage.reads;
  TChipRecord buffer{};
  // An unknown name costs no read.
  EXPECT_FALSE(reader.FindChipRecord("PIC99X1", buffer));
  EXPECT_EQ(storage.reads, reads);
  EXPECT_TRUE(reader.FindChipRecord("PIC18F452", buffer));
  EXPECT_EQ(storage.reads, reads + 1);
  EXPECT_THROW(reader.FindChipRecord("@#0x1z", buffer), EConvertError);
  // There is one open for loading and one for each of the three lookups, including the unknown
  // name and the failing conversion, so a lookup opens the file even when it reads nothing or
  // raises.
  EXPECT_EQ(storage.opens, 4);
  // Every open is matched by a close, including the one after the conversion error.
  EXPECT_EQ(storage.closes, storage.opens);
}

struct MalformedCase {
  const char* what;
  std::vector<uint8_t> bytes;
  // The file size the storage reports, which may differ from the number of bytes it holds.
  uint64_t claimedSize;
  bool sparse;                        // reads beyond the bytes give zeros up to the claimed size
  bool loadRaises;
  std::vector<std::string> found;     // names that are found
  std::vector<std::string> notFound;  // names that answer false
  std::vector<std::string> raising;   // names whose record read fails
};

std::vector<uint8_t> WithByte(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Runs the call and expects exactly the read-beyond-end file error; any other exception escapes
// and fails the test.
void ExpectReadError(const std::function<void()>& run) {
  try {
    run();
    ADD_FAILURE() << "no input/output error";
  } catch (const EFileError& e) {
    EXPECT_STREQ(e.what(), "Read beyond end of file");
  }
}

class MalformedFiles : public ::testing::TestWithParam<MalformedCase> {};

// Judged by the cases, the record count comes from the claimed size, cut down to whole records. A
// record number at or past that count answers false with "##". The same record reached by name,
// when the index points past the bytes held, raises the read error instead; so does a number
// within the claimed size but beyond the bytes held.
TEST_P(MalformedFiles, GiveFalseOrTheReadError) {
  const MalformedCase& c = GetParam();
  MemoryChipListStorage storage;
  // The storage reports claimedSize as the file size, whatever bytes it holds.
  storage.PutClaimingSize("m.dat", c.bytes, c.claimedSize, c.sparse);
  TChipListReader reader(storage);
  // When loading raises, the reader ends up with no names, so later lookups by name answer false.
  if (c.loadRaises) {
    ExpectReadError([&] { reader.SetChipListFile("m.dat"); });
    EXPECT_TRUE(reader.ChipNames().empty());
  } else {
    reader.SetChipListFile("m.dat");
  }
  TChipRecord buffer{};
  for (const std::string& name : c.found) EXPECT_TRUE(reader.FindChipRecord(name, buffer)) << name;
  for (const std::string& name : c.notFound) EXPECT_FALSE(reader.FindChipRecord(name, buffer)) << name;
  for (const std::string& name : c.raising) {
    SCOPED_TRACE(name);
    ExpectReadError([&] { reader.FindChipRecord(name, buffer); });
  }
  // Files opened by loads and lookups that raised are still closed.
  EXPECT_EQ(storage.closes, storage.opens);
}

// Six 4096-byte records; the cases below cut, extend or relabel this file.
const std::vector<uint8_t> Small = gen::Build(SmallList());
// The index text is 3 + 6 + 3991 = 4000 bytes, so it fills the area with no zero byte to end it;
// the F452 line is still entered, as record 1.
const std::vector<uint8_t> IndexFull = gen::Assemble({Chip("PIC18F452", 3, 1)}, "\x1F" "i\r\x20" "F452\r" +
                                                                                   std::string(3991, 'X'));
// Adds fewer bytes than a record, which must not be counted as one.
std::vector<uint8_t> WithTail(std::vector<uint8_t> bytes, size_t extra) {
  bytes.resize(bytes.size() + extra, 0x77);
  return bytes;
}

// Small: records 0 index, 1 PIC18F452, 2 PIC16F877, 3 FUSES, 4 PIC18F4550,
// 5 DSPIC33FJ256GP710.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MalformedFiles,
    ::testing::Values(
        MalformedCase{"well formed", Small, Small.size(), false, false, {"PIC18F452", "##00005"}, {"##00006"}, {}},
        MalformedCase{"a partial last record: the whole ones are read", Truncated(Small, Small.size() - 1),
                      Small.size() - 1, false, false, {"PIC18F452", "##00004", "@#00001", "PIC18F4550"},
                      {"##00005"}, {"DSPIC33FJ256GP710"}},
        MalformedCase{"bytes after the last whole record are ignored", WithTail(Small, 100), Small.size() + 100,
                      false, false, {"PIC18F452", "DSPIC33FJ256GP710", "##00005"}, {"##00006"}, {}},
        MalformedCase{"a size the bytes do not fill", Truncated(Small, 4096 * 3), Small.size(), false, true,
                      {"##00001"}, {"PIC18F452"}, {"##00005", "@#00004"}},
        MalformedCase{"more records than a 16-bit number names", Small, uint64_t{65537} * 4096, true, false,
                      {"PIC18F452", "DSPIC33FJ256GP710", "##65536", "##00005"}, {"@#65536", "##99999"}, {}},
        MalformedCase{"an index without a zero byte", IndexFull, IndexFull.size(), false, false, {"PIC18F452"}, {},
                      {}},
        MalformedCase{"an index naming records the file does not hold", Truncated(Small, 4096 * 3), 4096 * 3, false,
                      false, {"PIC18F452", "PIC16F877"}, {"##00003"}, {"PIC18F4550", "DSPIC33FJ256GP710"}},
        MalformedCase{"a name length byte larger than its field", WithByte(Small, 4096, 33), Small.size(), false,
                      false, {}, {"PIC18F452"}, {}},
        MalformedCase{"an empty file", {}, 0, false, false, {}, {"PIC18F452", "##00000"}, {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
