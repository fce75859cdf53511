/*
 * Converts between std::string and the host's length-prefixed short strings. Reading takes the
 * length byte as the count; both writers clamp the count first and then copy the raw bytes after
 * that byte.
 */
#include "shortstring.h"

#include <algorithm>
#include <cstring>

std::string ReadShortString(const void* shortString) {
  if (!shortString) return {};
  const auto* p = static_cast<const unsigned char*>(shortString);
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

void WriteShortString(void* buffer, std::string_view text) {
  if (!buffer) return;
  auto* p = static_cast<unsigned char*>(buffer);
  size_t n = std::min<size_t>(text.size(), 255);
  p[0] = static_cast<unsigned char>(n);
  std::memcpy(p + 1, text.data(), n);
}

void ReportText(std::string_view text, void* errorBuffer, uint32_t maxLength) {
  if (!errorBuffer) return;
  // Example: a 300-character text with maxLength 0x105 keeps only 0x05, so the length byte is 5
  // and 5 characters follow it.
  size_t n = std::min<size_t>(std::min<size_t>(text.size(), 255), maxLength & 0xFF);
  auto* p = static_cast<unsigned char*>(errorBuffer);
  p[0] = static_cast<unsigned char>(n);
  std::memcpy(p + 1, text.data(), n);
}
