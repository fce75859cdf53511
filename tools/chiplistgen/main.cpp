// chiplistgen: writes a chip list file from a description of its records.
//   chiplistgen [--index-at front|end] <description> <output>
#include <fstream>
#include <iostream>
#include <sstream>

#include "chiplistgen/chip_list_generator.h"

// Reads the description file whole, builds the chip list and writes it. --index-at front|end is
// recognised only as the first argument and must be followed by exactly two paths. Usage errors
// return 2. An unreadable input, a malformed line (its message carries the path and line number)
// or a failed write returns 1. The output is opened and truncated only after parsing and building
// succeed, so a bad description leaves an existing output file as it was.
int main(int argc, char** argv) {
  chiplistgen::Options options;
  int a = 1;
  if (a + 1 < argc && std::string(argv[a]) == "--index-at") {
    std::string where = argv[a + 1];
    if (where != "front" && where != "end") {
      std::cerr << "chiplistgen: --index-at takes front or end\n";
      return 2;
    }
    options.Placement = where == "end" ? chiplistgen::IndexPlacement::End : chiplistgen::IndexPlacement::Front;
    a += 2;
  }
  if (argc - a != 2) {
    std::cerr << "usage: chiplistgen [--index-at front|end] <description> <output>\n";
    return 2;
  }
  std::ifstream in(argv[a], std::ios::binary);
  if (!in) {
    std::cerr << "chiplistgen: cannot read " << argv[a] << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  try {
    std::vector<uint8_t> file = chiplistgen::Build(chiplistgen::ParseDescription(text.str()), options);
    std::ofstream out(argv[a + 1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out.flush()) {
      std::cerr << "chiplistgen: cannot write " << argv[a + 1] << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "chiplistgen: " << argv[a] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
