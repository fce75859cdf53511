// What dbghost refuses before it connects (exit 2), so that nothing is
// written and no tool is opened for a command that cannot succeed: a command
// the driver's family cannot carry out, an address or count outside the
// chip's memories (where the chip is known), a HEX file that cannot be used.
#pragma once

#include <cstdint>
#include <string>

#include "commands.h"
#include "common/tool_capabilities.h"
#include "driver.h"
#include "hex_image.h"

namespace dbghost {

// What a driver can do, known before any session: its build's capability
// record, the one the driver's tool interface itself asks (a driver that is
// none of the ten builds: its family's record).
TToolCapabilities DriverCapabilities(IDriver& driver);

// Empty when the driver's tool can carry the command out; otherwise why not
// and what to use instead.
std::string CapabilityRefusal(const TCommand& command, const TToolCapabilities& can);

// Empty when the command's addresses and counts lie in the chip's memories,
// or when dbghost does not know the chip; otherwise the range they leave.
// Program memory is written in words: an odd write-rom address is refused
// (on a chip whose program memory is addressed in bytes, or an unknown one).
std::string ChipRangeRefusal(const TCommand& command, const std::string& chip);

// Reads a HEX file to program or verify: false with the reason (not found,
// a folder, cannot be read, not Intel HEX, no data) in `error`.
bool ReadUsableHexFile(const std::string& path, THexImage& image, std::string& error);

}  // namespace dbghost
