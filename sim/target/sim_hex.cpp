/*
 * Turns Intel HEX text into a map of bytes by absolute hex-file address. LoadIntelHexFile reads
 * the whole file and hands it to ParseIntelHex, which walks it line by line, decodes each record's
 * digits with RecordBytes, checks length and checksum, and keeps the extended address base from
 * record to record.
 */
#include "sim_hex.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes a record's digits spell, or false when a digit is bad or odd.
bool RecordBytes(std::string_view digits, std::vector<uint8_t>& out) {
  if (digits.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < digits.size(); i += 2) {
    int hi = HexDigit(digits[i]), lo = HexDigit(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

}  // namespace

THexLoadResult ParseIntelHex(std::string_view text, TSimHexImage& image) {
  // The image is cleared first, so after a failure it holds only the bytes of the records before
  // the faulty line.
  image.clear();
  uint32_t base = 0;
  int lineNumber = 0;
  std::vector<uint8_t> bytes;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty()) continue;
    auto fail = [&](THexLoadError e) { return THexLoadResult{e, lineNumber}; };
    // Five bytes is the least a record has: count, two offset bytes, type and checksum.
    if (line[0] != ':' || !RecordBytes(line.substr(1), bytes) || bytes.size() < 5) return fail(THexLoadError::Format);
    const size_t count = bytes[0];
    if (bytes.size() != count + 5) return fail(THexLoadError::Format);
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    // Every byte, the checksum included, must add to 0 modulo 256.
    if (sum != 0) return fail(THexLoadError::Checksum);
    const uint32_t offset = uint32_t{bytes[1]} << 8 | bytes[2];
    const uint8_t* data = bytes.data() + 4;
    switch (bytes[3]) {
      case 0x00:
        // The offset wraps within the 64 KiB window of the base: offset 0xFFFF with two bytes puts
        // the second at base + 0.
        for (size_t i = 0; i < count; ++i) image[base + ((offset + i) & 0xFFFF)] = data[i];
        break;
      case 0x01:
        // Lines after the end-of-file record are never read.
        return {};
      case 0x02:
        if (count != 2) return fail(THexLoadError::Format);
        // A segment base is the value times 16: data 0x12 0x34 gives 0x12340.
        base = (uint32_t{data[0]} << 8 | data[1]) << 4;
        break;
      case 0x04:
        if (count != 2) return fail(THexLoadError::Format);
        base = (uint32_t{data[0]} << 8 | data[1]) << 16;
        break;
      case 0x03:
      case 0x05:
        if (count != 4) return fail(THexLoadError::Format);
        break;
      default:
        return fail(THexLoadError::Format);
    }
  }
  return {THexLoadError::UnexpectedEnd, lineNumber};
}

THexLoadResult LoadIntelHexFile(const std::string& path, TSimHexImage& image) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    image.clear();
    return {THexLoadError::Open, 0};
  }
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return ParseIntelHex(text, image);
}
