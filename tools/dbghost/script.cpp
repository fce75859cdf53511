// dbghost scripts.
#include "script.h"

#include <sstream>

namespace dbghost {

std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // Blanks between words are skipped. A "#" outside quotes ends the line.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      // A quoted word runs to the next quote, or to the end of the line when it is never closed.
      // "" gives an empty word, and `i` then steps past the closing quote.
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) end = line.size();
      words.push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      // An unquoted word stops at a blank or at "#", so "a#b" gives the word "a" and drops the
      // rest as a comment.
      size_t end = line.find_first_of(" \t\r#", i);
      if (end == std::string::npos) end = line.size();
      words.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return words;
}

TScript ReadScript(const std::string& text) {
  TScript script;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::vector<std::string> words = SplitWords(line);
    // Lines without words are skipped, but they still advance the line number used in errors.
    if (words.empty()) continue;
    TCommandParse p = ParseCommand(words);
    // A script runs in one session: no script in it, and none of the
    // commands that run without one (doctor, drivers, chips).
    if (p.ok && (p.command.kind == TCommandKind::Script || p.command.kind == TCommandKind::Doctor ||
                 p.command.NeedsNoDriver())) {
      p.ok = false;
      p.error = words[0] + " cannot be used inside a script";
    }
    // The first bad line discards every step read so far, so a script runs either whole or not at
    // all.
    if (!p.ok) {
      script.steps.clear();
      script.error = "line " + std::to_string(number) + ": " + p.error;
      return script;
    }
    script.steps.push_back({number, p.command});
  }
  script.ok = true;
  return script;
}

}  // namespace dbghost
