/*
 * Reads the host compiler's chip list through an IChipListStorage, which defaults to files opened
 * with fopen. Making a file current collects the text of its 'A' records, parses it line by line
 * into name entries with record numbers, and maps each name to its first record. FindChipRecord
 * reads a record through that map, through a numbered reference or through a cache of the last
 * hit, patching alias records. The library shares one lazily made reader.
 */
#include "files/chip_list.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

// --- the file system ---------------------------------------------------------

class TStdChipListFile : public IChipListFile {
 public:
  explicit TStdChipListFile(std::FILE* f) : f_(f) {}
  ~TStdChipListFile() override { std::fclose(f_); }
  uint64_t Size() override {
    if (std::fseek(f_, 0, SEEK_END) != 0) return 0;
    long size = std::ftell(f_);
    return size < 0 ? 0 : static_cast<uint64_t>(size);
  }
  void Read(uint64_t offset, void* buffer, size_t count) override {
    // Offsets beyond what fseek's long can hold, failed seeks and short reads all raise the same
    // EFileError.
    if (offset > static_cast<uint64_t>(LONG_MAX) || std::fseek(f_, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fread(buffer, 1, count, f_) != count)
      throw EFileError("Read beyond end of file");
  }

 private:
  std::FILE* f_;
};

class TFileChipListStorage : public IChipListStorage {
 public:
  bool Exists(const std::string& path) override { return Platform().FileExists(path); }
  std::unique_ptr<IChipListFile> Open(const std::string& path) override {
    std::FILE* f = std::fopen(Platform().NativePath(path).c_str(), "rb");
    if (!f) return nullptr;
    return std::make_unique<TStdChipListFile>(f);
  }
};

// Number of whole records of an open file, as a file of 4096-byte records
// counts them: trailing bytes of a partial last record are not a record.
uint64_t RecordCount(IChipListFile& file) { return file.Size() / ChipRecordSize; }

// Little-endian and unaligned: bytes 0x34, 0x12 at at and at+1 give 0x1234.
uint16_t GetWord(const TChipRecord& r, size_t at) {
  return static_cast<uint16_t>(r[at] | (r[at + 1] << 8));
}

void PutWord(TChipRecord& r, size_t at, uint16_t value) {
  r[at] = static_cast<uint8_t>(value);
  r[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Names longer than 32 characters are cut to 32; bytes past the new length keep their old
// contents, since readers go by the length byte.
void PutName(TChipRecord& r, std::string_view name) {
  size_t n = std::min(name.size(), ChipRecordField::NameMax);
  r[ChipRecordField::Name] = static_cast<uint8_t>(n);
  std::copy_n(name.begin(), n, r.begin() + ChipRecordField::Name + 1);
}

// The chip name an index line enters, or false for a line that enters none.
bool IndexLineName(int lineKind, std::string_view namePart, std::string& name) {
  // Kinds 0 to 3 add a family prefix, so kind 2 with "F4011" gives "DSPIC30F4011"; kinds 10 to 19
  // take the text as it is; kinds 20 to 29 add "PIC".
  static constexpr std::string_view Prefix[4] = {"PIC18", "PIC24", "DSPIC30", "DSPIC33"};
  if (lineKind >= 0 && lineKind <= 3)
    name = std::string(Prefix[lineKind]).append(namePart);
  else if (lineKind >= 10 && lineKind <= 19)
    name = std::string(namePart);
  else if (lineKind >= 20 && lineKind <= 29)
    name = std::string("PIC").append(namePart);
  else
    return false;
  return true;
}

// Index records read per file access while the index is loaded.
constexpr uint32_t LoadChunkRecords = 64;

}  // namespace

IChipListStorage& FileChipListStorage() {
  static TFileChipListStorage storage;
  return storage;
}

// --- TChipListReader ------------------------------------------------------------

TChipListReader::TChipListReader(IChipListStorage& storage)
    : storage_(storage), cachedName_(NeedsReloadName), cachedRecord_(NoCachedRecord) {}

void TChipListReader::SetChipListFile(const std::string& path) {
  if (path == path_) return;
  path_ = path;
  cachedName_ = NeedsReloadName;
  cachedRecord_ = NoCachedRecord;
  names_.clear();
  firstRecord_.clear();
  std::unique_ptr<IChipListFile> file = storage_.Open(path);
  if (!file) return;
  LoadChipIndex(*file, RecordCount(*file));
}

void TChipListReader::LoadChipIndex(IChipListFile& file, uint64_t recordCount) {
  std::string text;
  std::vector<uint8_t> chunk;
  bool complete = false;
  // Records are read 64 at a time, so a file of 130 records is read as 64, 64 and 2. Only 'A'
  // records add their 4000 bytes, and the first area ending in zero stops all further reads.
  for (uint64_t first = 0; first < recordCount && !complete; first += LoadChunkRecords) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(LoadChunkRecords, recordCount - first));
    chunk.resize(size_t{n} * ChipRecordSize);
    file.Read(uint64_t{first} * ChipRecordSize, chunk.data(), chunk.size());
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* record = chunk.data() + size_t{i} * ChipRecordSize;
      if (record[ChipRecordField::Kind] != 'A') continue;
      text.append(reinterpret_cast<const char*>(record + ChipRecordField::IndexText), ChipIndexAreaSize);
      if (text.back() == '\0') {
        complete = true;
        break;
      }
    }
  }
  ParseIndexText(text, names_);
  // emplace keeps the first record when the index lists a name twice, while names_ keeps every
  // entry.
  for (const TChipNameEntry& e : names_) firstRecord_.emplace(e.Name, e.Record);
}

void TChipListReader::ParseIndexText(std::string_view text, std::vector<TChipNameEntry>& names) {
  constexpr size_t NamePartMax = 99;
  int64_t record = -1;
  size_t pos = 0;
  while (pos < text.size() && text[pos] != '\0') {
    // A line ends at the next CR after its code character. The last line of
    // a text without a final CR ends where the text does (its terminating
    // zero or the end of the collected areas).
    size_t end = text.find('\r', pos + 1);
    size_t next;
    if (end == std::string_view::npos) {
      end = std::min(text.find('\0', pos + 1), text.size());
      next = text.size();
    } else {
      next = end + 1;
    }
    std::string_view line = text.substr(pos, end - pos);
    pos = next;

    // The code byte, less 32, packs two numbers: '!' (33) gives alias index 0 and kind 1; 'A' (65)
    // gives alias index 1 and kind 1. Only alias index 0 starts a new record, so an alias line
    // names the record of the line before it. A line always holds its code byte, since end lies
    // past pos.
    int v = static_cast<uint8_t>(line[0]) - 32;
    int aliasIndex = v / 32;
    int lineKind = v & 31;
    if (aliasIndex == 0) ++record;
    // Lines before the first record line, or beyond the last record number,
    // describe no record.
    if (record < 0 || record >= ChipListMaxRecords) continue;
    std::string name;
    if (IndexLineName(lineKind, line.substr(1, NamePartMax), name))
      names.push_back({std::move(name), static_cast<uint16_t>(record)});
  }
}

bool TChipListReader::RecordName(const TChipRecord& record, std::string& name) {
  size_t n = record[ChipRecordField::Name];
  // A length byte over 32 makes the record match no name and give no aliases.
  if (n > ChipRecordField::NameMax) return false;
  name.assign(reinterpret_cast<const char*>(record.data() + ChipRecordField::Name + 1), n);
  return true;
}

std::string TChipListReader::AliasName(const TChipRecord& record, int k) {
  if (k < 1 || k > ChipAliasCount) return {};
  std::string name;
  if (!RecordName(record, name)) return {};
  // Alias k's kind is at byte 1285+k. Kind 1 appends "-ICD" and kind 4 appends "-ICE", each cut to
  // 36 characters; kind 3 appends "A", cut to 33. Kind 2 puts "L" before the first 'F', so
  // "18F452" becomes "18LF452"; with no F it goes in front.
  switch (record[ChipRecordField::AliasKind + k]) {
    case 1:
      return (name + "-ICD").substr(0, 36);
    case 2: {
      size_t f = name.find('F');
      name.insert(f == std::string::npos ? 0 : f, "L");
      return name;
    }
    case 3:
      return (name + "A").substr(0, 33);
    case 4:
      return (name + "-ICE").substr(0, 36);
    default:
      return {};
  }
}

bool TChipListReader::MatchChipName(const std::string& name, TChipRecord& record) {
  std::string recordName;
  if (!RecordName(record, recordName)) return false;
  if (name == recordName) return true;
  // Alias k takes its device id from 1266+2(k-1) and its value from 1276+2(k-1): alias 3 reads
  // bytes 1270 and 1280.
  for (int k = 1; k <= ChipAliasCount; ++k) {
    std::string alias = AliasName(record, k);
    if (alias.empty() || name != alias) continue;
    PutName(record, alias);
    PutWord(record, ChipRecordField::DeviceId, GetWord(record, ChipRecordField::AliasDeviceId + 2 * (k - 1)));
    PutWord(record, ChipRecordField::AliasedValue, GetWord(record, ChipRecordField::AliasValue + 2 * (k - 1)));
    return true;
  }
  return false;
}

bool TChipListReader::FindChipRecord(const std::string& requested, TChipRecord& buffer) {
  // Each lookup opens the file anew; it closes when file leaves scope.
  if (path_.empty() || !storage_.Exists(path_)) return false;
  std::unique_ptr<IChipListFile> file = storage_.Open(path_);
  if (!file) return false;
  const uint64_t count = RecordCount(*file);

  std::string name = requested;
  // Repeating the last found name skips the map and reads the cached record as "##n".
  // MatchChipName still gets the requested name, so an alias is patched again.
  if (name == cachedName_) name = "##" + std::to_string(cachedRecord_);

  if (name.starts_with("@#") || name.starts_with("##")) {
    // Up to five characters after the prefix give the record number: "##12" reads record 12.
    std::string digits = name.substr(2, 5);
    int32_t n;
    if (!TryStrToInt(digits, n)) {
      file.reset();     // the file is closed before the error is raised
      StrToInt(digits);  // raises the conversion error for these digits
    }
    if (n >= 0 && static_cast<uint64_t>(n) < count) {
      file->Read(uint64_t(n) * ChipRecordSize, buffer.data(), buffer.size());
      MatchChipName(requested, buffer);
      uint8_t kind = buffer[ChipRecordField::Kind];
      // Through "##" any record kind counts as found; through "@#" only 'C' and 'I' do. The buffer
      // is filled either way.
      return kind == 'C' || kind == 'I' || name[0] == '#';
    }
    PutName(buffer, "@EOF");
    return false;
  }

  auto it = firstRecord_.find(name);
  uint16_t record = it == firstRecord_.end() ? 0 : it->second;
  // Record 0 is never a chip: it stands for "not found". A record the file
  // does not hold (the index names more records than there are) fails the
  // read with its input/output error.
  if (record == 0) return false;
  file->Read(uint64_t{record} * ChipRecordSize, buffer.data(), buffer.size());
  if (!MatchChipName(name, buffer)) return false;
  // Only a name lookup that matched fills the cache; numbered references never do.
  cachedName_ = name;
  cachedRecord_ = record;
  return true;
}

// --- the library's reader ---------------------------------------------------------

namespace {
std::unique_ptr<TChipListReader>& ReaderSlot() {
  static std::unique_ptr<TChipListReader> reader;
  return reader;
}
}  // namespace

TChipListReader& ChipListReader() {
  auto& slot = ReaderSlot();
  if (!slot) slot = std::make_unique<TChipListReader>();
  return *slot;
}

void SetChipListFile(const std::string& path) { ChipListReader().SetChipListFile(path); }

bool FindChipRecord(const std::string& name, TChipRecord& buffer) { return ChipListReader().FindChipRecord(name, buffer); }

// The old reader is destroyed, so a reference taken from ChipListReader before the reset no longer
// refers to the library's reader.
void ResetChipListReader() { ReaderSlot() = std::make_unique<TChipListReader>(); }
