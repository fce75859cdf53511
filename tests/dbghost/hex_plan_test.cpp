// HEX files as dbghost reads them before writing, the plan against a chip's
// memories, device-id explanations and JSON texts.
#include <gtest/gtest.h>

#include <algorithm>

#include "chiplistgen/chip_list_generator.h"
#include "device_id.h"
#include "hex_records.h"
#include "json_report.h"
#include "plan.h"
#include "sim_target.h"
#include "scratch_folder.h"

namespace dbghost {
namespace {

TEST(HexImage, RecordsAndAddressing) {
  THexImage image;
  // Type 4 sets the upper 16 address bits (0x00F0 gives 0xF00000), and type 2 sets a segment that
  // is shifted left by four bits (0x1000 gives 0x10000). The type 5 start-address record adds no
  // bytes to the image.
  const std::string text = HexRecord(0, 0x0000, {0x12, 0x34}) + HexRecord(4, 0, {0x00, 0xF0}) +
                           HexRecord(0, 0x0010, {0xAB}) + HexRecord(2, 0, {0x10, 0x00}) +
                           HexRecord(0, 0x0002, {0xCD}) + HexRecord(5, 0, {0, 0, 0, 0}) + HexRecord(1, 0, {});
  THexRead r = ParseHex(text, image);
  ASSERT_TRUE(r.ok) << r.error;
  // Base 0, then a linear base of 0xF00000, then a segment base of 0x10000.
  EXPECT_EQ(image, (THexImage{{0, 0x12}, {1, 0x34}, {0xF00010, 0xAB}, {0x10002, 0xCD}}));
  // Runs gives half-open ranges in ascending address order, so the run at 0x10002 comes before the
  // one at 0xF00010 although it was read last. Bytes 0 and 1 merge into one run that ends at 2.
  EXPECT_EQ(Runs(image), (std::vector<TRange>{{0, 2}, {0x10002, 0x10003}, {0xF00010, 0xF00011}}));
}

TEST(HexImage, FaultsNameTheirLine) {
  // Line numbers count from 1, and a missing end record is charged to the line after the last one.
  // In the second text the checksum of 01+00+00+00+01 should be FE, not FF. In the third text FD
  // is right for the count 02, yet only one data byte follows, so only the length check catches
  // it.
  const std::pair<std::string, std::string> cases[] = {
      {HexRecord(0, 0, {1}) + "hello\n", "line 2: not an Intel HEX record"},
      {":0100000001FF\n", "line 1: checksum error"},
      {":0200000001FD\n", "line 1: the byte count does not match the record"},
      {HexRecord(0, 0, {1}), "line 2: no end-of-file record"},
      {HexRecord(7, 0, {}) + HexRecord(1, 0, {}), "line 1: unknown record type 7"},
      {HexRecord(4, 0, {1}) + HexRecord(1, 0, {}), "line 1: an address record holds two bytes"},
  };
  for (const auto& [text, error] : cases) {
    // Each text is parsed into a fresh image, so no case sees bytes left by another.
    THexImage image;
    THexRead r = ParseHex(text, image);
    EXPECT_FALSE(r.ok) << text;
    EXPECT_EQ(r.error, error);
  }
  THexImage image;
  // A file that cannot be opened is named by its path, with no line number.
  EXPECT_EQ(ReadHexFile("/nonexistent/x.hex", image).error, "cannot read /nonexistent/x.hex");
}

TEST(HexImage, Crc32AndComparison) {
  THexImage digits;
  // The nine digits lie 7 apart, from 0x100 to 0x138. Matching the check value of the plain string
  // shows that the CRC covers the image's bytes in address order and skips the gaps between them.
  for (int i = 0; i < 9; ++i) digits[0x100 + 7 * i] = static_cast<uint8_t>('1' + i);
  EXPECT_EQ(ImageCrc32(digits), 0xCBF43926u);  // the CRC-32 check value of "123456789"

  // The chip images below never hold 0x200000, so every comparison counts that byte as not read
  // back and compares only the other three.
  const THexImage file = {{0, 0xFF}, {1, 0x0F}, {2, 0x55}, {0x200000, 1}};
  struct TCase {
    THexImage chip;
    uint32_t differing, first;
    bool onlyCleared;
  };
  // In the last case address 0 only lost ones, but 0x55 became 0x57, which sets a bit. One such
  // byte is enough to make onlyClearedBits false for the whole comparison.
  const TCase cases[] = {
      {{{0, 0xFF}, {1, 0x0F}, {2, 0x55}}, 0, 0, false},
      {{{0, 0xFF}, {1, 0x0E}, {2, 0x54}}, 2, 1, true},   // ones lost: programmed over old data
      {{{0, 0xFF}, {1, 0x1F}, {2, 0x55}}, 1, 1, false},  // a bit set that the file clears
      {{{0, 0x00}, {1, 0x0F}, {2, 0x57}}, 2, 0, false},
  };
  for (const TCase& c : cases) {
    TImageDifference d = CompareImages(file, c.chip);
    EXPECT_EQ(d.compared, 3u);
    EXPECT_EQ(d.notReadBack, 1u);
    EXPECT_EQ(d.differing, c.differing);
    // The first differing address means something only when some byte differs.
    if (c.differing) {
      EXPECT_EQ(d.firstAddress, c.first);
    }
    EXPECT_EQ(d.onlyClearedBits, c.onlyCleared) << c.differing;
  }
}

TEST(Plan, RangesPerMemoryAndWhatIsOutside) {
  THexImage image;
  for (uint32_t a = 0; a < 0x40; ++a) image[a] = 1;
  // Of these 0x20 bytes, the 0x10 below 0x8000 fall in program memory and the 0x10 from 0x8000 on
  // fall outside. That gives 0x40 + 0x10 = 0x50 program bytes.
  for (uint32_t a = 0x7FF0; a < 0x8010; ++a) image[a] = 2;  // runs past the end of program memory
  image[0x300000] = 0x3F;
  image[0x300001] = 0xCF;
  image[0xF00000] = 7;
  image[0x200000] = 9;
  // The chip is named in lower case and still found, while the plan text keeps the name as it was
  // given.
  TPlan p = MakePlan("blink.hex", "pic18f4550", image, false);
  EXPECT_TRUE(p.memoriesKnown);
  EXPECT_FALSE(p.Writable());
  ASSERT_EQ(p.memories.size(), 4u);
  EXPECT_EQ(p.memories[0].kind, TMemoryKind::Program);
  EXPECT_EQ(p.memories[0].ranges, (std::vector<TRange>{{0, 0x40}, {0x7FF0, 0x8000}}));
  EXPECT_EQ(p.memories[0].bytes, 0x50u);
  EXPECT_EQ(p.outside, (std::vector<TRange>{{0x8000, 0x8010}}));
  // Each range prints its inclusive last address, one below the half-open end. The CRC line is
  // formatted from ImageCrc32 of the same image, so the expected text fixes no CRC value.
  EXPECT_EQ(PlanText(p),
            "plan for blink.hex on pic18f4550:\n"
            "  program  80 bytes: 0x000000-0x00003F 0x007FF0-0x007FFF\n"
            "  eeprom   1 bytes: 0xF00000-0xF00000\n"
            "  config   2 bytes: 0x300000-0x300001\n"
            "  id       1 bytes: 0x200000-0x200000\n"
            "  OUTSIDE  0x008000-0x00800F is in none of pic18f4550's memories\n"
            "  crc32    0x" + [&] {
              char s[16];
              std::snprintf(s, sizeof s, "%08X", ImageCrc32(image));
              return std::string(s);
            }() + "\n"
            "  erase    not asked by dbghost; the tool may erase as it programs (put erase first to be sure)\n"
            "  verify   every byte of the file, after programming\n"
            "  nothing will be written\n");

  // A chip without a memory table is planned with its memories marked unknown, and verifying is
  // left to the tool.
  TPlan unknown = MakePlan("blink.hex", "PIC99X1", image, true);
  EXPECT_FALSE(unknown.memoriesKnown);
  EXPECT_TRUE(unknown.Writable());
  EXPECT_NE(PlanText(unknown).find("the memories of PIC99X1 are not known to dbghost"), std::string::npos);
  EXPECT_NE(PlanText(unknown).find("verify   by the tool while it programs"), std::string::npos);
}

TEST(Plan, EveryKnownChipHasProgramMemoryFromZero) {
  for (const char* chip : {"PIC18F452", "PIC18F4550", "PIC16F877A", "dsPIC30F4011"}) {
    const std::vector<TChipMemory>* m = ChipMemories(chip);
    ASSERT_NE(m, nullptr) << chip;
    EXPECT_EQ((*m)[0].kind, TMemoryKind::Program);
    EXPECT_EQ((*m)[0].range.start, 0u);
    // Every ordered pair of distinct memories is checked on half-open ranges, so ends that touch,
    // such as 0x4000 for both PIC16F877A's program end and its id start, do not count as overlap.
    for (const TChipMemory& a : *m)
      for (const TChipMemory& b : *m)
        if (&a != &b) {
          EXPECT_TRUE(a.range.end <= b.range.start || b.range.end <= a.range.start) << chip;
        }
  }
}

// The plan knows the chips of the simulators' table, and each memory it plans
// for is where the simulated target places the HEX file's bytes.
TEST(Plan, KnowsTheSimulatedChipsWhereTheSimulatedTargetHoldsThem) {
  struct TCase {
    const char* chip;
    TMemoryKind kind;
    uint32_t start;
    // The end is 64 bits wide, as a TRange end can be, which reaches 2^32 in the
    // top-of-address-space test.
    uint64_t end;
    TSimSpace space;
  };
  using K = TMemoryKind;
  const TCase cases[] = {
      {"PIC18F452", K::Program, 0x000000, 0x008000, TSimSpace::Program},
      {"PIC18F452", K::Id, 0x200000, 0x200008, TSimSpace::IdLocations},
      {"PIC18F452", K::Config, 0x300000, 0x30000E, TSimSpace::Config},
      {"PIC18F452", K::Eeprom, 0xF00000, 0xF00100, TSimSpace::Eeprom},
      {"PIC18F4550", K::Program, 0x000000, 0x008000, TSimSpace::Program},
      {"PIC18F4550", K::Id, 0x200000, 0x200008, TSimSpace::IdLocations},
      {"PIC18F4550", K::Config, 0x300000, 0x30000E, TSimSpace::Config},
      {"PIC18F4550", K::Eeprom, 0xF00000, 0xF00100, TSimSpace::Eeprom},
      {"PIC16F877A", K::Program, 0x0000, 0x4000, TSimSpace::Program},
      {"PIC16F877A", K::Id, 0x4000, 0x4008, TSimSpace::IdLocations},
      {"PIC16F877A", K::Config, 0x400E, 0x4010, TSimSpace::Config},
      {"PIC16F877A", K::Eeprom, 0x4200, 0x4400, TSimSpace::Eeprom},
      {"dsPIC30F4011", K::Program, 0x000000, 0x010000, TSimSpace::Program},
      {"dsPIC30F4011", K::Eeprom, 0xFFF800, 0x1000000, TSimSpace::Eeprom},
      {"dsPIC30F4011", K::Config, 0x1F00000, 0x1F00018, TSimSpace::Config},
      // No data EEPROM, no id locations.
      {"PIC18F24J10", K::Program, 0x000000, 0x004000, TSimSpace::Program},
      {"PIC18F24J10", K::Config, 0x300000, 0x300006, TSimSpace::Config},
      {"PIC18F8722", K::Program, 0x000000, 0x020000, TSimSpace::Program},
      {"PIC18F8722", K::Id, 0x200000, 0x200008, TSimSpace::IdLocations},
      {"PIC18F8722", K::Config, 0x300000, 0x30000E, TSimSpace::Config},
      {"PIC18F8722", K::Eeprom, 0xF00000, 0xF00400, TSimSpace::Eeprom},
  };
  // Each simulated chip must have exactly as many memories in the plan's table as it has rows
  // here. A memory added on one side only therefore fails the count, and six chips are expected in
  // all.
  size_t chips = 0;
  for (const TSimChip& chip : SimChips()) {
    ++chips;
    const std::vector<TChipMemory>* m = ChipMemories(std::string(chip.Name));
    ASSERT_NE(m, nullptr) << chip.Name;
    size_t listed = 0;
    for (const TCase& c : cases) listed += chip.Name == c.chip;
    EXPECT_EQ(m->size(), listed) << chip.Name;
  }
  EXPECT_EQ(chips, 6u);
  for (const TCase& c : cases) {
    const std::vector<TChipMemory>* m = ChipMemories(c.chip);
    ASSERT_NE(m, nullptr) << c.chip;
    auto it = std::find_if(m->begin(), m->end(), [&](const TChipMemory& x) { return x.kind == c.kind; });
    ASSERT_NE(it, m->end()) << c.chip << " " << MemoryKindName(c.kind);
    EXPECT_EQ(it->range, (TRange{c.start, c.end})) << c.chip << " " << MemoryKindName(c.kind);
    TSimTarget target(*FindSimChip(c.chip));
    TSimSpace space;
    uint32_t offset;
    // Both the first address and the last address inside the range, one below end, must lie in the
    // named simulated space.
    for (uint64_t address : {uint64_t{c.start}, c.end - 1}) {
      ASSERT_TRUE(target.Locate(static_cast<uint32_t>(address), space, offset)) << c.chip << " " << address;
      EXPECT_EQ(space, c.space) << c.chip << " " << address;
    }
    // The first address past the end may belong to another space or to none, but never to this
    // one.
    EXPECT_FALSE(target.Locate(static_cast<uint32_t>(c.end), space, offset) && space == c.space) << c.chip;
  }
}

TEST(DeviceId, MismatchIsExplained) {
  const TChipFacts pic18{0x1200, 3};
  EXPECT_TRUE(SameDevice(0x1207, pic18));  // silicon revision 7
  // 0x1220 differs in bit 5, just above the revision bits, so it is another device.
  EXPECT_FALSE(SameDevice(0x1220, pic18));
  // Family 6 has no revision bits, so a difference in bit 0 alone already makes another device.
  EXPECT_FALSE(SameDevice(0x0102, TChipFacts{0x0101, 6}));
  struct TCase {
    uint16_t read;
    std::vector<std::string> others;
    const char* cause;
  };
  // The cause is chosen from the read. All zeros or all ones means no answer, an id that other
  // chips carry names those chips, and anything else is an id unknown to the chip list.
  const TCase cases[] = {
      {0x0000, {}, "the id reads as all zeros: no chip answers; check the wiring to the target and the target's power\n"},
      {0xFFFF, {}, "the id reads as all ones: no chip answers; check the wiring to the target and the target's power\n"},
      {0x0424, {"PIC18F452"},
       "0x0424 is the id of PIC18F452: the wrong part is selected (--chip) or fitted\n"},
      {0x5A40, {}, "0x5A40 is the id of no chip in the chip list: check the wiring, or whether the part is supported\n"},
  };
  // Every message starts with the id that was read and the listed id, both printed as 0x and four
  // upper-case hex digits.
  for (const TCase& c : cases)
    EXPECT_EQ(DeviceIdMismatchText("PIC18F4550", c.read, pic18, c.others),
              "device id " + IdText(c.read) + " read, the chip list names 0x1200 for PIC18F4550\n" + c.cause);
}

// The silicon revision: the low five bits of a PIC16 or PIC18 id, none of a
// 16-bit core's. Each revision bit alone is the same device, the bit just
// above it another; for a 16-bit core every bit counts.
TEST(DeviceId, EveryRevisionBitAndTheOneAbove) {
  struct TFamily {
    uint8_t family;
    uint16_t listed;
    int revisionBits;
  } families[] = {{1, 0x0E20, 5}, {3, 0x1200, 5}, {3, 0x0424, 5}, {6, 0x0101, 0}};
  for (const TFamily& f : families) {
    const TChipFacts expected{f.listed, f.family};
    for (int bit = 0; bit < 16; ++bit) {
      // Each of the 16 bits is flipped on its own. With five revision bits, flipping bits 0 to 4
      // of 0x1200 keeps the device, and flipping bit 5 (0x1220) does not.
      const uint16_t read = static_cast<uint16_t>(f.listed ^ (1u << bit));
      EXPECT_EQ(SameDevice(read, expected), bit < f.revisionBits)
          << "family " << int(f.family) << std::hex << ", listed 0x" << f.listed << ", read 0x" << read;
    }
    // All revision bits at once, either way.
    const uint16_t revisions = static_cast<uint16_t>((1u << f.revisionBits) - 1);
    EXPECT_TRUE(SameDevice(static_cast<uint16_t>(f.listed | revisions), expected)) << int(f.family);
    EXPECT_TRUE(SameDevice(static_cast<uint16_t>(f.listed & ~revisions), expected)) << int(f.family);
  }
}

// A read whose bits are all zeros, or all ones, revision bits aside, is no
// chip answering; one bit above the revision bits is an id.
TEST(DeviceId, AllZerosOrOnesRevisionBitsAside) {
  const std::string noChip = "no chip answers; check the wiring to the target and the target's power\n";
  struct TRow {
    uint16_t read;
    uint8_t family;
    std::string cause;
  };
  std::vector<TRow> rows;
  // For family 3, one revision bit set in 0x0000 or cleared in 0xFFFF still reads as no chip,
  // because those bits are set aside before the all-zeros and all-ones tests.
  for (int bit = 0; bit < 5; ++bit) {
    rows.push_back({static_cast<uint16_t>(1u << bit), 3, "the id reads as all zeros: " + noChip});
    rows.push_back({static_cast<uint16_t>(0xFFFF ^ (1u << bit)), 3, "the id reads as all ones: " + noChip});
  }
  // 0x0020 and 0xFFDF change bit 5, above the revision bits, so they are ids. For family 6 even
  // bit 0 counts, as 0x0001 and 0xFFFE show.
  rows.push_back({0x0020, 3, "0x0020 is the id of no chip in the chip list: check the wiring, or whether the part is supported\n"});
  rows.push_back({0xFFDF, 3, "0xFFDF is the id of no chip in the chip list: check the wiring, or whether the part is supported\n"});
  rows.push_back({0x0001, 6, "0x0001 is the id of no chip in the chip list: check the wiring, or whether the part is supported\n"});
  rows.push_back({0xFFFE, 6, "0xFFFE is the id of no chip in the chip list: check the wiring, or whether the part is supported\n"});
  for (const TRow& r : rows) {
    const TChipFacts expected{0x1200, r.family};
    EXPECT_EQ(DeviceIdMismatchText("PIC18F4550", r.read, expected, {}),
              "device id " + IdText(r.read) + " read, the chip list names 0x1200 for PIC18F4550\n" + r.cause)
        << IdText(r.read) << " family " << int(r.family);
  }
}

TEST(DeviceId, ChipListCatalog) {
  // PIC18F452 with the alias PIC18LF452 (kind 2), whose id differs in its revision bits.
  const std::vector<uint8_t> bytes = chiplistgen::Build(chiplistgen::ParseDescription(
      "chip PIC18F4550 family=3 id=0x1200\n"
      "chip PIC18F452 family=3 id=0x0420 alias2=2:0x0421:0\n"
      "chip dsPIC30F4011 family=6 id=0x0101\n"));
  TScratchFolder folder;
  // The generated chip list is written to a real file in a scratch folder and read back through
  // the file-based reader.
  const std::string path = folder.Write("devices5.dat", std::string(bytes.begin(), bytes.end()));
  TChipListReader reader(FileChipListStorage());
  reader.SetChipListFile(path);
  TChipListCatalog catalog(&reader);
  TChipFacts facts;
  ASSERT_TRUE(catalog.Find("PIC18F4550", facts));
  EXPECT_EQ(facts.deviceId, 0x1200);
  EXPECT_EQ(facts.family, 3);
  EXPECT_FALSE(catalog.Find("PIC18F9999", facts));
  // 0x0424 differs from 0x0420 and from the alias's 0x0421 only in the low five bits, so both
  // names match, the main name first.
  EXPECT_EQ(catalog.ChipsWithId(0x0424), (std::vector<std::string>{"PIC18F452", "PIC18LF452"}));
  EXPECT_EQ(catalog.ChipsWithId(0x0101), (std::vector<std::string>{"dsPIC30F4011"}));
  // The family 6 chip has no revision bits, so 0x0102 matches no chip.
  EXPECT_TRUE(catalog.ChipsWithId(0x0102).empty());
}

// The system's code page decides what an 8-bit text's bytes are: with a
// decoder, a byte becomes the character it stands for there (0x80 is the
// euro sign in Windows-1252, not the control character U+0080), and a
// character beyond the first 65536 is written as its two UTF-16 escapes.
TEST(Json, TextsAreDecodedFromTheSystemsCodePage) {
  EXPECT_EQ(TJsonRecord::Quoted("\x80"), "\"\\u0080\"");  // Latin-1 when no decoder is set
  SetJsonTextDecoder([](const std::string& text) {
    std::u16string s;
    // 0x81 maps to U+1F600, which lies beyond the first 65536 and so is escaped as the surrogate
    // pair d83d de00. All escapes are written in lower-case hex.
    for (unsigned char c : text) s += c == 0x80 ? u"\u20AC" : c == 0x81 ? u"\U0001F600" : std::u16string(1, c);
    return s;
  });
  EXPECT_EQ(TJsonRecord::Quoted("C:\\\x80\x81\"x\".hex"), "\"C:\\\\\\u20ac\\ud83d\\ude00\\\"x\\\".hex\"");
  SetJsonTextDecoder(nullptr);
  // With the decoder cleared, bytes are read as Latin-1 again, so 0xB5 becomes U+00B5.
  EXPECT_EQ(TJsonRecord::Quoted("\xB5"), "\"\\u00b5\"");
}

// A byte at the top of the 32-bit address space is outside every chip; a
// run there ends at 2^32 (in 64 bits), not at 0.
TEST(Plan, DataAtTheTopOfTheAddressSpace) {
  THexImage image;
  // The type 4 record with 0xFFFF moves the data record to 0xFFFFFFFE, so its two bytes fill the
  // last two addresses.
  ASSERT_TRUE(ParseHex(HexRecord(4, 0, {0xFF, 0xFF}) + HexRecord(0, 0xFFFE, {1, 2}) + HexRecord(1, 0, {}), image).ok);
  EXPECT_EQ(Runs(image), (std::vector<TRange>{{0xFFFFFFFE, 0x100000000ull}}));
  const TPlan known = MakePlan("top.hex", "PIC18F4550", image, false);
  EXPECT_FALSE(known.Writable());
  EXPECT_EQ(known.outside, (std::vector<TRange>{{0xFFFFFFFE, 0x100000000ull}}));
  // OUTSIDE prints the inclusive last address 0xFFFFFFFF, not the exclusive end.
  EXPECT_NE(PlanText(known).find("  OUTSIDE  0xFFFFFFFE-0xFFFFFFFF is in none of PIC18F4550's memories\n"),
            std::string::npos)
      << PlanText(known);
  const TPlan unknown = MakePlan("top.hex", "PIC99X1", image, false);
  // With an unknown chip the plan still has one memory, here holding the file's two bytes up to
  // 2^32.
  ASSERT_EQ(unknown.memories.size(), 1u);
  EXPECT_EQ(unknown.memories[0].bytes, 2u);
  EXPECT_EQ(unknown.memories[0].ranges, (std::vector<TRange>{{0xFFFFFFFE, 0x100000000ull}}));
}

TEST(Json, RecordsAreOneEscapedLine) {
  TJsonRecord r("command");
  // Each call returns the record, so the calls chain, and the fields follow schema and record in
  // call order.
  r.Text("text", "a \"b\"\\c\r\n\tZ\x01\xB5").Number("n", -3).Flag("ok", false).Null("line").Raw("r", "[1]");
  EXPECT_EQ(r.Line(),
            "{\"schema\":2,\"record\":\"command\",\"text\":\"a \\\"b\\\"\\\\c\\r\\n\\tZ\\u0001\\u00b5\",\"n\":-3,"
            "\"ok\":false,\"line\":null,\"r\":[1]}");
}

}  // namespace
}  // namespace dbghost
