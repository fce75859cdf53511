/*
 * Picks, once per chip name, the formatter for each memory kind. The first GetFormater call looks
 * the chip up through the chip list reader and keeps the chip's device information. It then fills
 * the slots from the shared registry, and later calls only index the slots.
 */
#include "files/hex_format_provider.h"

#include "platform/errors.h"

THexFormaterBase& THexFormatProviderBase::GetFormater(int Kind) {
  // A kind outside 0..2 and a kind that no registration serves for the chip's family end in the
  // same error.
  if (Kind < 0 || Kind >= HexMemoryKindCount || !Formaters[Kind])
    throw EDriverError("No formater available for this hex file");
  return *Formaters[Kind];
}

THexFormatProvider::THexFormatProvider(const std::string& DeviceName, TChipListReader& reader)
    : reader_(reader), deviceName_(DeviceName) {}

THexFormaterBase& THexFormatProvider::GetFormater(int Kind) {
  if (!initialized_) {
    TChipRecord record{};
    if (!reader_.FindChipRecord(deviceName_, record))
      throw EDriverError("Writting this chip to a hex file not supported");
    // Set before SelectFormaters because each formatter keeps a reference to this object, which
    // the provider owns for as long as the formatters live.
    deviceInfo_ = std::make_unique<TDeviceInfo>(record);
    SelectFormaters(record[ChipRecordField::Family]);
    initialized_ = true;
  }
  return THexFormatProviderBase::GetFormater(Kind);
}

void THexFormatProvider::SelectFormaters(int Family) {
  // Formatters refer to the device information of the chip's record.
  if (!deviceInfo_) throw EDriverError("No formater available for this hex file");
  const TRegisteredHexFormaters& registry = RegisteredHexFormaters();
  for (int kind = 0; kind < HexMemoryKindCount; ++kind) {
    if (Formaters[kind]) continue;
    for (size_t i = 0; i < registry.Count(); ++i) {
      if (registry[i].Serves(kind, Family)) {
        Formaters[kind] = registry[i].FormaterClass(*deviceInfo_);
        break;
      }
    }
  }
}
