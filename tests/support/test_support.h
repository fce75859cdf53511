// Helpers shared by the test programs: temporary folders in the platform's
// path form, and files written and read through the platform.
#pragma once

#include <string>

#include "platform/platform.h"

// A fresh folder below the system's temporary folder, removed with its content
// when the object goes away. Path() ends in "\".
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return path_; }
  // Creates a file (and its folders) below the folder.
  std::string WriteFile(const std::string& relative, const std::string& content) const;
  std::string MakeDir(const std::string& relative) const;

 private:
  std::string path_;
};

std::string ReadFileText(const std::string& path);
// A path of the layers ("\" separators) as the C++ library of this system
// expects it.
std::string NativeTestPath(const std::string& path);
