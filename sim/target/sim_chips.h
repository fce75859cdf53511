// The chips the simulated target knows (the table sim/chips.txt, compiled
// in): where each memory space lies in the
// tool's device addressing and how many bytes it holds. Device addresses times
// the chip's address scale are Intel HEX file addresses (mid-range and 16-bit
// cores count program memory in words of two hex-file bytes). The mid-range
// data EEPROM is the exception: one byte per device address from 0, and in a
// HEX file each byte is a word of its own (the byte, then 0x00) at a fixed
// place above the configuration words.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// IdLocations: the user id locations, programmed from a HEX file like the
// configuration (none on a chip whose table row gives them no bytes).
enum class TSimSpace : int { Program = 0, Data = 1, Eeprom = 2, Config = 3, DeviceId = 4, IdLocations = 5 };
constexpr int SimSpaceCount = 6;

struct TSimRegion {
  uint32_t Start = 0;  // device address of the first byte
  uint32_t Size = 0;   // bytes
  // Non-zero for a region whose bytes are words in a HEX file (the mid-range
  // data EEPROM): the hex-file address of its first byte. Such a region has
  // one byte per device address whatever the chip's address scale.
  uint32_t WordHexStart = 0;
};

struct TSimChip {
  std::string_view Name;    // as the tool expects it, e.g. "dsPIC30F4011"
  uint8_t Family;           // core family code of the host's chip list (1 mid-range, 3 PIC18, 6 16-bit)
  uint32_t AddressScale;    // hex-file bytes per device address unit
  uint32_t StepSize;        // device address units one instruction advances the PC
  uint16_t DeviceId;        // the value in the first two bytes of the device-id area
  uint32_t BreakpointCount; // hardware breakpoints the tool offers
  std::array<TSimRegion, SimSpaceCount> Regions;  // indexed by TSimSpace

  const TSimRegion& Region(TSimSpace space) const { return Regions[static_cast<int>(space)]; }
  // Bytes of the space per device address.
  uint32_t BytesPerAddress(TSimSpace space) const { return Region(space).WordHexStart ? 1 : AddressScale; }
  // Hex-file bytes per byte of the space (2 where each byte is a word).
  uint32_t HexBytesPerByte(TSimSpace space) const { return Region(space).WordHexStart ? 2 : 1; }
  // The hex-file address of the space's first byte.
  uint32_t HexStart(TSimSpace space) const {
    const TSimRegion& r = Region(space);
    return r.WordHexStart ? r.WordHexStart : r.Start * AddressScale;
  }
};

// Whether two chip names are the same, without regard to case.
bool SameChipName(std::string_view a, std::string_view b);

// The chip of that name, compared without regard to case; null when unknown.
const TSimChip* FindSimChip(std::string_view name);

// Every chip of the table, in its order.
struct TSimChipList {
  const TSimChip* Begin;
  const TSimChip* End;
  const TSimChip* begin() const { return Begin; }
  const TSimChip* end() const { return End; }
};
TSimChipList SimChips();

// The names of every chip, separated by ", ": what a refusal lists.
std::string SimChipNames();
