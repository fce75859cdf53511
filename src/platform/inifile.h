// INI files as the host IDE and the Windows profile functions treat them:
// sections and keys matched without regard to case, blanks around keys and
// values ignored, ";" comment lines, every write goes to the file at once.
#pragma once

#include <string>
#include <utility>
#include <vector>

class TIniFile {
 public:
  explicit TIniFile(std::string path) : path_(std::move(path)) {}
  const std::string& FileName() const { return path_; }

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  std::vector<std::string> ReadSection(const std::string& section) const;  // keys in file order
  // The key and value of every key line of a section, in file order.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(const std::string& section) const;
  std::vector<std::string> ReadSections() const;

  // Writes raise EFileError when the file cannot be read or written; each
  // write replaces the file in one step (see ReplaceFileContents).
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteBool(const std::string& section, const std::string& key, bool value);  // 1 / 0
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& key);

 private:
  struct Line {
    std::string text;
    std::string section;  // section the line belongs to
    std::string key;      // empty unless a key line
    std::string value;
    bool header = false;
  };
  std::vector<Line> Load(bool forWrite = false) const;
  void Save(const std::vector<Line>& lines);
  std::string path_;
};
