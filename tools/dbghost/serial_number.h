// Serial numbers as dbghost writes them into each board: the number (up to
// 16 bytes), its encodings into the bytes the chip holds, and the [serial]
// section of a line's ini file that says where and how they go.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dbghost {

// A number of up to 128 bits, most significant byte first.
struct TSerialValue {
  std::array<uint8_t, 16> be{};

  static TSerialValue FromUint64(uint64_t v);
  // Decimal digits, or hexadecimal with "0x" (or with a letter A-F among the
  // digits, or ':' / '-' between byte pairs, as MAC addresses are written).
  static bool Parse(const std::string& text, TSerialValue& value);
  std::string Decimal() const;
  // Bytes the number needs (0 for zero).
  int Width() const;
  bool operator==(const TSerialValue&) const = default;
};

enum class TSerialEncoding { BinaryLe, BinaryBe, Bcd, Ascii, AsciiHex, Retlw };
const char* SerialEncodingName(TSerialEncoding e);  // as the ini file spells it
bool ParseSerialEncoding(const std::string& text, TSerialEncoding& e);

// The bytes of `count` (1-16) bytes of the number as the chip's memory holds
// them, in address order: binary little- or big-endian, packed BCD (most
// significant digits first), ASCII decimal or hexadecimal digits (zero-padded,
// upper case), or one RETLW instruction word per byte, least significant byte
// first, each word low byte first (PIC18: 0x0Ckk, mid-range: 0x34kk; `family`
// is the chip list's core family, 3 or 1). False, with `error`, when the
// number does not fit.
bool EncodeSerial(const TSerialValue& value, TSerialEncoding encoding, int count, int family,
                  std::vector<uint8_t>& bytes, std::string& error);

// The largest number `count` bytes of the encoding hold, as far as 64 bits go.
uint64_t SerialCapacity(TSerialEncoding encoding, int count);

enum class TSerialMemory { Eeprom, Program, Id };
const char* SerialMemoryName(TSerialMemory m);

// The [serial] section of a line's ini file; paths made absolute against the
// ini file's folder.
struct TSerialConfig {
  std::string file;  // the ini file
  TSerialMemory memory = TSerialMemory::Eeprom;
  uint32_t address = 0;
  int bytes = 0;
  TSerialEncoding encoding = TSerialEncoding::BinaryLe;
  bool sequence = true;  // first/step/last; else `list`
  uint64_t first = 0, step = 1, last = UINT64_MAX;
  bool lastGiven = false;
  std::string listFile;
  std::vector<TSerialValue> list;  // the list file's numbers, in order
  std::string state, log;
  bool overlayAllowed = false;

  // How many numbers the sequence or list has (the sequence's numbers up to
  // `last`, or as far as 64 bits go).
  uint64_t Count() const;
  // The number at position `k` (< Count()).
  TSerialValue At(uint64_t k) const;
};

struct TSerialConfigRead {
  bool ok = false;
  std::string error;
};

// Reads the ini text of `file` (its folder is the base of relative paths) and
// the list file it names. `readFile` reads a whole file.
TSerialConfigRead ParseSerialConfig(const std::string& file, const std::string& text, TSerialConfig& config);
TSerialConfigRead ReadSerialConfig(const std::string& file, TSerialConfig& config);

}  // namespace dbghost
