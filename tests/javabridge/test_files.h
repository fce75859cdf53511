// Small real file trees for the Java back-end tests, named in the Windows
// path form the layers use.
#pragma once

#include <filesystem>
#include <string>

namespace jbtest {

// A path in the form the layers take: "\" separators (the POSIX platform maps
// them back to "/").
std::string WinForm(const std::filesystem::path& p);

// A fresh, empty folder removed again with the object.
class TTempDir {
 public:
  explicit TTempDir(const std::string& tag);
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string Win() const { return WinForm(path_); }  // no trailing "\"
  // Creates a file (with its folders); `rel` uses "/".
  void Write(const std::string& rel, const std::string& content = "x") const;
  void MakeDir(const std::string& rel) const;
  // A complete MPLAB X library folder at `rel`: its properties list one jar,
  // which exists.
  void MakeCompleteLib(const std::string& rel) const;

 private:
  std::filesystem::path path_;
};

std::string ReadText(const std::filesystem::path& p);  // empty when missing
// Every occurrence of `from` replaced.
std::string Subst(std::string text, const std::string& from, const std::string& to);

}  // namespace jbtest
