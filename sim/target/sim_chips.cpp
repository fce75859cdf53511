#include "sim_chips.h"

#include <cctype>
#include <iterator>

namespace {

// One line of sim/chips.txt: name, family, address scale, step, device id,
// breakpoints, then start and size of program memory, RAM and EEPROM, the
// EEPROM's word hex start, start and size of configuration and device id,
// and the id locations' hex start and size (their device address is the hex
// start divided by the address scale).
#define PD_SIM_CHIP(name, family, scale, step, devid, bps, ps, pz, rs, rz, es, ez, ew, cs, cz, ds, dz, is, iz) \
  TSimChip{name, family, scale, step, devid, bps, {{{ps, pz}, {rs, rz}, {es, ez, ew}, {cs, cz}, {ds, dz}, {is / scale, iz}}}},

constexpr TSimChip kChips[] = {
#include "sim_chips_table.inc"
};

#undef PD_SIM_CHIP

}  // namespace

bool SameChipName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

const TSimChip* FindSimChip(std::string_view name) {
  for (const TSimChip& chip : kChips)
    if (SameChipName(chip.Name, name)) return &chip;
  return nullptr;
}

TSimChipList SimChips() { return {std::begin(kChips), std::end(kChips)}; }

std::string SimChipNames() {
  std::string names;
  for (const TSimChip& chip : kChips) names += (names.empty() ? "" : ", ") + std::string(chip.Name);
  return names;
}
