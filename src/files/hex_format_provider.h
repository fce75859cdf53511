// The provider picks, for one chip, the formatter of each memory kind: it
// looks the chip up in the chip list on the first request and takes, per
// kind, the first registered formatter that serves the chip's core family.
#pragma once

#include <memory>
#include <string>

#include "files/chip_list.h"
#include "files/hex_formatters.h"

class THexFormatProviderBase {
 public:
  virtual ~THexFormatProviderBase() = default;
  // The formatter for memory kind 0, 1 or 2; raises EDriverError "No formater
  // available for this hex file" when the slot is empty.
  virtual THexFormaterBase& GetFormater(int Kind);

 protected:
  std::unique_ptr<THexFormaterBase> Formaters[HexMemoryKindCount];
};

class THexFormatProvider : public THexFormatProviderBase {
 public:
  // Stores the name; nothing is selected until the first request. The chip
  // list reader is the library's unless a test passes its own.
  explicit THexFormatProvider(const std::string& DeviceName, TChipListReader& reader = ChipListReader());

  // Initialises on the first call: raises EDriverError "Writting this chip to
  // a hex file not supported" when the chip is not in the chip list, and stays
  // uninitialised so that the next request looks again.
  THexFormaterBase& GetFormater(int Kind) override;
  // Fills each empty slot with the first registered formatter serving that
  // kind of Family.
  virtual void SelectFormaters(int Family);

  const std::string& DeviceName() const { return deviceName_; }
  bool Initialized() const { return initialized_; }
  const TDeviceInfo* DeviceInfo() const { return deviceInfo_.get(); }

 private:
  TChipListReader& reader_;
  std::string deviceName_;
  bool initialized_ = false;
  std::unique_ptr<TDeviceInfo> deviceInfo_;
};
