/*
 * Builds and checks small file trees for the tests: it turns paths into backslash form, writes a
 * minimal library folder whose properties name a jar that exists, reads a file whole, and replaces
 * every occurrence of a substring.
 */
#include "test_files.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace jbtest {

std::string WinForm(const fs::path& p) {
  std::string s = p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

void MakeCompleteLib(const TTempDir& dir, const std::string& rel) {
  dir.Write(rel + "/lib/nblibraries.properties", "libs.mdbcore.classpath=${base}/mdbcore/mdb.jar\n");
  dir.Write(rel + "/lib/mdbcore/mdb.jar");
}

std::string ReadText(const fs::path& p) {
  // Binary mode keeps CRLF line ends exactly as on disk; a file that cannot be opened gives empty
  // text.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Subst(std::string text, const std::string& from, const std::string& to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // expanded again: replacing "a" with "aa" in "aa" gives "aaaa".
    pos += to.size();
  }
  return text;
}

}  // namespace jbtest
