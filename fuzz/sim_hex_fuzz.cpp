// Feeds arbitrary text to the simulated tool's Intel HEX loader and checks
// what it answers: a fault names a line of the input; a file it accepts holds
// the same image again after our hex writer has written that image out and
// the loader has read the writer's text back; programming the image into a
// simulated chip either stores every byte where verify finds it or, when a
// byte lies outside the chip, changes no memory at all.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/hex_writer.h"
#include "target/sim_chips.h"
#include "target/sim_hex.h"
#include "target/sim_target.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

int LineCount(std::string_view text) {
  if (text.empty()) return 0;
  int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  return text.back() == '\n' ? lines : lines + 1;
}

// The image as our hex writer writes it: consecutive addresses in one call.
std::string WriteImage(const TSimHexImage& image) {
  TMemoryOutFile sink;
  THexFileWriter writer(sink, "NOCHIP");
  std::vector<uint8_t> run;
  uint32_t start = 0;
  for (auto it = image.begin(); it != image.end(); ++it) {
    if (run.empty()) start = it->first;
    run.push_back(it->second);
    auto next = std::next(it);
    if (next == image.end() || next->first != it->first + 1) {
      writer.AddBytes(static_cast<int32_t>(start), run);
      run.clear();
    }
  }
  writer.Finish();
  return sink.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  TSimHexImage image;
  THexLoadResult r = ParseIntelHex(text, image);
  if (r.Error != THexLoadError::None) {
    Check(r.Error != THexLoadError::Open);
    Check(r.Line >= (r.Error == THexLoadError::UnexpectedEnd ? 0 : 1) && r.Line <= LineCount(text));
    return 0;
  }
  Check(r.Line == 0);

  TSimHexImage again;
  THexLoadResult back = ParseIntelHex(WriteImage(image), again);
  Check(back.Error == THexLoadError::None);
  Check(again == image);

  static const char* chips[] = {"PIC18F452", "PIC18F4550", "dsPIC30F4011", "PIC16F877A"};
  TSimTarget target(*FindSimChip(chips[size % 4]));
  std::vector<std::vector<uint8_t>> before;
  for (int s = 0; s < SimSpaceCount; ++s) before.push_back(target.Contents(static_cast<TSimSpace>(s)));
  TSimStatus status = target.Program(image);
  if (status == TSimStatus::Ok) {
    Check(target.Matches(image));
  } else {
    Check(status == TSimStatus::OutOfRange);
    for (int s = 0; s < SimSpaceCount; ++s) Check(target.Contents(static_cast<TSimSpace>(s)) == before[s]);
  }
  return 0;
}
