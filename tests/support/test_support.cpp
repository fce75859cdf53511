/*
 * Implements TTempDir and the path helpers. The constructor makes a uniquely named folder below
 * the system's temporary folder and keeps both its std::filesystem form and a backslash form
 * ending in "\". Write goes straight through std::filesystem, while WriteFile and MakeDir start
 * from the backslash form and go through Platform(). The destructor removes the folder with its
 * content.
 */
#include "test_support.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

std::string NativeTestPath(const std::string& path) { return Platform().NativePath(path); }

namespace {
// For example, "/tmp/pdtest_5_0" becomes "\tmp\pdtest_5_0"; paths that already use "\" stay as
// they are.
std::string FromNative(const std::string& path) {
  std::string r = path;
  for (char& c : r)
    if (c == '/') c = '\\';
  return r;
}
}  // namespace

TTempDir::TTempDir(const std::string& tag) {
  // The process-wide counter keeps folders made in the same clock tick apart.
  static std::atomic<int> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  dir_ = fs::temp_directory_path() / ("pd" + tag + "_" + std::to_string(stamp) + "_" + std::to_string(counter++));
  fs::create_directories(dir_);
  path_ = FromNative(dir_.string());
  if (path_.back() != '\\') path_ += '\\';
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(dir_, ec);
}

std::string TTempDir::Write(const std::string& relative, const std::string& content) const {
  fs::path p = dir_ / relative;
  fs::create_directories(p.parent_path());
  // Binary mode writes the bytes unchanged; a failed write goes unnoticed here.
  std::ofstream(p, std::ios::binary) << content;
  return FromNative(p.string());
}

std::string TTempDir::Write(const std::string& relative, const std::vector<uint8_t>& bytes) const {
  return Write(relative, std::string(bytes.begin(), bytes.end()));
}

std::string TTempDir::WriteFile(const std::string& relative, const std::string& content) const {
  std::string full = path_ + relative;
  fs::create_directories(fs::path(NativeTestPath(full)).parent_path());
  auto f = Platform().CreateOutFile(full);
  // Unlike Write, a failed create, write or close throws.
  if (!f || !f->Write(content.data(), content.size()) || !f->Close())
    throw std::runtime_error("cannot write " + full);
  return full;
}

std::string TTempDir::MakeDir(const std::string& relative) const {
  std::string full = path_ + relative;
  fs::create_directories(NativeTestPath(full));
  if (full.back() != '\\') full += '\\';
  return full;
}

std::string ReadFileText(const std::string& path) {
  std::string data;
  // An unreadable file gives "<missing>", so tests compare text instead of checking a result.
  if (!Platform().ReadWholeFile(path, data)) return "<missing>";
  return data;
}
