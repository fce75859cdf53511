// A program --serial run's serial numbers: the line's file, the number's
// place, the store, and the board in hand.
#pragma once

#include <string>
#include <vector>

#include "serial_number.h"
#include "serial_plan.h"
#include "serial_store.h"

namespace dbghost {

struct TSerialJob {
  TSerialConfig config;
  TSerialPlace place;
  TSerialStore store;
  std::string hexFile;  // the firmware
  // This board's number, once taken.
  bool taken = false;
  uint64_t k = 0;
  std::vector<uint8_t> bytes;
  std::string written;  // the image with the number, programmed from a scratch file
  int passed = 0, failed = 0;
};

}  // namespace dbghost
