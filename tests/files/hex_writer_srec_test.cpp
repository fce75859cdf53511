// Property: random memory images written by the writer to a real file and
// read back by srec_cat, an independent Intel HEX reader, give exactly the
// bytes at exactly the addresses expected: formatted blocks (holes, 64 KiB
// crossings, all three memory kinds, chips of every family that has
// formatters), and block lists crowded around 64 KiB boundaries (joined runs,
// empty blocks, flushes). A reader that wraps the 16-bit record offset must
// read the same image: no data record crosses a boundary.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>

#include "chiplistgen/chip_list_generator.h"
#include "files/hex_writer.h"
#include "test_files_support.h"
#include "test_watchdog.h"

namespace gen = chiplistgen;

namespace {

std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The bytes of the S3 records srec_cat wrote, by address.
std::map<uint32_t, uint8_t> ReadSRecords(const std::string& text) {
  std::map<uint32_t, uint8_t> image;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("S3", 0) != 0) continue;
    int count = std::stoi(line.substr(2, 2), nullptr, 16);
    uint32_t address = static_cast<uint32_t>(std::stoul(line.substr(4, 8), nullptr, 16));
    for (int i = 0; i < count - 5; ++i)
      image[address + i] = static_cast<uint8_t>(std::stoi(line.substr(12 + 2 * i, 2), nullptr, 16));
  }
  return image;
}

// The image as a reader that wraps the 16-bit record offset within the
// announced segment reads it; also counts extended address records that
// announce the segment already in effect.
std::map<uint32_t, uint8_t> ReadWrapping(const std::string& text, int& repeatedAnnouncements) {
  std::map<uint32_t, uint8_t> image;
  repeatedAnnouncements = 0;
  std::optional<uint32_t> upper;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const int count = std::stoi(line.substr(1, 2), nullptr, 16);
    const uint32_t offset = static_cast<uint32_t>(std::stoul(line.substr(3, 4), nullptr, 16));
    const std::string type = line.substr(7, 2);
    auto byte = [&](int i) { return static_cast<uint8_t>(std::stoi(line.substr(9 + 2 * i, 2), nullptr, 16)); };
    if (type == "04") {
      const uint32_t u = static_cast<uint32_t>(byte(0) << 8 | byte(1));
      repeatedAnnouncements += upper == u;
      upper = u;
    } else if (type == "00") {
      for (int i = 0; i < count; ++i) image[upper.value_or(0) << 16 | ((offset + i) & 0xFFFF)] = byte(i);
    }
  }
  return image;
}

// Checks the text of one image against the bytes expected: the form of every
// line, srec_cat's reading and the wrapping reading.
void CheckImage(const testfiles::TTempDir& dir, const std::map<uint32_t, uint8_t>& expected) {
  const std::string text = ReadText(dir / "image.hex");
  // Every line a record of at most 16 data bytes in upper-case hex with CR
  // LF; the first announces the upper address, the last ends the file.
  static const std::regex lineForm(":([0-9A-F]{2})[0-9A-F]{6}([0-9A-F]{2})*\r\n");
  size_t lines = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), lineForm), end; it != end; ++it) {
    ++lines;
    EXPECT_LE(std::stoi((*it)[1].str(), nullptr, 16), 16);
  }
  EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), lines);
  EXPECT_EQ(text.substr(0, 9), ":02000004");
  EXPECT_TRUE(text.ends_with(":00000001FF\r\n"));

  // Its warnings about records out of address order are expected: blocks
  // come in any order.
  const auto hex = dir / "image.hex", srec = dir / "image.srec", log = dir / "srec_cat.log";
  const std::string command = "srec_cat '" + hex.string() + "' -intel -o '" + srec.string() +
                              "' -motorola -address-length=4 >'" + log.string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << ReadText(log);
  std::map<uint32_t, uint8_t> read = ReadSRecords(ReadText(srec));
  EXPECT_EQ(read.size(), expected.size());
  EXPECT_TRUE(read == expected) << "srec_cat reads another image";
  int repeated = 0;
  EXPECT_TRUE(ReadWrapping(text, repeated) == expected) << "a record crosses a 64 KiB boundary\n" << text;
  EXPECT_EQ(repeated, 0) << "a segment announced twice in a row\n" << text;
}

struct Chip {
  const char* name;
  uint8_t family;
};
const Chip Chips[] = {{"PIC16F877", 1}, {"PIC12F675", 0}, {"PIC18F452", 3}, {"PIC10F200", 2}, {"DSPIC33FJ256GP710", 6}};

TEST(WriterReadBySrecCat, GivesTheFormattedBytesAtTheirAddresses) {
  testwatchdog::SetTestTimeLimit(std::chrono::seconds(20));  // srec_cat started for each case
  testfiles::TTempDir dir;
  std::vector<gen::Record> records;
  for (const Chip& c : Chips) {
    gen::Record r;
    r.Name = c.name;
    r.Family = c.family;
    r.EepromBase = 0x2100;
    records.push_back(r);
  }
  TChipListReader reader;
  reader.SetChipListFile(dir.Write("devices5.dat", gen::Build(records)));

  std::mt19937 rng(20240611);
  auto pick = [&rng](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };

  for (int image = 0; image < 60; ++image) {
    const Chip& chip = Chips[image % std::size(Chips)];
    SCOPED_TRACE("image " + std::to_string(image) + " of " + chip.name);
    std::map<uint32_t, uint8_t> expected;
    {
      std::unique_ptr<IOutFile> file = Platform().CreateOutFile(testfiles::WinPath(dir / "image.hex"));
      ASSERT_TRUE(file);
      THexFileWriter writer(*file, chip.name, reader);
      int blocks = static_cast<int>(pick(1, 8));
      for (int b = 0; b < blocks; ++b) {
        int kind = static_cast<int>(pick(0, 2));
        // Device addresses near 64 KiB boundaries (after formatting) and
        // anywhere in the low megabyte, of sizes from empty to several records.
        uint32_t address = pick(0, 1) ? pick(1, 24) * 0x8000 - pick(0, 40) : pick(0, 0xFFFFF);
        std::vector<uint8_t> bytes(pick(0, 1) ? pick(0, 40) : pick(0, 3000));
        for (uint8_t& v : bytes) v = static_cast<uint8_t>(pick(0, 255));
        TChipMemRec source{static_cast<int32_t>(address), bytes}, target;
        writer.Provider().GetFormater(kind).FormatBlock(source, target);
        // Blocks of one image never share an address.
        bool overlaps = false;
        for (size_t i = 0; i < target.Data.size() && !overlaps; ++i)
          overlaps = expected.count(static_cast<uint32_t>(target.Address) + static_cast<uint32_t>(i)) != 0;
        if (overlaps) continue;
        for (size_t i = 0; i < target.Data.size(); ++i)
          expected[static_cast<uint32_t>(target.Address) + static_cast<uint32_t>(i)] = target.Data[i];
        writer.WriteBlock(static_cast<int32_t>(address), kind, bytes);
        if (pick(0, 1)) writer.Flush();
      }
      writer.Finish();
      ASSERT_TRUE(file->Close());
    }
    CheckImage(dir, expected);
  }
}

// Block lists in hex-file addressing crowded around a few 64 KiB boundaries:
// blocks that start a little below or above one, that continue the previous
// block exactly (joining its run, also across the boundary), empty blocks,
// flushes between blocks, and segments visited in any order.
TEST(WriterReadBySrecCat, BlockListsAroundSegmentBoundaries) {
  testwatchdog::SetTestTimeLimit(std::chrono::seconds(30));  // srec_cat started for each case
  testfiles::TTempDir dir;
  std::mt19937 rng(20261212);
  auto pick = [&rng](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  const uint32_t boundaries[] = {0x10000, 0x20000, 0x30000, 0x1D010000, 0xFFFF0000};

  for (int image = 0; image < 150; ++image) {
    SCOPED_TRACE("image " + std::to_string(image));
    std::map<uint32_t, uint8_t> expected;
    {
      std::unique_ptr<IOutFile> file = Platform().CreateOutFile(testfiles::WinPath(dir / "image.hex"));
      ASSERT_TRUE(file);
      THexFileWriter writer(*file, "PIC18F452");
      uint32_t end = 0;  // where the previous block ended
      const int blocks = static_cast<int>(pick(1, 12));
      for (int b = 0; b < blocks; ++b) {
        const uint32_t boundary = boundaries[pick(0, std::size(boundaries) - 1)];
        const uint32_t address = b > 0 && pick(0, 2) == 0 ? end : boundary - 40 + pick(0, 60);
        // (srec_cat refuses a file without data: the first block has some.)
        std::vector<uint8_t> bytes(b > 0 && pick(0, 3) == 0 ? 0 : pick(1, 48));
        for (uint8_t& v : bytes) v = static_cast<uint8_t>(pick(0, 255));
        // Blocks of one image never share an address.
        bool overlaps = false;
        for (size_t i = 0; i < bytes.size() && !overlaps; ++i) overlaps = expected.count(address + static_cast<uint32_t>(i)) != 0;
        if (overlaps) continue;
        for (size_t i = 0; i < bytes.size(); ++i) expected[address + static_cast<uint32_t>(i)] = bytes[i];
        writer.AddBytes(static_cast<int32_t>(address), bytes);
        end = address + static_cast<uint32_t>(bytes.size());
        if (pick(0, 3) == 0) writer.Flush();
      }
      writer.Finish();
      ASSERT_TRUE(file->Close());
    }
    CheckImage(dir, expected);
  }
}

}  // namespace
