// The host compiler's chip list: a binary file of 4096-byte records, one per
// chip plus index records whose text lists every chip name. The reader loads
// the index when a file is made current and finds a chip's record by name
// (with or without an alias suffix) or by a numbered reference ("@#n", "##n").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/tool_constants.h"

constexpr size_t ChipRecordSize = 4096;
constexpr size_t ChipIndexAreaSize = 4000;
// Record numbers in the index are 16-bit: index lines beyond this many
// records name no record. (The file itself may hold more; a numbered
// reference addresses any of its whole records.)
constexpr uint32_t ChipListMaxRecords = 65536;

using TChipRecord = std::array<uint8_t, ChipRecordSize>;

// Byte offsets of the fields the library reads (multi-byte values are
// little-endian and unaligned). The target descriptor uses the same
// positions for the name and the device identification.
namespace ChipRecordField {
constexpr size_t Name = 0;              // length byte (at most 32) + characters
constexpr size_t NameMax = 32;
constexpr size_t Kind = 59;             // 'A' index, 'C' chip, 'I', others
constexpr size_t Family = 60;           // chip records: core family code
constexpr size_t IndexText = 60;        // index records: 4000 bytes of text
constexpr size_t EepromBase = 119;      // 32-bit word address of the data EEPROM
constexpr size_t DeviceId = kDescriptorDeviceId;  // 16-bit device identification
constexpr size_t AliasedValue = 1253;   // 16-bit value each alias replaces
constexpr size_t AliasDeviceId = 1266;  // + 2(k-1): device id of alias k
constexpr size_t AliasValue = 1276;     // + 2(k-1): value for AliasedValue of alias k
constexpr size_t AliasKind = 1285;      // + k: kind of alias k (k = 1..5)
}  // namespace ChipRecordField

constexpr int ChipAliasCount = 5;

// An open chip list file: its size and reads at a byte position. Read raises
// EFileError when the bytes are not all there.
class IChipListFile {
 public:
  virtual ~IChipListFile() = default;
  virtual uint64_t Size() = 0;
  virtual void Read(uint64_t offset, void* buffer, size_t count) = 0;
};

// Where chip list files come from: the file system for the library, memory
// or counting wrappers in tests and fuzzing.
class IChipListStorage {
 public:
  virtual ~IChipListStorage() = default;
  virtual bool Exists(const std::string& path) = 0;
  // Opens the file read-only; null when it cannot be opened.
  virtual std::unique_ptr<IChipListFile> Open(const std::string& path) = 0;
};

// The file system, through the platform's path rules ("\" separators).
IChipListStorage& FileChipListStorage();

// One chip name entered from the index, with the record it names.
struct TChipNameEntry {
  std::string Name;
  uint16_t Record = 0;
  bool operator==(const TChipNameEntry&) const = default;
};

class TChipListReader {
 public:
  // Sentinel of the lookup cache after a new file was made current.
  static constexpr std::string_view NeedsReloadName = "/--needs reload--\\";
  static constexpr uint16_t NoCachedRecord = 0xFFFF;

  explicit TChipListReader(IChipListStorage& storage = FileChipListStorage());

  // Makes Path current and loads its index; the same path again does nothing.
  // A file that cannot be opened, or is not a whole number of records, or
  // has more records than a 16-bit number can name, leaves no names.
  void SetChipListFile(const std::string& path);

  // Fills Buffer with the record of the named chip (an alias name patches the
  // buffer to describe the alias) or of a numbered reference. False when the
  // chip is not found, the file is missing, or a reference lies beyond the
  // last record (the buffer's name is then "@EOF").
  bool FindChipRecord(const std::string& name, TChipRecord& buffer);

  // True when Name is the record's name or one of its alias names; an alias
  // patches the record (name, device id, aliased value) to describe it.
  static bool MatchChipName(const std::string& name, TChipRecord& record);
  // The name of alias k (1..5) of the record; empty when it has none.
  static std::string AliasName(const TChipRecord& record, int k);
  // The record's name; false when its length byte is larger than the field.
  static bool RecordName(const TChipRecord& record, std::string& name);

  // Enters the names that an index text lists, in index order.
  static void ParseIndexText(std::string_view text, std::vector<TChipNameEntry>& names);

  const std::string& Path() const { return path_; }
  const std::vector<TChipNameEntry>& ChipNames() const { return names_; }
  const std::string& CachedName() const { return cachedName_; }
  uint16_t CachedRecord() const { return cachedRecord_; }

 private:
  void LoadChipIndex(IChipListFile& file, uint64_t recordCount);

  IChipListStorage& storage_;
  std::string path_;
  std::vector<TChipNameEntry> names_;
  // First record number entered for each name (the index order decides).
  std::unordered_map<std::string, uint16_t> firstRecord_;
  std::string cachedName_;
  uint16_t cachedRecord_;
};

// The library's one reader.
TChipListReader& ChipListReader();
void SetChipListFile(const std::string& path);
bool FindChipRecord(const std::string& name, TChipRecord& buffer);
// Returns the library's reader to its start state (no file, no names); for the
// library's start and for tests that point it at fresh files.
void ResetChipListReader();
