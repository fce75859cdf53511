// The chips the simulated target knows: where each memory space lies in the
// tool's device addressing and how many bytes it holds. Device addresses times
// the chip's address scale are Intel HEX file addresses (16-bit cores count
// program memory in words of two hex-file bytes).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

enum class TSimSpace : int { Program = 0, Data = 1, Eeprom = 2, Config = 3, DeviceId = 4 };
constexpr int SimSpaceCount = 5;

struct TSimRegion {
  uint32_t Start = 0;  // device address of the first byte
  uint32_t Size = 0;   // bytes
};

struct TSimChip {
  std::string_view Name;    // as the tool expects it, e.g. "dsPIC30F4011"
  uint32_t AddressScale;    // hex-file bytes per device address unit
  uint32_t StepSize;        // device address units one instruction advances the PC
  uint16_t DeviceId;        // the value in the first two bytes of the device-id area
  uint32_t BreakpointCount; // hardware breakpoints the tool offers
  std::array<TSimRegion, SimSpaceCount> Regions;  // indexed by TSimSpace

  const TSimRegion& Region(TSimSpace space) const { return Regions[static_cast<int>(space)]; }
};

// The chip of that name, compared without regard to case; null when unknown.
const TSimChip* FindSimChip(std::string_view name);
