// Intel HEX records for test files, with their checksums.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace dbghost {

// Builds one record line from the count, the big-endian address, the type and the data. A final
// byte makes all bytes sum to 0 modulo 256, and each byte is written as two upper-case hex digits
// after a colon.
inline std::string HexRecord(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  bytes.push_back(static_cast<uint8_t>(-sum));
  std::string s = ":";
  for (uint8_t b : bytes) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", b);
    s += h;
  }
  return s + "\n";
}

}  // namespace dbghost
