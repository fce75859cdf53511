// The chip's device id against the chip list.
#include "device_id.h"

#include <cstdio>

namespace dbghost {
namespace {

// A little-endian word: bytes 0x00 then 0x12 at `at` give 0x1200.
uint16_t Word(const TChipRecord& r, size_t at) { return static_cast<uint16_t>(r[at] | r[at + 1] << 8); }

}  // namespace

bool TChipListCatalog::Find(const std::string& chip, TChipFacts& facts) {
  // The record starts zeroed; it is only read after FindChipRecord reports that it found the chip.
  TChipRecord record{};
  if (!Reader().FindChipRecord(chip, record)) return false;
  facts.deviceId = Word(record, ChipRecordField::DeviceId);
  facts.family = record[ChipRecordField::Family];
  return true;
}

std::vector<std::string> TChipListCatalog::ChipsWithId(uint16_t id) {
  std::vector<std::string> chips;
  const std::vector<TChipNameEntry> names = Reader().ChipNames();  // a lookup may not disturb the walk
  for (const TChipNameEntry& entry : names) {
    TChipFacts facts;
    // Each listed chip is looked up again by name, so a chip whose record cannot be read is
    // skipped rather than reported.
    if (Find(entry.Name, facts) && SameDevice(id, facts)) chips.push_back(entry.Name);
  }
  return chips;
}

// Family 6 compares all 16 bits. Any other family masks off the low five: 0x1234 & 0xFFE0 is
// 0x1220.
uint16_t RevisionMask(uint8_t family) { return family == 6 ? 0xFFFF : 0xFFE0; }

bool SameDevice(uint16_t read, const TChipFacts& expected) {
  const uint16_t mask = RevisionMask(expected.family);
  // Both sides are masked alike, so 0x1234 and 0x1220 count as the same device outside family 6.
  return (read & mask) == (expected.deviceId & mask);
}

std::string IdText(uint16_t id) {
  char s[8];
  // Eight bytes hold "0x", four hex digits and the terminator.
  std::snprintf(s, sizeof s, "0x%04X", id);
  return s;
}

std::string DeviceIdMismatchText(const std::string& chip, uint16_t read, const TChipFacts& expected,
                                 const std::vector<std::string>& chipsWithReadId) {
  std::string s = "device id " + IdText(read) + " read, the chip list names " + IdText(expected.deviceId) + " for " +
                  chip + "\n";
  const uint16_t mask = RevisionMask(expected.family);
  // The test uses the masked id, so for a masked family a read of 0x001F counts as all zeros and
  // 0xFFFF as all ones.
  if ((read & mask) == 0 || (read & mask) == mask) {
    s += "the id reads as all " + std::string((read & mask) == 0 ? "zeros" : "ones") +
         ": no chip answers; check the wiring to the target and the target's power\n";
  } else if (!chipsWithReadId.empty()) {
    std::string names;
    for (const std::string& n : chipsWithReadId) names += (names.empty() ? "" : ", ") + n;
    s += IdText(read) + " is the id of " + names + ": the wrong part is selected (--chip) or fitted\n";
  } else {
    s += IdText(read) + " is the id of no chip in the chip list: check the wiring, or whether the part is supported\n";
  }
  return s;
}

}  // namespace dbghost
