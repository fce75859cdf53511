// The install, settings, dll and utility folders, the log folder and the chip
// list choice, over real folders in a temporary tree with a scripted host
// executable path and real environment variables.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "common/older_build.h"
#include "files/install_dirs.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
// GetShortPathNameA returns the length without the terminator when the buffer is large enough, the
// size needed when it is not, and 0 on failure; the caller resizes its 1024-byte buffer to that
// value.
size_t GetShortPathNameForTest(const std::string& path, std::string& out) {
  return GetShortPathNameA(path.c_str(), out.data(), static_cast<DWORD>(out.size()));
}
#endif

// The host executable's path and, when set, the operating system's answers
// about versions, sessions, users and registry access.
class TScriptedHost : public TPlatformForwarder {
 public:
  // Calls not overridden here reach the inner platform, so files, folders and environment
  // variables are real.
  explicit TScriptedHost(IPlatform& inner) : TPlatformForwarder(inner) {}
  std::string exe;
  std::optional<std::pair<uint32_t, uint32_t>> version;
  std::optional<bool> classesFullAccess;
  std::vector<TSessionInfo> sessions;
  bool sessionsFail = false;
  std::map<uint32_t, std::string> sessionUsers;
  std::vector<TUserPage> userPages;

  std::string HostExePath() override { return exe; }
  // While version is unset, the real operating system answers.
  bool OsVersion(uint32_t& major, uint32_t& minor) override {
    if (!version) return inner_.OsVersion(major, minor);
    major = version->first;
    minor = version->second;
    return true;
  }
  // When scripted, access is granted only for a key SameText matches with "Software\\Classes", and
  // only if the flag is true; any other key is refused.
  bool RegCanOpenFullAccess(const std::string& key) override {
    if (!classesFullAccess) return inner_.RegCanOpenFullAccess(key);
    return SameText(key, "Software\\Classes") && *classesFullAccess;
  }
  // The scripted list is handed out even when the call reports failure.
  bool EnumerateSessions(std::vector<TSessionInfo>& s) override {
    s = sessions;
    return !sessionsFail;
  }
  // A session id with no scripted user fails the lookup.
  bool SessionUserName(uint32_t id, std::string& user) override {
    auto it = sessionUsers.find(id);
    if (it == sessionUsers.end()) return false;
    user = it->second;
    return true;
  }
  int userCalls = 0;
  bool endlessMoreData = false;  // a faulty service: "more data" for ever
  // resume indexes userPages and advances by one page per call. Past the last page the call
  // returns code 2221 with no entries. In the endless mode every call returns code 234 and one
  // entry, never advancing, so only the caller's own limit stops it.
  TUserPage EnumerateLocalUsers(uint32_t& resume) override {
    ++userCalls;
    if (endlessMoreData) return TUserPage{234, {{"someone", 1}}};
    if (resume >= userPages.size()) return TUserPage{2221, {}};
    return userPages[resume++];
  }
};

class InstallDirsTest : public ::testing::Test {
 protected:
  // The real values of the three variables are saved before the test overrides them. The registry
  // answer is scripted as denied by default, and ResetInstallDirs runs last, after every answer it
  // could depend on is set.
  void SetUp() override {
    host_ = std::make_unique<TScriptedHost>(NativePlatform());
    SetPlatform(host_.get());
    for (const char* v : {"PROGRAMFILES", "APPDATA", "PROGRAMDATA"}) {
      std::string old;
      saved_[v] = Platform().GetEnv(v, old) ? std::optional<std::string>(old) : std::nullopt;
    }
    programFiles_ = tmp_.MakeDir("Program Files");
    appData_ = tmp_.MakeDir("AppData\\Roaming");
    programData_ = tmp_.MakeDir("ProgramData");
    SetEnv("PROGRAMFILES", NoSlash(programFiles_));
    SetEnv("APPDATA", NoSlash(appData_));
    SetEnv("PROGRAMDATA", NoSlash(programData_));
    host_->classesFullAccess = false;
    SetOlderBuildChecks(false);
    ResetInstallDirs();
  }
  // A variable that was unset before the test is restored as an empty string. The platform is
  // detached before the final reset.
  void TearDown() override {
    for (auto& [name, value] : saved_) SetEnv(name, value.value_or(""));
    SetPlatform(nullptr);
    ResetInstallDirs();
    SetOlderBuildChecks(false);
  }
  // Temporary folders come back with a trailing backslash; the environment variables are set
  // without one, as the code under test would see them from the system.
  static std::string NoSlash(std::string s) {
    while (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
  }
  static void SetEnv(const std::string& name, const std::string& value) { Platform().SetEnv(name, value); }
  // Installs the host below `relative` of the temporary tree, with or without
  // a "dll" folder beside the executable.
  std::string InstallHost(const std::string& relative, bool withDll) {
    // The returned folder ends in a backslash, so the executable path is simply folder +
    // "host.exe".
    std::string dir = tmp_.MakeDir(relative);
    if (withDll) tmp_.MakeDir(relative + "\\dll");
    host_->exe = dir + "host.exe";
    tmp_.WriteFile(relative + "\\host.exe", "MZ");
    return dir;
  }
  // base_ is an hour in the past, so offsets of a few seconds give distinct times that are all
  // older than now.
  void SetTime(const std::string& path, int secondsOffset) {
    auto p = std::filesystem::path(NativeTestPath(path));
    std::filesystem::last_write_time(p, base_ + std::chrono::seconds(secondsOffset));
  }

  TTempDir tmp_;
  std::unique_ptr<TScriptedHost> host_;
  std::map<std::string, std::optional<std::string>> saved_;
  std::string programFiles_, appData_, programData_;
  std::filesystem::file_time_type base_ = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
};

TEST_F(InstallDirsTest, InstallFolderUnderProgramFilesMirrorsBelowAppData) {
  // With no dll folder beside the executable, the expectations make its parent, Tools\Studio, the
  // install folder. The part below %PROGRAMFILES% is then mirrored under %APPDATA% for settings
  // and the log.
  std::string bin = InstallHost("Program Files\\Tools\\Studio\\bin", false);
  EXPECT_EQ(InstallDir(), programFiles_ + "Tools\\Studio\\");
  EXPECT_EQ(SettingsDir(), appData_ + "Tools\\Studio\\");
  EXPECT_TRUE(Platform().DirExists(SettingsDir())) << "the settings folder is created";
  EXPECT_EQ(ErrorLogPath(), appData_ + "Tools\\Studio\\error.txt");
  EXPECT_EQ(DllDir(), programFiles_ + "Tools\\Studio\\dll\\");
  EXPECT_EQ(UtilDir(), programFiles_ + "Tools\\Studio\\");
  (void)bin;
}

TEST_F(InstallDirsTest, ExecutableFolderWithDllFolderIsTheInstallFolder) {
  // With a dll folder beside it, the executable's own folder is the install folder.
  std::string dir = InstallHost("Program Files\\Studio", true);
  EXPECT_EQ(InstallDir(), dir);
  EXPECT_EQ(DllDir(), dir + "dll\\");
}

#ifdef _WIN32
// Only Windows paths have a drive to cut off.
TEST_F(InstallDirsTest, InstallFolderOutsideProgramFilesKeepsItsPathWithoutDrive) {
  // dir starts with a drive such as "C:\"; substr(3) drops those three characters, so the settings
  // folder is %APPDATA% followed by the rest of the path.
  std::string dir = InstallHost("Tools\\Studio", true);
  ASSERT_EQ(dir[1], ':');
  // %APPDATA% + "\" + "\...\Tools\Studio\": the doubled separator is collapsed.
  EXPECT_EQ(SettingsDir(), appData_ + dir.substr(3));
  EXPECT_EQ(SettingsDir().find("\\\\", 2), std::string::npos);
}

TEST_F(InstallDirsTest, LongPathNameExpandsShortComponents) {
  // Two round trips are checked. The 8.3 short form of a folder with spaces expands back to its
  // long name, without the trailing backslash. A UNC path comes back unchanged.
  std::string dir = tmp_.MakeDir("A Rather Long Folder Name");
  std::string shortForm(1024, '\0');
  shortForm.resize(GetShortPathNameForTest(dir, shortForm));
  EXPECT_EQ(LongPathName(shortForm), NoSlash(dir));
  EXPECT_EQ(LongPathName("\\\\server\\share\\x"), "\\\\server\\share\\x");
}
#endif

TEST_F(InstallDirsTest, DirectoriesIniOverrides) {
  std::string dir = InstallHost("Program Files\\Studio", true);
  // The [dir] section sets appdata, dll (with spaces around "=") and util. The examples key has no
  // effect on the folders checked here.
  tmp_.WriteFile("Program Files\\Studio\\directories.ini",
                 "[dir]\r\nappdata=X:\\Shared\r\ndll = " + tmp_.Path() + "compilers\\\r\nutil=" + tmp_.Path() +
                     "util\\\r\nexamples=E:\\ignored\r\n");
  EXPECT_EQ(SettingsDir(), "X:\\Shared\\");  // used as written, not tested
  EXPECT_EQ(DllDir(), tmp_.Path() + "compilers\\");
  EXPECT_EQ(UtilDir(), tmp_.Path() + "util\\");
  // The log folder ignores the override.
  EXPECT_EQ(ErrorLogPath(), appData_ + "Studio\\error.txt");
}

TEST_F(InstallDirsTest, SettingsFolderChoice) {
  InstallHost("Program Files\\Studio", true);
  // Neither the %APPDATA% nor the %PROGRAMDATA% mirror exists yet.
  struct {
    const char* what;
    bool appExists, dataExists;
    std::optional<bool> fullAccess;
    uint32_t major, minor;
    std::string expected;
  } cases[] = {
      {"existing %APPDATA% mirror wins", true, true, true, 10, 0, appData_ + "Studio\\"},
      {"existing %PROGRAMDATA% mirror next", false, true, false, 10, 0, programData_ + "Studio\\"},
      {"Windows 6 and later without registry access: %APPDATA%", false, false, false, 6, 0, appData_ + "Studio\\"},
      {"older Windows: the install folder", false, false, false, 5, 1, programFiles_ + "Studio\\"},
      {"registry access on Windows 6: settings are not shared", false, false, true, 6, 0, appData_ + "Studio\\"},
  };
  // Both mirrors are deleted and recreated as the row says before the reset, so no row sees
  // folders left by the previous one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(NativeTestPath(appData_ + "Studio"));
    std::filesystem::remove_all(NativeTestPath(programData_ + "Studio"));
    if (c.appExists) tmp_.MakeDir("AppData\\Roaming\\Studio");
    if (c.dataExists) tmp_.MakeDir("ProgramData\\Studio");
    host_->classesFullAccess = c.fullAccess;
    // Row 5 grants registry access on 6.0 and still gets %APPDATA%. Further down, 6.0 is below
    // version 7, and version 7 itself never shares.
    host_->version = std::make_pair(c.major, c.minor);
    ResetInstallDirs();
    EXPECT_EQ(ErrorLogPath(), c.expected + "error.txt");
  }
}

TEST_F(InstallDirsTest, SharedDataWhenNoAdministratorIsLoggedOn) {
  InstallHost("Program Files\\Studio", true);
  host_->version = std::make_pair(10u, 0u);
  host_->classesFullAccess = true;
  // Users are looked up by session id; "bench" has id 1 and "admin" id 2.
  host_->sessions = {{1, true}, {2, false}};
  host_->sessionUsers = {{1, "bench"}, {2, "admin"}};
  // The first page carries code 234 so enumeration goes on to the next page; the last page carries
  // code 0. In these rows the second number marks an administrator when it is 2.
  TUserPage more{234, {{"admin", 2}}};
  TUserPage last{0, {{"bench", 1}}};
  struct {
    const char* what;
    std::vector<TUserPage> pages;
    bool sessionsFail;
    bool shared;
  } cases[] = {
      {"active user is not an administrator", {more, last}, false, true},
      {"active user is an administrator on the second page", {more, TUserPage{0, {{"bench", 2}}}}, false, false},
      {"a page of 250 entries is not examined", {TUserPage{0, std::vector<TLocalUser>(250, TLocalUser{"bench", 2})}},
       false, true},
      {"session enumeration fails", {last}, true, false},
  };
  // PreferSharedData is checked directly, then again through the log folder after a reset:
  // %PROGRAMDATA% when shared, %APPDATA% otherwise. Every row gives bench a session, so the answer
  // turns on the pages and on session enumeration.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_->userPages = c.pages;
    host_->sessionsFail = c.sessionsFail;
    EXPECT_EQ(PreferSharedData(), c.shared);
    ResetInstallDirs();
    EXPECT_EQ(ErrorLogPath(), (c.shared ? programData_ : appData_) + "Studio\\error.txt");
  }
  // 6.3 maps to WindowsVersion 8 and 6.1 to 7, and on 7 shared data is refused even with the last
  // row's pages still scripted.
  host_->version = std::make_pair(6u, 3u);  // WindowsVersion 8
  EXPECT_EQ(WindowsVersion(), 8);
  host_->version = std::make_pair(6u, 1u);
  EXPECT_EQ(WindowsVersion(), 7);
  EXPECT_FALSE(PreferSharedData()) << "Windows 7 never shares";
}

TEST_F(InstallDirsTest, EndlessMoreDataEndsAsAFailedEnumeration) {
  InstallHost("Program Files\\Studio", true);
  host_->version = std::make_pair(10u, 0u);
  host_->classesFullAccess = true;
  host_->sessions = {{1, true}};
  host_->sessionUsers = {{1, "bench"}};
  host_->endlessMoreData = true;
  EXPECT_FALSE(PreferSharedData());
  // Enumeration stops after exactly 1000 calls and counts as failed, so the answer is not shared.
  EXPECT_EQ(host_->userCalls, 1000);
}

TEST_F(InstallDirsTest, OlderBuildLetsSharedDataErrorsThrough) {
  InstallHost("Program Files\\Studio", true);
  host_->version = std::make_pair(10u, 0u);
  host_->classesFullAccess = true;
  host_->sessionsFail = true;
  // With the older build's checks, the failed session enumeration reaches the caller as
  // EDriverError. Without them the same failure quietly falls back to %APPDATA%.
  SetOlderBuildChecks(true);  // the older build
  EXPECT_THROW(ErrorLogPath(), EDriverError);
  SetOlderBuildChecks(false);
  EXPECT_EQ(ErrorLogPath(), appData_ + "Studio\\error.txt");
}

TEST_F(InstallDirsTest, ChipListFromVersionFolders) {
  std::string dir = InstallHost("Program Files\\Studio", true);
  // Among the version folders, only 5.011 holds devices5.dat. 5.900 holds devices.dat, the name
  // for version 3, and is passed over. The notes folder is not a version folder.
  tmp_.WriteFile("Program Files\\Studio\\dll\\4.120\\devices4.dat", "4");
  tmp_.WriteFile("Program Files\\Studio\\dll\\5.011\\devices5.dat", "5");
  tmp_.WriteFile("Program Files\\Studio\\dll\\3.500\\devices.dat", "3");
  tmp_.WriteFile("Program Files\\Studio\\dll\\5.900\\devices.dat", "wrong name for version 5");
  tmp_.MakeDir("Program Files\\Studio\\dll\\notes");
  const std::string b = dir + "dll\\5.011\\devices5.dat";
  EXPECT_EQ(ChipListFile(), b);

  // A settings-folder file with the same time loses; a newer one wins.
  std::string a = tmp_.WriteFile("AppData\\Roaming\\Studio\\devices5.dat", "a");
  // b and a get the same time first, then a is made 10 seconds newer: a tie keeps the
  // version-folder file, a newer settings file replaces it.
  SetTime(b, 0);
  SetTime(a, 0);
  EXPECT_EQ(ChipListFile(), b);
  SetTime(a, 10);
  EXPECT_EQ(ChipListFile(), a);
}

TEST_F(InstallDirsTest, ChipListOnlyOldVersionFolderGivesDevicesDat) {
  std::string dir = InstallHost("Program Files\\Studio", true);
  tmp_.WriteFile("Program Files\\Studio\\dll\\3.500\\devices.dat", "3");
  // With no devices5.dat anywhere, the old version folder's devices.dat is chosen.
  EXPECT_EQ(ChipListFile(), dir + "dll\\3.500\\devices.dat");
}

TEST_F(InstallDirsTest, ChipListUtilityCandidates) {
  std::string dir = InstallHost("Program Files\\Studio", true);
  // No candidate at all gives an empty path. A utility-folder devices5.dat is used only until a
  // version-folder file appears, but a devices5p.dat in the utility folder competes by time: equal
  // times keep the version-folder file.
  EXPECT_EQ(ChipListFile(), "") << "no chip list anywhere";
  std::string u5 = tmp_.WriteFile("Program Files\\Studio\\devices5.dat", "u");
  EXPECT_EQ(ChipListFile(), u5) << "utility devices5.dat only when nothing else";
  std::string b = tmp_.WriteFile("Program Files\\Studio\\dll\\5.011\\devices5.dat", "5");
  EXPECT_EQ(ChipListFile(), b);
  std::string u = tmp_.WriteFile("Program Files\\Studio\\devices5p.dat", "p");
  SetTime(b, 0);
  SetTime(u, 0);
  EXPECT_EQ(ChipListFile(), b) << "same time: the version folder stays";
  SetTime(u, 5);
  EXPECT_EQ(ChipListFile(), u) << "newer utility file replaces it";
  (void)dir;
}

}  // namespace
