// The plan of a program command.
#include "plan.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "hex_text.h"
#include "sim_chips.h"

namespace dbghost {
namespace {

using K = TMemoryKind;

// The chips of the simulators' table (sim/chips.txt), their memories in the
// HEX file's addressing: PIC18 parts use byte addresses with the id locations
// at 0x200000, the configuration at 0x300000 and the EEPROM at 0xF00000;
// mid-range parts double word addresses (EEPROM 0x2100 -> 0x4200); 16-bit
// cores double the program-counter address.
struct TKnownChip {
  std::string name;
  std::vector<TChipMemory> memories;
};

TRange HexRange(const TSimChip& chip, TSimSpace space) {
  const uint64_t start = chip.HexStart(space);
  return {static_cast<uint32_t>(start), start + uint64_t{chip.Region(space).Size} * chip.HexBytesPerByte(space)};
}

const std::vector<TKnownChip>& KnownChips() {
  static const std::vector<TKnownChip> chips = [] {
    std::vector<TKnownChip> list;
    for (const TSimChip& c : SimChips()) {
      TKnownChip k{std::string(c.Name), {{K::Program, HexRange(c, TSimSpace::Program)}}};
      if (c.Region(TSimSpace::IdLocations).Size) k.memories.push_back({K::Id, HexRange(c, TSimSpace::IdLocations)});
      k.memories.push_back({K::Config, HexRange(c, TSimSpace::Config)});
      // A chip without data EEPROM has none to plan.
      if (c.Region(TSimSpace::Eeprom).Size) k.memories.push_back({K::Eeprom, HexRange(c, TSimSpace::Eeprom)});
      list.push_back(std::move(k));
    }
    return list;
  }();
  return chips;
}

bool SameText(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}


std::string RangeText(const TRange& r) { return Hex(r.start, 6) + "-" + Hex(static_cast<uint32_t>(r.end - 1), 6); }

// `start` is below 2^32 (it is an address of the file); `end` may be 2^32.
void Add(std::vector<TRange>& ranges, uint64_t start, uint64_t end) {
  if (!ranges.empty() && ranges.back().end == start)
    ranges.back().end = end;
  else
    ranges.push_back({static_cast<uint32_t>(start), end});
}

}  // namespace

const char* MemoryKindName(TMemoryKind kind) {
  switch (kind) {
    case K::Program: return "program";
    case K::Eeprom: return "eeprom";
    case K::Config: return "config";
    case K::Id: return "id";
  }
  return "?";
}

const std::vector<TChipMemory>* ChipMemories(const std::string& chip) {
  for (const TKnownChip& c : KnownChips())
    if (SameText(chip, c.name.c_str())) return &c.memories;
  return nullptr;
}

TPlan MakePlan(const std::string& file, const std::string& chip, const THexImage& image, bool javaBridge,
               bool icd2) {
  TPlan p;
  p.file = file;
  p.chip = chip;
  p.crc32 = ImageCrc32(image);
  const std::vector<TChipMemory>* memories = ChipMemories(chip);
  p.memoriesKnown = memories != nullptr;
  std::vector<TPlannedMemory> planned;
  for (K kind : {K::Program, K::Eeprom, K::Config, K::Id}) planned.push_back({kind, {}, 0});
  // Each run of the file is cut at the memories' borders; what falls in no
  // memory is outside. Without a memory map everything counts as program.
  for (const TRange& run : Runs(image)) {
    // In 64 bits: a run at the top of the 32-bit space ends at 2^32.
    uint64_t at = run.start;
    while (at < run.end) {
      const TChipMemory* in = nullptr;
      uint64_t next = run.end;
      if (memories) {
        for (const TChipMemory& m : *memories) {
          if (at >= m.range.start && at < m.range.end) in = &m;
          else if (m.range.start > at) next = std::min<uint64_t>(next, m.range.start);
        }
      }
      if (!memories) {
        Add(planned[0].ranges, at, run.end);
        planned[0].bytes += static_cast<uint32_t>(run.end - at);
        at = run.end;
      } else if (in) {
        const uint64_t end = std::min(run.end, in->range.end);
        TPlannedMemory& pm = planned[static_cast<int>(in->kind)];
        Add(pm.ranges, at, end);
        pm.bytes += static_cast<uint32_t>(end - at);
        at = end;
      } else {
        Add(p.outside, at, next);
        at = next;
      }
    }
  }
  for (TPlannedMemory& m : planned)
    if (!m.ranges.empty()) p.memories.push_back(m);
  // Whether the tool erases before it programs is its own choice; dbghost
  // asks for no erase of its own.
  p.erase = "not asked by dbghost; the tool may erase as it programs (put erase first to be sure)";
  p.verify = javaBridge ? "done by the tool during programming"
             : icd2     ? "not available on ICD 2"
                        : "every byte of the file, after programming";
  return p;
}

std::string PlanText(const TPlan& p) {
  std::string s = "plan for " + p.file + " on " + p.chip + ":\n";
  for (const TPlannedMemory& m : p.memories) {
    std::string name = MemoryKindName(m.kind);
    name.resize(9, ' ');
    s += "  " + name + std::to_string(m.bytes) + " bytes:";
    for (const TRange& r : m.ranges) s += " " + RangeText(r);
    s += "\n";
  }
  if (p.memories.empty()) s += "  the file holds no data\n";
  for (const TRange& r : p.outside) s += "  OUTSIDE  " + RangeText(r) + " is in none of " + p.chip + "'s memories\n";
  if (!p.memoriesKnown) s += "  the memories of " + p.chip + " are not known to dbghost: the ranges are not checked\n";
  char crc[16];
  std::snprintf(crc, sizeof crc, "0x%08X", p.crc32);
  s += std::string("  crc32    ") + crc + "\n";
  s += "  erase    " + p.erase + "\n";
  s += "  verify   " + p.verify + "\n";
  if (!p.Writable()) s += "  nothing will be written\n";
  return s;
}

}  // namespace dbghost
