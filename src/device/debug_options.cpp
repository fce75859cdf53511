/*
 * Keeps the option list as a vector plus a separate count, and converts each option to and from a
 * semicolon text of name, kind letters, choices, value and description. Each such text is held to
 * the 255-character short-string limit. WriteOptionBlock packs those texts into fixed slots of a
 * zeroed byte block.
 */
#include "device/debug_options.h"

#include <algorithm>
#include <cstring>

#include "common/older_build.h"
#include "platform/text.h"

namespace {

constexpr size_t kShortStringMax = 255;

std::string Cut(std::string s) {
  if (s.size() > kShortStringMax) s.resize(kShortStringMax);
  return s;
}

// Takes the characters before the first ";" off the front of `text`, with
// the ";"; all of it when there is none.
std::string NextField(std::string& text) {
  size_t semi = text.find(';');
  std::string field;
  if (semi == std::string::npos) {
    // Without a semicolon the whole rest becomes the field and the rest is emptied, so later
    // fields of a short text come back empty.
    field = std::move(text);
    text.clear();
  } else {
    field = text.substr(0, semi);
    text.erase(0, semi + 1);
  }
  return field;
}

const char kKindLetters[] = {'I', 'S', 'L', 'B'};

// Characters with codes 32 or less are trimmed from both ends.
std::string TrimControl(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

}  // namespace

void OptionsClear(TDebugOptions& list) {
  list.initialized = 1;
  list.items.clear();
  list.count = 0;
}

void OptionsAdd(TDebugOptions& list, const TdebugOption& option) {
  if (OlderBuildChecks()) {
    if (list.initialized != 1) throw EAssertionFailed("Assertion failed: option list not initialized");
    if (static_cast<int64_t>(list.items.size()) != list.count)
      throw EAssertionFailed("Assertion failed: option list length differs from its count");
  }
  // Resizing to count + 1 happens only while the vector holds at most count + 1 items, so it never
  // shrinks. For an empty list, -1 < 1, so the vector becomes size 1 and the option lands at index
  // 0.
  if (static_cast<int64_t>(list.items.size()) - 1 < static_cast<int64_t>(list.count) + 1)
    list.items.resize(static_cast<size_t>(list.count) + 1);
  list.items[static_cast<size_t>(list.count)] = option;
  ++list.count;
}

int32_t OptionsIndexOf(const TDebugOptions& list, const std::string& name) {
  // Bounded by both the count and the vector size; the first match wins, and the result is -1 when
  // there is none.
  for (int32_t i = 0; i < list.count && i < static_cast<int32_t>(list.items.size()); ++i)
    if (SameText(list.items[static_cast<size_t>(i)].name, name)) return i;
  return -1;
}

void OptionsGet(const TDebugOptions& list, int32_t index, TdebugOption& option) {
  if (OlderBuildChecks() && (index < 0 || static_cast<size_t>(index) >= list.items.size()))
    throw EAssertionFailed("Assertion failed: option index " + std::to_string(index) + " out of range");
  option = list.items.at(static_cast<size_t>(index));
}

std::string OptionsGetValue(const TDebugOptions& list, int32_t index) {
  return list.items.at(static_cast<size_t>(index)).value;
}

void OptionsSetValue(TDebugOptions& list, int32_t index, const std::string& value) {
  list.items.at(static_cast<size_t>(index)).value = value;
}

void ParseOptionText(const std::string& text, TdebugOption& option) {
  std::string rest = Cut(text);
  option.flags = 0;
  option.name = NextField(rest);
  // The appended blank gives an empty kind field a first character, which matches no letter and
  // leaves option.kind unchanged.
  const std::string kindWord = NextField(rest) + " ";
  switch (kindWord[0]) {
    case 'B': option.kind = kOptionBoolean; break;
    case 'I': option.kind = kOptionInteger; break;
    case 'L': option.kind = kOptionList; break;
    case 'S': option.kind = kOptionString; break;
    default: break;
  }
  // An R anywhere in the kind field marks the option read-only, so SR is a read-only string.
  if (kindWord.find('R') != std::string::npos) option.flags |= kOptionReadOnly;
  option.choices = NextField(rest);
  option.value = NextField(rest);
  option.description = NextField(rest);
}

std::string OptionText(const TdebugOption& option) {
  std::string text = option.name + ";";
  // A kind beyond the letter table gets no letter.
  if (option.kind < sizeof kKindLetters) text += kKindLetters[option.kind];
  text = Cut(std::move(text));
  if (option.flags & kOptionReadOnly) text = Cut(text + "R");
  return Cut(text + ";" + option.choices + ";" + option.value + ";" + option.description);
}

void WriteOptionBlock(const TDebugOptions& list, uint8_t* block) {
  std::memset(block, 0, kOptionBlockSize);
  // At most as many options as whole slots fit in the block are written; the remaining slots stay
  // zero.
  const int32_t slots = std::min<int32_t>(list.count, kOptionBlockSize / kOptionSlotSize);
  for (int32_t i = 0; i < slots; ++i) {
    const std::string text = TrimControl(OptionText(list.items.at(static_cast<size_t>(i))));
    uint8_t* slot = block + static_cast<size_t>(i) * kOptionSlotSize;
    // Each slot holds a length byte followed by the trimmed text.
    slot[0] = static_cast<uint8_t>(text.size());
    std::memcpy(slot + 1, text.data(), text.size());
  }
}
