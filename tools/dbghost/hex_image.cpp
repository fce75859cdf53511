// Intel HEX reading and image comparison for dbghost.
#include "hex_image.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/text.h"

namespace dbghost {

// Bytes are added to `image` as found, so a later record at the same address overwrites an earlier
// one.
THexRead ParseHex(const std::string& text, THexImage& image) {
  THexRead r;
  std::istringstream in(text);
  std::string line;
  uint32_t base = 0;
  int number = 0;
  // Returns `r` with ok still false and the error prefixed by the current line number.
  auto fail = [&](const std::string& why) {
    r.error = "line " + std::to_string(number) + ": " + why;
    return r;
  };
  while (std::getline(in, line)) {
    ++number;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    // Blank lines are skipped but still counted, so error numbers match the file's lines.
    if (line.empty()) continue;
    // The shortest record, ":" plus count, address, type and checksum bytes, is 11 characters, and
    // a colon followed by whole byte pairs always has an odd length.
    if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) return fail("not an Intel HEX record");
    std::vector<uint8_t> bytes;
    for (size_t i = 1; i < line.size(); i += 2) {
      const int hi = HexDigitValue(line[i]), lo = HexDigitValue(line[i + 1]);
      if (hi < 0 || lo < 0) return fail("not an Intel HEX record");
      bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    // The count byte, two address bytes, the type byte and the checksum surround the data:
    // ":00000001FF" holds 5 bytes with a count of 0.
    if (bytes[0] + 5u != bytes.size()) return fail("the byte count does not match the record");
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    // All bytes, the checksum included, must sum to 0 modulo 256: for the end record, 0x01 + 0xFF
    // = 0x100 gives 0.
    if (sum != 0) return fail("checksum error");
    const uint32_t offset = (bytes[1] << 8) | bytes[2];
    const uint8_t type = bytes[3];
    const uint8_t* data = bytes.data() + 4;
    const uint32_t count = bytes[0];
    switch (type) {
      case 0:
        // The offset wraps within 16 bits without carrying into the base: with base 0x10000,
        // offset 0xFFFF and i = 1, the byte lands at 0x10000.
        for (uint32_t i = 0; i < count; ++i) image[base + ((offset + i) & 0xFFFF)] = data[i];
        break;
      case 1:
        r.ok = true;
        return r;
      case 2:
      case 4:
        if (count != 2) return fail("an address record holds two bytes");
        // The segment record shifts by 4 (0x1000 gives 0x10000). The linear record shifts by 16
        // (0x0001 gives 0x10000).
        base = type == 2 ? ((data[0] << 8) | data[1]) << 4 : static_cast<uint32_t>((data[0] << 8) | data[1]) << 16;
        break;
      case 3:
      case 5:
        break;
      default:
        return fail("unknown record type " + std::to_string(type));
    }
  }
  // The error names the line after the last one read.
  ++number;
  return fail("no end-of-file record");
}

THexRead ReadHexFile(const std::string& path, THexImage& image) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {false, "cannot read " + path};
  std::stringstream text;
  text << in.rdbuf();
  THexRead r = ParseHex(text.str(), image);
  // The path goes before "line N: ...".
  if (!r.ok) r.error = path + " " + r.error;
  return r;
}

bool SortHexFileRegions(const std::string& path, std::string& error) {
  std::string text;
  {
    // A file the driver did not write, or not as Intel HEX, is left as it is.
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  THexImage before;
  // A file that does not parse is not this function's concern, so it answers success.
  if (!ParseHex(text, before).ok) return true;
  const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  struct TRegion {
    uint64_t first = UINT64_MAX;  // lowest data address; regions without data keep their place
    bool addressed = false;       // starts with an address record
    std::vector<std::string> lines;
  };
  // The first region holds the data before any address record.
  std::vector<TRegion> regions(1);
  std::vector<std::string> tail;  // start address records, then the end record
  uint32_t base = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    // Parsing has already passed, so only blank lines are this short.
    if (line.size() < 11) continue;
    // Characters 7-8 are the type, after the colon, the count and the four address digits.
    const int type = HexDigitValue(line[7]) * 16 + HexDigitValue(line[8]);
    if (type == 2 || type == 4) {
      const uint32_t value = static_cast<uint32_t>(std::stoul(line.substr(9, 4), nullptr, 16));
      base = type == 2 ? value << 4 : value << 16;
      regions.push_back({UINT64_MAX, true, {line}});
    } else if (type == 0) {
      const uint32_t offset = static_cast<uint32_t>(std::stoul(line.substr(3, 4), nullptr, 16));
      // A region's key is its lowest absolute data address.
      regions.back().first = std::min<uint64_t>(regions.back().first, uint64_t{base} + offset);
      regions.back().lines.push_back(line);
    } else {
      tail.push_back(line);
      // Anything after the end record is dropped, as ParseHex also ignores it.
      if (type == 1) break;
    }
  }
  // A region without data stays with the one after it (its address record
  // may be followed by another): it takes that region's key.
  for (size_t i = regions.size(); i-- > 1;)
    if (regions[i - 1].first == UINT64_MAX) regions[i - 1].first = regions[i].first;
  if (std::is_sorted(regions.begin(), regions.end(),
                     [](const TRegion& a, const TRegion& b) { return a.first < b.first; }))
    return true;
  // A stable sort keeps regions with equal keys, such as an empty region and the one whose key it
  // took, in file order.
  std::stable_sort(regions.begin(), regions.end(), [](const TRegion& a, const TRegion& b) { return a.first < b.first; });
  std::string out;
  for (size_t i = 0; i < regions.size(); ++i) {
    // The file's first records count from 0 without an address record; moved
    // behind another region they need one.
    if (!regions[i].addressed && i > 0 && !regions[i].lines.empty()) out += ":020000040000FA" + eol;
    for (const std::string& l : regions[i].lines) out += l + eol;
  }
  for (const std::string& l : tail) out += l + eol;
  THexImage after;
  // The rewrite must reproduce every byte at its address, or the file is left untouched.
  if (!ParseHex(out, after).ok || after != before) {
    error = "the regions of " + path + " could not be put in address order";
    return false;
  }
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  o << out;
  if (!o.flush()) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// Addresses come in ascending map order, and a run grows while each address equals its end: 0x10,
// 0x11, 0x20 give [0x10,0x12) and [0x20,0x21).
std::vector<TRange> Runs(const THexImage& image) {
  std::vector<TRange> runs;
  for (const auto& [address, byte] : image) {
    if (!runs.empty() && runs.back().end == address)
      ++runs.back().end;
    else
      runs.push_back({address, uint64_t{address} + 1});
  }
  return runs;
}

uint32_t ImageCrc32(const THexImage& image) {
  // Only the bytes feed the CRC, never their addresses, so gaps do not change it.
  uint32_t crc = 0xFFFFFFFFu;
  for (const auto& [address, byte] : image) {
    crc ^= byte;
    // 0u - (crc & 1) is all ones when the low bit is set, so the polynomial is XORed in only then.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

TImageDifference CompareImages(const THexImage& expected, const THexImage& actual) {
  TImageDifference d;
  // Only the expected addresses are examined; extra bytes in the read-back are ignored.
  for (const auto& [address, want] : expected) {
    const auto found = actual.find(address);
    if (found == actual.end()) {
      ++d.notReadBack;
      continue;
    }
    ++d.compared;
    const uint8_t got = found->second;
    if (got == want) continue;
    // The post-increment records the first difference only: that is when the count was still 0.
    if (d.differing++ == 0) {
      d.firstAddress = address;
      d.expected = want;
      d.actual = got;
    }
    // Programming without an erase can only turn ones into zeros: what was
    // read holds no bit that the file does not.
    if ((got & ~want) != 0) d.onlyClearedBits = false;
  }
  // The flag stays true only for a real difference: want 0xFF and got 0x0F keeps it, while want
  // 0x0F and got 0x1F clears it.
  if (d.differing == 0) d.onlyClearedBits = false;
  return d;
}

}  // namespace dbghost
