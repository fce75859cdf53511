// Reads arbitrary bytes as MPLAB X's "lib\nblibraries.properties". The result
// is a class path or a failure text; a class path starts with the host's jar
// and every entry of it is a whole entry (";" ends each one).
#include <cstdint>
#include <string>

#include "fuzz_files.h"
#include "javabridge/class_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzFiles files(std::string(reinterpret_cast<const char*>(data), size));
  IPlatform* previous = SetPlatform(&files);
  javabridge::TClassPathResult r = javabridge::BuildClassPath("C:\\mplabx\\mplab_platform");
  if (r.ok) {
    if (r.text.rfind(std::string(javabridge::kVexDirMask) + "/MDBCore.jar;", 0) != 0) __builtin_trap();
    if (r.text.back() != ';') __builtin_trap();
    for (const std::string& entry : javabridge::SplitClassPath(r.text))
      if (entry.empty() || entry.find(';') != std::string::npos) __builtin_trap();
  } else if (r.text.empty()) {
    __builtin_trap();  // a failure always names what went wrong
  }
  SetPlatform(previous);
  return 0;
}
