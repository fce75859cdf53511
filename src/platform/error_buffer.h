// The host's error buffer as it travels from an export down to the layer that
// reports into it: the buffer and its maximum length, passed by value. Report
// is the only way to write through it, and it writes no more than ReportText
// allows, so no layer can touch host memory beyond the buffer by accident.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/shortstring.h"

class TErrorBufferRef {
 public:
  // No buffer: reports go nowhere (the native revision, private calls).
  constexpr TErrorBufferRef() = default;
  constexpr TErrorBufferRef(void* buffer, uint32_t maxLength) : buffer_(buffer), maxLength_(maxLength) {}

  void Report(std::string_view text) const { ReportText(text, buffer_, maxLength_); }
  bool HasBuffer() const { return buffer_ != nullptr; }
  // The maximum length as the host gave it (only its low 8 bits count).
  uint32_t MaxLength() const { return maxLength_; }

 private:
  void* buffer_ = nullptr;
  uint32_t maxLength_ = 0;
};
