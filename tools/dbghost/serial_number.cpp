// Serial numbers: values, encodings and the line's ini file.
#include "serial_number.h"

#include <algorithm>
#include <cctype>

#include "platform/platform.h"
#include "platform/text.h"

namespace dbghost {
namespace {

// value = value * base + digit, false on overflow past 128 bits.
bool MulAdd(TSerialValue& v, unsigned base, unsigned digit) {
  // Multiplies from the least significant byte (index 15) upward, carrying the high bits of each
  // product. The digit enters as the first carry. A carry left over past byte 0 means the result
  // needs more than 16 bytes.
  unsigned carry = digit;
  for (int i = 15; i >= 0; --i) {
    const unsigned x = v.be[i] * base + carry;
    v.be[i] = static_cast<uint8_t>(x & 0xFF);
    carry = x >> 8;
  }
  return carry == 0;
}

// value /= divisor; answers the remainder.
unsigned DivMod(TSerialValue& v, unsigned divisor) {
  // Long division from the most significant byte. `rest` stays below the divisor, so (rest << 8) |
  // byte never needs more than a few bits above a byte.
  unsigned rest = 0;
  for (int i = 0; i < 16; ++i) {
    const unsigned x = (rest << 8) | v.be[i];
    v.be[i] = static_cast<uint8_t>(x / divisor);
    rest = x % divisor;
  }
  return rest;
}

bool IsZero(const TSerialValue& v) {
  for (uint8_t b : v.be)
    if (b) return false;
  return true;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ParseU64(const std::string& text, uint64_t& out) {
  TSerialValue v;
  // Only values of at most 8 significant bytes are accepted, and those are bytes 8 to 15. The same
  // digit rules as TSerialValue::Parse apply, so "10" is ten while "1f" and "0x10" are hex.
  if (!TSerialValue::Parse(text, v) || v.Width() > 8) return false;
  out = 0;
  for (int i = 8; i < 16; ++i) out = (out << 8) | v.be[i];
  return true;
}

bool Absolute(const std::string& path) {
  // A leading slash or backslash, or a ":" in the second place (a drive letter), makes a path
  // absolute.
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
}

std::string Folder(const std::string& file) {
  const size_t slash = file.find_last_of("/\\");
  // The folder keeps its trailing separator. A file name without one gives an empty folder, so
  // relative paths stay relative to the current folder.
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

}  // namespace

TSerialValue TSerialValue::FromUint64(uint64_t v) {
  TSerialValue s;
  // Writes bytes 15 down to 8, least significant byte at index 15.
  for (int i = 15; i >= 8; --i, v >>= 8) s.be[i] = static_cast<uint8_t>(v & 0xFF);
  return s;
}

bool TSerialValue::Parse(const std::string& raw, TSerialValue& value) {
  std::string text = Trim(raw);
  value = {};
  bool hex = false;
  // "0x" is stripped only when at least one character follows it. "0x" alone keeps its "x", which
  // then fails the hex-digit test.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hex = true;
    text = text.substr(2);
  }
  std::string digits;
  for (char c : text) {
    // ":" and "-" are dropped as separators and make the text hex, so "12:34" is 0x1234.
    if (c == ':' || c == '-') {
      hex = true;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    // Any letter makes every digit hex, not just the ones after it: "12" is twelve, but "12f" is
    // 0x12F. The base is fixed before any digit is converted.
    if (!std::isdigit(static_cast<unsigned char>(c))) hex = true;
    digits += c;
  }
  if (digits.empty()) return false;
  for (char c : digits)
    if (!MulAdd(value, hex ? 16 : 10, static_cast<unsigned>(HexDigitValue(c)))) return false;
  return true;
}

std::string TSerialValue::Decimal() const {
  TSerialValue v = *this;
  std::string s;
  // The do-while emits at least one digit, so a zero value gives "0".
  do s.insert(s.begin(), static_cast<char>('0' + DivMod(v, 10)));
  while (!IsZero(v));
  return s;
}

int TSerialValue::Width() const {
  // Counts the bytes from the highest nonzero one down to index 15. 0x1234 has width 2; zero has
  // width 0.
  for (int i = 0; i < 16; ++i)
    if (be[i]) return 16 - i;
  return 0;
}

const char* SerialEncodingName(TSerialEncoding e) {
  switch (e) {
    case TSerialEncoding::BinaryLe: return "binary-le";
    case TSerialEncoding::BinaryBe: return "binary-be";
    case TSerialEncoding::Bcd: return "bcd";
    case TSerialEncoding::Ascii: return "ascii";
    case TSerialEncoding::AsciiHex: return "ascii-hex";
    case TSerialEncoding::Retlw: return "retlw";
  }
  return "?";
}

bool ParseSerialEncoding(const std::string& text, TSerialEncoding& e) {
  for (TSerialEncoding x : {TSerialEncoding::BinaryLe, TSerialEncoding::BinaryBe, TSerialEncoding::Bcd,
                            TSerialEncoding::Ascii, TSerialEncoding::AsciiHex, TSerialEncoding::Retlw})
    if (Lower(text) == SerialEncodingName(x)) {
      e = x;
      return true;
    }
  return false;
}

const char* SerialMemoryName(TSerialMemory m) {
  switch (m) {
    case TSerialMemory::Eeprom: return "eeprom";
    case TSerialMemory::Program: return "program";
    case TSerialMemory::Id: return "id";
  }
  return "?";
}

bool EncodeSerial(const TSerialValue& value, TSerialEncoding encoding, int count, int family,
                  std::vector<uint8_t>& bytes, std::string& error) {
  // Cleared first, so on any failure the caller gets no bytes.
  bytes.clear();
  const std::string number = value.Decimal();
  auto tooBig = [&](const std::string& room) {
    error = "the number " + number + " does not fit in " + std::to_string(count) + " bytes as " +
            SerialEncodingName(encoding) + " (" + room + ")";
    return false;
  };
  switch (encoding) {
    case TSerialEncoding::BinaryLe:
    case TSerialEncoding::BinaryBe:
    case TSerialEncoding::Retlw: {
      // A value wider than `count` bytes is refused. Otherwise the count low bytes are taken,
      // least significant first. 0x1234 with count 3 gives 34 12 00 as binary-le and 00 12 34 as
      // binary-be.
      if (value.Width() > count) return tooBig("at most " + std::to_string(count) + " bytes of binary");
      for (int i = 0; i < count; ++i) bytes.push_back(value.be[15 - i]);  // least significant first
      if (encoding == TSerialEncoding::BinaryBe) {
        std::reverse(bytes.begin(), bytes.end());
        return true;
      }
      if (encoding == TSerialEncoding::BinaryLe) return true;
      uint8_t opcode = 0;
      // Family 3 takes opcode byte 0x0C and family 1 takes 0x34, as the comments mark. Every other
      // family is refused.
      if (family == 3)
        opcode = 0x0C;  // PIC18: RETLW k = 0000 1100 kkkk kkkk
      else if (family == 1)
        opcode = 0x34;  // mid-range: RETLW k = 11 01xx kkkk kkkk
      else {
        error = "retlw is an instruction of the PIC18 and mid-range cores; this chip's core has no such word";
        return false;
      }
      std::vector<uint8_t> words;
      // Each little-endian byte is followed by the opcode byte, which makes a two-byte word, low
      // byte first. 0x1234 with count 2 on family 3 gives 34 0C 12 0C: twice `count` bytes.
      for (uint8_t k : bytes) {
        words.push_back(k);
        words.push_back(opcode);
      }
      bytes = words;
      return true;
    }
    case TSerialEncoding::Bcd: {
      // Two decimal digits go into each byte, high nibble first, left-padded with zeros. 1234 with
      // count 3 gives 00 12 34; 12345 needs count 3, since count 2 holds only 4 digits.
      if (number.size() > static_cast<size_t>(2 * count))
        return tooBig("at most " + std::to_string(2 * count) + " decimal digits");
      const std::string digits = std::string(2 * count - number.size(), '0') + number;
      for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<uint8_t>(((digits[2 * i] - '0') << 4) | (digits[2 * i + 1] - '0')));
      return true;
    }
    case TSerialEncoding::Ascii: {
      // Decimal digits are zero-padded to `count` characters: 42 with count 4 gives the bytes
      // "0042".
      if (number.size() > static_cast<size_t>(count)) return tooBig("at most " + std::to_string(count) + " digits");
      const std::string digits = std::string(count - number.size(), '0') + number;
      bytes.assign(digits.begin(), digits.end());
      return true;
    }
    case TSerialEncoding::AsciiHex: {
      static const char kHex[] = "0123456789ABCDEF";
      std::string digits;
      // Writes all 32 hex digits of the value. `used` is the first nonzero digit, and for a zero
      // value it is npos, which fits any count. The last `count` digits are kept, so 0x1F with
      // count 4 gives "001F".
      for (int i = 0; i < 16; ++i) {
        digits += kHex[value.be[i] >> 4];
        digits += kHex[value.be[i] & 0xF];
      }
      const size_t used = digits.find_first_not_of('0');
      if (used != std::string::npos && digits.size() - used > static_cast<size_t>(count))
        return tooBig("at most " + std::to_string(count) + " hex digits");
      digits = digits.substr(digits.size() - count);
      bytes.assign(digits.begin(), digits.end());
      return true;
    }
  }
  // Reached only for a value outside the six encodings listed above.
  error = "unknown encoding";
  return false;
}

// Answers the largest number that fits: base^digits - 1, where binary and retlw count base-256
// digits. bcd with count 2 gives 9999; binary with 8 bytes gives UINT64_MAX.
uint64_t SerialCapacity(TSerialEncoding encoding, int count) {
  unsigned base = 256;
  int digits = count;
  if (encoding == TSerialEncoding::Bcd) base = 10, digits = 2 * count;
  if (encoding == TSerialEncoding::Ascii) base = 10;
  if (encoding == TSerialEncoding::AsciiHex) base = 16;
  uint64_t max = 0;
  for (int i = 0; i < digits; ++i) {
    // Checked before the multiplication, so a capacity beyond 64 bits saturates at UINT64_MAX
    // instead of wrapping.
    if (max > (UINT64_MAX - (base - 1)) / base) return UINT64_MAX;
    max = max * base + (base - 1);
  }
  return max;
}

uint64_t TSerialConfig::Count() const {
  // A sequence holds first, first+step, and so on, up to and including last. First 100, step 10,
  // last 125 gives 3 numbers: 100, 110 and 120.
  if (!sequence) return list.size();
  if (last < first) return 0;
  // (last - first) / step + 1 wraps to 0 only with step 1 over the whole 64-bit range. That case
  // is answered as UINT64_MAX.
  return (last - first) / step + 1 == 0 ? UINT64_MAX : (last - first) / step + 1;
}

TSerialValue TSerialConfig::At(uint64_t k) const {
  // A sequence computes first + k*step in 64-bit arithmetic. A list returns its k-th entry.
  return sequence ? TSerialValue::FromUint64(first + k * step) : list[static_cast<size_t>(k)];
}

TSerialConfigRead ParseSerialConfig(const std::string& file, const std::string& text, TSerialConfig& c) {
  TSerialConfigRead r;
  // The config is reset first, so keys the file does not give keep the struct's defaults.
  c = {};
  c.file = file;
  auto fail = [&](const std::string& why) {
    r.error = file + ": " + why;
    return r;
  };
  bool inSection = false, sawSection = false;
  // Records which of the required keys appeared. step, last and overlay are optional and are not
  // tracked here.
  bool have[8] = {};
  enum { kMemory, kAddress, kBytes, kEncoding, kFirst, kList, kState, kLog };
  std::string line;
  int number = 0;
  size_t at = 0;
  // Running while `at` <= size also reads a last line without a newline. Setting `at` past the
  // size then ends the loop.
  while (at <= text.size()) {
    const size_t end = text.find('\n', at);
    line = Trim(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() + 1 : end + 1;
    ++number;
    // A line is a comment only when ";" or "#" is its first character after trimming.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (line[0] == '[') {
      // Every section header switches sections, compared without regard to case. Keys outside a
      // [serial] section are ignored, and several [serial] sections all contribute.
      inSection = Lower(line) == "[serial]";
      sawSection = sawSection || inSection;
      continue;
    }
    if (!inSection) continue;
    const size_t eq = line.find('=');
    // The line is split at its first "=", so a value may itself contain "=".
    if (eq == std::string::npos) return fail(where + "'" + line + "' is not key = value");
    const std::string key = Lower(Trim(line.substr(0, eq))), value = Trim(line.substr(eq + 1));
    // Relative paths are resolved against the folder of the ini file, not the current folder.
    auto path = [&](std::string& out) { out = Absolute(value) ? value : Folder(file) + value; };
    if (key == "memory") {
      const std::string m = Lower(value);
      if (m == "eeprom") c.memory = TSerialMemory::Eeprom;
      else if (m == "program") c.memory = TSerialMemory::Program;
      else if (m == "id") c.memory = TSerialMemory::Id;
      else return fail(where + "memory is eeprom, program or id, not '" + value + "'");
      have[kMemory] = true;
    } else if (key == "address") {
      uint64_t a = 0;
      // Any number form that ParseU64 accepts is allowed, but the address must fit in 32 bits.
      if (!ParseU64(value, a) || a > 0xFFFFFFFFull) return fail(where + "'" + value + "' is not an address");
      c.address = static_cast<uint32_t>(a);
      have[kAddress] = true;
    } else if (key == "bytes") {
      uint64_t n = 0;
      if (!ParseU64(value, n) || n < 1 || n > 16) return fail(where + "bytes is 1 to 16, not '" + value + "'");
      c.bytes = static_cast<int>(n);
      have[kBytes] = true;
    } else if (key == "encoding") {
      if (!ParseSerialEncoding(value, c.encoding))
        return fail(where + "encoding is binary-le, binary-be, bcd, ascii, ascii-hex or retlw, not '" + value + "'");
      have[kEncoding] = true;
    } else if (key == "first" || key == "step" || key == "last") {
      uint64_t v = 0;
      if (!ParseU64(value, v)) return fail(where + key + " '" + value + "' is not a number of at most 64 bits");
      // A key given twice keeps its later value.
      if (key == "first") c.first = v, have[kFirst] = true;
      if (key == "step") {
        if (v == 0) return fail(where + "step is at least 1");
        c.step = v;
      }
      if (key == "last") c.last = v, c.lastGiven = true;
    } else if (key == "list") {
      path(c.listFile);
      have[kList] = true;
    } else if (key == "state") {
      path(c.state);
      have[kState] = true;
    } else if (key == "log") {
      path(c.log);
      have[kLog] = true;
    } else if (key == "overlay") {
      const std::string o = Lower(value);
      if (o != "allow" && o != "refuse") return fail(where + "overlay is allow or refuse, not '" + value + "'");
      c.overlayAllowed = o == "allow";
    } else {
      return fail(where + "unknown key '" + key + "'");
    }
  }
  if (!sawSection) return fail("no [serial] section");
  // list and first are absent from this check; the next test needs exactly one of them.
  for (auto [k, name] : {std::pair{kMemory, "memory"}, {kAddress, "address"}, {kBytes, "bytes"},
                         {kEncoding, "encoding"}, {kState, "state"}, {kLog, "log"}})
    if (!have[k]) return fail(std::string("[serial] needs ") + name);
  if (have[kFirst] == have[kList]) return fail("[serial] takes either first (with step, last) or list");
  c.sequence = have[kFirst];
  if (c.sequence && c.last < c.first) return fail("last is below first: the sequence is empty");
  // The two paths are compared as the resolved strings.
  if (c.state == c.log) return fail("state and log must be two files");
  r.ok = true;
  return r;
}

TSerialConfigRead ReadSerialConfig(const std::string& file, TSerialConfig& config) {
  std::string text;
  // Whole-file reads go through the platform layer. The list file is read only when the config
  // uses a list rather than a sequence.
  if (!Platform().ReadWholeFile(file, text)) return {false, "cannot read the serial file " + file};
  TSerialConfigRead r = ParseSerialConfig(file, text, config);
  if (!r.ok || config.sequence) return r;
  std::string list;
  if (!Platform().ReadWholeFile(config.listFile, list)) return {false, file + ": cannot read the list " + config.listFile};
  size_t at = 0;
  int number = 0;
  // Unlike the ini parser, this loop stops at the end of the text, so a trailing newline adds no
  // empty line. Only "#" starts a comment here, not ";".
  while (at < list.size()) {
    const size_t end = list.find('\n', at);
    const std::string line = Trim(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? list.size() : end + 1;
    ++number;
    if (line.empty() || line[0] == '#') continue;
    TSerialValue v;
    // Each line uses the TSerialValue::Parse rules, so a letter, ":" or "-" makes it hex.
    if (!TSerialValue::Parse(line, v))
      return {false, config.listFile + " line " + std::to_string(number) + ": '" + line +
                         "' is not a number or a hex string of at most 16 bytes"};
    config.list.push_back(v);
  }
  // A list file holding only blank or comment lines is refused.
  if (config.list.empty()) return {false, config.listFile + " holds no numbers"};
  return r;
}

}  // namespace dbghost
