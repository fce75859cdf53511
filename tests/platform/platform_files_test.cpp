// Files shared with other programs: a settings file is replaced in one step
// (an interrupted or failed write leaves the old file whole and no temporary
// file behind), a log line is appended while another program holds the log
// open, and texts convert between the 8-bit code page and UTF-16.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/inifile.h"
#include "platform/platform.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Fails chosen file operations of the real platform.
class TFaultyFiles : public TPlatformForwarder {
 public:
  TFaultyFiles() : TPlatformForwarder(NativePlatform()) {}
  std::string unreadable;     // ReadWholeFile fails for this path
  bool writesFail = false;    // every new file takes only a few bytes
  bool replaceFails = false;  // the file cannot be put in place
  void Heal() {
    unreadable.clear();
    writesFail = replaceFails = false;
  }
  bool ReadWholeFile(const std::string& p, std::string& d) override {
    if (p == unreadable) return false;
    return inner_.ReadWholeFile(p, d);
  }
  std::unique_ptr<IOutFile> CreateOutFile(const std::string& p) override {
    auto f = inner_.CreateOutFile(p);
    if (!f || !writesFail) return f;
    return std::make_unique<TShortFile>(std::move(f));
  }
  bool ReplaceFileWith(const std::string& f, const std::string& t) override {
    return !replaceFails && inner_.ReplaceFileWith(f, t);
  }

 private:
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

#ifdef _WIN32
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
