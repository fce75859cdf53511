// Files shared with other programs: a settings file is replaced in one step
// (an interrupted or failed write leaves the old file whole and no temporary
// file behind), a log line is appended while another program holds the log
// open, and texts convert between the 8-bit code page and UTF-16.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/file_lock.h"
#include "platform/inifile.h"
#include "platform/platform.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#endif

namespace {

// An error code that the scripted platform calls "held by another program".
constexpr uint32_t kBusy = 32;

// Fails chosen file operations of the real platform. Time passes only when
// the library sleeps.
class TFaultyFiles : public TPlatformForwarder {
 public:
  TFaultyFiles() : TPlatformForwarder(NativePlatform()) {}
  std::string unreadable;     // ReadWholeFile fails for this path
  std::string busy;           // reads of this path fail as held by another program,
  int busyReads = 0;          // this many times (-1: always)
  bool writesFail = false;    // every new file takes only a few bytes
  bool replaceFails = false;  // the file cannot be put in place
  int busyReplaces = 0;       // this many replacements fail as held by another program
  uint32_t now = 1000;
  std::vector<uint32_t> sleeps;
  void Heal() {
    unreadable.clear();
    busy.clear();
    busyReads = busyReplaces = 0;
    writesFail = replaceFails = false;
    sleeps.clear();
  }
  bool ReadWholeFile(const std::string& p, std::string& d) override {
    error_ = 0;
    if (p == busy && busyReads != 0) {
      if (busyReads > 0) --busyReads;
      error_ = kBusy;
      return false;
    }
    if (p == unreadable) return false;
    return inner_.ReadWholeFile(p, d);
  }
  std::unique_ptr<IOutFile> CreateOutFile(const std::string& p) override {
    error_ = 0;
    auto f = inner_.CreateOutFile(p);
    if (!f || !writesFail) return f;
    return std::make_unique<TShortFile>(std::move(f));
  }
  bool ReplaceFileWith(const std::string& f, const std::string& t) override {
    error_ = 0;
    if (busyReplaces != 0) {
      if (busyReplaces > 0) --busyReplaces;
      error_ = kBusy;
      return false;
    }
    return !replaceFails && inner_.ReplaceFileWith(f, t);
  }
  uint32_t LastErrorCode() override { return error_ ? error_ : inner_.LastErrorCode(); }
  bool FileBusy(uint32_t code) override { return code == kBusy; }
  uint32_t TickCount() override { return now; }
  void SleepMs(uint32_t ms) override {
    sleeps.push_back(ms);
    now += ms;
  }

 private:
  uint32_t error_ = 0;
  // Writes the first bytes, then reports the disk full.
  class TShortFile : public IOutFile {
   public:
    explicit TShortFile(std::unique_ptr<IOutFile> f) : f_(std::move(f)) {}
    bool Write(const void* data, size_t size) override {
      f_->Write(data, size < 3 ? size : 3);
      return false;
    }
    bool Close() override { return f_->Close(); }

   private:
    std::unique_ptr<IOutFile> f_;
  };
};

class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetPlatform(&faulty_); }
  void TearDown() override { SetPlatform(previous_); }
  std::vector<std::string> Entries() { return Platform().ListDir(tmp_.Path()); }
  TTempDir tmp_;
  TFaultyFiles faulty_;
  IPlatform* previous_ = nullptr;
};

const char kSettings[] = "[Tool]\r\nComPort=2\r\nBaudRate=9600\r\n";

TEST_F(PlatformFiles, ReplacedContentsLeaveNoTemporaryFile) {
  const std::string path = tmp_.WriteFile("vexSettings.ini", "old");
  EXPECT_EQ(ReplaceFileContents(path, "new contents"), 0u);
  EXPECT_EQ(ReadFileText(path), "new contents");
  EXPECT_EQ(ReplaceFileContents(tmp_.Path() + "fresh.ini", "made"), 0u) << "a missing file is made";
  EXPECT_EQ(ReadFileText(tmp_.Path() + "fresh.ini"), "made");
  std::vector<std::string> entries = Entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"fresh.ini", "vexSettings.ini"}));
}

// Every way a settings write can fail leaves the file as it was.
TEST_F(PlatformFiles, FailedSettingsWritesKeepTheOldFileWhole) {
  struct Case {
    const char* what;
    std::function<void(TFaultyFiles&, const std::string&)> fault;
    std::function<void(TIniFile&)> write;
  };
  const std::vector<Case> cases = {
      {"disk full while writing", [](TFaultyFiles& f, const std::string&) { f.writesFail = true; },
       [](TIniFile& ini) { ini.WriteInteger("Tool", "ComPort", 5); }},
      {"file cannot be put in place", [](TFaultyFiles& f, const std::string&) { f.replaceFails = true; },
       [](TIniFile& ini) { ini.WriteBool("Tool", "AutoConnect", false); }},
      {"file there but unreadable", [](TFaultyFiles& f, const std::string& p) { f.unreadable = p; },
       [](TIniFile& ini) { ini.WriteString("Other", "Key", "v"); }},
      {"erase with the file unreadable", [](TFaultyFiles& f, const std::string& p) { f.unreadable = p; },
       [](TIniFile& ini) { ini.EraseSection("Tool"); }},
      {"delete with the file unreadable", [](TFaultyFiles& f, const std::string& p) { f.unreadable = p; },
       [](TIniFile& ini) { ini.DeleteKey("Tool", "ComPort"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = tmp_.WriteFile("vexSettings.ini", kSettings);
    faulty_.Heal();
    c.fault(faulty_, path);
    TIniFile ini(path);
    EXPECT_THROW(c.write(ini), EFileError);
    faulty_.Heal();
    EXPECT_EQ(ReadFileText(path), kSettings);
    EXPECT_EQ(Entries(), std::vector<std::string>{"vexSettings.ini"}) << "no temporary file is left";
  }
}

// Another host driving the same tool holds the settings file for a moment:
// reads and writes try again (20 ms apart, by the platform's clock) and go
// through once it lets go; held longer than 1.5 s, a write fails with the
// system's text and a read gives the defaults. A file that cannot be read for
// another reason is not tried again.
TEST_F(PlatformFiles, SettingsFileHeldByAnotherProgramIsTriedAgainForAWhile) {
  const std::string file = "\"" + tmp_.Path() + "vexSettings.ini\". " + Platform().SystemErrorText(kBusy);
  const std::string held = "Cannot open file " + file, notReplaced = "Cannot create file " + file;
  struct Case {
    const char* what;
    int busyReads;  // -1: always
    int busyReplaces;
    bool write;
    const char* error;  // null: the operation succeeds
    std::vector<uint32_t> sleeps;
    const char* contents;
  };
  const std::vector<uint32_t> allTheWait(75, 20);
  const std::vector<Case> cases = {
      {"read, held for three tries", 3, 0, false, nullptr, {20, 20, 20}, kSettings},
      {"write, held for two tries", 2, 0, true, nullptr, {20, 20}, "[Tool]\r\nComPort=9\r\nBaudRate=9600\r\n"},
      {"write, replacement held for two tries", 0, 2, true, nullptr, {20, 20},
       "[Tool]\r\nComPort=9\r\nBaudRate=9600\r\n"},
      {"write, held all the time", -1, 0, true, held.c_str(), allTheWait, kSettings},
      {"read, held all the time", -1, 0, false, nullptr, allTheWait, kSettings},
      {"write, replacement held all the time", 0, -1, true, notReplaced.c_str(), allTheWait, kSettings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = tmp_.WriteFile("vexSettings.ini", kSettings);
    faulty_.Heal();
    faulty_.busy = path;
    faulty_.busyReads = c.busyReads;
    faulty_.busyReplaces = c.busyReplaces;
    TIniFile ini(path);
    if (!c.write) {
      EXPECT_EQ(ini.ReadInteger("Tool", "ComPort", -1), c.busyReads < 0 ? -1 : 2);
    } else if (!c.error) {
      EXPECT_NO_THROW(ini.WriteInteger("Tool", "ComPort", 9));
    } else {
      try {
        ini.WriteInteger("Tool", "ComPort", 9);
        ADD_FAILURE() << "no error";
      } catch (const EFileError& error) {
        EXPECT_EQ(std::string(error.what()), c.error);
      }
    }
    EXPECT_EQ(faulty_.sleeps, c.sleeps);
    faulty_.Heal();
    EXPECT_EQ(ReadFileText(path), c.contents);
    EXPECT_EQ(Entries(), std::vector<std::string>{"vexSettings.ini"}) << "no temporary file is left";
  }
  // Unreadable for another reason: no retry.
  const std::string path = tmp_.WriteFile("vexSettings.ini", kSettings);
  faulty_.unreadable = path;
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("Tool", "ComPort", -1), -1);
  EXPECT_THROW(ini.WriteInteger("Tool", "ComPort", 9), EFileError);
  EXPECT_EQ(faulty_.sleeps, std::vector<uint32_t>{});
}

// Writers in one folder never share a temporary file: every name is new, and
// a process's names carry its id.
TEST_F(PlatformFiles, TemporaryNamesAreNewEachTime) {
  const std::string a = TemporarySiblingName("C:\\x\\vexSettings.ini");
  const std::string b = TemporarySiblingName("C:\\x\\vexSettings.ini");
  EXPECT_NE(a, b);
  const std::string prefix = "C:\\x\\vexSettings.ini." + std::to_string(Platform().ProcessId()) + "-";
  EXPECT_EQ(a.rfind(prefix, 0), 0u) << a;
  EXPECT_EQ(a.substr(a.size() - 4), ".tmp");
}

TEST_F(PlatformFiles, SettingsWriteReplacesTheWholeFile) {
  const std::string path = tmp_.WriteFile("vexSettings.ini", kSettings);
  TIniFile ini(path);
  ini.WriteInteger("Tool", "ComPort", 7);
  EXPECT_EQ(ReadFileText(path), "[Tool]\r\nComPort=7\r\nBaudRate=9600\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"vexSettings.ini"});
}

TEST_F(PlatformFiles, AppendAddsInPlaceAndMakesAMissingFile) {
  const std::string path = tmp_.Path() + "vexJBRlog.txt";
  EXPECT_TRUE(Platform().AppendToFile(path, "one\r\n"));
  EXPECT_TRUE(Platform().AppendToFile(path, "two\r\n"));
  EXPECT_EQ(ReadFileText(path), "one\r\ntwo\r\n");
  EXPECT_FALSE(Platform().AppendToFile(tmp_.Path() + "missing\\log.txt", "x")) << "the folder is not made";
}

// Locks between processes on a lock file: a byte one handle holds, another
// cannot take until it is released or its handle closed (as when its process
// dies); bytes are independent; a wait for a held byte gives up after its
// time on the platform's clock, trying every kBusyFileRetryMs.
TEST_F(PlatformFiles, FileLocksPartHandlesAndEndWithTheirHandle) {
  const std::string path = tmp_.Path() + "line.state.lock";
  uint32_t error = 1;
  std::unique_ptr<TFileLock> a = TFileLock::Open(path, error);
  ASSERT_TRUE(a) << error;
  EXPECT_EQ(error, 0u);
  EXPECT_TRUE(Platform().FileExists(path)) << "the lock file is made";
  std::unique_ptr<TFileLock> b = TFileLock::Open(path, error);
  ASSERT_TRUE(b);
  EXPECT_TRUE(a->TryLock(0));
  EXPECT_FALSE(b->TryLock(0));
  EXPECT_TRUE(b->TryLock(7)) << "another byte is free";
  EXPECT_FALSE(a->TryLock(7));
  faulty_.sleeps.clear();
  EXPECT_FALSE(b->Lock(0, 100));
  EXPECT_EQ(faulty_.sleeps, std::vector<uint32_t>(5, kBusyFileRetryMs));
  a->Unlock(0);
  EXPECT_TRUE(b->Lock(0, 100));
  EXPECT_FALSE(a->TryLock(0));
  b.reset();  // the handle closes: what it held is free
  EXPECT_TRUE(a->TryLock(0));
  EXPECT_TRUE(a->TryLock(7));
  EXPECT_FALSE(TFileLock::Open(tmp_.Path() + "no such folder\\x.lock", error));
  EXPECT_NE(error, 0u);
  const std::string data = tmp_.WriteFile("flushed.txt", "on the disk");
  EXPECT_EQ(FlushFileToDisk(data), 0u);
  EXPECT_NE(FlushFileToDisk(tmp_.Path() + "missing.txt"), 0u);
}

#ifdef _WIN32
// Another program (another host driving the same tool) has the settings file
// open without sharing it, and lets go of it while this library waits: the
// read or write goes through on the next try.
TEST_F(PlatformFiles, SettingsFileHeldExclusivelyForAMomentIsReadAndWritten) {
  class TLettingGo : public TPlatformForwarder {
   public:
    TLettingGo() : TPlatformForwarder(NativePlatform()) {}
    void SleepMs(uint32_t ms) override {
      ++waits;
      if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
      held = INVALID_HANDLE_VALUE;
      inner_.SleepMs(ms);
    }
    HANDLE held = INVALID_HANDLE_VALUE;
    int waits = 0;
  } other;
  SetPlatform(&other);
  for (bool write : {false, true}) {
    SCOPED_TRACE(write ? "write" : "read");
    const std::string path = tmp_.WriteFile("vexSettings.ini", kSettings);
    other.waits = 0;
    other.held = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other.held, INVALID_HANDLE_VALUE);
    TIniFile ini(path);
    if (write) {
      EXPECT_NO_THROW(ini.WriteInteger("Tool", "ComPort", 7));
      EXPECT_EQ(ReadFileText(path), "[Tool]\r\nComPort=7\r\nBaudRate=9600\r\n");
    } else {
      EXPECT_EQ(ini.ReadInteger("Tool", "ComPort", -1), 2);
    }
    EXPECT_EQ(other.waits, 1) << "one try while the file was held";
    if (other.held != INVALID_HANDLE_VALUE) CloseHandle(other.held);
  }
  SetPlatform(&faulty_);
}

// A program replacing the settings file in one step holds it open with
// delete access while it does: reading it meanwhile needs no wait.
TEST_F(PlatformFiles, SettingsFileReadWhileAnotherProgramReplacesIt) {
  const std::string path = tmp_.WriteFile("vexSettings.ini", kSettings);
  HANDLE replacing = CreateFileA(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(replacing, INVALID_HANDLE_VALUE);
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("Tool", "BaudRate", -1), 9600);
  EXPECT_EQ(faulty_.sleeps, std::vector<uint32_t>{}) << "read at the first try";
  CloseHandle(replacing);
}

// Two hosts driving the same tool kind share one settings file: each writes
// and reads its own key many times while the other does the same. No read or
// write fails.
TEST_F(PlatformFiles, TwoWritersOfOneSettingsFile) {
  SetPlatform(nullptr);
  const std::string path = tmp_.WriteFile("vexSettings.ini", kSettings);
  std::atomic<int> failures{0};
  std::vector<std::string> errors(2);
  auto host = [&](int which) {
    TIniFile ini(path);
    const std::string key = "Host" + std::to_string(which);
    for (int i = 1; i <= 150; ++i) {
      try {
        ini.WriteInteger("Tool", key, i);
        if (ini.ReadInteger("Tool", "BaudRate", -1) != 9600) ++failures;
      } catch (const std::exception& e) {
        ++failures;
        errors[which] = e.what();
      }
    }
  };
  std::thread first(host, 0), second(host, 1);
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0) << errors[0] << " / " << errors[1];
  std::vector<std::string> entries = Entries();
  EXPECT_EQ(entries, std::vector<std::string>{"vexSettings.ini"}) << "no temporary file is left";
  SetPlatform(&faulty_);
}

// MPLAB X keeps its log open for reading and writing while this library adds
// lines: the append goes through and both writers' lines stay.
TEST_F(PlatformFiles, AppendWhileAnotherProgramHoldsTheFileOpen) {
  const std::string path = tmp_.WriteFile("vexJBRlog.txt", "first\r\n");
  HANDLE other = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Platform().AppendToFile(path, "ours\r\n"));
  SetFilePointer(other, 0, nullptr, FILE_END);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(other, "theirs\r\n", 8, &done, nullptr));
  CloseHandle(other);
  EXPECT_EQ(ReadFileText(path), "first\r\nours\r\ntheirs\r\n");
}

// The user and session functions, bound at their first use, reach their
// services: the session of this program names the user running it, the
// session list is read, and the user enumeration answers with the service's
// own status (wine's service knows only level 0 and answers "invalid level",
// 124; a function that could not be bound would give 127).
TEST(PlatformUsers, SessionAndUserFunctionsReachTheirServices) {
  IPlatform& p = NativePlatform();
  char me[256] = {};
  DWORD size = sizeof me;
  ASSERT_TRUE(GetUserNameA(me, &size));
  DWORD own = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &own));
  std::string user;
  ASSERT_TRUE(p.SessionUserName(own, user));
  EXPECT_EQ(user, me);
  std::vector<TSessionInfo> sessions;
  EXPECT_TRUE(p.EnumerateSessions(sessions));
  uint32_t resume = 0;
  TUserPage users = p.EnumerateLocalUsers(resume);
  EXPECT_NE(users.status, static_cast<uint32_t>(ERROR_PROC_NOT_FOUND));
  if (users.status == 0 || users.status == ERROR_MORE_DATA) {
    EXPECT_FALSE(users.users.empty());
  }
}

// The application-data folder follows %APPDATA% as this process has it (the
// variable the settings folder is expanded from), so a run given a folder of
// its own keeps its device settings there; without the variable it is the
// user's shell folder.
TEST(PlatformFolders, AppDataFolderFollowsTheEnvironment) {
  IPlatform& p = NativePlatform();
  char shell[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, shell), S_OK);
  std::string saved;
  const bool had = p.GetEnv("APPDATA", saved);
  struct {
    const char* value;  // null: the variable is not set
    std::string expected;
  } cases[] = {
      {"C:\runs\17\appdata", "C:\runs\17\appdata"},
      {"", shell},
      {nullptr, shell},
  };
  for (const auto& c : cases) {
    SetEnvironmentVariableA("APPDATA", c.value);
    EXPECT_EQ(p.AppDataFolder(), c.expected) << (c.value ? c.value : "(not set)");
  }
  SetEnvironmentVariableA("APPDATA", had ? saved.c_str() : nullptr);
}

TEST(PlatformText, AnsiCodePageToUtf16AndBack) {
  IPlatform& p = NativePlatform();
  EXPECT_EQ(p.AnsiToUtf16("C:\\Users\\bench"), u"C:\\Users\\bench");
  if (GetACP() != 1252) GTEST_SKIP() << "code page " << GetACP();
  EXPECT_EQ(p.AnsiToUtf16("C:\\Users\\J\xFCrgen\\\x80"), u"C:\\Users\\J\u00FCrgen\\\u20AC");
  EXPECT_EQ(p.Utf16ToAnsi(u"J\u00FCrgen \u20AC"), "J\xFCrgen \x80");
  EXPECT_EQ(p.Utf16ToAnsi(u"\u4E2D"), "?") << "no such character in the code page";
}
#else
TEST(PlatformText, Utf8ToUtf16AndBack) {
  IPlatform& p = NativePlatform();
  struct {
    std::string narrow;
    std::u16string wide;
  } cases[] = {
      {"C:\\Users\\bench", u"C:\\Users\\bench"},
      {"J\xC3\xBCrgen \xE2\x82\xAC", u"J\u00FCrgen \u20AC"},
      {"\xF0\x9D\x84\x9E", u"\U0001D11E"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.AnsiToUtf16(c.narrow), c.wide) << c.narrow;
    EXPECT_EQ(p.Utf16ToAnsi(c.wide), c.narrow) << c.narrow;
  }
  // Malformed input: a stray continuation byte, a cut sequence, an overlong
  // form, an encoded surrogate; and a lone surrogate the other way.
  EXPECT_EQ(p.AnsiToUtf16("a\x80" "b\xE2\x82" "c\xC0\xAF" "d\xED\xA0\x80"), u"a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFDd\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(p.Utf16ToAnsi(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}
#endif

}  // namespace
