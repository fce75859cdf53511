// Hex writer throughput: a family-6 target with a 2 MiB program memory image,
// its EEPROM and configuration, written to a file and to memory; srec_cat
// converting the same program image to Intel HEX in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_support.h"
#include "chiplistgen/chip_list_generator.h"
#include "files/hex_writer.h"

namespace {

struct Target {
  std::vector<uint8_t> program, eeprom, config;
  std::string binPath;
  TChipListReader reader;
  Target() {
    std::mt19937 rng(7);
    program.resize(2 << 20);
    for (uint8_t& b : program) b = static_cast<uint8_t>(rng());
    eeprom.resize(4096);
    for (uint8_t& b : eeprom) b = static_cast<uint8_t>(rng());
    config.resize(24, 0xFF);
    binPath = benchfiles::WriteFile("image.bin", program);
    chiplistgen::Record chip;
    chip.Name = "DSPIC33FJ256GP710";
    chip.Family = 6;
    reader.SetChipListFile(benchfiles::WriteFile("devices5.dat", chiplistgen::Build({chip})));
  }
  // One upload: program memory, data EEPROM, configuration, as the device dumps them.
  void Write(IOutFile& out) {
    THexFileWriter writer(out, "DSPIC33FJ256GP710", reader);
    writer.WriteBlock(0, 1, program);
    writer.Flush();
    writer.WriteBlock(0x7FF000, 0, eeprom);
    writer.Flush();
    writer.WriteBlock(0xF80000, 2, config);
    writer.Flush();
    writer.Finish();
  }
};

Target& TheTarget() {
  static Target t;
  return t;
}

void BM_WriterToFile(benchmark::State& state) {
  Target& t = TheTarget();
  const std::string path = (benchfiles::ScratchDir() / "writer.hex").string();
  for (auto _ : state) {
    auto out = Platform().CreateOutFile(path);
    t.Write(*out);
    if (!out->Close()) state.SkipWithError("close failed");
  }
}
BENCHMARK(BM_WriterToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriterToMemory(benchmark::State& state) {
  Target& t = TheTarget();
  size_t bytes = 0;
  for (auto _ : state) {
    TMemoryOutFile sink;
    sink.text.reserve(8 << 20);
    t.Write(sink);
    bytes = sink.text.size();
    benchmark::DoNotOptimize(sink.text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["hex_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriterToMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SrecCatProgramImage(benchmark::State& state) {
  Target& t = TheTarget();
  const std::string command = "srec_cat '" + t.binPath + "' -binary -o '" +
                              (benchfiles::ScratchDir() / "srec.hex").string() + "' -intel";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("srec_cat failed");
}
BENCHMARK(BM_SrecCatProgramImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
