// Writes target memory as an Intel HEX file with 32-bit linear addressing:
// extended linear address records (04), data records (00) of at most 16
// bytes, and the end-of-file record (01); upper-case hex digits, CR LF after
// every line. Blocks read from the tool go through the chip's formatters;
// bytes at consecutive addresses join one run of records. No data record
// crosses a 64 KiB boundary; an extended address record comes only where the
// segment changes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/hex_format_provider.h"
#include "platform/platform.h"

class THexFileWriter {
 public:
  // Stream: any sequential byte sink (the upload passes the output file),
  // not owned. Nothing is written yet.
  THexFileWriter(IOutFile& Stream, const std::string& DeviceName);
  THexFileWriter(IOutFile& Stream, const std::string& DeviceName, TChipListReader& reader);

  // A block as read from the tool at a device address, of memory kind 0
  // (data EEPROM), 1 (program memory) or 2 (configuration memory); formatter
  // errors propagate.
  void WriteBlock(int32_t Address, int Kind, std::span<const uint8_t> Bytes);
  // Queues bytes that are already in hex-file addressing.
  void AddBytes(int32_t Address, std::span<const uint8_t> Bytes);
  // Writes everything pending.
  void Flush();
  // Flush, then the end-of-file record.
  void Finish();

  // Two's complement of the 8-bit sum of the bytes the hex digits of a record
  // text (without its colon) spell.
  static uint8_t Checksum(std::string_view text);

  static constexpr int MaxRecordBytes = 16;
  THexFormatProvider& Provider() { return provider_; }

 private:
  void FlushPending();
  void WriteRecord();
  void WriteExtendedAddress(uint32_t upper);
  void WriteLine(std::string_view text);
  void SendText();

  IOutFile& stream_;
  THexFormatProvider provider_;
  // Upper 16 address bits last announced; none before the first record.
  bool upperKnown_ = false;
  uint32_t currentUpper_ = 0;
  // Address of the first pending byte, while a run is open.
  bool runOpen_ = false;
  uint32_t recordStart_ = 0;
  // Pending bytes from pendingHead_ on, at consecutive addresses from
  // recordStart_.
  std::vector<uint8_t> pending_;
  size_t pendingHead_ = 0;
  // Text not yet handed to the stream; every public operation hands it over
  // before it returns.
  std::string text_;
};
