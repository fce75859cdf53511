// Intel HEX reading for the simulated target: data (00), end of file (01),
// extended segment (02) and extended linear (04) address records; the start
// address records (03, 05) are accepted and ignored. Every record's byte count
// must match its length and its checksum must hold.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

enum class THexLoadError {
  None,
  Open,           // the file cannot be read
  Format,         // not a record, bad digits, byte count not matching the line, unknown type
  Checksum,       // a record's checksum does not hold
  UnexpectedEnd,  // no end-of-file record
};

// Bytes by hex-file address.
using TSimHexImage = std::map<uint32_t, uint8_t>;

struct THexLoadResult {
  THexLoadError Error = THexLoadError::None;
  int Line = 0;  // 1-based line of the first fault; 0 when none
};

THexLoadResult ParseIntelHex(std::string_view text, TSimHexImage& image);
THexLoadResult LoadIntelHexFile(const std::string& path, TSimHexImage& image);
