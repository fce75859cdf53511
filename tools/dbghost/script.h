// dbghost scripts: one command a line, blank lines and "#" comments skipped.
#pragma once

#include <string>
#include <vector>

#include "commands.h"

namespace dbghost {

struct TScriptStep {
  int line = 0;  // 1-based line of the script
  TCommand command;
};

struct TScript {
  bool ok = false;
  std::vector<TScriptStep> steps;
  std::string error;  // "line N: ..." when a line is not a command
};

// Reads a whole script. A script may not run another script or the doctor.
TScript ReadScript(const std::string& text);

// The words of one line: blank-separated, "#" starts a comment, a word in
// double quotes may hold blanks (a path).
std::vector<std::string> SplitWords(const std::string& line);

}  // namespace dbghost
