// Chip list: loading the index of a 3,000-chip file (about 12 MB) against
// reading the file's bytes, and lookups of a chip name and an alias name.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "chiplistgen/chip_list_generator.h"
#include "files/chip_list.h"
#include "platform/platform.h"

namespace {

constexpr int ChipCount = 3000;

std::vector<chiplistgen::Record> Chips() {
  std::vector<chiplistgen::Record> records;
  for (int i = 0; i < ChipCount; ++i) {
    chiplistgen::Record r;
    r.Name = "PIC" + std::to_string(10 + i % 20) + "F" + std::to_string(1000 + i);
    r.Family = static_cast<uint8_t>(i % 9);
    r.DeviceId = static_cast<uint16_t>(i);
    r.Aliases[0] = {2, static_cast<uint16_t>(i + 1), 1};  // "L" variant
    if (i % 3 == 0) r.Aliases[1] = {1, 2, 2};           // "-ICD"
    records.push_back(r);
  }
  return records;
}

const std::string& ChipListPath(chiplistgen::IndexPlacement placement) {
  static const std::string front =
      benchfiles::WriteFile("front.dat", chiplistgen::Build(Chips(), {chiplistgen::IndexPlacement::Front}));
  static const std::string end =
      benchfiles::WriteFile("end.dat", chiplistgen::Build(Chips(), {chiplistgen::IndexPlacement::End}));
  return placement == chiplistgen::IndexPlacement::Front ? front : end;
}

void BM_PlainRead(benchmark::State& state) {
  const std::string& path = ChipListPath(chiplistgen::IndexPlacement::Front);
  std::string data;
  for (auto _ : state) {
    Platform().ReadWholeFile(path, data);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IndexLoad(benchmark::State& state) {
  auto placement = state.range(0) ? chiplistgen::IndexPlacement::End : chiplistgen::IndexPlacement::Front;
  const std::string& path = ChipListPath(placement);
  size_t names = 0;
  for (auto _ : state) {
    TChipListReader reader;
    reader.SetChipListFile(path);
    names = reader.ChipNames().size();
  }
  state.counters["names"] = static_cast<double>(names);
}
// 0: index records in front of the chips; 1: after them (the whole file is read).
BENCHMARK(BM_IndexLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Lookup(benchmark::State& state) {
  TChipListReader reader;
  reader.SetChipListFile(ChipListPath(chiplistgen::IndexPlacement::Front));
  const bool alias = state.range(0) != 0;
  // Alternate between two chips far apart so that the one-entry cache never
  // serves the lookup.
  const std::string names[2] = {alias ? "PIC11LF1001" : "PIC11F1001", alias ? "PIC29LF3999" : "PIC29F3999"};
  TChipRecord buffer;
  size_t i = 0;
  for (auto _ : state) {
    if (!reader.FindChipRecord(names[i++ & 1], buffer)) state.SkipWithError("not found");
    benchmark::DoNotOptimize(buffer.data());
  }
}
// 0: a chip name; 1: an alias name.
BENCHMARK(BM_Lookup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
