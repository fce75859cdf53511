// Builds chip list files: 4096-byte records (index records, chip records and
// other records) with the index text that names every chip and alias, split
// over as many 4000-byte index areas as it needs. Used by the tests, the
// benchmarks and the simulators; the project ships no chip list of its own.
//
// This code keeps its own description of the record layout rather than
// sharing the reader's, so that the reader is checked against an independent
// writer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace chiplistgen {

constexpr size_t RecordSize = 4096;
constexpr size_t AreaSize = 4000;

struct Alias {
  uint8_t Kind = 0;  // 1 "-ICD", 2 "L" before the first "F", 3 "A", 4 "-ICE"; others none
  uint16_t DeviceId = 0;
  uint16_t Value = 0;  // replaces the chip's AliasedValue
};

// One record of the file after the index records.
struct Record {
  std::string Name;   // at most 32 characters are stored
  char Kind = 'C';    // 'C' chip, 'I', or a record that is not a chip ('R', 'F', ...)
  uint8_t Family = 0;
  uint32_t EepromBase = 0;
  uint16_t DeviceId = 0;
  uint16_t AliasedValue = 0;
  std::array<Alias, 5> Aliases{};
};

// The names a record's aliases get (empty for kinds that give none).
std::string AliasName(const std::string& name, uint8_t kind);

// The index line (code character, name part, CR) that enters Name as a record
// line (aliasIndex 0) or as alias aliasIndex of the current record. Chip
// names are encoded with the shortest prefix the index knows for the family.
std::string IndexLine(const std::string& name, uint8_t family, int aliasIndex);
// The line of a record that is not a chip.
std::string NonChipIndexLine(const std::string& name);

enum class IndexPlacement { Front, End };

struct Options {
  IndexPlacement Placement = IndexPlacement::Front;
};

// The index text for the records, with a line for each index record in front
// of (or after) them, as placed.
std::string IndexText(const std::vector<Record>& records, size_t indexRecords, IndexPlacement placement);

// The whole file.
std::vector<uint8_t> Build(const std::vector<Record>& records, const Options& options = {});

// The file from an index text given as it stands: the text is split over
// 4000-byte index areas (padded with zeros) placed in front of the records.
std::vector<uint8_t> Assemble(const std::vector<Record>& records, const std::string& indexText);

// One encoded record.
std::array<uint8_t, RecordSize> EncodeRecord(const Record& record);

// Reads a description: one record per line, "#" starts a comment.
//   chip <name> [family=<n>] [eeprom=<n>] [id=<n>] [value=<n>] [kind=<c>]
//        [alias<k>=<kind>:<id>:<value>]...
//   record <name> [kind=<c>]
// Numbers are decimal or 0x hexadecimal. Raises std::runtime_error with the
// line number on a malformed line.
std::vector<Record> ParseDescription(const std::string& text);

}  // namespace chiplistgen
