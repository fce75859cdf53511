/*
 * Finds the MPLAB X library folder and a jvm.dll, stores them in "mplabx.ini" and fills the
 * process-wide MplabxPaths. Discover sets the order of work. It first forms hostMplabxDir, which
 * ValidateLibFolder needs to expand the class-path placeholder, then reads the INI values and
 * falls back to FindMplabxLibFolder and FindJvmDll. Those two search the host folder and the
 * Program Files roots through SearchMplabxRoot and FindFileRecursive. They end in folder dialogs
 * whose retry messages go through AskRetry and WrapText. A remembered value that has gone bad
 * skips the automatic search and goes straight to the dialog.
 */
#include "javabridge/discovery.h"

#include <algorithm>

#include "javabridge/class_path.h"
#include "platform/inifile.h"
#include "platform/platform.h"
#include "platform/shortstring.h"
#include "platform/text.h"

namespace javabridge {

namespace {

const char* const kMplabxDialogTitle = "Select Directory where MPLAB-X is Installed";
const char* const kMplabxDialogTitleOlder = "Select Directory where MPLABX is Installed";
const char* const kJreDialogTitle =
    "Unable to locate a 32-bit version of jvm.dll. Select the directory where JRE 32-bit (Java Runtime "
    "Environment) is installed.";
const char* const kErrorCaption = "Error";

// "C:" of "C:\x", "\\server\share" of a UNC path, otherwise empty.
std::string ExtractFileDrive(const std::string& path) {
  // Examples: "C:\x" gives "C:"; "\\srv\share\x" gives "\\srv\share"; "\\srv" alone, or
  // "\\srv\share" with nothing after it, comes back whole.
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    size_t server = path.find('\\', 2);
    if (server == std::string::npos) return path;
    size_t share = path.find('\\', server + 1);
    return share == std::string::npos ? path : path.substr(0, share);
  }
  return {};
}

// OK (true) or Cancel (false) in an error message box.
bool AskRetry(const std::string& text) {
  // Any answer other than OK counts as giving up, and every caller then returns an empty result.
  return Platform().ShowMessageBox(text, kErrorCaption, TMsgButtons::OkCancel, TMsgIcon::Error) == mrOk;
}

std::string EnvValue(const char* name) {
  std::string v;
  // An unset variable gives an empty text, which the callers treat as "no such root".
  return Platform().GetEnv(name, v) ? v : std::string();
}

}  // namespace

TMplabxPaths& MplabxPaths() {
  static TMplabxPaths paths;
  return paths;
}

std::string DirectoriesSection() {
  std::string s = UpperCase("Directories");
  std::replace(s.begin(), s.end(), ' ', '_');
  return s;
}

bool IsWow64() {
  bool known = false;
  bool wow = Platform().IsWow64(known);
  // When the platform cannot tell, the process counts as not running under WOW64, so only
  // "ProgramFiles" is used.
  return known && wow;
}

std::string FindFileRecursive(const std::string& folder, const std::string& fileName, int depth) {
  const std::string dir = IncludeTrailingBackslash(folder);
  std::vector<std::string> entries = Platform().ListDir(dir);
  // The file is looked for in this folder before any subfolder, so a shallower match wins over a
  // deeper one. The listing only supplies the name's spelling on disk, e.g. "JVM.DLL" when asked
  // for "jvm.dll".
  if (Platform().FileExists(dir + fileName)) {
    for (const std::string& e : entries)
      if (SameText(e, fileName)) return dir + e;
    return dir + fileName;
  }
  // With depth 0 only `folder` itself is checked; the default of 16 lets the walk reach folders 16
  // levels below it.
  if (depth <= 0) return {};
  for (const std::string& e : entries) {
    // Links and junctions are not followed: one pointing back up the tree
    // would make the walk endless.
    if (!Platform().DirExists(dir + e) || Platform().IsLink(dir + e)) continue;
    std::string hit = FindFileRecursive(dir + e, fileName, depth - 1);
    if (!hit.empty()) return hit;
  }
  return {};
}

std::string ValidateLibFolder(const std::string& folder) {
  // A folder that does not exist is reported by its own path, the same way a missing class-path
  // entry is.
  if (!Platform().DirExists(folder)) return folder;
  TClassPathResult cp = BuildClassPath(folder);
  if (!cp.ok) return cp.text;
  // The class path names jars under the host's "DLL\MPLABX" through the placeholder, so it is
  // expanded first; the first entry that is not an existing file is returned.
  for (const std::string& entry : SplitClassPath(ReplaceAll(cp.text, kVexDirMask, MplabxPaths().hostMplabxDir)))
    if (!Platform().FileExists(entry)) return entry;
  return {};
}

std::string SearchMplabxRoot(const std::string& root) {
  // Direct children first, for an installation whose root is `root` itself.
  for (const char* lib : {"mplab_ide", "mplab_platform"})
    if (ValidateLibFolder(root + lib).empty()) return root + lib;
  std::vector<std::string> names;
  for (const std::string& e : Platform().ListDir(root))
    if (Platform().DirExists(root + e)) names.push_back(e);
  // The first complete folder in this order wins: with complete "v5.50" and "v6.00" subfolders the
  // result is root + "v5.50\mplab_ide".
  std::sort(names.begin(), names.end());  // ordinal, case-sensitive
  for (const std::string& n : names)
    for (const char* lib : {"\\mplab_ide", "\\mplab_platform"})
      if (ValidateLibFolder(root + n + lib).empty()) return root + n + lib;
  return {};
}

std::string WrapText(const std::string& text, size_t maxColumn) {
  auto isBreak = [](char c) { return c == ' ' || c == '\t' || c == '-'; };
  std::string result;
  size_t start = 0;
  // Example with maxColumn 5: "abc def ghi" is cut after the blanks at 3 and 7, giving "abc
  // \r\ndef \r\nghi"; each break character stays at the end of its line.
  while (text.size() - start > maxColumn) {
    // The last break character that keeps the line within the limit; when
    // there is none, the first one after it (the line stays longer).
    size_t cut = std::string::npos;
    for (size_t i = start; i < start + maxColumn; ++i)
      if (isBreak(text[i])) cut = i;
    if (cut == std::string::npos) {
      for (size_t i = start + maxColumn; i < text.size(); ++i)
        if (isBreak(text[i])) {
          cut = i;
          break;
        }
      // With no break character left, or only one that is the text's last character, the remainder
      // stays a single longer line.
      if (cut == std::string::npos || cut + 1 == text.size()) break;
    }
    result += text.substr(start, cut + 1 - start) + "\r\n";
    start = cut + 1;
  }
  return result + text.substr(start);
}

std::string TMplabxDiscovery::FindMplabxLibFolder(bool searchAllowed) {
  std::string r1, r2;
  // Under WOW64 the 32-bit root ("ProgramFiles(x86)") and the 64-bit root ("ProgramW6432") are
  // both candidates; otherwise only "ProgramFiles" is.
  if (IsWow64()) {
    r1 = EnvValue("ProgramFiles(x86)");
    r2 = EnvValue("ProgramW6432");
  } else {
    r1 = EnvValue("ProgramFiles");
  }
  if (!r1.empty()) r1 += "\\Microchip\\MPLABX";
  if (!r2.empty()) r2 += "\\Microchip\\MPLABX";

  IPlatform& p = Platform();
  const std::string& host = MplabxPaths().hostMplabxDir;
  // Search order: the host's own "DLL\MPLABX" copy, then the 32-bit root, then the 64-bit root.
  // With searchAllowed false none of these run and the dialog comes up at once.
  if (searchAllowed && p.DirExists(host)) {
    std::string hit = SearchMplabxRoot(IncludeTrailingBackslash(host));
    if (!hit.empty()) return hit;
  }
  if (searchAllowed && p.DirExists(r1)) {
    std::string hit = SearchMplabxRoot(IncludeTrailingBackslash(r1));
    if (!hit.empty()) return hit;
    // The 64-bit root only when an installation sits directly below it.
    if (!r2.empty() && p.DirExists(r2) && p.DirExists(r2 + "\\mplab_ide")) {
      hit = SearchMplabxRoot(IncludeTrailingBackslash(r2));
      if (!hit.empty()) return hit;
    }
  } else if (searchAllowed && !r2.empty() && p.DirExists(r2)) {
    std::string hit = SearchMplabxRoot(IncludeTrailingBackslash(r2));
    if (!hit.empty()) return hit;
  }
  // The dialog receives the 32-bit root, which only the older build preselects.
  return MplabxDialog(r1);
}

std::string TMplabxDiscovery::MplabxDialog(const std::string& r1) {
  IPlatform& p = Platform();
  // Only the older build starts the dialog at a folder; after a failed choice it starts at that
  // choice in the next round.
  std::string preselect = olderBuild_ ? r1 : std::string();
  for (;;) {
    std::string chosen = preselect;
    // No make-new-folder button: the user points at an installation.
    bool ok = olderBuild_ ? p.SelectFolder(kMplabxDialogTitleOlder, ExtractFileDrive(preselect), false, chosen)
                          : p.SelectFolder(kMplabxDialogTitle, "", false, chosen);
    if (!ok) return {};
    std::string candidate, message;
    // "mplab_platform" is preferred when both library folders exist below the chosen folder.
    if (p.DirExists(chosen + "\\mplab_platform\\lib"))
      candidate = chosen + "\\mplab_platform";
    else if (p.DirExists(chosen + "\\mplab_ide\\lib\\"))
      candidate = chosen + "\\mplab_ide";
    if (candidate.empty()) {
      message = "Could not find \\mplab_platform\\lib\\ or \\mplab_ide\\lib\\ folder.  Retry?";
    } else {
      std::string missing = ValidateLibFolder(candidate);
      if (missing.empty()) return candidate;
      // The missing path or failure text is wrapped at 45 columns, lines joined by CR LF.
      message = "Could not find MPLABX library files.  Retry?\r\n\r\nMissing: \r\n" + WrapText(missing, 45);
    }
    if (!AskRetry(message)) return {};
    if (olderBuild_) preselect = chosen;
  }
}

std::string TMplabxDiscovery::FindJvmDll(bool searchAllowed) {
  IPlatform& p = Platform();
  std::string pf;
  if (searchAllowed) {
    // The host's bundled folder is searched first, then the "Java" folder under the Program Files
    // directory named in the registry.
    std::string hit = FindFileRecursive(MplabxPaths().hostMplabxDir, "jvm.dll");
    if (!hit.empty() && p.FileExists(hit)) return hit;
    if (p.RegReadString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", pf)) {
      hit = FindFileRecursive(pf + "\\Java\\", "jvm.dll");
      if (!hit.empty() && p.FileExists(hit)) return hit;
    } else {
      // Without the registry value the dialog starts with no folder preselected.
      pf.clear();
    }
  }
  for (;;) {
    std::string chosen = pf;
    // Unlike the MPLAB X dialog, this one offers a make-new-folder button.
    if (!p.SelectFolder(kJreDialogTitle, ExtractFileDrive(pf), true, chosen)) return {};
    // The chosen folder must be a JRE root: "C:\Java\jre" gives "C:\Java\jre\bin\client\jvm.dll".
    std::string jvm = chosen + "\\bin\\client\\jvm.dll";
    if (p.FileExists(jvm)) return jvm;
    if (!AskRetry("\"" + jvm + "\" Does not exist. Retry?")) return {};
  }
}

bool TMplabxDiscovery::Discover(const std::string& settingsFile, TErrorBufferRef errorBuffer) {
  IPlatform& p = Platform();
  TMplabxPaths& paths = MplabxPaths();
  // Formed before anything else: validating a library folder expands the class-path placeholder
  // with this folder, and a missing one ends discovery at once.
  paths.hostMplabxDir = ExtractFilePath(p.HostExePath()) + "DLL\\MPLABX";
  if (!p.DirExists(paths.hostMplabxDir)) {
    errorBuffer.Report("Unable to locate \"" + paths.hostMplabxDir + "\". Please reinstall VEX Benchkit");
    return false;
  }
  TIniFile ini(ExtractFilePath(settingsFile) + "mplabx.ini");
  const std::string section = DirectoriesSection();
  paths.jarDir = ini.ReadString(section, "JARDIR", "");
  paths.jvmPath = ini.ReadString(section, "JVMDIR", "");

  // A remembered folder that no longer validates counts as gone bad: the automatic search is
  // skipped and the user picks through the dialog. An empty value instead allows the search.
  const bool jarGoneBad =
      !paths.jarDir.empty() && (!p.DirExists(paths.jarDir) || !ValidateLibFolder(paths.jarDir).empty());
  if (paths.jarDir.empty() || jarGoneBad) {
    paths.jarDir = FindMplabxLibFolder(!jarGoneBad);
    // Only a found folder is written back; an empty result leaves the INI as it was.
    if (!paths.jarDir.empty()) ini.WriteString(section, "JARDIR", paths.jarDir);
  }
  if (paths.jarDir.empty()) {
    errorBuffer.Report("Unable to locate compatible MPLABX installation. Please reinstall MPLABX.");
    return false;
  }

  // An empty remembered path also fails this test and gets the automatic search; a non-empty path
  // that vanished goes straight to the dialog.
  if (!p.FileExists(paths.jvmPath)) {
    const bool jvmGoneBad = !paths.jvmPath.empty();
    paths.jvmPath = FindJvmDll(!jvmGoneBad);
    if (!paths.jvmPath.empty()) ini.WriteString(section, "JVMDIR", paths.jvmPath);
  }
  if (!p.FileExists(paths.jvmPath)) {
    errorBuffer.Report("Unable to locate Java installation. Please install 32-bit JRE.");
    return false;
  }
  return true;
}

}  // namespace javabridge
