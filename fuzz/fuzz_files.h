// A platform whose file reads all answer the fuzzer's bytes and whose writes
// go to memory, so that the file readers run on any input without touching
// the disk.
#pragma once

#include <string>

#include "platform/platform.h"

class TFuzzFiles : public TPlatformForwarder {
 public:
  explicit TFuzzFiles(std::string data) : TPlatformForwarder(NativePlatform()), data_(std::move(data)) {}
  bool FileExists(const std::string&) override { return true; }
  bool ReadWholeFile(const std::string&, std::string& d) override {
    d = data_;
    return true;
  }
  std::unique_ptr<IOutFile> CreateOutFile(const std::string&) override { return std::make_unique<TMemoryOutFile>(); }
  bool ReplaceFileWith(const std::string&, const std::string&) override { return true; }
  bool RemoveFile(const std::string&) override { return true; }

 private:
  std::string data_;
};
