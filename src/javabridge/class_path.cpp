/*
 * Builds a Java class path from lib\nblibraries.properties under a folder. Lines are trimmed, and
 * comments and continuation marks are stripped. The values of four properties, including their
 * continuation lines, are appended with ';' after a fixed MDBCore.jar entry. ${base} is then
 * replaced by the folder's lib path, and SplitClassPath cuts such a string back into entries.
 */
#include "javabridge/class_path.h"

#include "platform/platform.h"
#include "platform/text.h"

namespace javabridge {

namespace {

// The properties whose values make up the class path (matched exactly).
bool IsClassPathKey(const std::string& key) {
  return key == "libs.nb-platform.classpath" || key == "libs.mplablibs.classpath" ||
         key == "libs.mdbcore.classpath" || key == "libs.mplablibs_ext.classpath";
}

// CR, LF and CR LF each end a line. Blank lines stay as empty strings, and text after the last
// break forms a final line.
std::vector<std::string> SplitLines(const std::string& data) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\r' || data[i] == '\n') {
      lines.push_back(data.substr(start, i - start));
      if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < data.size()) lines.push_back(data.substr(start));
  return lines;
}

// Splits at "=" into the non-empty parts; an "=" between single or double
// quotes does not split.
std::vector<std::string> SplitAtEquals(const std::string& line) {
  std::vector<std::string> parts;
  std::string part;
  char quote = 0;
  for (char c : line) {
    if (quote) {
      if (c == quote) quote = 0;
      part += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      part += c;
    } else if (c == '=') {
      // Empty parts are dropped, so "a==b" gives {"a", "b"}; quote characters stay in the part.
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

void EraseFirst(std::string& s, const std::string& what) {
  size_t p = s.find(what);
  if (p != std::string::npos) s.erase(p, what.size());
}

}  // namespace

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after each replacement, so text that the replacement introduces is not
  // replaced again.
  if (from.empty()) return text;
  size_t p = 0;
  while ((p = text.find(from, p)) != std::string::npos) {
    text.replace(p, from.size(), to);
    p += to.size();
  }
  return text;
}

std::vector<std::string> SplitClassPath(const std::string& classPath) {
  std::vector<std::string> entries;
  size_t start = 0;
  // The <= keeps the last segment. Empty segments are dropped, so "a;;b;" gives {"a", "b"}.
  while (start <= classPath.size()) {
    size_t end = classPath.find(';', start);
    if (end == std::string::npos) end = classPath.size();
    if (end > start) entries.push_back(classPath.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

TClassPathResult BuildClassPath(const std::string& folder) {
  const std::string path = folder + "\\lib\\nblibraries.properties";
  // A missing file fails with the bare path as its message.
  if (!Platform().FileExists(path)) return {false, path};
  std::string data;
  if (!Platform().ReadWholeFile(path, data)) return {false, "Could not open " + path};

  std::string classPath = std::string(kVexDirMask) + "/MDBCore.jar;";
  bool entryStart = true;  // the line begins a new property
  bool wanted = false;     // the current property is one of the class-path keys
  for (const std::string& raw : SplitLines(data)) {
    std::string line = Trim(raw);
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    if (line.empty()) {
      entryStart = true;
      continue;
    }
    const char last = line.back();
    EraseFirst(line, ";\\");
    EraseFirst(line, "\\");
    std::string value;
    if (entryStart) {
      wanted = false;
      if (line.find('=') != std::string::npos) {
        std::vector<std::string> parts = SplitAtEquals(line);
        // "k=v" gives two parts, while "k=v=w" gives three and fails the whole parse.
        if (parts.size() > 2) return {false, "Problem parsing " + path};
        if (!parts.empty()) wanted = IsClassPathKey(parts[0]);
        if (parts.size() == 2) value = parts[1];
      }
    } else {
      value = line;  // continuation line: the whole line is one entry
    }
    // wanted carries over continuation lines. Example: "libs.mdbcore.classpath=${base}/a.jar;\"
    // followed by "${base}/b.jar" appends "${base}/a.jar;${base}/b.jar;".
    if (wanted && !value.empty()) classPath += value + ";";
    entryStart = last != '\\';
  }
  // Example: with folder C:\X, the entry ${base}/a.jar becomes C:\X/lib/a.jar.
  return {true, ReplaceAll(classPath, "${base}", folder + "/lib")};
}

}  // namespace javabridge
