// Helpers of the benchmarks: a scratch folder and files in it.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace benchfiles {

inline std::filesystem::path ScratchDir() {
  // Created once, on the first call: every later call returns the same folder, named with a random
  // number so that separate runs do not share files.
  static const std::filesystem::path dir = [] {
    std::random_device rd;
    auto d = std::filesystem::temp_directory_path() / ("pd_bench_" + std::to_string(rd()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

inline std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  auto p = ScratchDir() / name;
  // Truncation makes a second write under the same name replace the earlier file's bytes.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p.string();
}

}  // namespace benchfiles
