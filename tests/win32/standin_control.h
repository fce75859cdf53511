// The stand-in jvm.dll of dist/sim, as the Windows tests steer and read it:
// its own control functions, from the same module the Java-bridge DLLs load.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

inline const std::string kStandinJvm = std::string(PD_DIST_DIR) + "\\sim\\jre\\bin\\client\\jvm.dll";

struct TStandin {
  HMODULE module = LoadLibraryA(kStandinJvm.c_str());
  int (*control)(const char*) = reinterpret_cast<int (*)(const char*)>(reinterpret_cast<void*>(GetProcAddress(module, "StandinControl")));
  int (*recorded)(char*, int) = reinterpret_cast<int (*)(char*, int)>(reinterpret_cast<void*>(GetProcAddress(module, "StandinRecorded")));
  int (*options)(char*, int) = reinterpret_cast<int (*)(char*, int)>(reinterpret_cast<void*>(GetProcAddress(module, "StandinOptions")));
  int (*liveRefs)() = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "StandinLiveReferences")));

  void Control(const std::string& s) { ASSERT_EQ(control(s.c_str()), 1) << s; }
  // The MDB commands HostGate received since the last call, one a line.
  std::vector<std::string> TakeRecorded() {
    static char buffer[1 << 20];
    const int length = recorded(buffer, sizeof buffer);
    EXPECT_LT(length, static_cast<int>(sizeof buffer));
    const std::string text(buffer, std::min<size_t>(length, sizeof buffer - 1));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::string Options() {
    std::string text(options(nullptr, 0) + 1, '\0');
    options(text.data(), static_cast<int>(text.size()));
    text.pop_back();
    return text;
  }
};

inline TStandin& Standin() {
  static TStandin s;
  return s;
}
