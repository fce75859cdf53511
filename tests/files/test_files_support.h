// Helpers of the src/files tests: a fresh folder per test, real files written
// into it, paths in the library's "\" form, and a chip list storage in memory
// that counts what the reader does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

#include "files/chip_list.h"
#include "platform/errors.h"

namespace testfiles {

// The library's spelling of a path: "\" separators.
inline std::string WinPath(const std::filesystem::path& p) {
  std::string s = p.generic_string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// The tests' one temporary folder.
using ::TTempDir;

// Chip list files held in memory. A file may claim a size other than its
// bytes: reads beyond the bytes fail as a truncated file does, or, for a
// sparse file, read zeros up to the claimed size. The storage counts opens,
// closes and record reads.
class MemoryChipListStorage : public IChipListStorage {
 public:
  struct File {
    std::vector<uint8_t> bytes;
    uint64_t claimedSize;
    bool sparse = false;
  };
  void Put(const std::string& path, std::vector<uint8_t> bytes) {
    uint64_t size = bytes.size();
    files_[path] = {std::move(bytes), size};
  }
  void PutClaimingSize(const std::string& path, std::vector<uint8_t> bytes, uint64_t size, bool sparse = false) {
    files_[path] = {std::move(bytes), size, sparse};
  }
  bool Exists(const std::string& path) override { return files_.count(path) != 0; }
  std::unique_ptr<IChipListFile> Open(const std::string& path) override {
    auto it = files_.find(path);
    if (it == files_.end()) return nullptr;
    ++opens;
    return std::make_unique<OpenFile>(*this, it->second);
  }

  int opens = 0;
  int closes = 0;
  int reads = 0;

 private:
  class OpenFile : public IChipListFile {
   public:
    OpenFile(MemoryChipListStorage& owner, const File& file) : owner_(owner), file_(file) {}
    ~OpenFile() override { ++owner_.closes; }
    uint64_t Size() override { return file_.claimedSize; }
    void Read(uint64_t offset, void* buffer, size_t count) override {
      ++owner_.reads;
      const uint64_t end = file_.sparse ? file_.claimedSize : file_.bytes.size();
      if (offset > end || count > end - offset) throw EFileError("Read beyond end of file");
      uint8_t* out = static_cast<uint8_t*>(buffer);
      std::fill_n(out, count, uint8_t{0});
      if (offset < file_.bytes.size())
        std::copy_n(file_.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    std::min<uint64_t>(count, file_.bytes.size() - offset), out);
    }

   private:
    MemoryChipListStorage& owner_;
    const File& file_;
  };
  std::map<std::string, File> files_;
};

}  // namespace testfiles
