/*
 * Implements the address and data mapping of each formatter and fills the shared registry during
 * static initialisation. Each FormatBlock builds Target from Source alone, apart from the EEPROM
 * base in the device information. The provider asks Serves for each entry in registration order
 * and takes the first that matches.
 */
#include "files/hex_formatters.h"

namespace {

// Builds a 32-bit value from four consecutive record fields, least significant first. Fields 0x00,
// 0x21, 0x00, 0x00 from at give 0x2100.
uint32_t GetLong(const TChipRecord& r, size_t at) {
  return uint32_t{r[at]} | uint32_t{r[at + 1]} << 8 | uint32_t{r[at + 2]} << 16 | uint32_t{r[at + 3]} << 24;
}

// 32-bit address arithmetic, wrapping as the device addresses do.
int32_t Addr(uint32_t a) { return static_cast<int32_t>(a); }
uint32_t U(int32_t a) { return static_cast<uint32_t>(a); }

}  // namespace

TDeviceInfo::TDeviceInfo(const TChipRecord& record) : EepromBase(GetLong(record, ChipRecordField::EepromBase)) {}

void TFormatPic16EEPROM::FormatBlock(const TChipMemRec& Source, TChipMemRec& Target) const {
  // A bitwise OR, not a sum: the EEPROM offsets lie inside the base's zero bits.
  Target.Address = Addr((DeviceInfo.EepromBase << 1) | (U(Source.Address) << 1));
  // Example: EepromBase 0x2100, Address 0x10 and data {0xAB} give address 0x4200 | 0x20 = 0x4220
  // and data {0xAB, 0x00}. The even slots hold the bytes and the odd slots stay zero.
  Target.Data.assign(Source.Data.size() * 2, 0);
  for (size_t i = 0; i < Source.Data.size(); ++i) Target.Data[2 * i] = Source.Data[i];
}

void TFormatPic16Prog::FormatBlock(const TChipMemRec& Source, TChipMemRec& Target) const {
  Target.Address = Addr(U(Source.Address) << 1);
  Target.Data = Source.Data;
}

void TFormatPicGeneral::FormatBlock(const TChipMemRec& Source, TChipMemRec& Target) const {
  Target.Address = Source.Address;
  Target.Data = Source.Data;
}

void TFromatWdeMpLabProg::FormatBlock(const TChipMemRec& Source, TChipMemRec& Target) const {
  Target.Address = Addr(U(Source.Address) << 1);
  Target.Data = Source.Data;
}

void TFormatWdeEEProm::FormatBlock(const TChipMemRec& Source, TChipMemRec& Target) const {
  // Example: Address 0x10 becomes 0x7F0010, then 0xFE0020 after the shift.
  Target.Address = Addr((U(Source.Address) | 0x7F0000u) << 1);
  Target.Data = Source.Data;
}

bool THexFormaterInfo::Serves(int kind, int family) const {
  // The range checks come before the shifts, so a kind or family out of range serves nothing.
  // Example: TFormatPic16Prog stores kinds 0b110 and families 0b11, so Serves(2, 1) is true and
  // Serves(0, 1) is false.
  return kind >= 0 && kind <= 7 && family >= 0 && family <= 15 && (MemoryKinds >> kind & 1) &&
         (Families >> family & 1);
}

TRegisteredHexFormaters& RegisteredHexFormaters() {
  // A function-local static is built on first use, so the registration object below can add to it
  // whatever order the files are initialised in.
  static TRegisteredHexFormaters registry;
  return registry;
}

void RegisterHexFormater(std::unique_ptr<THexFormaterInfo> info) { RegisteredHexFormaters().Add(std::move(info)); }

namespace {

// Fills the registry when the library starts; the order decides ties.
struct THexFormaterRegistration {
  THexFormaterRegistration() {
    RegisterHexFormater(std::make_unique<THexFormaterInfo>(&CreateHexFormater<TFormatPic16EEPROM>,
                                                           MemoryKindSet({0}), FamilySet({0, 1})));
    RegisterHexFormater(std::make_unique<THexFormaterInfo>(&CreateHexFormater<TFormatPic16Prog>,
                                                           MemoryKindSet({1, 2}), FamilySet({0, 1})));
    RegisterHexFormater(std::make_unique<THexFormaterInfo>(&CreateHexFormater<TFormatPicGeneral>,
                                                           MemoryKindSet({0, 1, 2}), FamilySet({2, 3, 4, 5, 7, 8})));
    RegisterHexFormater(std::make_unique<THexFormaterInfo>(&CreateHexFormater<TFromatWdeMpLabProg>,
                                                           MemoryKindSet({1, 2}), FamilySet({6})));
    RegisterHexFormater(std::make_unique<THexFormaterInfo>(&CreateHexFormater<TFormatWdeEEProm>,
                                                           MemoryKindSet({0}), FamilySet({6})));
  }
} g_registration;

}  // namespace
