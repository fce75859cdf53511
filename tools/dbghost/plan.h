// The plan of a program command, made before anything is written: which
// ranges of the HEX file fall in which of the chip's memories (program,
// EEPROM, configuration, id locations), what is erased and verified, and what
// lies outside every memory (the command then writes nothing).
#pragma once

#include <string>
#include <vector>

#include "hex_image.h"

namespace dbghost {

enum class TMemoryKind { Program, Eeprom, Config, Id };
const char* MemoryKindName(TMemoryKind kind);  // "program", "eeprom", "config", "id"

// One memory of a chip in Intel HEX file addresses.
struct TChipMemory {
  TMemoryKind kind;
  TRange range;
};

// The memories of a chip dbghost knows (name compared without regard to
// case); null for any other chip.
const std::vector<TChipMemory>* ChipMemories(const std::string& chip);

struct TPlannedMemory {
  TMemoryKind kind;
  std::vector<TRange> ranges;
  uint32_t bytes = 0;
};

struct TPlan {
  std::string file;
  std::string chip;
  bool memoriesKnown = false;          // false: the ranges could not be checked
  std::vector<TPlannedMemory> memories;  // only the memories the file touches, in kind order
  std::vector<TRange> outside;         // ranges in none of the chip's memories
  uint32_t crc32 = 0;
  std::string erase;                   // what is erased, in words
  std::string verify;                  // what is verified, in words
  bool Writable() const { return outside.empty(); }
};

// `javaBridge`: the MPLAB X tools verify as they program; `icd2`: the ICD 2
// cannot verify.
TPlan MakePlan(const std::string& file, const std::string& chip, const THexImage& image, bool javaBridge,
               bool icd2 = false);

// The plan for people, one item a line.
std::string PlanText(const TPlan& plan);

}  // namespace dbghost
