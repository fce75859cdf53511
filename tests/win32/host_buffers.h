// What a host hands a driver export in the Windows tests: 32-bit pointer
// values, short-string texts and an error buffer that starts filled with 0xEE.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/shortstring.h"

inline uint32_t P(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

struct THostText {
  unsigned char bytes[256] = {};
  explicit THostText(const std::string& s) { WriteShortString(bytes, s); }
  uint32_t Ptr() { return P(bytes); }
};

struct TError {
  unsigned char bytes[256];
  TError() { std::memset(bytes, 0xEE, sizeof bytes); }
  uint32_t Ptr() { return P(bytes); }
  bool Untouched() const {
    for (unsigned char b : bytes)
      if (b != 0xEE) return false;
    return true;
  }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]); }
};
