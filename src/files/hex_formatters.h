// Formatters that turn a block of target memory, as the tool delivers it at a
// device address, into bytes at hex-file addresses: by core family and memory
// kind they double the address, move data EEPROM into its fixed range, or
// widen EEPROM bytes to words. The registry says which formatter serves which
// memory kind of which family; it is filled when the library starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "files/chip_list.h"

// One block of target memory; it owns its bytes.
struct TChipMemRec {
  int32_t Address = 0;
  std::vector<uint8_t> Data;
};

// Memory kinds, the formatter slots of a provider.
enum THexMemoryKind : int { hmkEeprom = 0, hmkProgram = 1, hmkConfig = 2 };
constexpr int HexMemoryKindCount = 3;

// What the formatters need from the chip's record.
class TDeviceInfo {
 public:
  explicit TDeviceInfo(const TChipRecord& record);
  // Word address at which the data EEPROM of families 0 and 1 is mapped into
  // program address space.
  uint32_t EepromBase = 0;
};

class THexFormaterBase {
 public:
  explicit THexFormaterBase(const TDeviceInfo& deviceInfo) : DeviceInfo(deviceInfo) {}
  virtual ~THexFormaterBase() = default;
  // Fills both fields of Target from Source.
  virtual void FormatBlock(const TChipMemRec& Source, TChipMemRec& Target) const = 0;

 protected:
  const TDeviceInfo& DeviceInfo;  // the provider's; not owned
};

// Families 0 and 1, data EEPROM: at (EepromBase × 2) OR (Address × 2), each
// byte followed by 0x00.
class TFormatPic16EEPROM : public THexFormaterBase {
 public:
  using THexFormaterBase::THexFormaterBase;
  void FormatBlock(const TChipMemRec& Source, TChipMemRec& Target) const override;
};

// Families 0 and 1, program and configuration memory: word addresses doubled.
class TFormatPic16Prog : public THexFormaterBase {
 public:
  using THexFormaterBase::THexFormaterBase;
  void FormatBlock(const TChipMemRec& Source, TChipMemRec& Target) const override;
};

// Byte-addressed families: unchanged.
class TFormatPicGeneral : public THexFormaterBase {
 public:
  using THexFormaterBase::THexFormaterBase;
  void FormatBlock(const TChipMemRec& Source, TChipMemRec& Target) const override;
};

// Family 6 (16-bit cores), program and configuration memory: address doubled.
class TFromatWdeMpLabProg : public THexFormaterBase {
 public:
  using THexFormaterBase::THexFormaterBase;
  void FormatBlock(const TChipMemRec& Source, TChipMemRec& Target) const override;
};

// Family 6, data EEPROM: moved into the 0x7F0000 word range, then doubled.
class TFormatWdeEEProm : public THexFormaterBase {
 public:
  using THexFormaterBase::THexFormaterBase;
  void FormatBlock(const TChipMemRec& Source, TChipMemRec& Target) const override;
};

// A formatter class: creates a formatter of that class for the device.
using THexFormaterClass = std::unique_ptr<THexFormaterBase> (*)(const TDeviceInfo&);

template <class T>
std::unique_ptr<THexFormaterBase> CreateHexFormater(const TDeviceInfo& deviceInfo) {
  return std::make_unique<T>(deviceInfo);
}

// Sets as stored: bit n stands for element n.
constexpr uint8_t MemoryKindSet(std::initializer_list<int> kinds) {
  uint8_t s = 0;
  for (int k : kinds) s = static_cast<uint8_t>(s | (1u << k));
  return s;
}
constexpr uint16_t FamilySet(std::initializer_list<int> families) {
  uint16_t s = 0;
  for (int f : families) s = static_cast<uint16_t>(s | (1u << f));
  return s;
}

// One registration: a formatter class and the memory kinds (0..7) and core
// families (0..15) it serves.
class THexFormaterInfo {
 public:
  THexFormaterInfo(THexFormaterClass formaterClass, uint8_t memoryKinds, uint16_t families)
      : FormaterClass(formaterClass), MemoryKinds(memoryKinds), Families(families) {}
  bool Serves(int kind, int family) const;

  THexFormaterClass FormaterClass;
  uint8_t MemoryKinds;
  uint16_t Families;
};

// The registry, in registration order; it owns its entries.
class TRegisteredHexFormaters {
 public:
  void Add(std::unique_ptr<THexFormaterInfo> info) { items_.push_back(std::move(info)); }
  size_t Count() const { return items_.size(); }
  const THexFormaterInfo& operator[](size_t i) const { return *items_[i]; }

 private:
  std::vector<std::unique_ptr<THexFormaterInfo>> items_;
};

// The library's registry, created on first use.
TRegisteredHexFormaters& RegisteredHexFormaters();
void RegisterHexFormater(std::unique_ptr<THexFormaterInfo> info);
