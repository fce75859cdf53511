// Values the export layer, the device layer, both back-ends and the chip list
// share, each defined once: the halt codes, the program counter of a running
// target, the memory spaces, and the target descriptor's layout.
#pragma once

#include <cstddef>
#include <cstdint>

// Halt reasons as a tool reports them and a device keeps them.
inline constexpr int32_t kHaltRequested = 0x2000002;   // the halt function was called
inline constexpr int32_t kHaltBreakpoint = 0x2000003;  // a breakpoint was executed
inline constexpr int32_t kHaltOther = 0x2000004;       // any other halt (native builds)

// Last-error codes of the device itself.
inline constexpr int32_t kErrorNotSupported = -1;
inline constexpr int32_t kErrorApiNotLoaded = -2;
inline constexpr int32_t kErrorShortRead = -3;  // a read gave fewer bytes than asked (native builds)

// The program counter a tool reports while the target runs.
inline constexpr int32_t kPcRunning = 0xFFFFFF;

// Memory spaces of the tool interface and the device layer.
enum : uint8_t {
  kSpaceEeprom = 0,
  kSpaceData = 1,
  kSpaceProgram = 2,
  kSpaceProgramIcd = 3,  // program memory as the tool interface asks for it
  kSpaceConfig = 4,
  kSpaceIdArea = 7,
};

// The host's target descriptor: the chip name as a short string at byte 0,
// the 16-bit device identification (low byte first) at byte 130. Chip list
// records use the same positions.
inline constexpr size_t kTargetDescriptorSize = 4096;
inline constexpr size_t kDescriptorDeviceId = 130;
