// The call log of a simulated tool DLL as tests read it: one line per call,
// "<function> <arguments> -> <result>", numbers in hex, pointers as "ptr" or
// "null", the tool handle as the DLL handed it out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

// The 19 functions of an MPLAB 8 tool API DLL, in the order the DLL binding
// resolves them.
inline const char* const kSimToolFunctions[] = {
    "DBTInitialize",    "DBTUninitialize",        "DBTLoadFile",          "DBTRun",
    "DBTStep",          "DBTHalt",                "DBTReset",             "DBTGetPC",
    "DBTSetPC",         "DBTSetBreakpoint",       "DBTClearBreakpoint",   "DBTReadMemory",
    "DBTWriteMemory",   "DBTGetMemoryParameters", "DBTSetOnHaltCallback", "DBTGetSymbolAddress",
    "PGMErase",         "PGMBlankCheck",          "PGMVerify"};

class TSimToolLog {
 public:
  explicit TSimToolLog(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }
  std::vector<std::string> Lines() const {
    std::string text;
    NativePlatform().ReadWholeFile(path_, text);
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
    }
    return lines;
  }
  void Clear() const { NativePlatform().RemoveFile(path_); }
  static std::string Handle(const void* handle) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)));
    return text;
  }

 private:
  std::string path_;
};
