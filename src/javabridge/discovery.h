// Finding MPLAB X and a 32-bit Java runtime before the JVM is started: the
// MPLAB X library folder (whose "lib\nblibraries.properties" lists the jars)
// and the Java runtime library. Both are remembered in "mplabx.ini" next to
// the host's settings file; when the automatic search fails the user is asked
// through folder dialogs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error_buffer.h"

namespace javabridge {

// Process-wide values, set at every discovery and kept until unload.
struct TMplabxPaths {
  std::string hostMplabxDir;  // host executable's folder + "DLL\MPLABX", no trailing "\"
  std::string jarDir;         // the MPLAB X library folder ("mplab_ide" or "mplab_platform")
  std::string jvmPath;        // full path of the Java runtime library (jvm.dll)
};
TMplabxPaths& MplabxPaths();

// The INI section of the remembered values: "Directories" upper-cased, blanks
// turned into underscores.
std::string DirectoriesSection();

// True when this is a 32-bit process on 64-bit Windows (false when the
// service to ask is not there).
bool IsWow64();

// Depth-first search of a folder tree for a file: the full path of the first
// match, with the file's name as the file system spells it; empty when none.
// Folders nested deeper than `depth` below `folder` are not searched.
inline constexpr int kMaxSearchDepth = 16;
std::string FindFileRecursive(const std::string& folder, const std::string& fileName, int depth = kMaxSearchDepth);

// Empty when `folder` is a complete MPLAB X library folder (every class-path
// entry exists); otherwise what is missing or what went wrong.
std::string ValidateLibFolder(const std::string& folder);

// The first complete library folder directly under `root` ("mplab_ide", then
// "mplab_platform") or under one of its subfolders, taken in ascending
// ordinal order of their names; empty when none. `root` ends in "\".
std::string SearchMplabxRoot(const std::string& root);

// Wraps a text to lines of at most `maxColumn` characters, breaking after a
// blank, a tab or a hyphen; lines are joined by CR LF.
std::string WrapText(const std::string& text, size_t maxColumn);

class TMplabxDiscovery {
 public:
  // `olderBuild`: the older build's MPLAB X dialog (its own title, rooted at
  // the drive of the Program Files root with that root preselected).
  explicit TMplabxDiscovery(bool olderBuild) : olderBuild_(olderBuild) {}

  // The discovery step of establishing communication: forms HostMplabxDir,
  // reads and completes the remembered values in "mplabx.ini" beside
  // `settingsFile`. True when all three values are usable; otherwise false
  // with a message in the error buffer.
  bool Discover(const std::string& settingsFile, TErrorBufferRef errorBuffer);

  // Automatic search (only when allowed), then the folder dialog; empty when
  // nothing was found or the user gave up.
  std::string FindMplabxLibFolder(bool searchAllowed);
  // Automatic search (only when allowed), then the folder dialog; the full
  // path of a jvm.dll or empty.
  std::string FindJvmDll(bool searchAllowed);

 private:
  std::string MplabxDialog(const std::string& r1);
  bool olderBuild_;
};

}  // namespace javabridge
