// Loads arbitrary bytes as a chip list and looks names and numbers up: every
// name the index entered, its alias names, numbered references and names made
// from the input. A read outside the bytes fails as a real file's does; only
// a name whose index entry points past the file's end may meet that error,
// and lookups of names the index entered must find records whose name or
// alias matches.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/chip_list.h"
#include "platform/errors.h"

namespace {

class BytesStorage : public IChipListStorage {
 public:
  BytesStorage(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Exists(const std::string&) override { return true; }
  std::unique_ptr<IChipListFile> Open(const std::string&) override { return std::make_unique<File>(data_, size_); }

 private:
  class File : public IChipListFile {
   public:
    File(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() override { return size_; }
    void Read(uint64_t offset, void* buffer, size_t count) override {
      if (offset > size_ || count > size_ - offset) throw EFileError("Read beyond end of file");
      std::memcpy(buffer, data_ + offset, count);
    }

   private:
    const uint8_t* data_;
    size_t size_;
  };
  const uint8_t* data_;
  size_t size_;
};

bool IsReference(const std::string& name) { return name.starts_with("@#") || name.starts_with("##"); }

// Whether the index names a record for `name` that the file does not wholly hold.
bool IndexedPastTheEnd(const TChipListReader& reader, const std::string& name, size_t size) {
  for (const TChipNameEntry& e : reader.ChipNames())
    if (e.Name == name) return (uint64_t{e.Record} + 1) * ChipRecordSize > size;
  return false;
}

// A lookup; a numbered reference may raise only the conversion error, a name
// only the read error of a record past the end.
bool Lookup(TChipListReader& reader, const std::string& name, TChipRecord& buffer, size_t size) {
  try {
    return reader.FindChipRecord(name, buffer);
  } catch (const EConvertError&) {
    if (!IsReference(name)) __builtin_trap();
    return false;
  } catch (const EFileError&) {
    if (IsReference(name) || !IndexedPastTheEnd(reader, name, size)) __builtin_trap();
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BytesStorage storage(data, size);
  TChipListReader reader(storage);
  reader.SetChipListFile("fuzz.dat");
  TChipRecord buffer;
  std::vector<TChipNameEntry> names = reader.ChipNames();
  if (names.size() > 200) names.resize(200);
  for (const TChipNameEntry& e : names) {
    // Twice: by the index, then through the cache.
    for (int pass = 0; pass < 2; ++pass) {
      bool found = Lookup(reader, e.Name, buffer, size);
      if (found && pass == 0 && !IsReference(e.Name)) {
        std::string recordName;
        if (!TChipListReader::RecordName(buffer, recordName)) __builtin_trap();
        if (recordName != e.Name.substr(0, 32)) __builtin_trap();
      }
    }
    for (int k = 1; k <= ChipAliasCount; ++k) {
      std::string alias = TChipListReader::AliasName(buffer, k);
      if (!alias.empty()) Lookup(reader, alias, buffer, size);
    }
  }
  uint32_t records = static_cast<uint32_t>(size / ChipRecordSize);
  for (uint32_t n : {0u, 1u, records / 2, records, records + 1, 99999u}) {
    Lookup(reader, "##" + std::to_string(n), buffer, size);
    Lookup(reader, "@#" + std::to_string(n), buffer, size);
  }
  // A name made of the input's last bytes, which may be a malformed reference.
  std::string tail(reinterpret_cast<const char*>(data) + (size > 12 ? size - 12 : 0), size > 12 ? 12 : size);
  Lookup(reader, tail, buffer, size);
  return 0;
}
