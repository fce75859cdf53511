// A simulated chip's non-volatile memories kept between sessions and
// processes, as a real chip keeps them: one image file per chip in the folder
// the environment variable PD_SIM_CHIP_DIR names (none set: nothing persists,
// every session starts from an erased chip). The simulated tool DLLs, the
// stand-in jvm.dll and the Java HostGate simulator (sim/java/pdsim/
// SimChipImage.java) read and write the same file, so a chip programmed
// through one family reads back through the other.
//
// The file "<chip name>.chip" is text, lines ending in "\n":
//
//   pd-sim-chip-image 2          format name and version
//   chip PIC18F452               the chip's name as the table spells it
//   space program 32768          a space and its size in bytes, then its
//   FFFF0012...                  bytes in hex, 32 a line
//   space eeprom 256
//   ...
//   space config 14
//   ...
//   space idloc 8                the user id locations (size 0 and no
//   ...                          lines for a chip without them)
//   end
//
// Program memory, data EEPROM, configuration and id locations are kept; RAM
// starts afresh each session and the device id is the chip's own. A version
// 1 image (written before the id locations were kept) has no idloc space:
// read, it leaves them erased. An image whose version, chip, spaces or sizes
// differ from the chip's is not used (the chip starts erased). A new image is written beside the old one and then put in its
// place in one step: a run killed while writing leaves the old image or the
// new one, never a torn one.
#pragma once

#include <string>
#include <string_view>

#include "sim_target.h"

constexpr int SimChipImageVersion = 2;  // the version written; 1 is read as well
constexpr const char* SimChipFolderVariable = "PD_SIM_CHIP_DIR";

// The folder of chip images; empty when the chips do not persist.
std::string SimChipFolder();
// Where the chip's image lies in the folder.
std::string SimChipImagePath(const std::string& folder, std::string_view chipName);

// The image's text for the target's non-volatile memories.
std::string SimChipImageText(const TSimTarget& target);
// Puts the image's memories into the target (which must be halted); false,
// with the target unchanged, when the text is not a whole image of its chip.
bool ApplySimChipImage(const std::string& text, TSimTarget& target);

// From and to the folder of SimChipFolder(). Load: false when there is no
// folder or no usable image (the target unchanged). Save: true when there is
// no folder; false when the image could not be written (the old one stays).
bool LoadSimChip(TSimTarget& target);
bool SaveSimChip(const TSimTarget& target);
