// The cost of the export path as the host sees it, against the smallest DLL
// with the same calling convention:
//  1. DBG_TEST_COMM (a guarded export that reaches no tool) called through the
//     host's register convention, per call, against an export that does
//     nothing;
//  2. LoadLibrary, the first DBG_NAME and FreeLibrary of a driver DLL, against
//     the same cycle on the minimal DLL: once in a bare process, where every
//     Windows library the driver imports is loaded and freed with it, and
//     once with those libraries and the window, shell and COM libraries
//     already loaded, as they are in an IDE.
// Each figure is taken in several alternating rounds; the best and the median
// round are printed, so that a loaded machine shows in the spread.
//   pd_export_bench <driver dll> <minimal dll> [calls per round] [load cycles]
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/hostcall.h"

namespace {

using TTestComm = bool(HOSTCALL*)(void*, uint32_t);
using TName = void(HOSTCALL*)(void*);

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct TFigure {
  double best, median;
};

TFigure Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2]};
}

// Seconds per call of `fn` over `calls` calls (an indirect call the compiler
// cannot fold away).
double TimeCalls(TTestComm fn, int calls) {
  unsigned char error[256] = {};
  int answered = 0;
  double start = Now();
  for (int i = 0; i < calls; ++i) answered += fn(error, 255);
  double seconds = Now() - start;
  if (answered != 0) std::printf("unexpected: DBG_TEST_COMM answered true\n");
  return seconds / calls;
}

struct TLoadCycle {
  double load = -1, name = -1, free = -1;  // seconds; negative on failure
  double Total() const { return load + name + free; }
};

// One LoadLibrary, the first DBG_NAME and FreeLibrary, each timed.
TLoadCycle TimeLoadCycle(const char* path) {
  TLoadCycle c;
  unsigned char name[256] = {};
  double t0 = Now();
  HMODULE m = LoadLibraryA(path);
  double t1 = Now();
  if (!m) return c;
  auto fn = reinterpret_cast<TName>(reinterpret_cast<void*>(GetProcAddress(m, "DBG_NAME")));
  if (!fn) return c;
  fn(name);
  double t2 = Now();
  FreeLibrary(m);
  double t3 = Now();
  if (name[0]) c = {t1 - t0, t2 - t1, t3 - t2};
  return c;
}

// The names of the libraries a loaded module imports.
std::vector<std::string> Imports(HMODULE m) {
  auto* base = reinterpret_cast<const unsigned char*>(m);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::vector<std::string> names;
  if (!dir.Size) return names;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d)
    names.emplace_back(reinterpret_cast<const char*>(base + d->Name));
  return names;
}

// Load cycles of both DLLs, alternating; false when one fails.
bool LoadCycles(const char* driver, const char* minimal, int cycles, const char* label) {
  std::vector<double> driverTotal, minimalTotal, load, name, unload;
  for (int i = 0; i < cycles; ++i) {
    TLoadCycle a = TimeLoadCycle(driver), b = TimeLoadCycle(minimal);
    if (a.free < 0 || b.free < 0) return false;
    driverTotal.push_back(a.Total());
    minimalTotal.push_back(b.Total());
    load.push_back(a.load);
    name.push_back(a.name);
    unload.push_back(a.free);
  }
  TFigure dl = Summary(driverTotal), ml = Summary(minimalTotal);
  std::printf("LoadLibrary + DBG_NAME + FreeLibrary, %s (%d cycles): driver best %.2f ms median %.2f ms; "
              "minimal DLL best %.2f ms median %.2f ms; ratio of medians %.2f\n",
              label, cycles, dl.best * 1e3, dl.median * 1e3, ml.best * 1e3, ml.median * 1e3, dl.median / ml.median);
  std::printf("  driver medians: LoadLibrary %.2f ms, first DBG_NAME %.3f ms, FreeLibrary %.2f ms\n",
              Summary(load).median * 1e3, Summary(name).median * 1e3, Summary(unload).median * 1e3);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pd_export_bench <driver dll> <minimal dll> [calls per round] [load cycles]\n");
    return 2;
  }
  const char* driver = argv[1];
  const char* minimal = argv[2];
  const int calls = argc > 3 ? std::atoi(argv[3]) : 1000000;
  const int cycles = argc > 4 ? std::atoi(argv[4]) : 30;
  const int rounds = 7;

  HMODULE d = LoadLibraryA(driver), m = LoadLibraryA(minimal);
  if (!d || !m) {
    std::fprintf(stderr, "cannot load %s\n", d ? minimal : driver);
    return 1;
  }
  auto driverFn = reinterpret_cast<TTestComm>(reinterpret_cast<void*>(GetProcAddress(d, "DBG_TEST_COMM")));
  auto minimalFn = reinterpret_cast<TTestComm>(reinterpret_cast<void*>(GetProcAddress(m, "DBG_TEST_COMM")));
  if (!driverFn || !minimalFn) return 1;
  TimeCalls(driverFn, calls / 10);  // warm up both
  TimeCalls(minimalFn, calls / 10);
  std::vector<double> driverCall, minimalCall;
  for (int r = 0; r < rounds; ++r) {
    driverCall.push_back(TimeCalls(driverFn, calls));
    minimalCall.push_back(TimeCalls(minimalFn, calls));
  }
  FreeLibrary(d);
  FreeLibrary(m);
  TFigure dc = Summary(driverCall), mc = Summary(minimalCall);
  std::printf("DBG_TEST_COMM per call (%d calls x %d rounds): driver best %.1f ns median %.1f ns; "
              "empty export best %.1f ns median %.1f ns; beyond the empty export: best %.1f ns median %.1f ns\n",
              calls, rounds, dc.best * 1e9, dc.median * 1e9, mc.best * 1e9, mc.median * 1e9,
              (dc.best - mc.best) * 1e9, (dc.median - mc.median) * 1e9);

  if (!LoadCycles(driver, minimal, cycles, "bare process")) {
    std::fprintf(stderr, "load cycle failed\n");
    return 1;
  }
  // The libraries the driver imports stay loaded from here on, with those an
  // IDE always has and the driver binds at first use.
  HMODULE once = LoadLibraryA(driver);
  std::string preloaded;
  std::vector<std::string> kept = Imports(once);
  for (const char* lib : {"ADVAPI32.dll", "USER32.dll", "SHELL32.dll", "ole32.dll"}) kept.emplace_back(lib);
  for (const std::string& lib : kept)
    if (LoadLibraryA(lib.c_str())) preloaded += " " + lib;
  FreeLibrary(once);
  std::printf("kept loaded:%s\n", preloaded.c_str());
  if (!LoadCycles(driver, minimal, cycles, "imports already loaded")) {
    std::fprintf(stderr, "load cycle failed\n");
    return 1;
  }
  return 0;
}
