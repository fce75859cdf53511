// Where a board's serial number goes.
#include "serial_plan.h"

#include <cstdio>

#include "hex_text.h"
#include "sim_chips.h"

namespace dbghost {
namespace {


}  // namespace

// Stops at the first check that fails and returns with `error` set; `ok` becomes true only once
// every check has passed. `family` is filled in before the checks, so it is set even on most
// failures.
TSerialPlace PlaceSerial(const TSerialConfig& c, const std::string& chipName, const THexImage& image) {
  TSerialPlace p;
  const TSimChip* chip = FindSimChip(chipName);
  if (!chip) {
    p.error = "the memories of " + chipName + " are not known to dbghost: a serial number's place cannot be checked";
    return p;
  }
  p.family = chip->Family;
  std::vector<uint8_t> probe;
  std::string error;
  // Zero is encoded only to learn how many memory bytes this encoding and count take (for retlw,
  // two per byte), so a failure here comes from the encoding or the count.
  if (!EncodeSerial(TSerialValue{}, c.encoding, c.bytes, p.family, probe, error)) {
    p.error = error;
    return p;
  }
  p.bytesInMemory = static_cast<uint32_t>(probe.size());
  const bool retlw = c.encoding == TSerialEncoding::Retlw;
  // Retlw words are only accepted for program memory; any other memory is refused before its span
  // is worked out.
  if (retlw && c.memory != TSerialMemory::Program) {
    p.error = "retlw words are instructions: they go into program memory (memory = program)";
    return p;
  }
  // The memory's span in file addresses, and the serial's start in it.
  uint64_t spanStart = 0, spanEnd = 0, start = 0;
  std::string limit;
  switch (c.memory) {
    case TSerialMemory::Eeprom: {
      const TSimRegion& r = chip->Region(TSimSpace::Eeprom);
      if (!r.Size) {
        p.error = chipName + " has no data EEPROM";
        return p;
      }
      p.readMemory = TMemory::Eeprom;
      // An EEPROM byte may take more than one file byte. For example, with hexStep 2 and address
      // 0x10, the start is spanStart + 0x20 and the span ends at spanStart + Size*2.
      p.hexStep = chip->HexBytesPerByte(TSimSpace::Eeprom);
      spanStart = chip->HexStart(TSimSpace::Eeprom);
      spanEnd = spanStart + uint64_t{r.Size} * p.hexStep;
      start = spanStart + uint64_t{c.address} * p.hexStep;
      limit = "EEPROM addresses 0 to " + Hex(r.Size - 1, 4);
      break;
    }
    case TSerialMemory::Program: {
      // Family 6 is refused outright, and family 1 only takes retlw. Any other family can hold the
      // bytes of any encoding in program memory.
      if (chip->Family == 6) {
        p.error = "program memory of a 16-bit core holds 24-bit words: put the serial number in eeprom";
        return p;
      }
      if (chip->Family == 1 && !retlw) {
        p.error = "program memory of a mid-range chip holds 14-bit words: a serial number there is encoding = retlw";
        return p;
      }
      p.readMemory = TMemory::Rom;
      spanStart = chip->HexStart(TSimSpace::Program);
      spanEnd = spanStart + chip->Region(TSimSpace::Program).Size;
      // Unlike the EEPROM case, the start is the address times AddressScale with no spanStart
      // added. For example, scale 2 and address 0x100 give file address 0x200. The range check
      // below still tests it against spanStart.
      start = uint64_t{c.address} * chip->AddressScale;
      // The last word address is the span's bytes divided by AddressScale, minus one.
      limit = "program memory addresses 0 to " + Hex((spanEnd - spanStart) / chip->AddressScale - 1, 4);
      break;
    }
    case TSerialMemory::Id: {
      const TSimRegion& r = chip->Region(TSimSpace::IdLocations);
      if (!r.Size) {
        p.error = chipName + " has no user id locations";
        return p;
      }
      // No driver export reads the id locations: the tool's verify of the
      // image with the number compares them.
      p.readBack = false;
      spanStart = chip->HexStart(TSimSpace::IdLocations);
      spanEnd = spanStart + r.Size;
      start = uint64_t{c.address} * chip->AddressScale;
      limit = "id locations " + Hex(r.Start, 6) + " to " + Hex((spanEnd - 1) / chip->AddressScale, 6);
      break;
    }
  }
  // `end` is exclusive. Only the EEPROM case sets hexStep, so here it is 1 for program and id
  // memory. For example, retlw with 4 bytes gives bytesInMemory 8 and end = start + 8.
  const uint64_t end = start + uint64_t{p.bytesInMemory} * p.hexStep;
  if (start < spanStart || end > spanEnd) {
    p.error = std::to_string(p.bytesInMemory) + " bytes of " + SerialEncodingName(c.encoding) + " at " +
              Hex(c.address, 4) + " do not lie inside " + chipName + "'s " + limit;
    return p;
  }
  // Each retlw word is two file bytes, low byte first, so the start must be even.
  if (retlw && (start % 2 != 0)) {
    p.error = "retlw words start at an even file address; " + Hex(c.address, 4) + " is not one";
    return p;
  }
  p.hex = {static_cast<uint32_t>(start), end};
  if (!c.overlayAllowed) {
    // lower_bound finds the first image address at or after the start. If that address is below
    // the exclusive end, the firmware has data inside the range. Only the first such address is
    // reported.
    const auto hit = image.lower_bound(p.hex.start);
    if (hit != image.end() && hit->first < p.hex.end) {
      p.error = "the serial number's range " + Hex(p.hex.start, 6) + "-" + Hex(p.hex.end - 1, 6) +
                " overlaps data of the HEX file (at " + Hex(hit->first, 6) +
                "); put it elsewhere, or write overlay = allow to let the number replace that data";
      return p;
    }
  }
  p.ok = true;
  return p;
}

// Works on a copy, so the caller's image is unchanged. Byte i goes to start + i*hexStep, and each
// filler byte after it is set to 0. For example, with hexStep 2 and bytes {0x12, 0x34}, the file
// bytes are 0x12, 0, 0x34, 0.
THexImage OverlaySerial(const THexImage& image, const TSerialPlace& place, const std::vector<uint8_t>& bytes) {
  THexImage out = image;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint32_t at = place.hex.start + static_cast<uint32_t>(i) * place.hexStep;
    out[at] = bytes[i];
    for (uint32_t f = 1; f < place.hexStep; ++f) out[at + f] = 0;
  }
  return out;
}

std::string HexFileText(const THexImage& image) {
  std::string text;
  auto record = [&](uint8_t type, uint16_t offset, const std::vector<uint8_t>& data) {
    // The checksum is the two's complement of the low byte of count + offset high + offset low +
    // type + data. For example, the end record (type 1, no data) sums to 1, giving ":00000001FF".
    uint8_t sum = static_cast<uint8_t>(data.size() + (offset >> 8) + (offset & 0xFF) + type);
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X%02X", static_cast<unsigned>(data.size()), offset, type);
    text += head;
    for (uint8_t b : data) {
      char h[4];
      std::snprintf(h, sizeof h, "%02X", b);
      text += h;
      sum = static_cast<uint8_t>(sum + b);
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "%02X\r\n", static_cast<uint8_t>(0x100 - sum) & 0xFF);
    text += tail;
  };
  uint32_t upper = 0;
  bool first = true;
  auto it = image.begin();
  while (it != image.end()) {
    const uint32_t address = it->first;
    // A type 04 record is written before the first data record, even when the upper half is 0, and
    // again whenever a record starts in another 64 KiB page.
    if (first || (address >> 16) != upper) {
      upper = address >> 16;
      record(4, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
      first = false;
    }
    std::vector<uint8_t> data;
    uint32_t next = address;
    // Consecutive bytes within one 64 KiB page, 16 at most.
    while (it != image.end() && it->first == next && data.size() < 16 && (next >> 16) == upper) {
      data.push_back(it->second);
      ++next;
      ++it;
    }
    record(0, static_cast<uint16_t>(address & 0xFFFF), data);
  }
  // The end-of-file record closes the text, even for an empty image.
  record(1, 0, {});
  return text;
}

// Reads the file range from `p.hex`, so it is meaningful only after a successful PlaceSerial.
// `next` is shown as given.
std::string SerialPlanText(const TSerialConfig& c, const TSerialPlace& p, const std::string& next) {
  std::string s = "  serial   " + std::string(SerialMemoryName(c.memory)) + " " + Hex(c.address, 4) + ", " +
                  std::to_string(c.bytes) + " bytes " + SerialEncodingName(c.encoding) + " (file " +
                  Hex(p.hex.start, 6) + "-" + Hex(p.hex.end - 1, 6) + ")" +
                  (c.overlayAllowed ? ", replaces the file's data there" : "") + "\n";
  s += "  numbers  ";
  if (c.sequence)
    s += "from " + std::to_string(c.first) + " by " + std::to_string(c.step) +
         " to " + std::to_string(c.last) + (c.lastGiven ? "" : " (the most the encoding holds)");
  else
    s += std::to_string(c.list.size()) + " from " + c.listFile;
  s += "; state " + c.state + ", log " + c.log + "\n";
  s += "  value    " + next + "\n";
  return s;
}

}  // namespace dbghost
