// What dbghost refuses before it connects.
#include "preflight.h"

#include <cstdio>
#include <fstream>

#include "hex_text.h"
#include "builds/build_capabilities.h"
#include "doctor.h"
#include "platform/platform.h"
#include "sim_chips.h"

namespace dbghost {
namespace {


// One memory of a chip as the commands address it: [start, end) in the
// tool's addresses, and how many bytes one address holds.
struct TSpan {
  const char* what;
  uint64_t start, end;
  uint32_t bytesPerAddress;
};

// The data memory space with its special function registers: a PIC18 has
// 4 KiB, a mid-range part four banks of 128 bytes, a 16-bit core its SFRs
// from 0 and its RAM after them.
TSpan DataSpan(const TSimChip& c) {
  const TSimRegion& ram = c.Region(TSimSpace::Data);
  switch (c.Family) {
    case 3: return {"data memory", 0, 0x1000, 1};
    case 1: return {"data memory", 0, 0x200, 1};
    default: return {"data memory", 0, uint64_t{ram.Start} + ram.Size, 1};
  }
}

// The commands address data EEPROM from 0, a byte an address.
TSpan EepromSpan(const TSimChip& c) { return {"data EEPROM", 0, c.Region(TSimSpace::Eeprom).Size, 1}; }

TSpan ProgramSpan(const TSimChip& c) {
  const TSimRegion& r = c.Region(TSimSpace::Program);
  return {"program memory", r.Start, uint64_t{r.Start} + r.Size / c.AddressScale, c.AddressScale};
}

std::string Outside(const std::string& chip, const TSpan& s, uint32_t address, uint64_t bytes) {
  std::string t = chip + "'s " + s.what + " is " + Hex(s.start) + "-" + Hex(s.end - 1) + ": ";
  if (bytes <= 1) return t + Hex(address) + " is outside it";
  return t + std::to_string(bytes) + " bytes from " + Hex(address) + " reach outside it";
}

// Whether `bytes` bytes from `address` lie in the span.
bool Inside(const TSpan& s, uint32_t address, uint64_t bytes) {
  const uint64_t addresses = (bytes + s.bytesPerAddress - 1) / s.bytesPerAddress;
  return address >= s.start && address + (addresses ? addresses : 1) <= s.end;
}

}  // namespace

TToolCapabilities DriverCapabilities(IDriver& driver) {
  const bool javaBridge = driver.IsJavaBridge();
  if (const TBuildIdentity* build = BuildByName(driver.Name()); build && build->IsJavaBridge() == javaBridge)
    return BuildCapabilities(*build);
  return javaBridge ? kJavaBridgeCapabilities : kNativeCapabilities;
}

// The tools that lack these are the MPLAB X ones, which the texts name with
// what to use instead.
std::string CapabilityRefusal(const TCommand& c, const TToolCapabilities& can) {
  switch (c.kind) {
    case TCommandKind::Verify:
      if (!can.verifiesOnRequest)
        return "the MPLAB X drivers (jbr_*) cannot verify a chip on its own: program verifies by itself, the tool "
               "checks what it writes; a separate verify needs a native driver (ntb_t2.dll, ntb_t3.dll)";
      if (can.toolRefusesVerify)
        return "the ICD 2 (ntb_t1) cannot verify: its tool API has no verify; program writes without one, and read "
               "<out.hex> reads the chip back to compare";
      break;
    case TCommandKind::Read:
      if (!can.readsBackProgramMemory)
        return "the MPLAB X drivers (jbr_*) cannot read a chip back into a HEX file: rom <addr> <count> reads "
               "program memory, eeprom <addr> <count> data EEPROM";
      break;
    case TCommandKind::Blank:
      if (!can.blankChecks)
        return "the MPLAB X drivers (jbr_*) cannot check a chip blank: erase clears it, and rom <addr> <count> shows "
               "what program memory holds";
      break;
    case TCommandKind::Write:
      if (c.memory == TMemory::Rom && !can.writesProgramMemory)
        return "the MPLAB X drivers (jbr_*) cannot write single program memory words: program a HEX file instead";
      break;
    default:
      break;
  }
  return "";
}

std::string ChipRangeRefusal(const TCommand& c, const std::string& chip) {
  const TSimChip* known = FindSimChip(chip);
  const std::string name = known ? std::string(known->Name) : chip;
  // Program memory is addressed in bytes on a PIC18 and a 16-bit core (an
  // instruction starts at an even address), in words on a mid-range part.
  if (c.kind == TCommandKind::Write && c.memory == TMemory::Rom && c.address % 2 != 0 &&
      (!known || known->StepSize == 2))
    return "program memory is written in words of two bytes: the address " + Hex(c.address) +
           " is odd (give an even one, e.g. " + Hex(c.address - 1) + ")";
  if (!known) return "";
  switch (c.kind) {
    case TCommandKind::Dump:
    case TCommandKind::Write: {
      const uint64_t bytes = c.kind == TCommandKind::Dump ? c.count : c.bytes.size();
      if (c.memory == TMemory::Eeprom && known->Region(TSimSpace::Eeprom).Size == 0)
        return name + " has no data EEPROM";
      const TSpan s = c.memory == TMemory::Ram      ? DataSpan(*known)
                      : c.memory == TMemory::Eeprom ? EepromSpan(*known)
                                                    : ProgramSpan(*known);
      return Inside(s, c.address, bytes) ? "" : Outside(name, s, c.address, bytes);
    }
    case TCommandKind::Break: {
      const TSpan s = ProgramSpan(*known);
      return Inside(s, c.address, 0) ? "" : "a breakpoint is set in program memory: " + Outside(name, s, c.address, 0);
    }
    default:
      return "";
  }
}

bool ReadUsableHexFile(const std::string& path, THexImage& image, std::string& error) {
  // The platform's own file calls: on Windows they take the name in the
  // ANSI code page, as the driver does.
  IPlatform& p = Platform();
  if (p.DirExists(path)) {
    error = path + " is a folder, not a HEX file";
    return false;
  }
  if (!p.FileExists(path)) {
    error = path + ": not found";
    return false;
  }
  if (!std::ifstream(path, std::ios::binary)) {
    error = path + " cannot be read (access denied, or another program holds it)";
    return false;
  }
  const THexRead read = ReadHexFile(path, image);
  if (!read.ok) {
    error = read.error;
    return false;
  }
  if (image.empty()) {
    error = path + " holds no data (no data records before its end record): there is nothing to write or compare";
    return false;
  }
  return true;
}

}  // namespace dbghost
