#include "files/hex_writer.h"

#include <algorithm>

#include "platform/errors.h"
#include "platform/text.h"

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";
// Text handed to the stream in pieces of about this size.
constexpr size_t TextChunk = 64 * 1024;

inline char* PutHexByte(char* p, uint8_t b) {
  p[0] = HexDigits[b >> 4];
  p[1] = HexDigits[b & 15];
  return p + 2;
}

}  // namespace

THexFileWriter::THexFileWriter(IOutFile& Stream, const std::string& DeviceName)
    : stream_(Stream), provider_(DeviceName) {}

THexFileWriter::THexFileWriter(IOutFile& Stream, const std::string& DeviceName, TChipListReader& reader)
    : stream_(Stream), provider_(DeviceName, reader) {}

uint8_t THexFileWriter::Checksum(std::string_view text) {
  unsigned sum = 0;
  for (size_t i = 0; i + 1 < text.size(); i += 2) sum += HexDigitValue(text[i]) * 16 + HexDigitValue(text[i + 1]);
  return static_cast<uint8_t>(256 - (sum & 0xFF));
}

void THexFileWriter::WriteBlock(int32_t Address, int Kind, std::span<const uint8_t> Bytes) {
  TChipMemRec source{Address, std::vector<uint8_t>(Bytes.begin(), Bytes.end())};
  THexFormaterBase& formater = provider_.GetFormater(Kind);
  TChipMemRec target;
  formater.FormatBlock(source, target);
  AddBytes(target.Address, target.Data);
}

void THexFileWriter::AddBytes(int32_t Address, std::span<const uint8_t> Bytes) {
  const uint32_t address = static_cast<uint32_t>(Address);
  const uint32_t upper = address >> 16;
  const size_t count = pending_.size() - pendingHead_;
  const bool continues = runOpen_ && recordStart_ + static_cast<uint32_t>(count) == address;
  const bool announced = upperKnown_ && upper == currentUpper_;
  // Bytes that continue the open run join it, also past a 64 KiB boundary:
  // its records announce each segment they enter. Anything else starts a new
  // run, announcing its segment unless the records just written did; so does
  // an empty block, unless it lies where the run ends in the segment last
  // announced.
  if (!continues || (Bytes.empty() && !announced)) {
    FlushPending();
    if (!upperKnown_ || upper != currentUpper_) {
      upperKnown_ = true;
      currentUpper_ = upper;
      WriteExtendedAddress(currentUpper_);
    }
    runOpen_ = true;
    recordStart_ = address;
  }
  if (pendingHead_ == pending_.size()) {
    pending_.clear();
    pendingHead_ = 0;
  }
  pending_.insert(pending_.end(), Bytes.begin(), Bytes.end());
  SendText();
}

void THexFileWriter::Flush() {
  FlushPending();
  SendText();
}

void THexFileWriter::Finish() {
  FlushPending();
  WriteLine(":00000001FF");
  SendText();
}

void THexFileWriter::FlushPending() {
  while (pendingHead_ < pending_.size()) WriteRecord();
  pending_.clear();
  pendingHead_ = 0;
  runOpen_ = false;
}

void THexFileWriter::WriteRecord() {
  // A record ends at a 64 KiB boundary: its address holds only the lower 16
  // bits, and readers that wrap them would put the bytes past the boundary
  // at the start of the segment. The rest follows in records of the next
  // segment, after its extended address record.
  const size_t toBoundary = 0x10000 - (recordStart_ & 0xFFFF);
  const size_t n = std::min({static_cast<size_t>(MaxRecordBytes), pending_.size() - pendingHead_, toBoundary});
  const uint8_t* data = pending_.data() + pendingHead_;
  pendingHead_ += n;
  if (n > 0) {
    if (!upperKnown_ || recordStart_ >> 16 != currentUpper_) {
      upperKnown_ = true;
      currentUpper_ = recordStart_ >> 16;
      WriteExtendedAddress(currentUpper_);
    }
    // ":" count, address, type 00, data, checksum, CR LF
    const size_t length = 1 + 2 + 4 + 2 + 2 * n + 2 + 2;
    const size_t at = text_.size();
    text_.resize(at + length);
    char* p = text_.data() + at;
    const uint8_t hi = static_cast<uint8_t>(recordStart_ >> 8), lo = static_cast<uint8_t>(recordStart_);
    unsigned sum = static_cast<unsigned>(n) + hi + lo;
    *p++ = ':';
    p = PutHexByte(p, static_cast<uint8_t>(n));
    p = PutHexByte(p, hi);
    p = PutHexByte(p, lo);
    *p++ = '0';
    *p++ = '0';
    for (size_t i = 0; i < n; ++i) {
      sum += data[i];
      p = PutHexByte(p, data[i]);
    }
    p = PutHexByte(p, static_cast<uint8_t>(256 - (sum & 0xFF)));
    *p++ = '\r';
    *p++ = '\n';
    if (text_.size() >= TextChunk) SendText();
  }
  recordStart_ += static_cast<uint32_t>(n);
}

void THexFileWriter::WriteExtendedAddress(uint32_t upper) {
  char body[12];
  char* p = body;
  p = PutHexByte(p, 0x02);
  p = PutHexByte(p, 0x00);
  p = PutHexByte(p, 0x00);
  p = PutHexByte(p, 0x04);
  p = PutHexByte(p, static_cast<uint8_t>(upper >> 8));
  p = PutHexByte(p, static_cast<uint8_t>(upper));
  std::string line = ":" + std::string(body, p);
  char sum[2];
  PutHexByte(sum, Checksum(std::string_view(body, p)));
  line.append(sum, 2);
  WriteLine(line);
}

void THexFileWriter::WriteLine(std::string_view text) {
  text_.append(text);
  text_.append("\r\n");
}

void THexFileWriter::SendText() {
  if (text_.empty()) return;
  bool written = stream_.Write(text_.data(), text_.size());
  text_.clear();
  if (!written) throw EFileError("Stream write error");
}
