/*
 * Reads the whole INI file into a list of lines, each tagged with its section, key and value.
 * Every read scans a freshly loaded list, so each call sees the file as it is now. Writes load
 * with forWrite set and change only the affected lines' text. They then save the whole list back
 * in one replacement, so comments, blank lines and key order survive. A missing file reads as
 * empty and gets created by the first write.
 */
#include "inifile.h"

#include "errors.h"
#include "platform.h"
#include "text.h"

namespace {
// Strips one pair of matching quotes: 'a' becomes a, while a single quote character or mismatched
// quotes stay as they are.
std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
    return v.substr(1, v.size() - 2);
  return v;
}
}  // namespace

std::vector<TIniFile::Line> TIniFile::Load(bool forWrite) const {
  std::vector<Line> lines;
  std::string data;
  // Another host driving the same tool may hold the file for a moment.
  if (!ReadSharedFile(path_, data)) {
    // The error code is taken at once, before further platform calls can change it.
    const uint32_t code = Platform().LastErrorCode();
    // A file that is there but cannot be read is not written over with the
    // few lines a write would leave of it.
    if (forWrite && Platform().FileExists(path_))
      throw EFileError("Cannot open file \"" + path_ + "\". " + Platform().SystemErrorText(code));
    // A missing file, or a failed read outside a write, gives an empty list, so every read returns
    // its default.
    return lines;
  }
  std::string section;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = data.size();
    std::string raw = data.substr(pos, end - pos);
    // Dropping the CR makes LF and CR LF files read alike. A final line without a newline is still
    // read, and a trailing newline adds no empty line, because the loop ends when pos reaches the
    // size.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    pos = end + 1;
    Line line;
    line.text = raw;
    std::string t = Trim(raw);
    // The section name lies between "[" and the first "]", or runs to the line's end without one.
    // "[ Main ]x" gives Main. Lines before any header carry an empty section.
    if (!t.empty() && t.front() == '[') {
      size_t close = t.find(']');
      section = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      line.header = true;
    } else if (!t.empty() && t.front() != ';') {
      size_t eq = t.find('=');
      if (eq != std::string::npos) {
        line.key = Trim(t.substr(0, eq));
        line.value = Unquote(Trim(t.substr(eq + 1)));
      }
    }
    // Every line gets the current section, including blanks and comments, so EraseSection removes
    // those too.
    line.section = section;
    lines.push_back(std::move(line));
  }
  return lines;
}

void TIniFile::Save(const std::vector<Line>& lines) {
  std::string out;
  // Each line is saved ending in CR LF, whatever line ends the file used before.
  for (const Line& l : lines) out += l.text + "\r\n";
  // Other programs share the file: they see the old or the new contents,
  // never a truncated file.
  if (uint32_t code = ReplaceFileContents(path_, out))
    throw EFileError("Cannot create file \"" + path_ + "\". " + Platform().SystemErrorText(code));
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  for (const Line& l : Load())
    if (!l.key.empty() && SameText(l.section, section) && SameText(l.key, key)) return l.value;
  return def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  int32_t v;
  // A missing key or a non-number gives def; "abc" returns def.
  return TryStrToInt(ReadString(section, key, ""), v) ? v : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  // Any nonzero integer reads as true; a non-number such as "yes" falls back to def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const std::string& section) const {
  for (const Line& l : Load())
    if (l.header && SameText(l.section, section)) return true;
  return false;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  for (const Line& l : Load())
    if (!l.key.empty() && SameText(l.section, section) && SameText(l.key, key)) return true;
  return false;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  for (const Line& l : Load())
    if (!l.key.empty() && SameText(l.section, section)) keys.push_back(l.key);
  return keys;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(const std::string& section) const {
  std::vector<std::pair<std::string, std::string>> values;
  for (const Line& l : Load())
    if (!l.key.empty() && SameText(l.section, section)) values.emplace_back(l.key, l.value);
  return values;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const Line& l : Load())
    if (l.header) names.push_back(l.section);
  return names;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  std::vector<Line> lines = Load(true);
  // The new line is written as key=value with no spaces and no quotes.
  const std::string text = key + "=" + value;
  int lastInSection = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!SameText(lines[i].section, section)) continue;
    // Only the first matching key line is rewritten, and its whole text is replaced, so spacing
    // inside that line is lost.
    if (!lines[i].key.empty() && SameText(lines[i].key, key)) {
      lines[i].text = text;
      Save(lines);
      return;
    }
    // Tracks the last header or non-blank line of the section, so a new key goes after the
    // section's content and before its trailing blanks. With [A], x=1, a blank line and [B], it is
    // inserted at index 2, before the blank.
    if (lines[i].header || !Trim(lines[i].text).empty()) lastInSection = static_cast<int>(i);
  }
  Line l;
  l.text = text;
  l.section = section;
  l.key = key;
  if (lastInSection >= 0) {
    lines.insert(lines.begin() + lastInSection + 1, l);
  } else {
    // A new section goes at the end, after one blank separator line unless the file is empty or
    // already ends blank.
    if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back(Line{});
    Line h;
    h.text = "[" + section + "]";
    h.header = true;
    h.section = section;
    lines.push_back(h);
    lines.push_back(l);
  }
  Save(lines);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(const std::string& section) {
  std::vector<Line> lines = Load(true), kept;
  for (Line& l : lines)
    if (!SameText(l.section, section)) kept.push_back(std::move(l));
  Save(kept);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  std::vector<Line> lines = Load(true), kept;
  for (Line& l : lines)
    if (l.key.empty() || !SameText(l.section, section) || !SameText(l.key, key)) kept.push_back(std::move(l));
  Save(kept);
}
