#include "sim_chips.h"

#include <cctype>

namespace {

// Sizes follow the data sheets; the device-id values are the ones the tool
// reads back for each part.
constexpr TSimChip kChips[] = {
    {.Name = "PIC18F452",
     .Family = 3,
     .AddressScale = 1,
     .StepSize = 2,
     .DeviceId = 0x0424,
     .BreakpointCount = 1,
     .Regions = {{{0x000000, 32 * 1024},     // program flash
                  {0x000000, 1536},          // data RAM
                  {0xF00000, 256},           // data EEPROM
                  {0x300000, 14},            // configuration words
                  {0x3FFFFE, 2}}}},          // device id
    {.Name = "PIC18F4550",
     .Family = 3,
     .AddressScale = 1,
     .StepSize = 2,
     .DeviceId = 0x1200,
     .BreakpointCount = 3,
     .Regions = {{{0x000000, 32 * 1024},
                  {0x000000, 2048},
                  {0xF00000, 256},
                  {0x300000, 14},
                  {0x3FFFFE, 2}}}},
    // A PIC18 J part: no data EEPROM (the tool has no memory parameters for
    // it); its configuration words sit at the top of program flash and read
    // back at the usual configuration addresses.
    {.Name = "PIC18F24J10",
     .Family = 3,
     .AddressScale = 1,
     .StepSize = 2,
     .DeviceId = 0x1D00,
     .BreakpointCount = 3,
     .Regions = {{{0x000000, 16 * 1024},
                  {0x000000, 1024},
                  {0x000000, 0},             // no data EEPROM
                  {0x300000, 6},
                  {0x3FFFFE, 2}}}},
    // 16-bit core: device addresses count 16-bit program words; each
    // instruction takes two of them (four hex-file bytes with the phantom byte).
    {.Name = "dsPIC30F4011",
     .Family = 6,
     .AddressScale = 2,
     .StepSize = 2,
     .DeviceId = 0x0101,
     .BreakpointCount = 2,
     .Regions = {{{0x000000, 64 * 1024},     // 16K instructions
                  {0x000800, 2048},          // data RAM
                  {0x7FFC00, 1024},          // data EEPROM
                  {0xF80000, 24},            // configuration registers
                  {0xFF0000, 4}}}},          // device id
    // Mid-range core: program memory in 14-bit words, two hex-file bytes
    // each, one word per instruction; the configuration word and the device
    // id in the words above it. The data EEPROM is byte-addressed from 0 and
    // lies in a HEX file at word 0x2100, each byte a word of its own.
    {.Name = "PIC16F877A",
     .Family = 1,
     .AddressScale = 2,
     .StepSize = 1,
     .DeviceId = 0x0E24,                     // PIC16F877A, silicon revision 4
     .BreakpointCount = 1,
     .Regions = {{{0x0000, 16 * 1024},       // 8K words of flash
                  {0x0000, 1024},            // data RAM, banks 0-3 (0x000-0x1FF)
                  {0x0000, 256, 0x4200},     // data EEPROM
                  {0x2007, 2},               // configuration word
                  {0x2006, 2}}}},            // device id
};

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

const TSimChip* FindSimChip(std::string_view name) {
  for (const TSimChip& chip : kChips)
    if (SameText(chip.Name, name)) return &chip;
  return nullptr;
}
