/*
 * Works out the host's folders once and caches them in one global record guarded by a recursive
 * mutex. InstallDir must run first, because computing it also loads the directories.ini overrides
 * that SettingsDir, DllDir and UtilDir read. The lock is recursive because those functions call
 * InstallDir while they already hold it. ChipListFile weighs candidates from the settings, dll and
 * utility folders, and ResetInstallDirs empties the cache.
 */
#include "files/install_dirs.h"

#include <mutex>
#include <optional>

#include "common/older_build.h"
#include "platform/errors.h"
#include "platform/inifile.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

// An empty override string means no override; an empty optional means not yet computed.
struct TFolderCache {
  std::optional<std::string> installDir;
  std::string appdataOverride, dllOverride, utilOverride;
  std::optional<std::string> settingsDir, dllDir, utilDir;
};

std::recursive_mutex g_lock;
TFolderCache g_cache;

// The host executable's folder, the parent folder when it has no "dll"
// folder, and the overrides of "directories.ini".
void ComputeInstallDir() {
  IPlatform& p = Platform();
  std::string e = ExtractFilePath(p.HostExePath());
  std::string dir = LongPathName(e);
  // Without a "dll" subfolder the parent folder is used. The trailing backslash is trimmed so that
  // ExtractFilePath steps up one level.
  if (!p.DirExists(e + "dll")) {
    std::string trimmed = e;
    if (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
    dir = ExtractFilePath(trimmed);
  }
  dir = IncludeTrailingBackslash(dir);
  const std::string ini = dir + "directories.ini";
  // Without the file the overrides stay empty and the defaults apply.
  if (p.FileExists(ini)) {
    TIniFile f(ini);
    g_cache.appdataOverride = f.ReadString("dir", "appdata", "");
    g_cache.dllOverride = f.ReadString("dir", "dll", "");
    g_cache.utilOverride = f.ReadString("dir", "util", "");
  }
  g_cache.installDir = dir;
}

// %NAME% expanded into a buffer of 255 characters, then in its long form.
bool ExpandFolder(const char* variable, std::string& folder) {
  std::string expanded;
  if (!Platform().ExpandEnvironment(variable, 255, expanded)) return false;
  folder = LongPathName(expanded);
  return true;
}

bool AdminSessionActive() {
  IPlatform& p = Platform();
  std::vector<TSessionInfo> sessions;
  if (!p.EnumerateSessions(sessions)) throw EDriverError("session enumeration failed");
  for (const TSessionInfo& s : sessions) {
    if (!s.active) continue;
    std::string user;
    if (!p.SessionUserName(s.id, user)) throw EDriverError("session user unknown");
    uint32_t resume = 0;
    // A service that keeps answering "more data" must not hold the host for
    // ever: past this many pages the enumeration counts as failed.
    constexpr int kMaxUserPages = 1000;
    // Paging continues while the status is 234, and any other nonzero status throws. Pages with
    // 250 or more users are not searched. A match needs both the session user's name and privilege
    // 2.
    for (int pages = 0;; ++pages) {
      if (pages == kMaxUserPages) throw EDriverError("user enumeration failed");
      TUserPage page = p.EnumerateLocalUsers(resume);
      if (page.status != 0 && page.status != 234) throw EDriverError("user enumeration failed");
      if (!page.users.empty() && page.users.size() < 250)
        for (const TLocalUser& u : page.users)
          if (u.name == user && u.privilege == 2) return true;
      if (page.status != 234) break;
    }
  }
  return false;
}

bool PreferSharedDataRaising() {
  // Returns false for versions up to 6 without enumerating anything. Enumeration errors propagate
  // to the caller.
  if (WindowsVersion() <= 6) return false;
  bool admin = AdminSessionActive();
  return !admin && Platform().RegCanOpenFullAccess("Software\\Classes");
}

std::string DefaultSettingsFolder() {
  IPlatform& p = Platform();
  const std::string install = InstallDir();
  std::string pf;
  if (ExpandFolder("%PROGRAMFILES%", pf))
    pf += "\\";
  else
    pf.clear();
  std::string rel = (!pf.empty() && StartsWithText(install, pf)) ? install.substr(pf.size())
                                                                : (install.size() > 2 ? install.substr(2) : "");
  std::string a, s;
  // If %APPDATA% cannot be expanded, the install folder stands in for the per-user folder.
  if (ExpandFolder("%APPDATA%", a))
    a += "\\" + rel;
  else
    a = install;
  if (ExpandFolder("%PROGRAMDATA%", s))
    s += "\\" + rel;
  else
    s.clear();

  // An existing per-user folder wins over an existing shared one. Only when neither exists does
  // the choice depend on registry access, the session check or the Windows version.
  std::string chosen;
  if (p.DirExists(a)) {
    chosen = a;
  } else if (!s.empty() && p.DirExists(s)) {
    chosen = s;
  } else if (p.RegCanOpenFullAccess("Software\\Classes")) {
    bool shared = false;
    try {
      shared = PreferSharedDataRaising();
    } catch (...) {
      // The older build lets the error travel to whoever asked for the folder.
      if (OlderBuildChecks()) throw;
      shared = false;
    }
    chosen = shared ? s : a;
  } else if (WindowsVersion() >= 6) {
    chosen = a;
  } else {
    chosen = install;
  }
  chosen = IncludeTrailingBackslash(chosen);
  size_t dbl = chosen.find("\\\\", 2);
  if (dbl != std::string::npos) chosen.erase(dbl, 1);
  return chosen;
}

bool ModTime(const std::string& path, int64_t& t) { return Platform().ModificationTime(path, t); }

}  // namespace

std::string LongPathName(const std::string& path) {
  if (path.rfind("\\\\", 0) == 0) return path;
  return Platform().LongPathName(path);
}

int WindowsVersion() {
  uint32_t major = 0, minor = 0;
  if (!Platform().OsVersion(major, minor)) return 0;
  // Example: 6.1 gives 7, 6.2 and 6.3 give 8, 6.0 gives 6 and 10.0 gives 10. An unreadable version
  // gives 0.
  if (major == 6 && minor == 1) return 7;
  if (major == 6 && minor >= 2) return 8;
  return static_cast<int>(major);
}

bool PreferSharedData() {
  try {
    return PreferSharedDataRaising();
  } catch (...) {
    return false;
  }
}

std::string InstallDir() {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  if (!g_cache.installDir) ComputeInstallDir();
  return *g_cache.installDir;
}

std::string SettingsDir() {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  if (g_cache.settingsDir) return *g_cache.settingsDir;
  // Called only so that the overrides used below are loaded.
  InstallDir();
  std::string dir;
  if (!g_cache.appdataOverride.empty()) {
    // An override is used as given, with a trailing backslash added, and is never created.
    dir = IncludeTrailingBackslash(g_cache.appdataOverride);
  } else {
    dir = DefaultSettingsFolder();
    IPlatform& p = Platform();
    if (!p.DirExists(dir)) p.CreateDirs(dir);
    // If the folder still does not exist after creation, the install folder is cached instead.
    if (!p.DirExists(dir)) dir = InstallDir();
  }
  g_cache.settingsDir = dir;
  return dir;
}

std::string DllDir() {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  if (!g_cache.dllDir) {
    std::string install = InstallDir();
    // The dll override is taken verbatim, with no trailing backslash added.
    g_cache.dllDir = g_cache.dllOverride.empty() ? install + "dll\\" : g_cache.dllOverride;
  }
  return *g_cache.dllDir;
}

std::string UtilDir() {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  if (!g_cache.utilDir) {
    std::string install = InstallDir();
    g_cache.utilDir = g_cache.utilOverride.empty() ? install : g_cache.utilOverride;
  }
  return *g_cache.utilDir;
}

std::string ErrorLogPath() {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  // Not cached, so the folder choice, including the session check, runs on every call.
  return DefaultSettingsFolder() + "error.txt";
}

std::string ChipListFile() {
  IPlatform& p = Platform();
  const std::string settings = SettingsDir();
  const std::string dll = DllDir();
  const std::string util = UtilDir();

  std::string a;
  if (p.FileExists(settings + "devices5.dat"))
    a = settings + "devices5.dat";
  else if (p.FileExists(settings + "devices5p.dat"))
    a = settings + "devices5p.dat";

  std::string b, best = "0.000";
  // Only subfolders whose names start with a digit count, and they are compared as strings.
  // Example: with 4.10 and 5.00 present, dll\5.00\devices5.dat wins; a name starting below 4 looks
  // for devices.dat.
  for (const std::string& name : p.ListDir(dll)) {
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    std::string suffix = name[0] >= '4' ? std::string(1, name[0]) : std::string();
    std::string candidate = dll + name + "\\devices" + suffix + ".dat";
    if (name > best && p.FileExists(candidate)) {
      b = candidate;
      best = name;
    }
  }

  std::string u;
  if (p.FileExists(util + "devices5p.dat"))
    u = util + "devices5p.dat";
  else if (p.FileExists(util + "devices4p.dat"))
    u = util + "devices4p.dat";
  if (!u.empty()) {
    int64_t tu = 0, tb = 0;
    // The utility list replaces the dll list when there is none or when the utility list is
    // strictly newer. If either time cannot be read, the dll list stays.
    if (b.empty() || (ModTime(u, tu) && ModTime(b, tb) && tu > tb)) b = u;
  }
  if (b.empty() && p.FileExists(util + "devices5.dat")) b = util + "devices5.dat";

  if (!a.empty()) {
    int64_t ta = 0, tb = 0;
    // The settings copy wins only when nothing else was found or when it is strictly newer.
    if (b.empty() || (ModTime(a, ta) && ModTime(b, tb) && ta > tb)) return a;
    return b;
  }
  return b;
}

void ResetInstallDirs() {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  g_cache = TFolderCache{};
}
