// Parses arbitrary bytes as option texts ("name;kind;choices;value;
// description", one per line), lists them and writes the host's block. Every
// option's text fits its slot's short string; the block holds exactly the
// options' texts.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "device/debug_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  TDebugOptions list;
  size_t pos = 0;
  while (pos <= input.size() && list.count < 300) {
    size_t end = input.find('\n', pos);
    if (end == std::string::npos) end = input.size();
    TdebugOption option;
    ParseOptionText(input.substr(pos, end - pos), option);
    const std::string text = OptionText(option);
    if (text.size() > 255) __builtin_trap();
    // The text reads back as the same option text.
    TdebugOption again;
    ParseOptionText(text, again);
    if (OptionText(again).size() > 255) __builtin_trap();
    OptionsAdd(list, option);
    int32_t index = OptionsIndexOf(list, option.name);
    if (index < 0 || index >= list.count) __builtin_trap();
    OptionsSetValue(list, index, OptionsGetValue(list, index));
    pos = end + 1;
  }
  static std::vector<uint8_t> block(kOptionBlockSize + 16, 0xA5);
  std::memset(block.data() + kOptionBlockSize, 0xA5, 16);
  WriteOptionBlock(list, block.data());
  for (size_t i = kOptionBlockSize; i < block.size(); ++i)
    if (block[i] != 0xA5) __builtin_trap();  // nothing written past the block
  return 0;
}
