// Helpers shared by the test programs: temporary folders in the platform's
// path form, and files written and read through the platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

// The one temporary folder of the tests: a fresh folder below the system's
// temporary folder, removed with its content when the object goes away.
class TTempDir {
 public:
  explicit TTempDir(const std::string& tag = "test");
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  // The folder in the layers' form ("\" separators), ending in "\".
  const std::string& Path() const { return path_; }
  // The same without the trailing "\".
  std::string Win() const { return path_.substr(0, path_.size() - 1); }
  // The folder as the C++ library of this system names it.
  const std::filesystem::path& Dir() const { return dir_; }
  std::filesystem::path operator/(const std::string& relative) const { return dir_ / relative; }
  // Creates a file (and its folders) through the platform; returns its path.
  std::string WriteFile(const std::string& relative, const std::string& content) const;
  // Creates a file (and its folders) directly; `relative` may use "/".
  // Returns the file's path in the layers' form.
  std::string Write(const std::string& relative, const std::string& content = "x") const;
  std::string Write(const std::string& relative, const std::vector<uint8_t>& bytes) const;
  std::string MakeDir(const std::string& relative) const;

 private:
  std::filesystem::path dir_;
  std::string path_;
};

std::string ReadFileText(const std::string& path);
// A path of the layers ("\" separators) as the C++ library of this system
// expects it.
std::string NativeTestPath(const std::string& path);
