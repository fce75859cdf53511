// Writes arbitrary block lists (raw bytes, formatted blocks of chips of
// several families, flushes) and checks the text with a small reader of its
// own: every line a well-formed record with a correct checksum, upper-case
// hex and CR LF, at most 16 data bytes, no data record across a 64 KiB
// boundary, no extended address record that repeats the segment in effect,
// the end record once at the end, and the data bytes, in file order, exactly
// the bytes added at their addresses.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chiplistgen/chip_list_generator.h"
#include "files/hex_writer.h"
#include "platform/errors.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

class BytesStorage : public IChipListStorage {
 public:
  explicit BytesStorage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  bool Exists(const std::string&) override { return true; }
  std::unique_ptr<IChipListFile> Open(const std::string&) override { return std::make_unique<File>(bytes_); }

 private:
  class File : public IChipListFile {
   public:
    explicit File(const std::vector<uint8_t>& b) : b_(b) {}
    uint64_t Size() override { return b_.size(); }
    void Read(uint64_t offset, void* buffer, size_t count) override { std::memcpy(buffer, b_.data() + offset, count); }

   private:
    const std::vector<uint8_t>& b_;
  };
  std::vector<uint8_t> bytes_;
};

TChipListReader& Reader() {
  static BytesStorage storage([] {
    std::vector<chiplistgen::Record> records;
    const char* names[] = {"PIC12F675", "PIC16F877", "PIC18F452", "DSPIC33FJ256GP710", "FAM9"};
    const uint8_t families[] = {0, 1, 3, 6, 9};
    for (int i = 0; i < 5; ++i) {
      chiplistgen::Record r;
      r.Name = names[i];
      r.Family = families[i];
      r.EepromBase = 0x2100;
      records.push_back(r);
    }
    return chiplistgen::Build(records);
  }());
  static TChipListReader reader(storage);
  static bool loaded = (reader.SetChipListFile("chips.dat"), true);
  (void)loaded;
  return reader;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  __builtin_trap();
}

struct Reader8 {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint32_t Long() { return Byte() | Byte() << 8 | Byte() << 16 | uint32_t(Byte()) << 24; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* chips[] = {"PIC12F675", "PIC16F877", "PIC18F452", "DSPIC33FJ256GP710", "FAM9", "NOCHIP"};
  Reader8 in{data, size};
  TMemoryOutFile sink;
  THexFileWriter writer(sink, chips[in.Byte() % 6], Reader());
  std::vector<std::pair<uint32_t, uint8_t>> added;
  while (in.n > 0) {
    uint8_t op = in.Byte();
    if (op % 4 == 3) {
      writer.Flush();
      continue;
    }
    uint32_t address = in.Long();
    if (op & 0x80) address = (address & 0xFFFF0000u) | (0xFFFFu - (address & 0x3F));  // near a boundary
    std::vector<uint8_t> bytes(in.Byte() % 64 * (op & 0x40 ? 8 : 1));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(in.Byte() ^ b);
    TChipMemRec target{static_cast<int32_t>(address), bytes};
    if (op % 4 != 0) {
      int kind = op % 4 == 1 ? (op >> 2) % 3 : 1;
      try {
        TChipMemRec source = target;
        writer.Provider().GetFormater(kind).FormatBlock(source, target);
        writer.WriteBlock(static_cast<int32_t>(address), kind, bytes);
      } catch (const EDriverError& e) {
        std::string m = e.what();
        Check(m == "Writting this chip to a hex file not supported" || m == "No formater available for this hex file");
        continue;
      }
    } else {
      writer.AddBytes(target.Address, target.Data);
    }
    for (size_t i = 0; i < target.Data.size(); ++i)
      added.emplace_back(static_cast<uint32_t>(target.Address) + static_cast<uint32_t>(i), target.Data[i]);
  }
  writer.Finish();

  // Read the text back.
  const std::string& t = sink.text;
  std::vector<std::pair<uint32_t, uint8_t>> read;
  uint32_t upper = 0;
  bool announced = false, ended = false;
  size_t at = 0;
  while (at < t.size()) {
    Check(!ended);
    size_t end = t.find("\r\n", at);
    Check(end != std::string::npos);
    std::string_view line(t.data() + at, end - at);
    at = end + 2;
    Check(line.size() >= 11 && line[0] == ':' && line.size() % 2 == 1);
    std::vector<uint8_t> b;
    for (size_t i = 1; i < line.size(); i += 2) b.push_back(static_cast<uint8_t>(Hex(line[i]) * 16 + Hex(line[i + 1])));
    uint8_t sum = 0;
    for (uint8_t v : b) sum = static_cast<uint8_t>(sum + v);
    Check(sum == 0);
    Check(b[0] == b.size() - 5 && b[0] <= 16);
    uint32_t offset = uint32_t(b[1]) << 8 | b[2];
    switch (b[3]) {
      case 0:
        Check(announced && b[0] > 0);
        Check(offset + b[0] <= 0x10000);  // no record crosses a 64 KiB boundary
        for (int i = 0; i < b[0]; ++i) read.emplace_back((upper << 16) + offset + i, b[4 + i]);
        break;
      case 4:
        Check(b[0] == 2 && offset == 0);
        Check(!announced || (uint32_t(b[4]) << 8 | b[5]) != upper);  // only where the segment changes
        upper = uint32_t(b[4]) << 8 | b[5];
        announced = true;
        break;
      case 1:
        Check(b[0] == 0 && offset == 0);
        ended = true;
        break;
      default:
        Check(false);
    }
  }
  Check(ended);
  Check(read == added);
  return 0;
}
