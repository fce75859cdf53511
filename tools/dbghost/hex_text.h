// An address or value as dbghost's messages write it: "0x" and at least
// `digits` upper-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace dbghost {

inline std::string Hex(uint64_t value, int digits = 4) {
  char s[24];
  std::snprintf(s, sizeof s, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return s;
}

}  // namespace dbghost
