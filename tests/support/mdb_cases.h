// The shared table of MDB command/reply cases (sim/jvm/mdb_cases.txt) that
// both HostGate simulators must answer alike.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mdbcases {

struct TCase {
  int line = 0;
  bool control = false;  // a "!" line: steer the simulator with `text`
  std::string text;      // the command (or the control setting)
  bool thrown = false;   // the expected answer is a Java exception
  std::string expected;  // the reply, or "<class>: <message>"
};

inline std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// Reads the table with %HEX% replaced by `hexPath` and %HEX16% by the
// mid-range chip's file beside it ("<name>_pic16.hex"); an unreadable or
// malformed line gives a case whose text says so (the tests fail on it).
inline std::vector<TCase> Read(const std::string& tablePath, const std::string& hexPath) {
  const std::string hex16Path = hexPath.substr(0, hexPath.size() - 4) + "_pic16.hex";
  std::ifstream in(tablePath, std::ios::binary);
  std::vector<TCase> cases;
  if (!in) {
    cases.push_back({0, false, "cannot read " + tablePath, false, "<table>"});
    return cases;
  }
  std::string raw;
  for (int n = 1; std::getline(in, raw); ++n) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (raw.empty() || raw[0] == '#') continue;
    std::string line = Replace(Replace(raw, "%HEX%", hexPath), "%HEX16%", hex16Path);
    TCase c;
    c.line = n;
    if (line[0] == '!') {
      c.control = true;
      c.text = line.substr(1);
    } else {
      const size_t arrow = line.find(" => ");
      if (arrow == std::string::npos) {
        cases.push_back({n, false, "malformed line: " + raw, false, "<table>"});
        continue;
      }
      c.text = line.substr(0, arrow);
      std::string answer = line.substr(arrow + 4);
      if (answer.rfind("exception ", 0) == 0) {
        c.thrown = true;
        c.expected = answer.substr(10);
      } else if (answer.size() >= 2 && answer.front() == '"' && answer.back() == '"') {
        c.expected = answer.substr(1, answer.size() - 2);
      } else {
        cases.push_back({n, false, "malformed reply: " + raw, false, "<table>"});
        continue;
      }
    }
    cases.push_back(c);
  }
  return cases;
}

// Runs the cases in order: `control(text)` for a "!" line, `check(case)` for
// a command. Answers the commands sent since the last "!reset".
template <typename Control, typename Check>
std::vector<std::string> Run(const std::vector<TCase>& cases, Control control, Check check) {
  EXPECT_GT(cases.size(), 50u);
  std::vector<std::string> sent;
  for (const TCase& c : cases) {
    SCOPED_TRACE("mdb_cases.txt line " + std::to_string(c.line) + ": " + c.text);
    EXPECT_NE(c.expected, "<table>") << c.text;
    if (c.control) {
      if (c.text == "reset") sent.clear();
      control(c.text);
    } else {
      sent.push_back(c.text);
      check(c);
    }
  }
  return sent;
}

}  // namespace mdbcases
