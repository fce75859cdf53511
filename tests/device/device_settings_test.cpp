// Per-tool device settings over real ini files in a temporary folder that
// stands in for the user's application-data folder. The registry fallback is
// read from the scripted registry on linux and from wine's own registry
// under win32.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/older_build.h"
#include "device/device_settings.h"
#include "platform/errors.h"
#include "platform/host_fake.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// This is the registry key whose CommonDir value the tests set and clear to choose the settings
// folder when the application-data subfolder is absent.
const char kMplabKey[] = "SOFTWARE\\Microchip\\MPLAB IDE";

// The application-data folder is scripted and folder creation recorded; the
// root of the current drive (paths "\...") is a folder of the test's own, so
// that no test reads or writes the real one; the registry comes from the
// base: wine's real one, or the scripted one.
template <typename TBase>
class TSettingsHostBase : public TBase {
 public:
  // The host is built over the native platform, so file calls reach real files; the overrides
  // below only redirect paths.
  TSettingsHostBase() : TBase(NativePlatform()) {}
  std::string appData;
  std::string driveRoot;  // with a trailing backslash
  // The test's temporary folder: its paths are left as they are (on linux
  // they too start with a backslash).
  std::string ownFolder;
  // Every CreateDirs request is recorded, including refused ones, so a test can check which
  // folders were asked for and that none were asked for at all.
  std::vector<std::string> madeDirs;
  bool refuseDirs = false;
  std::string unreadable;  // ReadWholeFile fails for this path
  std::string AppDataFolder() override { return appData; }
  // A path equal to unreadable fails to read even though the file exists, which mimics an
  // unreadable working file without touching permissions.
  bool ReadWholeFile(const std::string& path, std::string& data) override {
    return path != unreadable && this->inner_.ReadWholeFile(Rooted(path), data);
  }
  bool CreateDirs(const std::string& path) override {
    madeDirs.push_back(path);
    return !refuseDirs && this->inner_.CreateDirs(Rooted(path));
  }
  bool FileExists(const std::string& path) override { return this->inner_.FileExists(Rooted(path)); }
  bool DirExists(const std::string& path) override { return this->inner_.DirExists(Rooted(path)); }
  bool RemoveFile(const std::string& path) override { return this->inner_.RemoveFile(Rooted(path)); }
  std::unique_ptr<IOutFile> CreateOutFile(const std::string& path) override {
    return this->inner_.CreateOutFile(Rooted(path));
  }
  bool ReplaceFileWith(const std::string& from, const std::string& to) override {
    return this->inner_.ReplaceFileWith(Rooted(from), Rooted(to));
  }

 private:
  // A path from the root of the current drive ("\ICD2\", not "\\server\")
  // taken into the test's own root.
  std::string Rooted(const std::string& path) const {
    // The path is left unchanged when no drive root is set, when it is empty, when it does not
    // start with a backslash, when it starts with two backslashes, or when it already lies in the
    // test's folder. Otherwise the leading backslash is dropped and driveRoot is put in front, so
    // "\ICD2\ICD2.ini" becomes driveRoot + "ICD2\ICD2.ini".
    if (driveRoot.empty() || path.empty() || path[0] != '\\' || (path.size() > 1 && path[1] == '\\') ||
        (!ownFolder.empty() && path.rfind(ownFolder, 0) == 0))
      return path;
    return driveRoot + path.substr(1);
  }
};

#ifdef _WIN32
class TSettingsHost : public TSettingsHostBase<TPlatformForwarder> {
 public:
  void SetCommonDir(const std::string& dir) {
    HKEY h;
    // The key is created if missing and opened in the 32-bit registry view.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMplabKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                              &h, nullptr),
              ERROR_SUCCESS);
    // The length counts the terminating null, as REG_SZ data is stored with its terminator.
    ASSERT_EQ(RegSetValueExA(h, "CommonDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                             static_cast<DWORD>(dir.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(h);
  }
  void ClearCommonDir() {
    HKEY h;
    // A missing key leaves nothing to delete, so failure to open it is ignored.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMplabKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &h) == ERROR_SUCCESS) {
      RegDeleteValueA(h, "CommonDir");
      RegCloseKey(h);
    }
  }
};
#else
class TSettingsHost : public TSettingsHostBase<THostFake> {
 public:
  // Off Windows, the value lives in the host fake's scripted registry.
  void SetCommonDir(const std::string& dir) { SetRegistryValue(kMplabKey, "CommonDir", dir); }
  void ClearCommonDir() { RemoveRegistryValue(kMplabKey, "CommonDir"); }
};
#endif

class DeviceSettingsTest : public ::testing::Test {
 protected:
  // AppData and DriveRoot are both made below the temporary folder. ownFolder keeps the test's own
  // paths out of the redirection. CommonDir is cleared so a value left by an earlier run cannot
  // decide the folder. SetPlatform comes last and keeps the previous host for TearDown.
  void SetUp() override {
    host_.appData = tmp_.Path() + "AppData";
    tmp_.MakeDir("AppData");
    host_.driveRoot = tmp_.MakeDir("DriveRoot");
    host_.ownFolder = tmp_.Path();
    host_.ClearCommonDir();
    previous_ = SetPlatform(&host_);
  }
  // The platform is restored first, then CommonDir is cleared again, because on Windows it was
  // written to the real registry.
  void TearDown() override {
    SetPlatform(previous_);
    host_.ClearCommonDir();
  }

  // The presence of this subfolder selects the layout of a shared working file plus a per-tool
  // mirror.
  std::string Microchip() { return tmp_.MakeDir("AppData\\microchip"); }

  static std::unique_ptr<TdeviceSettings> Open(const std::string& tool) {
    // The object is created through a TdeviceSettingsClass pointer, the same factory shape as the
    // recording settings use, with a fixed chip name.
    TdeviceSettingsClass settingsClass = &TGenericDeviceSettings::Create;
    return settingsClass("PIC16F877A", tool);
  }
  static IDeviceSettings& Settings(TdeviceSettings& object) {
    void* intf = nullptr;
    // When the interface is missing, EXPECT_EQ records the failure and the throw stops the test
    // before a null pointer is dereferenced.
    EXPECT_EQ(object.QueryInterface(IID_IDeviceSettings, &intf), kSOk);
    if (!intf) throw std::runtime_error("no IDeviceSettings");
    return *static_cast<IDeviceSettings*>(intf);
  }

  TTempDir tmp_;
  TSettingsHost host_;
  IPlatform* previous_ = nullptr;
};

// Each case starts from a given working file, or none, and opens settings for one tool. It runs an
// action, checks that the written line is already on disk before the object closes, and then reads
// the value back through the same object.
TEST_F(DeviceSettingsTest, OperationsReadAndWriteTheToolSection) {
  using Act = std::function<void(IDeviceSettings&)>;
  using Read = std::function<int(IDeviceSettings&)>;
  const Act none = [](IDeviceSettings&) {};
  const Read comPort = [](IDeviceSettings& s) { return s.GetComPort(); };
  const Read baudRate = [](IDeviceSettings& s) { return s.GetBaudRate(); };
  const Read toolPower = [](IDeviceSettings& s) { return int(s.GetUseToolPower()); };
  const Read autoConnect = [](IDeviceSettings& s) { return int(s.GetAutoConnect()); };
  const Read autoDownload = [](IDeviceSettings& s) { return int(s.GetAutoDownload()); };
  struct Case {
    const char* label;
    std::string initial;  // working file before the operation; empty: no file
    Act act;
    Read read;
    int expected;
    std::string line;  // a line the working file must then hold
  };
  const std::string section = "[MPLAB-PICkit 4]\r\n";
  // Defaults are 0 for com port, baud rate and tool power, and true for auto connect and auto
  // download. SetAutoDownload stores 0x81 as 1 and 0x80 as 0, so the high bit does not count.
  // Section and key names match without regard to case, and an existing COMPORT key is rewritten
  // in place, which is why only "=3" is looked for. A negative stored value reads as false, while
  // text that is not a number gives the default.
  const std::vector<Case> cases = {
      {"com port default", "", none, comPort, 0, ""},
      {"baud rate default", "", none, baudRate, 0, ""},
      {"tool power default", "", none, toolPower, 0, ""},
      {"auto connect default", "", none, autoConnect, 1, ""},
      {"auto download on an empty file", "", none, autoDownload, 1, ""},
      {"auto download 0", "", [](IDeviceSettings& s) { s.SetAutoDownload(0); }, autoDownload, 0, "AutoDownload=0"},
      {"auto download 0x81 stores 1", "", [](IDeviceSettings& s) { s.SetAutoDownload(0x81); }, autoDownload, 1,
       "AutoDownload=1"},
      {"auto download 0x80 stores 0", "", [](IDeviceSettings& s) { s.SetAutoDownload(0x80); }, autoDownload, 0,
       "AutoDownload=0"},
      {"auto download negative is false", section + "AutoDownload=-3\r\n", none, autoDownload, 0, ""},
      {"auto download not a number gives the default", section + "AutoDownload=yes\r\n", none, autoDownload, 1, ""},
      {"COMPORT read after ComPort written", "", [](IDeviceSettings& s) { s.SetComPort(7); }, comPort, 7,
       "ComPort=7"},
      {"COMPORT rewritten in place", section + "COMPORT=5\r\n", [](IDeviceSettings& s) { s.SetComPort(3); }, comPort,
       3, "=3"},
      {"section matched without regard to case", "[mplab-pickit 4]\r\ncomport=5\r\n", none, comPort, 5, ""},
      {"another tool's section is not read", "[MPLAB-Real-Ice]\r\nComPort=9\r\n", none, comPort, 0, ""},
      {"baud rate", "", [](IDeviceSettings& s) { s.SetBaudRate(19200); }, baudRate, 19200, "BaudRate=19200"},
      {"tool power on as 1", "", [](IDeviceSettings& s) { s.SetUseToolPower(true); }, toolPower, 1,
       "UseICDPower=1"},
      {"tool power off as 0", section + "UseICDPower=1\r\n", [](IDeviceSettings& s) { s.SetUseToolPower(false); },
       toolPower, 0, "UseICDPower=0"},
      {"any non-zero integer reads true", section + "UseICDPower=5\r\n", none, toolPower, 1, ""},
      {"auto connect off as 0", "", [](IDeviceSettings& s) { s.SetAutoConnect(false); }, autoConnect, 0,
       "AutoConnect=0"},
      {"auto connect on as 1", section + "AutoConnect=0\r\n", [](IDeviceSettings& s) { s.SetAutoConnect(true); },
       autoConnect, 1, "AutoConnect=1"},
  };
  const std::string folder = Microchip();
  // All tools share this one working file. Each case deletes it first so that no case sees
  // another's writes.
  const std::string working = folder + "vexSettings.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Platform().RemoveFile(working);
    if (!c.initial.empty()) tmp_.WriteFile("AppData\\microchip\\vexSettings.ini", c.initial);
    auto object = Open("PICkit 4");
    IDeviceSettings& s = Settings(*object);
    c.act(s);
    if (!c.line.empty()) {
      // written at once, while the object is still open
      const std::string text = ReadFileText(working);
      EXPECT_NE(text.find(c.line + "\r\n"), std::string::npos) << text;
      EXPECT_NE(text.find("[MPLAB-PICkit 4]"), std::string::npos) << text;
    }
    EXPECT_EQ(c.read(s), c.expected);
  }
}

// With the subfolder present, values go to the shared working file. The mirror RealIce.ini, for
// the tool Real-Ice, is deleted when the object opens and rewritten from the working file when it
// is destroyed. No file with the hyphenated name appears.
TEST_F(DeviceSettingsTest, MicrochipFolderGivesWorkingFileAndPerToolMirror) {
  const std::string folder = Microchip();
  tmp_.WriteFile("AppData\\microchip\\RealIce.ini", "stale\r\n");
  {
    auto object = Open("Real-Ice");
    EXPECT_FALSE(Platform().FileExists(folder + "RealIce.ini")) << "the mirror is deleted while a settings object lives";
    Settings(*object).SetBaudRate(57600);
    EXPECT_EQ(ReadFileText(folder + "vexSettings.ini"), "[MPLAB-Real-Ice]\r\nBaudRate=57600\r\n");
  }
  EXPECT_EQ(ReadFileText(folder + "RealIce.ini"), "[MPLAB-Real-Ice]\r\nBaudRate=57600\r\n");
  EXPECT_FALSE(Platform().FileExists(folder + "Real-Ice.ini"));
}

// A second object reads the port the first wrote and adds its key after it. Each time, the mirror
// equals the whole working file, including other tools' sections.
TEST_F(DeviceSettingsTest, TwoOperationsInARowRewriteTheMirror) {
  const std::string folder = Microchip();
  tmp_.WriteFile("AppData\\microchip\\vexSettings.ini", "[MPLAB-ICD 3]\r\nComPort=2\r\n");
  {
    auto object = Open("Real-Ice");
    Settings(*object).SetComPort(4);
  }
  const std::string afterFirst = ReadFileText(folder + "RealIce.ini");
  EXPECT_EQ(afterFirst, ReadFileText(folder + "vexSettings.ini"));
  EXPECT_NE(afterFirst.find("[MPLAB-ICD 3]\r\nComPort=2"), std::string::npos) << "other tools' sections stay";
  {
    auto object = Open("Real-Ice");
    EXPECT_FALSE(Platform().FileExists(folder + "RealIce.ini"));
    IDeviceSettings& s = Settings(*object);
    EXPECT_EQ(s.GetComPort(), 4);
    s.SetUseToolPower(true);
  }
  const std::string afterSecond = ReadFileText(folder + "RealIce.ini");
  EXPECT_EQ(afterSecond, ReadFileText(folder + "vexSettings.ini"));
  EXPECT_NE(afterSecond.find("ComPort=4\r\nUseICDPower=1\r\n"), std::string::npos) << afterSecond;
}

// The mirror is written whole or not at all: never from a working file that
// is empty or cannot be read.
TEST_F(DeviceSettingsTest, MirrorIsNotMadeFromAnEmptyOrUnreadableWorkingFile) {
  const std::string folder = Microchip();
  struct {
    const char* what;
    std::string working;  // contents; "<missing>": no file
    bool unreadable;
  } cases[] = {
      {"empty working file", "", false},
      {"no working file", "<missing>", false},
      {"unreadable working file", "[MPLAB-Real-Ice]\r\nComPort=3\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Platform().RemoveFile(folder + "vexSettings.ini");
    if (c.working != "<missing>") tmp_.WriteFile("AppData\\microchip\\vexSettings.ini", c.working);
    {
      // For the unreadable case the path is marked after the object opens, so only the read made
      // while closing fails.
      auto object = Open("Real-Ice");
      if (c.unreadable) host_.unreadable = folder + "vexSettings.ini";
    }
    host_.unreadable.clear();
    EXPECT_FALSE(Platform().FileExists(folder + "RealIce.ini"));
    // The folder must hold just the working file, or nothing when there was none, so a failed
    // mirror write leaves no temporary file behind.
    EXPECT_EQ(Platform().ListDir(folder).size(), c.working == "<missing>" ? 0u : 1u) << "no temporary file is left";
  }
}

// Without the subfolder, the working file is CommonDir, then the tool name as a folder, then the
// tool name as the file name with ".ini". A trailing backslash on CommonDir is not doubled. In the
// file name, the text after a dot is replaced, so "X 3.5" would give "X 3.ini", while the folder
// keeps the full name. The folder already exists right after opening.
TEST_F(DeviceSettingsTest, WithoutMicrochipFolderTheRegistryNamesTheFolder) {
  struct Case {
    std::string commonDir;  // below the temporary folder
    std::string tool;
    std::string working;  // expected working file below the temporary folder
  };
  const std::vector<Case> cases = {
      {"Common", "ICD2", "Common\\ICD2\\ICD2.ini"},
      {"Common\\", "ICD2", "Common\\ICD2\\ICD2.ini"},
      {"Deep\\Common", "Real-Ice", "Deep\\Common\\Real-Ice\\Real-Ice.ini"},
      {"Common", "PICkit 3.5", "Common\\PICkit 3.5\\PICkit 3.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.working);
    host_.SetCommonDir(tmp_.Path() + c.commonDir);
    {
      auto object = Open(c.tool);
      EXPECT_TRUE(Platform().DirExists(ExtractFilePath(tmp_.Path() + c.working)));
      Settings(*object).SetComPort(6);
    }
    EXPECT_EQ(ReadFileText(tmp_.Path() + c.working), "[MPLAB-" + c.tool + "]\r\nComPort=6\r\n");
    EXPECT_FALSE(Platform().DirExists(tmp_.Path() + "AppData\\microchip\\")) << "no mirror folder is made";
  }
}

// Without a registry folder (value absent or empty) the path starts at the
// root of the current drive (here the test's own), except in the older build,
// which refuses before anything is made.
TEST_F(DeviceSettingsTest, NoRegistryFolderStartsAtTheDriveRootOrFailsInTheOlderBuild) {
  // Clearing CommonDir and then setting it to "" covers both a missing value and an empty one.
  struct Case {
    const char* label;
    bool olderBuild;
    bool emptyValue;  // the value is there but empty
    bool refused;
  };
  const std::vector<Case> cases = {
      {"absent, jbr_t1", false, false, false},
      {"empty, ntb_t1", false, true, false},
      {"absent, jbr_t0", true, false, true},
      {"empty, jbr_t0", true, true, true},
  };
  const std::string working = host_.driveRoot + "ICD2\\ICD2.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    host_.madeDirs.clear();
    host_.ClearCommonDir();
    Platform().RemoveFile(working);
    if (c.emptyValue) host_.SetCommonDir("");
    SetOlderBuildChecks(c.olderBuild);
    if (c.refused) {
      EXPECT_THROW(Open("ICD2"), EAssertionFailed);
      EXPECT_TRUE(host_.madeDirs.empty());
      // The working path is already a real path below the temporary folder, so it is checked on
      // the native platform directly.
      EXPECT_FALSE(NativePlatform().FileExists(working));
    } else {
      {
        auto object = Open("ICD2");
        // With checks off, the only folder requested is "\ICD2\", which the host maps below
        // DriveRoot. That is where the working file then appears.
        EXPECT_EQ(host_.madeDirs, std::vector<std::string>{"\\ICD2\\"});
        EXPECT_EQ(Settings(*object).GetBaudRate(), 0);
        Settings(*object).SetBaudRate(9600);
      }
      EXPECT_EQ(ReadFileText(working), "[MPLAB-ICD2]\r\nBaudRate=9600\r\n");
    }
  }
  // The last case leaves checks on, and this fixture's TearDown does not switch them off.
  SetOlderBuildChecks(false);
}

// CommonDir names a plain file, so the tool folder cannot be made. Opening still succeeds and
// reads give the defaults, but the first write throws EFileError.
TEST_F(DeviceSettingsTest, FolderThatCannotBeMadeFailsOnWriteAndReadsDefaults) {
  host_.SetCommonDir(tmp_.WriteFile("NotAFolder", "x"));
  auto object = Open("ICD2");
  IDeviceSettings& s = Settings(*object);
  EXPECT_EQ(s.GetComPort(), 0);
  EXPECT_TRUE(s.GetAutoConnect());
  EXPECT_THROW(s.SetComPort(1), EFileError);
}

TEST_F(DeviceSettingsTest, AnswersItsInterfacesByIdentifier) {
  Microchip();
  auto object = Open("PICkit 4");
  void* intf = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, &intf), kSOk);
  EXPECT_NE(intf, nullptr);
  // This is an identifier the settings object does not implement. The call must return
  // kENoInterface and reset the out pointer from its earlier non-null value to null.
  const TGUID other = {0x2D092E49, 0x005C, 0x472F, {0xA9, 0xDE, 0x48, 0x5E, 0x65, 0xF9, 0xB8, 0x7F}};
  EXPECT_EQ(object->QueryInterface(other, &intf), kENoInterface);
  EXPECT_EQ(intf, nullptr);
}

}  // namespace
