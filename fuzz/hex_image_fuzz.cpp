// Feeds arbitrary text to dbghost's Intel HEX reader, which reads the files
// users hand to program, verify and plan, and checks what it answers: a fault
// names a line of the input; a file it accepts holds the same image again
// after our hex writer has written that image out and the reader has read the
// writer's text back; the image's runs cover exactly its bytes; an image
// compared with itself differs nowhere; and whatever the simulated tool's
// reader (an independent one) accepts, dbghost's accepts with the same bytes
// (dbghost's is the more lenient only about the length of start address
// records, which it ignores).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dbghost/hex_image.h"
#include "files/hex_writer.h"
#include "target/sim_hex.h"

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
std::string WriteImage(const dbghost::THexImage& image) {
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
  const std::string text(reinterpret_cast<const char*>(data), size);
  dbghost::THexImage image;
  const dbghost::THexRead r = dbghost::ParseHex(text, image);

  TSimHexImage simImage;
  const THexLoadResult sim = ParseIntelHex(text, simImage);
  if (sim.Error == THexLoadError::None) {
    Check(r.ok);
    Check(std::equal(image.begin(), image.end(), simImage.begin(), simImage.end()));
  }

  if (!r.ok) {
    // "line N: why", N a line of the text or the one after its last.
    Check(r.error.rfind("line ", 0) == 0);
    const int line = std::atoi(r.error.c_str() + 5);
    Check(line >= 1 && line <= LineCount(text) + 1);
    Check(r.error.find(": ") != std::string::npos);
    return 0;
  }
  Check(r.error.empty());
  Check(sim.Error == THexLoadError::None || sim.Error == THexLoadError::Format);

  dbghost::THexImage again;
  const dbghost::THexRead back = dbghost::ParseHex(WriteImage(image), again);
  Check(back.ok);
  Check(again == image);
  Check(dbghost::ImageCrc32(again) == dbghost::ImageCrc32(image));

  // The runs: ascending, apart, each byte of the image in one of them.
  uint64_t covered = 0;
  uint64_t previousEnd = 0;
  bool first = true;
  for (const dbghost::TRange& run : dbghost::Runs(image)) {
    Check(run.end > run.start || (run.end == 0 && run.start != 0));  // a run may end at the top of the space
    const uint64_t end = run.end == 0 ? 0x100000000ull : run.end;
    Check(first || run.start > previousEnd);
    for (uint64_t a = run.start; a < end && a < uint64_t{run.start} + 70000; ++a) Check(image.count(static_cast<uint32_t>(a)));
    covered += end - run.start;
    previousEnd = end;
    first = false;
  }
  Check(covered == image.size());

  const dbghost::TImageDifference same = dbghost::CompareImages(image, image);
  Check(same.compared == image.size() && same.differing == 0 && same.notReadBack == 0 && !same.onlyClearedBits);
  return 0;
}
