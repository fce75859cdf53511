// Upload of a target with 2 MiB of program memory through the native device
// and the simulated tool DLL (the linux build of ICD3API.dll): the device's
// upload sequence (program memory, data EEPROM, configuration into the HEX
// writer), the simulated DLL's own copying of the same memories, and the HEX
// writer alone on the same bytes, in one run. The device's cost beyond the
// simulator is BM_NativeUpload - BM_SimulatorCopy, set against
// BM_WriterAlone.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "chiplistgen/chip_list_generator.h"
#include "device/native_mp_device.h"
#include "native_test_devices.h"
#include "files/hex_writer.h"
#include "platform/platform.h"

namespace {

class TBenchHost : public TPlatformForwarder {
 public:
  TBenchHost() : TPlatformForwarder(NativePlatform()) {}
  // The library's own folder holds the simulated DLLs (paths in the
  // library's "\\" form).
  std::string ThisModulePath() override {
    std::string path = std::string(PD_SIM_TOOL_DIR) + "/ntb.so";
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }
};

struct TSession {
  TBenchHost host;
  TChipListReader reader;
  std::unique_ptr<devtest::TIcd3Device> device;
  std::vector<uint8_t> program, eeprom, config;

  TSession() {
    SetPlatform(&host);
    const std::string settings =
        benchfiles::WriteFile("sim.ini", Bytes("program_size=0x200000\nchip=PIC18F452\n"));
    NativePlatform().SetEnv("PD_SIM_TOOL_SETTINGS", settings);
    chiplistgen::Record chip;
    chip.Name = "PIC18F452";
    chip.Family = 3;
    reader.SetChipListFile(benchfiles::WriteFile("devices5.dat", chiplistgen::Build({chip})));
    device = std::make_unique<devtest::TIcd3Device>(&devtest::TRecordingSettings::Create);
    if (!device->Connect("PIC18F452", {})) throw std::runtime_error("connect: " + device->GetLastErrorText());
    // Random program memory, so that no run of equal bytes flatters anyone.
    std::mt19937 rng(7);
    std::vector<uint8_t> random(2 << 20);
    for (uint8_t& b : random) b = static_cast<uint8_t>(rng());
    uint32_t done = 0;
    if (!device->WriteMemory(0, static_cast<uint32_t>(random.size()), random.data(), done, 3))
      throw std::runtime_error("fill: " + device->GetLastErrorText());
    program = Read(ToolMemProgram, 0, 2 << 20);
    eeprom = Read(ToolMemEeprom, 0xF00000, 256);
    config = Read(ToolMemConfig, 0x300000, 14);
  }
  static std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
  // One read straight from the simulated DLL.
  std::vector<uint8_t> Read(uint32_t code, uint32_t start, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t done = 0;
    device->ToolApi().DBTReadMemory(device->ToolHandle(), code | ToolMemReadFlag, start, size, bytes.data(), &done);
    return bytes;
  }
};

TSession& Session() {
  static TSession session;
  return session;
}

void BM_NativeUpload(benchmark::State& state) {
  TSession& s = Session();
  size_t bytes = 0;
  for (auto _ : state) {
    TMemoryOutFile out;
    THexFileWriter writer(out, "PIC18F452", s.reader);
    bool ok = s.device->ReadMemoryToHex(writer, 3, nullptr);
    ok = s.device->ReadMemoryToHex(writer, 0, nullptr) && ok;
    ok = s.device->ReadMemoryToHex(writer, 4, nullptr) && ok;
    writer.Finish();
    if (!ok) state.SkipWithError("upload failed");
    bytes = out.text.size();
  }
  state.counters["hex_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_NativeUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SimulatorCopy(benchmark::State& state) {
  TSession& s = Session();
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.Read(ToolMemProgram, 0, 2 << 20));
    benchmark::DoNotOptimize(s.Read(ToolMemEeprom, 0xF00000, 256));
    benchmark::DoNotOptimize(s.Read(ToolMemConfig, 0x300000, 14));
  }
}
BENCHMARK(BM_SimulatorCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriterAlone(benchmark::State& state) {
  TSession& s = Session();
  for (auto _ : state) {
    TMemoryOutFile out;
    THexFileWriter writer(out, "PIC18F452", s.reader);
    writer.WriteBlock(0, 1, s.program);
    writer.Flush();
    writer.WriteBlock(0xF00000, 0, s.eeprom);
    writer.Flush();
    writer.WriteBlock(0x300000, 2, s.config);
    writer.Flush();
    writer.Finish();
    benchmark::DoNotOptimize(out.text.data());
  }
}
BENCHMARK(BM_WriterAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
