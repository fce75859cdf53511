// The MDB command bridge with a real JVM (OpenJDK's libjvm.so, started by the
// library) and the HostGate simulator: the cost of one command beyond the
// designed 10 ms pause, and the parsing speed of a 64 KiB "Read" reply.
//
//   build/linux/bench/pd_bridge_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "javabridge/discovery.h"
#include "javabridge/jvm_start.h"
#include "javabridge/mdb_bridge.h"
#include "javabridge/mdb_log.h"
#include "javabridge/mplab_tool_api.h"
#include "platform/platform.h"

using namespace javabridge;

namespace {

std::string WinForm(std::string p) {
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// The designed pause can be left out, so that the rest of a command is
// measured on its own.
class TPausePlatform : public TPlatformForwarder {
 public:
  TPausePlatform() : TPlatformForwarder(NativePlatform()) {}
  bool pause = true;
  void SleepMs(uint32_t ms) override {
    if (pause) inner_.SleepMs(ms);
  }
};

TPausePlatform& BenchPlatform() {
  static TPausePlatform* platform = [] {
    auto* p = new TPausePlatform;
    SetPlatform(p);
    return p;
  }();
  return *platform;
}

// The one JVM of this program, with the fake MPLAB X tree; no log folder, so
// no log file is written by either side.
TMpLabToolApi& ConnectedApi() {
  static TMpLabToolApi* api = [] {
    BenchPlatform();
    MplabxPaths() = {WinForm(PD_FAKE_MPLABX_DIR "/host/DLL/MPLABX"),
                     WinForm(PD_FAKE_MPLABX_DIR "/ProgramFiles/Microchip/MPLABX/v6.00/mplab_platform"),
                     WinForm(PD_LIBJVM)};
    MdbLog().SetFolderSource([] { return WinForm(PD_FAKE_MPLABX_DIR "/no-log-folder/"); });
    auto* a = new TMpLabToolApi({"MPLABX PICKIT 4", "pickit4"});
    unsigned char buffer[256] = {0};
    if (!a->Connect("PIC18F8722", 0, {buffer, 255}))
      std::fprintf(stderr, "Connect failed: %.*s\n", buffer[0], reinterpret_cast<char*>(buffer + 1));
    return a;
  }();
  return *api;
}

// One "GetPC" round trip without the pause: JNI call, the simulator's
// answer, reply conversion and parsing.
void BM_CommandBeyondPause(benchmark::State& state) {
  TMpLabToolApi& api = ConnectedApi();
  BenchPlatform().pause = false;
  for (auto _ : state) benchmark::DoNotOptimize(api.ReadPC());
  BenchPlatform().pause = true;
  if (api.ReadPC() != 0) state.SkipWithError("GetPC did not answer 0");
}
BENCHMARK(BM_CommandBeyondPause)->Unit(benchmark::kMicrosecond)->Iterations(200000)->Repetitions(3);

// The same with the designed pause, and the pause alone: the difference is
// the command's cost beyond it measured the other way round.
void BM_CommandWithPause(benchmark::State& state) {
  TMpLabToolApi& api = ConnectedApi();
  for (auto _ : state) benchmark::DoNotOptimize(api.ReadPC());
}
BENCHMARK(BM_CommandWithPause)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_PauseAlone(benchmark::State& state) {
  for (auto _ : state) BenchPlatform().SleepMs(10);
}
BENCHMARK(BM_PauseAlone)->Unit(benchmark::kMicrosecond)->Iterations(200);

// A "Read" reply of 64 KiB: "true " and byte values 0..255 in turn.
std::string ReadReply64KiB() {
  std::string reply = "true";
  for (unsigned i = 0; reply.size() < 64 * 1024 - 4; ++i) reply += " " + std::to_string(i % 256);
  return reply;
}

void BM_ParseReadReply64KiB(benchmark::State& state) {
  const std::string reply = ReadReply64KiB();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = reply;
    if (!ParseReply(text)) state.SkipWithError("reply not accepted");
    std::string values = ReplyBytes(text);
    bytes = values.size();
    benchmark::DoNotOptimize(values.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
  state.counters["values"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ParseReadReply64KiB);

}  // namespace
