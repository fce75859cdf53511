// What a build's tool can do, asked by the tool interface, the export rows and
// dbghost instead of which family a build belongs to. Each family hands its
// record down to what it creates; a build whose tool lacks a function
// narrows its family's record (builds/build_capabilities.h).
#pragma once

#include <string_view>

struct TToolCapabilities {
  // A failed connection is raised with the device's error text; otherwise it
  // is a false answer that ends the operation which needed it.
  bool raisesConnectionFailures = false;
  // The connection counts only until the target supply changes or the tool is
  // released by a disconnect; then the tool is selected again.
  bool reselectsAfterSupplyChange = false;
  // The device id comes from the chip's id memory (else from the host's
  // target descriptor).
  bool readsDeviceId = false;
  bool readsBackProgramMemory = false;  // the chip read back into a HEX file
  bool writesProgramMemory = false;     // single program memory words written
  bool verifiesOnRequest = false;       // a HEX file verified against the chip when asked
  bool verifiesWhileProgramming = false;  // programming checks what it writes, by itself
  // The tool's API has no verify: a stand-in answers each verify as failed,
  // so a separate verify cannot succeed.
  bool toolRefusesVerify = false;
  bool blankChecks = false;             // the chip checked blank
  bool updatesFirmware = false;         // the tool's firmware updated from a file
  bool setsTargetVoltage = false;       // the tool powers the target at a chosen voltage
  bool readsStack = false;              // the hardware stack read
  // After an operation its device's last error text goes into the host's
  // error buffer.
  bool reportsDeviceErrorText = false;
  // A refused RAM or EEPROM write says why in the host's error buffer; else a
  // write succeeds only when every byte was written.
  bool explainsRefusedWrites = false;
  // A program counter that could not be read is given as -1 (unknown).
  bool marksUnreadPcUnknown = false;
  // The chip name offered when the host named none.
  std::string_view defaultChip;

  bool operator==(const TToolCapabilities&) const = default;
};

// The MPLAB X tools through the Java bridge.
inline constexpr TToolCapabilities kJavaBridgeCapabilities{
    .raisesConnectionFailures = false,
    .reselectsAfterSupplyChange = true,
    .readsDeviceId = false,
    .readsBackProgramMemory = false,
    .writesProgramMemory = false,
    .verifiesOnRequest = false,
    .verifiesWhileProgramming = true,
    .toolRefusesVerify = false,
    .blankChecks = false,
    .updatesFirmware = false,
    .setsTargetVoltage = true,
    .readsStack = false,
    .reportsDeviceErrorText = false,
    .explainsRefusedWrites = true,
    .marksUnreadPcUnknown = false,
    .defaultChip = "PIC32MX460F512L",
};

// The MPLAB 8 tool API DLLs.
inline constexpr TToolCapabilities kNativeCapabilities{
    .raisesConnectionFailures = true,
    .reselectsAfterSupplyChange = false,
    .readsDeviceId = true,
    .readsBackProgramMemory = true,
    .writesProgramMemory = true,
    .verifiesOnRequest = true,
    .verifiesWhileProgramming = false,
    .toolRefusesVerify = false,
    .blankChecks = true,
    .updatesFirmware = true,
    .setsTargetVoltage = false,
    .readsStack = true,
    .reportsDeviceErrorText = true,
    .explainsRefusedWrites = false,
    .marksUnreadPcUnknown = true,
    .defaultChip = "PIC16F877A",
};
