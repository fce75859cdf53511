// The chip's device id against the chip list: what the list names for the
// selected chip, which chip an id read belongs to, and the explanation of a
// mismatch (all zeros or all ones: wiring or power; another chip's id: the
// wrong part was selected).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/chip_list.h"

namespace dbghost {

struct TChipFacts {
  uint16_t deviceId = 0;
  uint8_t family = 0;  // core family code of the chip list
};

class IChipCatalog {
 public:
  virtual ~IChipCatalog() = default;
  virtual bool Find(const std::string& chip, TChipFacts& facts) = 0;
  // Chips whose id matches `id`, in the list's order.
  virtual std::vector<std::string> ChipsWithId(uint16_t id) = 0;
};

// The host compiler's chip list, through a reader of its own or else the
// library's reader, taken anew at each use (the session may reset it).
class TChipListCatalog : public IChipCatalog {
 public:
  explicit TChipListCatalog(TChipListReader* reader = nullptr) : reader_(reader) {}
  bool Find(const std::string& chip, TChipFacts& facts) override;
  std::vector<std::string> ChipsWithId(uint16_t id) override;

 private:
  TChipListReader& Reader() { return reader_ ? *reader_ : ChipListReader(); }
  TChipListReader* reader_;
};

// PIC16 and PIC18 parts keep their silicon revision in the id's low five
// bits; the 16-bit cores (family 6) keep it elsewhere, so their id compares
// whole.
uint16_t RevisionMask(uint8_t family);
bool SameDevice(uint16_t read, const TChipFacts& expected);

// The lines that explain a mismatch.
std::string DeviceIdMismatchText(const std::string& chip, uint16_t read, const TChipFacts& expected,
                                 const std::vector<std::string>& chipsWithReadId);

std::string IdText(uint16_t id);  // "0x1200"

}  // namespace dbghost
