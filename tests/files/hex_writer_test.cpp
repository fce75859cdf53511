// Intel HEX writer: the exact text of records for blocks that start, join,
// leave gaps and cross 64 KiB boundaries; formatted blocks; stream failures.
#include "files/hex_writer.h"

#include <gtest/gtest.h>

#include "chiplistgen/chip_list_generator.h"
#include "platform/errors.h"
#include "test_files_support.h"

namespace gen = chiplistgen;

namespace {

// Each line gets a CR LF ending, the line ending every expected record text uses.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string r;
  for (const char* l : lines) r.append(l).append("\r\n");
  return r;
}

// Values wrap through the uint8_t cast, so Bytes(0, 1000) repeats 0..255; Bytes(100, 4) gives
// 0x64..0x67, the bytes visible in the joined records.
std::vector<uint8_t> Bytes(int from, int count) {
  std::vector<uint8_t> r;
  for (int i = 0; i < count; ++i) r.push_back(static_cast<uint8_t>(from + i));
  return r;
}

// A chip list with a PIC18 chip (addresses kept), a family-6 chip and a
// family-1 chip with its EEPROM at word 0x2100.
class Writer : public ::testing::Test {
 protected:
  // Only the PIC18 and PIC16 records are used by name below; the DSPIC record backs the family-6
  // test.
  void SetUp() override {
    gen::Record pic18, dspic, pic16;
    pic18.Name = "PIC18F452";
    pic18.Family = 3;
    dspic.Name = "DSPIC33FJ256GP710";
    dspic.Family = 6;
    pic16.Name = "PIC16F877";
    pic16.Family = 1;
    pic16.EepromBase = 0x2100;
    reader.SetChipListFile(dir.Write("devices5.dat", gen::Build({pic18, dspic, pic16})));
  }
  testfiles::TTempDir dir;
  TChipListReader reader;
  TMemoryOutFile sink;
};

// A Flush step ignores its address and bytes.
struct Step {
  enum Op { Add, Flush } op;
  int32_t address = 0;
  std::vector<uint8_t> bytes;
};

struct RecordsCase {
  const char* what;
  std::vector<Step> steps;
  std::string text;  // after Finish
};

// Makes gtest print a case as its description rather than dumping its vectors.
void PrintTo(const RecordsCase& c, std::ostream* os) { *os << c.what; }

class Records : public Writer, public ::testing::WithParamInterface<RecordsCase> {};

// Steps are replayed in order and the whole text is compared only after Finish, so the final end
// record is part of every expected text.
TEST_P(Records, AreWrittenExactly) {
  THexFileWriter writer(sink, "PIC18F452", reader);
  for (const Step& s : GetParam().steps) {
    if (s.op == Step::Add)
      writer.AddBytes(s.address, s.bytes);
    else
      writer.Flush();
  }
  writer.Finish();
  EXPECT_EQ(sink.text, GetParam().text);
}

// Descriptions contain spaces and punctuation, which gtest does not accept in parameter names, so
// cases are named by index: case0, case1, and so on.
INSTANTIATE_TEST_SUITE_P(
    Runs, Records,
    ::testing::Values(
        RecordsCase{"two bytes at 0x0010", {{Step::Add, 0x10, {1, 2}}},
                    Lines({":020000040000FA", ":020010000102EB", ":00000001FF"})},
        RecordsCase{"a run crossing 64 KiB", {{Step::Add, 0xFFF0, Bytes(0, 32)}},
                    Lines({":020000040000FA", ":10FFF000000102030405060708090A0B0C0D0E0F89", ":020000040001F9",
                           ":10000000101112131415161718191A1B1C1D1E1F78", ":00000001FF"})},
        // No data record crosses a 64 KiB boundary; a segment is announced
        // where records (or an empty block) enter it, never twice in a row.
        RecordsCase{"a record stops at a 64 KiB boundary", {{Step::Add, 0xFFF8, Bytes(0, 16)}},
                    Lines({":020000040000FA", ":08FFF8000001020304050607E5", ":020000040001F9",
                           ":0800000008090A0B0C0D0E0F9C", ":00000001FF"})},
        RecordsCase{"a block continuing a run past 64 KiB joins it under one announcement",
                    {{Step::Add, 0xFFF0, Bytes(0, 24)}, {Step::Add, 0x10008, Bytes(100, 4)}},
                    Lines({":020000040000FA", ":10FFF000000102030405060708090A0B0C0D0E0F89", ":020000040001F9",
                           ":0C000000101112131415161764656667C2", ":00000001FF"})},
        RecordsCase{"an empty block where a run ends past 64 KiB announces nothing again",
                    {{Step::Add, 0xFFF8, Bytes(0, 16)}, {Step::Add, 0x10008, {}}},
                    Lines({":020000040000FA", ":08FFF8000001020304050607E5", ":020000040001F9",
                           ":0800000008090A0B0C0D0E0F9C", ":00000001FF"})},
        RecordsCase{"an upper address above 0x00FF, across its boundary", {{Step::Add, 0x1D00FFFE, {0xAA, 0xBB, 0xCC, 0xDD}}},
                    Lines({":020000041D00DD", ":02FFFE00AABB9C", ":020000041D01DC", ":02000000CCDD55", ":00000001FF"})},
        RecordsCase{"an empty block moving to a lower segment announces it; the next block joins",
                    {{Step::Add, 0x30000, {1}}, {Step::Add, 0x10000, {}}, {Step::Add, 0x10000, {2}}},
                    Lines({":020000040003F7", ":0100000001FE", ":020000040001F9", ":0100000002FD", ":00000001FF"})},
        RecordsCase{"a block where the run ends joins it", {{Step::Add, 0, Bytes(0, 10)}, {Step::Add, 10, Bytes(100, 10)}},
                    Lines({":020000040000FA", ":10000000000102030405060708096465666768695C", ":040010006A6B6C6D3E",
                           ":00000001FF"})},
        RecordsCase{"a gap starts a new run", {{Step::Add, 0, Bytes(0, 10)}, {Step::Add, 12, Bytes(100, 4)}},
                    Lines({":020000040000FA", ":0A00000000010203040506070809C9", ":04000C00646566675A", ":00000001FF"})},
        RecordsCase{"an empty block announces its segment only", {{Step::Add, 0x20000, {}}},
                    Lines({":020000040002F8", ":00000001FF"})},
        RecordsCase{"a flush ends a run; the segment stays announced",
                    {{Step::Add, 0x1234, {0x5A}}, {Step::Flush, 0, {}}, {Step::Add, 0x1235, {0x5B}}},
                    Lines({":020000040000FA", ":011234005A5F", ":011235005B5D", ":00000001FF"})},
        RecordsCase{"going back to a lower segment announces it again",
                    {{Step::Add, 0x20000, {}}, {Step::Add, 0x20, {0xA5}}, {Step::Add, 0x21, {0xA6}}},
                    Lines({":020000040002F8", ":020000040000FA", ":02002000A5A693", ":00000001FF"})},
        RecordsCase{"nothing added", {}, Lines({":00000001FF"})}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(Writer, TwentyBytesOfAChipThatKeepsAddresses) {
  THexFileWriter writer(sink, "PIC18F452", reader);
  EXPECT_EQ(sink.text, "") << "nothing is written before the first block";
  // Kind 1 on a chip that keeps addresses lands at 0: the 20 bytes split into a 16-byte record at
  // offset 0x0000 and a 4-byte one at 0x0010.
  writer.WriteBlock(0, 1, Bytes(0, 20));
  writer.Flush();
  writer.Finish();
  EXPECT_EQ(sink.text, Lines({":020000040000FA", ":10000000000102030405060708090A0B0C0D0E0F78", ":0400100010111213A6",
                              ":00000001FF"}));
}

TEST_F(Writer, Family6EepromGoesTo0xFFE000) {
  THexFileWriter writer(sink, "DSPIC33FJ256GP710", reader);
  // The expected text puts the two bytes in segment 0x00FF at offset 0xE000, that is, at 0xFFE000.
  writer.WriteBlock(0xF000, 0, std::vector<uint8_t>{0xAA, 0xBB});
  writer.Finish();
  EXPECT_EQ(sink.text, Lines({":0200000400FFFB", ":02E00000AABBB9", ":00000001FF"}));
}

TEST_F(Writer, Family1EepromBytesBecomeWords) {
  THexFileWriter writer(sink, "PIC16F877", reader);
  // With the EEPROM at word 0x2100, byte address 0x4200, word 0x10 becomes 0x4200 + 0x20 = 0x4220,
  // and each byte is followed by a zero byte: 01 00 02 00, a record of 4 bytes.
  writer.WriteBlock(0x10, 0, std::vector<uint8_t>{1, 2});
  writer.Finish();
  EXPECT_EQ(sink.text, Lines({":020000040000FA", ":044220000100020097", ":00000001FF"}));
}

TEST_F(Writer, NoRecordHoldsMoreThanSixteenBytes) {
  THexFileWriter writer(sink, "PIC18F452", reader);
  // Starting at 3 rather than at a multiple of 16 checks that the 16-byte limit holds for an
  // unaligned run.
  writer.AddBytes(3, Bytes(0, 1000));
  writer.Finish();
  size_t lines = 0, data = 0;
  for (size_t at = 0; at < sink.text.size();) {
    size_t end = sink.text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    std::string line = sink.text.substr(at, end - at);
    at = end + 2;
    ++lines;
    if (line.substr(7, 2) != "00") continue;
    int count = std::stoi(line.substr(1, 2), nullptr, 16);
    EXPECT_LE(count, 16);
    data += count;
  }
  EXPECT_EQ(data, 1000u);
  EXPECT_EQ(lines, 1 + 63 + 1u);  // 62 full records and one of 8 bytes; address record; end
}

TEST_F(Writer, FormatterErrorsLeaveWhatWasWritten) {
  // "PIC99X" is not in the chip list: plain AddBytes still works, but WriteBlock needs a formatter
  // for the chip and raises.
  THexFileWriter writer(sink, "PIC99X", reader);
  writer.AddBytes(0, std::vector<uint8_t>{1});
  writer.Flush();
  const std::string written = sink.text;
  try {
    writer.WriteBlock(0, 1, std::vector<uint8_t>{2});
    FAIL() << "no error";
  } catch (const EDriverError& e) {
    EXPECT_STREQ(e.what(), "Writting this chip to a hex file not supported");
  }
  // The failed WriteBlock must not have written anything. Finish is never called, so the expected
  // text below has no end record.
  EXPECT_EQ(sink.text, written);
  EXPECT_EQ(written, Lines({":020000040000FA", ":0100000001FE"}));
}

TEST_F(Writer, StreamFailuresRaise) {
  THexFileWriter writer(sink, "PIC18F452", reader);
  sink.fail = true;
  // The expectation requires the stream failure to surface in the AddBytes call itself, not later
  // in Flush or Finish.
  EXPECT_THROW(writer.AddBytes(0, std::vector<uint8_t>{1}), EFileError);
}

TEST(Checksum, IsTheTwosComplementOfTheByteSum) {
  // "020000040000" sums to 0x06, and 0x100 - 0x06 = 0xFA. "0200000400FF" sums to 0x105, whose low
  // byte 0x05 gives 0xFB. An empty string sums to 0, whose complement truncates to 0x00.
  EXPECT_EQ(THexFileWriter::Checksum("020000040000"), 0xFA);
  EXPECT_EQ(THexFileWriter::Checksum("0200000400FF"), 0xFB);
  EXPECT_EQ(THexFileWriter::Checksum("020010000102"), 0xEB);
  EXPECT_EQ(THexFileWriter::Checksum("00000001"), 0xFF);
  EXPECT_EQ(THexFileWriter::Checksum(""), 0x00);
}

}  // namespace
