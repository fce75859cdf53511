// Where a board's serial number goes: the serial's place in the chip's memory
// and in the HEX file's addressing, checked before anything is written (the
// range must lie inside the chip's memory, and must not overlap the
// firmware's data unless the line allows it), and the firmware image with
// the number laid over it.
#pragma once

#include <string>
#include <vector>

#include "commands.h"
#include "hex_image.h"
#include "serial_number.h"

namespace dbghost {

struct TSerialPlace {
  bool ok = false;
  std::string error;      // why the serial cannot go there (a usage error)
  int family = 0;         // the chip's core family (chip list code)
  TMemory readMemory = TMemory::Eeprom;  // the memory command that reads it back
  bool readBack = true;   // false: no driver export reads that memory (the id locations)
  uint32_t bytesInMemory = 0;  // bytes the encoded number takes (retlw: two per byte)
  TRange hex;             // its file addresses (the mid-range EEPROM's filler bytes included)
  uint32_t hexStep = 1;   // file bytes per memory byte (2: a mid-range EEPROM byte is a word)
};

// Checks the line's placement against `chip` (one dbghost knows the memories
// of) and the firmware `image`.
TSerialPlace PlaceSerial(const TSerialConfig& config, const std::string& chip, const THexImage& image);

// The firmware with the number's bytes (as EncodeSerial gives them) at their
// place; a filler byte of a word-wide EEPROM is 0.
THexImage OverlaySerial(const THexImage& image, const TSerialPlace& place, const std::vector<uint8_t>& bytes);

// The image as an Intel HEX file text (extended linear address records, 16
// data bytes a record).
std::string HexFileText(const THexImage& image);

// The plan's lines for the serial, one item a line.
std::string SerialPlanText(const TSerialConfig& config, const TSerialPlace& place, const std::string& next);

}  // namespace dbghost
