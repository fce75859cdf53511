/*
 * Writes chip list files as a flat run of 4096-byte records: index records, each holding 4000
 * bytes of index text after the tag 'A', and one encoded record per entry. IndexText turns the
 * records into CR-ended lines (one per record, per named alias of a chip and per index record).
 * Build finds how many index areas that text needs, pads it with zeros and puts the index records
 * before or after the rest. Assemble takes a ready text and always puts it in front.
 * ParseDescription produces the Record values both use.
 */
#include "chiplistgen/chip_list_generator.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace chiplistgen {

namespace {

// Little-endian: 0x1234 is stored as 34 12.
void PutWord(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// A count byte, then at most 32 characters: a 40-character name keeps its first 32, with count 32.
void PutName(uint8_t* record, const std::string& name) {
  size_t n = std::min<size_t>(name.size(), 32);
  record[0] = static_cast<uint8_t>(n);
  std::copy_n(name.begin(), n, record + 1);
}

// The name uses the number modulo 100, as IndexText's lines do, so record 100 is again @index00;
// the area fills bytes 60 to 4059.
std::array<uint8_t, RecordSize> IndexRecord(int number, const char* area) {
  std::array<uint8_t, RecordSize> r{};
  char name[16];
  std::snprintf(name, sizeof name, "@index%02d", number % 100);
  PutName(r.data(), name);
  r[59] = 'A';
  std::copy_n(area, AreaSize, r.begin() + 60);
  return r;
}

// For 3999 bytes this gives 1 area, for 4000 it gives 2, since the zero no longer fits.
size_t AreasFor(size_t textLength) {
  // The last area must end with a zero byte.
  return (textLength + 1 + AreaSize - 1) / AreaSize;
}

// Base 0 reads decimal, 0x hexadecimal and leading-0 octal; trailing characters such as "12kb"
// throw, as do stoul's own errors.
uint32_t ParseNumber(const std::string& s) {
  size_t used = 0;
  unsigned long v = std::stoul(s, &used, 0);
  if (used != s.size()) throw std::invalid_argument(s);
  return static_cast<uint32_t>(v);
}

}  // namespace

std::string AliasName(const std::string& name, uint8_t kind) {
  switch (kind) {
    case 1:
      return name + "-ICD";
    // PIC18F4550 becomes PIC18LF4550; a name without F gets the L in front.
    case 2: {
      std::string r = name;
      size_t f = r.find('F');
      r.insert(f == std::string::npos ? 0 : f, "L");
      return r;
    }
    case 3:
      return name + "A";
    case 4:
      return name + "-ICE";
    default:
      return {};
  }
}

std::string IndexLine(const std::string& name, uint8_t family, int aliasIndex) {
  struct Prefix {
    const char* text;
    int kind;
    int family;
  };
  // A prefix counts only for its own family: PIC18F4550 of family 3 gets kind 0 and part F4550,
  // while family 2 falls to the PIC rule below.
  static const Prefix prefixes[] = {{"PIC18", 0, 3}, {"PIC24", 1, 6}, {"DSPIC30", 2, 6}, {"DSPIC33", 3, 6}};
  int kind = -1;
  std::string part = name;
  for (const Prefix& p : prefixes) {
    if (family == p.family && name.starts_with(p.text)) {
      kind = p.kind;
      part = name.substr(std::string(p.text).size());
      break;
    }
  }
  // The index carries families 0..9 only; the record holds the real one.
  int indexFamily = std::min<int>(family, 9);
  if (kind < 0 && name.starts_with("PIC")) {
    kind = 20 + indexFamily;
    part = name.substr(3);
  } else if (kind < 0) {
    kind = 10 + indexFamily;
  }
  // PIC18F4550 as a record line gives code 32, and its alias 2 PIC18LF4550 gives 96; PIC16F84 of
  // family 1 is kind 21, giving code 53. Every chip code is at least 32, above the 0x1F of
  // non-chip lines.
  std::string line(1, static_cast<char>(32 + 32 * aliasIndex + kind));
  return line + part + '\r';
}

std::string NonChipIndexLine(const std::string& name) { return std::string(1, '\x1F') + name + '\r'; }

std::string IndexText(const std::vector<Record>& records, size_t indexRecords, IndexPlacement placement) {
  std::string indexLines;
  for (size_t i = 0; i < indexRecords; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "@index%02zu", i % 100);
    indexLines += NonChipIndexLine(name);
  }
  std::string text;
  if (placement == IndexPlacement::Front) text = indexLines;
  for (const Record& r : records) {
    bool chip = r.Kind == 'C' || r.Kind == 'I';
    if (!chip) {
      text += NonChipIndexLine(r.Name);
      continue;
    }
    text += IndexLine(r.Name, r.Family, 0);
    for (int k = 1; k <= 5; ++k) {
      std::string alias = AliasName(r.Name, r.Aliases[k - 1].Kind);
      if (!alias.empty()) text += IndexLine(alias, r.Family, k);
    }
  }
  if (placement == IndexPlacement::End) text += indexLines;
  return text;
}

std::array<uint8_t, RecordSize> EncodeRecord(const Record& record) {
  std::array<uint8_t, RecordSize> r{};
  PutName(r.data(), record.Name);
  r[59] = static_cast<uint8_t>(record.Kind);
  r[60] = record.Family;
  for (int i = 0; i < 4; ++i) r[119 + i] = static_cast<uint8_t>(record.EepromBase >> (8 * i));
  PutWord(&r[130], record.DeviceId);
  PutWord(&r[1253], record.AliasedValue);
  for (int k = 1; k <= 5; ++k) {
    const Alias& a = record.Aliases[k - 1];
    // Alias k has its id at 1266+2(k-1), its value at 1276+2(k-1) and its kind at 1285+k
    // (1286..1290), past the last value byte 1285.
    PutWord(&r[1266 + 2 * (k - 1)], a.DeviceId);
    PutWord(&r[1276 + 2 * (k - 1)], a.Value);
    r[1285 + k] = a.Kind;
  }
  return r;
}

std::vector<uint8_t> Build(const std::vector<Record>& records, const Options& options) {
  // The index names its own records, so its size depends on how many areas
  // it needs: grow until the count is stable.
  size_t areas = 1;
  std::string text;
  for (;;) {
    text = IndexText(records, areas, options.Placement);
    size_t needed = AreasFor(text.size());
    // Each area adds a 10-byte @index line, so the count only grows: 3990 bytes of lines plus one
    // index line make 4000 and need 2 areas, and 4010 bytes still fit in 2.
    if (needed <= areas) break;
    areas = needed;
  }
  text.resize(areas * AreaSize, '\0');

  std::vector<uint8_t> file;
  file.reserve((areas + records.size()) * RecordSize);
  auto append = [&file](const std::array<uint8_t, RecordSize>& r) { file.insert(file.end(), r.begin(), r.end()); };
  auto appendIndex = [&] {
    for (size_t i = 0; i < areas; ++i) append(IndexRecord(static_cast<int>(i), text.data() + i * AreaSize));
  };
  if (options.Placement == IndexPlacement::Front) appendIndex();
  for (const Record& r : records) append(EncodeRecord(r));
  if (options.Placement == IndexPlacement::End) appendIndex();
  return file;
}

std::vector<uint8_t> Assemble(const std::vector<Record>& records, const std::string& indexText) {
  // No zero is reserved and no index lines are added: a 4000-byte text fills one area exactly, and
  // an empty text still gives one all-zero area.
  size_t areas = std::max<size_t>(1, (indexText.size() + AreaSize - 1) / AreaSize);
  std::string text = indexText;
  text.resize(areas * AreaSize, '\0');
  std::vector<uint8_t> file;
  for (size_t i = 0; i < areas; ++i) {
    auto r = IndexRecord(static_cast<int>(i), text.data() + i * AreaSize);
    file.insert(file.end(), r.begin(), r.end());
  }
  for (const Record& rec : records) {
    auto r = EncodeRecord(rec);
    file.insert(file.end(), r.begin(), r.end());
  }
  return file;
}

std::vector<Record> ParseDescription(const std::string& text) {
  std::vector<Record> records;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // A line left blank is skipped but still counted for error messages.
    if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string what;
    if (!(words >> what)) continue;
    try {
      Record r;
      // Both line kinds take every field; a later kind= overrides R or C, and a repeated key
      // overwrites the earlier value.
      if (what == "record")
        r.Kind = 'R';
      else if (what != "chip")
        throw std::invalid_argument(what);
      if (!(words >> r.Name)) throw std::invalid_argument("name");
      std::string field;
      while (words >> field) {
        size_t eq = field.find('=');
        if (eq == std::string::npos) throw std::invalid_argument(field);
        std::string key = field.substr(0, eq), value = field.substr(eq + 1);
        if (key == "kind" && value.size() == 1)
          r.Kind = value[0];
        else if (key == "family")
          r.Family = static_cast<uint8_t>(ParseNumber(value));
        else if (key == "eeprom")
          r.EepromBase = ParseNumber(value);
        else if (key == "id")
          r.DeviceId = static_cast<uint16_t>(ParseNumber(value));
        else if (key == "value")
          r.AliasedValue = static_cast<uint16_t>(ParseNumber(value));
        else if (key.size() == 6 && key.starts_with("alias") && key[5] >= '1' && key[5] <= '5') {
          Alias& a = r.Aliases[key[5] - '1'];
          // If the first colon is missing, the second search starts at npos and fails as well.
          size_t c1 = value.find(':'), c2 = value.find(':', c1 == std::string::npos ? c1 : c1 + 1);
          if (c1 == std::string::npos || c2 == std::string::npos) throw std::invalid_argument(field);
          a.Kind = static_cast<uint8_t>(ParseNumber(value.substr(0, c1)));
          a.DeviceId = static_cast<uint16_t>(ParseNumber(value.substr(c1 + 1, c2 - c1 - 1)));
          a.Value = static_cast<uint16_t>(ParseNumber(value.substr(c2 + 1)));
        } else {
          throw std::invalid_argument(field);
        }
      }
      records.push_back(r);
    } catch (const std::logic_error& e) {
      throw std::runtime_error("line " + std::to_string(number) + ": cannot read \"" + e.what() + "\"");
    }
  }
  return records;
}

}  // namespace chiplistgen
