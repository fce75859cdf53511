// A HEX file as dbghost sees it before anything is written: every data byte
// at its Intel HEX file address, the runs of consecutive addresses, a CRC-32
// of what will be programmed, and the comparison with what a chip read back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dbghost {

using THexImage = std::map<uint32_t, uint8_t>;  // file address -> byte

struct THexRead {
  bool ok = false;
  std::string error;  // "line N: ..." or why the file cannot be read
};

// Data (00), end of file (01), extended segment (02) and extended linear (04)
// address records; start address records (03, 05) are accepted. Every
// record's length and checksum must hold and an end record must come.
THexRead ParseHex(const std::string& text, THexImage& image);
THexRead ReadHexFile(const std::string& path, THexImage& image);

// Rewrites a HEX file so that its regions (each extended address record with
// the data records after it) come in ascending address order, every record
// kept as it was; a file already in order, missing, or not Intel HEX is left
// alone. False with the reason when the file cannot be rewritten.
bool SortHexFileRegions(const std::string& path, std::string& error);

// Consecutive addresses, [start, end). The end is 64-bit: a run that holds
// the last address of the 32-bit space ends at 0x100000000, not at 0.
struct TRange {
  uint32_t start = 0;
  uint64_t end = 0;
  bool operator==(const TRange&) const = default;
};
std::vector<TRange> Runs(const THexImage& image);

// CRC-32 (the IEEE polynomial, as zip uses it) of the bytes in address order.
uint32_t ImageCrc32(const THexImage& image);

// How a chip's contents differ from the image at the image's addresses that
// were read back (a read-back holds the program, EEPROM and configuration
// memories; the id locations, for one, are not in it).
struct TImageDifference {
  uint32_t compared = 0;
  uint32_t notReadBack = 0;
  uint32_t differing = 0;
  uint32_t firstAddress = 0;
  uint8_t expected = 0, actual = 0;  // at firstAddress
  bool onlyClearedBits = true;       // every difference is a 1 that reads as 0
};
TImageDifference CompareImages(const THexImage& expected, const THexImage& actual);

}  // namespace dbghost
