// The class path that MPLAB X declares for its own jars, read from
// "lib\nblibraries.properties" of an MPLAB X library folder.
#pragma once

#include <string>
#include <vector>

namespace javabridge {

// Placeholder for the host's "DLL\MPLABX" folder in a class path.
inline constexpr const char* kVexDirMask = "||VEX_DIR_MASK||";

struct TClassPathResult {
  bool ok = false;
  // On success the class path: "||VEX_DIR_MASK||/MDBCore.jar;" and then each
  // wanted value followed by ";", with "${base}" replaced by folder + "/lib".
  // On failure the failure text: the missing file's path, "Could not open "
  // + path, or "Problem parsing " + path.
  std::string text;
};

// Reads the class path of the MPLAB X library folder `folder`.
TClassPathResult BuildClassPath(const std::string& folder);

// Replaces every occurrence of `from` in `text` by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

// The entries of a ";"-separated class path, empty entries left out.
std::vector<std::string> SplitClassPath(const std::string& classPath);

}  // namespace javabridge
