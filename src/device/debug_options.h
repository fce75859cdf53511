// The tool's user-settable options as a small list of named options, their
// one-line text form ("name;kind;choices;value;description") and the block of
// texts handed to the host IDE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"

enum : uint8_t { kOptionInteger = 0, kOptionString = 1, kOptionList = 2, kOptionBoolean = 3 };
inline constexpr uint8_t kOptionReadOnly = 0x01;  // flags bit 0

struct TdebugOption {
  std::string name;
  uint8_t kind = kOptionInteger;
  std::string value;
  std::string description;
  std::string choices;  // allowed values of a list option, comma separated
  uint8_t flags = 0;
};

// A fresh list (all zero) and a cleared list are both empty. items may hold
// more entries than count; only items [0, count) are in use.
struct TDebugOptions {
  std::vector<TdebugOption> items;
  int32_t initialized = 0;
  int32_t count = 0;
};

void OptionsClear(TDebugOptions& list);
void OptionsAdd(TDebugOptions& list, const TdebugOption& option);
// First option whose name equals `name` without regard to case; -1 if none.
int32_t OptionsIndexOf(const TDebugOptions& list, const std::string& name);
void OptionsGet(const TDebugOptions& list, int32_t index, TdebugOption& option);
std::string OptionsGetValue(const TDebugOptions& list, int32_t index);
void OptionsSetValue(TDebugOptions& list, int32_t index, const std::string& value);

// Fills `option` from its option text; a kind letter other than I, S, L, B
// leaves the option's kind as it was.
void ParseOptionText(const std::string& text, TdebugOption& option);
std::string OptionText(const TdebugOption& option);

// 256 slots of 256 bytes; slot i holds option i's text as a short string.
inline constexpr size_t kOptionBlockSize = 65536;
inline constexpr size_t kOptionSlotSize = 256;
void WriteOptionBlock(const TDebugOptions& list, uint8_t* block);
