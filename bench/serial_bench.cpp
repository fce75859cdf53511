// The serial step of dbghost program --serial, without the tool: taking a
// number (lock, state read, new state written through to the disk and put in
// place), encoding it, laying it over a 32 KiB firmware image and writing
// that as a HEX file, and the board's log row (appended and written through,
// the number released in a new state). Real files in a scratch folder.
//   build/linux/bench/pd_serial_bench
#include <benchmark/benchmark.h>

#include <fstream>

#include "bench_support.h"
#include "serial_plan.h"
#include "serial_store.h"

namespace {

using namespace dbghost;

TSerialConfig Line(const std::string& name) {
  const std::string folder = (benchfiles::ScratchDir() / "").string();
  TSerialConfig c;
  ParseSerialConfig(folder + name + ".ini",
                    "[serial]\nmemory = eeprom\naddress = 0x10\nbytes = 4\nencoding = binary-le\nfirst = 1\n"
                    "state = " + name + ".state\nlog = " + name + ".csv\n",
                    c);
  return c;
}

THexImage Firmware() {
  THexImage image;
  for (uint32_t a = 0; a < 0x8000; ++a) image[a] = static_cast<uint8_t>(a * 7);
  return image;
}

// Taking a number and logging its row: the store's share of a board.
void BM_SerialTakeAndLog(benchmark::State& state) {
  const TSerialConfig c = Line("take");
  TSerialStore store;
  std::string error;
  int code = 0;
  if (!store.Open(c, "bench", error, code)) state.SkipWithError(error.c_str());
  for (auto _ : state) {
    uint64_t k = 0;
    store.Reserve(k, error, code);
    TSerialRow row;
    row.serial = std::to_string(k + 1);
    row.result = "pass";
    store.Record(k, row, error);
  }
}
BENCHMARK(BM_SerialTakeAndLog)->Unit(benchmark::kMillisecond);

// The whole serial step but the tool's read-back: take, encode, overlay,
// the HEX file written, the row.
void BM_SerialStep(benchmark::State& state) {
  const TSerialConfig c = Line("step");
  const THexImage firmware = Firmware();
  const TSerialPlace place = PlaceSerial(c, "PIC18F4550", firmware);
  if (!place.ok) state.SkipWithError(place.error.c_str());
  TSerialStore store;
  std::string error;
  int code = 0;
  if (!store.Open(c, "bench", error, code)) state.SkipWithError(error.c_str());
  const std::string hex = (benchfiles::ScratchDir() / "serial.hex").string();
  for (auto _ : state) {
    uint64_t k = 0;
    store.Reserve(k, error, code);
    std::vector<uint8_t> bytes;
    EncodeSerial(c.At(k), c.encoding, c.bytes, place.family, bytes, error);
    std::ofstream(hex, std::ios::binary) << HexFileText(OverlaySerial(firmware, place, bytes));
    TSerialRow row;
    row.serial = c.At(k).Decimal();
    row.result = "pass";
    store.Record(k, row, error);
  }
}
BENCHMARK(BM_SerialStep)->Unit(benchmark::kMillisecond);

// The firmware alone written as a HEX file: what program without a serial
// number does not do at all, for scale.
void BM_FirmwareHexText(benchmark::State& state) {
  const THexImage firmware = Firmware();
  for (auto _ : state) benchmark::DoNotOptimize(HexFileText(firmware));
}
BENCHMARK(BM_FirmwareHexText)->Unit(benchmark::kMillisecond);

}  // namespace
