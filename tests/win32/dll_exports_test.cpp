// Each of the ten DLLs, loaded as the host loads it and called through the
// host's register convention: its exact export set, identity, version
// resource, tool-independent answers, stack balance and log file.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_driver.h"
#include "progress_probe.h"

namespace {

// One driver build under test: the DLL's file stem, the name DBG_NAME returns, the version
// DBG_DLL_VERSION returns and the resource's FileVersion holds, and the names of kAllExports this
// build does not export.
struct TBuild {
  const char* id;
  const char* name;
  const char* version;
  const char* tool;  // a word the version resource's description must name
  bool native;
  std::set<std::string> missing;
};

// jbr_t0 lacks only the three RAM2 exports; the native builds also lack DBG_QUERY_TARGET_STATUS,
// which is why that export is called below only for Java-bridge builds.
const std::set<std::string> kNoRam2 = {"DBG_READ_RAM2", "DBG_WRITE_RAM2", "DBG_VALID_RAM2"};
const std::set<std::string> kNative = {"DBG_READ_RAM2", "DBG_WRITE_RAM2", "DBG_VALID_RAM2",
                                       "DBG_QUERY_TARGET_STATUS"};

// Seven Java-bridge builds and three native ones; each becomes one instance of every DllTest,
// named by its id.
const std::vector<TBuild> kBuilds = {
    {"jbr_t0", "MPLABX Curiosity Nano", "5.075", "Curiosity Nano", false, kNoRam2},
    {"jbr_t1", "MPLABX PICKIT 4", "5.085", "PICkit 4", false, {}},
    {"jbr_t2", "MPLABX REAL ICE", "5.085", "REAL ICE", false, {}},
    {"jbr_t3", "MPLABX ICD4", "5.085", "ICD 4", false, {}},
    {"jbr_t4", "MPLABX ICD3", "5.085", "ICD 3", false, {}},
    {"jbr_t5", "MPLABX PICKIT 3", "5.085", "PICkit 3", false, {}},
    {"jbr_t6", "MPLABX STARTER KIT PKOB", "5.085", "PKOB", false, {}},
    {"ntb_t1", "MPLAB ICD2", "5.085", "ICD 2", true, kNative},
    {"ntb_t2", "MPLAB REAL ICE", "5.085", "REAL ICE", true, kNative},
    {"ntb_t3", "MPLAB ICD3", "5.085", "ICD 3", true, kNative},
};

std::string DllPath(const TBuild& b) { return std::string(PD_DIST_DIR) + "\\" + b.id + ".dll"; }

// Names in the export directory of a loaded module.
std::set<std::string> ExportedNames(HMODULE m) {
  // The module is already mapped, so every RVA in the PE headers is an offset from the module
  // handle; the 32-bit header layout is read because the drivers are 32-bit images.
  auto* base = reinterpret_cast<const unsigned char*>(m);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  auto* exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto* names = reinterpret_cast<const DWORD*>(base + exp->AddressOfNames);
  std::set<std::string> result;
  // Each entry of AddressOfNames is an RVA of a NUL-terminated name, so base plus it is a C
  // string.
  for (DWORD i = 0; i < exp->NumberOfNames; ++i) result.insert(reinterpret_cast<const char*>(base + names[i]));
  // More functions than names would mean exports reachable only by ordinal, which the name set
  // cannot show.
  EXPECT_EQ(exp->NumberOfFunctions, exp->NumberOfNames) << "exports without a name";
  return result;
}

// Arguments travel in 32-bit slots, so pointers are cut to their low 32 bits; that holds only
// while the test runs as a 32-bit process beside the drivers.
uint32_t P(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Error buffer pre-filled with 0xEE so that any byte an export writes shows up.
struct TErrorBuffer {
  unsigned char bytes[256];
  TErrorBuffer() { std::memset(bytes, 0xEE, sizeof bytes); }
  uint32_t Ptr() { return P(bytes); }
  bool Untouched() const {
    return std::all_of(std::begin(bytes), std::end(bytes), [](unsigned char b) { return b == 0xEE; });
  }
  // Byte 0 is a length and the text follows it without a terminator: "Not supported" is stored as
  // 13 and then 13 characters.
  std::string Text() const { return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]); }
};

class DllTest : public ::testing::TestWithParam<TBuild> {};

TEST_P(DllTest, ExportsExactlyItsSet) {
  const TBuild& b = GetParam();
  THostDll dll(DllPath(b));
  ASSERT_NE(dll.Module(), nullptr) << DllPath(b) << " error " << GetLastError();
  std::set<std::string> expected;
  for (const auto& [name, shape] : kAllExports)
    if (!b.missing.count(name)) expected.insert(name);
  EXPECT_EQ(ExportedNames(dll.Module()), expected);
  // With 4 names missing on native builds and 3 on jbr_t0, the counts 92, 93 and 96 require the
  // full table to hold 96 names.
  EXPECT_EQ(expected.size(), b.id[0] == 'n' ? 92u : (std::string(b.id) == "jbr_t0" ? 93u : 96u));
}

// A deliverable carries its C++ runtime inside: it imports only libraries
// every Windows system has.
TEST_P(DllTest, ImportsOnlyWindowsSystemLibraries) {
  const TBuild& b = GetParam();
  THostDll dll(DllPath(b));
  ASSERT_NE(dll.Module(), nullptr);
  // Names are compared in upper case because import tables may spell a DLL's name in any case.
  const std::set<std::string> system = {"KERNEL32.DLL", "USER32.DLL",  "ADVAPI32.DLL", "MSVCRT.DLL",
                                        "OLE32.DLL",    "SHELL32.DLL", "VERSION.DLL",  "GDI32.DLL"};
  auto* base = reinterpret_cast<const unsigned char*>(dll.Module());
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
  int count = 0;
  // The import descriptor array ends with an entry whose Name is 0; at least one import is
  // required so an empty or unread directory cannot pass.
  for (; desc->Name; ++desc, ++count) {
    std::string name = reinterpret_cast<const char*>(base + desc->Name);
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(toupper(c)); });
    EXPECT_TRUE(system.count(name)) << b.id << " imports " << name;
  }
  EXPECT_GT(count, 0);
}

TEST_P(DllTest, IdentityAndVersionResource) {
  const TBuild& b = GetParam();
  THostDll dll(DllPath(b));
  ASSERT_NE(dll.Module(), nullptr);
  unsigned char name[256], version[16];
  std::memset(version, 0xEE, sizeof version);
  dll.Call("DBG_NAME", {P(name)});
  dll.Call("DBG_DLL_VERSION", {P(version)});
  // Both answers are length-prefixed strings: byte 0 holds the length.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), b.name);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(version + 1), version[0]), b.version);
  // "5.085" takes bytes 1 to 5, so byte 6 must keep its 0xEE: nothing is written past the text,
  // not even a terminator.
  EXPECT_EQ(version[6], 0xEE);

  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(DllPath(b).c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(DllPath(b).c_str(), 0, size, info.data()));
  char* text = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904B0\\FileVersion",
                             reinterpret_cast<void**>(&text), &len));
  EXPECT_STREQ(text, b.version);
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904B0\\FileDescription",
                             reinterpret_cast<void**>(&text), &len));
  EXPECT_NE(std::string(text).find(b.tool), std::string::npos) << text;
  // The product version is the release's (the VERSION file), the same in all ten.
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904B0\\ProductVersion",
                             reinterpret_cast<void**>(&text), &len));
  EXPECT_STREQ(text, PD_RELEASE_VERSION);
  VS_FIXEDFILEINFO* fixed = nullptr;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
  std::string v = b.version;
  // "5.085" gives HIWORD 5 and LOWORD 85, since stoul reads "085" as 85.
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), std::stoul(v.substr(0, v.find('.'))));
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), std::stoul(v.substr(v.find('.') + 1)));
  // A release version a.b.c is expected as product version MS = (a, b) and the high word of LS =
  // c.
  std::string r = PD_RELEASE_VERSION;
  const size_t dot1 = r.find('.'), dot2 = r.find('.', dot1 + 1);
  EXPECT_EQ(HIWORD(fixed->dwProductVersionMS), std::stoul(r.substr(0, dot1)));
  EXPECT_EQ(LOWORD(fixed->dwProductVersionMS), std::stoul(r.substr(dot1 + 1, dot2 - dot1 - 1)));
  EXPECT_EQ(HIWORD(fixed->dwProductVersionLS), std::stoul(r.substr(dot2 + 1)));
  // No build date in the resource.
  EXPECT_EQ(fixed->dwFileDateMS, 0u);
  EXPECT_EQ(fixed->dwFileDateLS, 0u);
}

// Every export once with zeroed buffers for its pointers: each removes exactly
// its stack arguments and leaves the guard free.
TEST_P(DllTest, EveryExportKeepsTheStackBalanced) {
  const TBuild& b = GetParam();
  THostDll dll(DllPath(b));
  ASSERT_NE(dll.Module(), nullptr);
  // Static so the 128 KiB buffer is allocated once for all builds; it is zeroed before each call
  // so no export sees what the previous one left.
  static std::vector<unsigned char> scratch(1 << 17);
  // The progress callback slots get a real callback: the progress thread may
  // call it before the export returns, and scratch memory is not code.
  const std::map<std::string, size_t> progressSlot = {{"DBG_DOWNLOAD_TO_TARGET", 2},
                                                      {"DBG_DOWNLOAD_TO_TARGET1", 2},
                                                      {"DBG_UPLOAD_FROM_TARGET", 1},
                                                      {"DBG_VERIFY_BLANK", 2},
                                                      {"DBG_VERIFY_HEX_FILE", 1}};
  for (const auto& [name, shape] : kAllExports) {
    if (b.missing.count(name)) continue;
    std::fill(scratch.begin(), scratch.end(), 0);
    // Every argument, pointer or not, points at the zeroed scratch buffer; the table's shape gives
    // only how many slots each export takes.
    std::vector<uint32_t> args(shape.ArgumentCount(), P(scratch.data()));
    if (auto slot = progressSlot.find(name); slot != progressSlot.end())
      args.at(slot->second) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&HostProgressProbe));
    dll.Call(name, args);
    // DBG_LOCK answering false after each export is what the test reads as the guard being free.
    EXPECT_FALSE(dll.Call("DBG_LOCK", {}).Bool()) << name << " left the guard claimed";
  }
}

struct TAnswer {
  const char* name;
  // "M" is 255 because the error buffer has 256 bytes: the length byte plus at most 255
  // characters.
  std::vector<const char*> args;  // "x" ignored, "E" buffer, "M" 255, "P" out scratch, or a number
  // Rows with 1 are skipped for native builds and rows with 2 for Java-bridge ones, so one export
  // can carry a different answer per family, as DBG_SET_SLOT and DBG_READ_VDD do.
  int families;                   // 0 both, 1 Java bridge, 2 native
  bool result;
  // An empty string differs from nullptr: it requires the export to write a length byte of 0.
  const char* text;  // nullptr: buffer untouched
};

const std::string kNS = "Current ICD type does not support this operation";

TEST_P(DllTest, ToolIndependentAnswersWithoutASession) {
  const TBuild& b = GetParam();
  // The text holds a literal backslash and n, not a newline: the two characters come between kNS
  // and the export's name.
  const std::string slot = kNS + "\\nDBG_SET_SLOT", pass = kNS + "\\nDBG_PASSTHROUGH",
                    leds = kNS + "\\nDBG_GANG_SET_LEDS";
  const std::vector<TAnswer> answers = {
      {"DBG_TEST_TARGET", {"x", "x", "E", "M"}, 0, false, kNS.c_str()},
      {"DBG_TEST_ICD", {"E", "M"}, 0, false, kNS.c_str()},
      {"DBG_TEST_ICD1", {"x", "x", "E", "M"}, 0, false, kNS.c_str()},
      {"DBG_WRITE_REVISION", {"x", "E", "M"}, 0, false, kNS.c_str()},
      {"DBG_MCLR_VDD", {"E", "M"}, 0, false, kNS.c_str()},
      {"DBG_FORCE_CHIP", {"x", "E", "M"}, 0, false, kNS.c_str()},
      {"DBG_CALC_CHECKSUM", {"x", "x", "E", "M"}, 0, false, kNS.c_str()},
      {"DBG_WRITE_HSTACK", {"x", "x", "x", "E", "M"}, 0, false, kNS.c_str()},
      {"DBG_TEST_PRODUCTION", {"x", "x", "x", "x", "x", "x", "x", "E", "M"}, 0, false, nullptr},
      {"DBG_READ_CONFIGURATION", {"x", "x", "x", "x", "E", "M"}, 0, false, nullptr},
      {"DBG_READ_HSTACK", {"x", "x", "x", "E", "M"}, 0, false, nullptr},
      {"DBG_RAVEN_DEACTIVATE", {"x", "E", "M"}, 0, false, nullptr},
      {"DBG_RAVEN_SET_STATUS", {"x", "E", "M"}, 0, false, nullptr},
      {"DBG_RAVEN_PRODUCTION", {"E", "M"}, 0, false, nullptr},
      {"DBG_RAVEN_BUTTON_CONTROL", {"x", "E", "M"}, 0, false, nullptr},
      {"DBG_RAVEN_PRODUCTION_TEST", {"E", "M"}, 0, false, nullptr},
      {"DBG_START_BOOTLOADER", {"E", "M"}, 0, false, nullptr},
      {"DBG_RAVEN_SET_TARGET", {"7", "500", "E", "M"}, 2, false, nullptr},
      {"DBG_SET_PROGRAMMING_VOLTAGE", {"x", "E", "M"}, 0, false, nullptr},
      {"DBG_SET_BREAK_MODE", {"x", "E", "M"}, 0, false, nullptr},
      {"DBG_SET_ERASE_MODE", {"x", "x", "E", "M"}, 0, false, nullptr},
      {"DBG_SET_BURN_MODE", {"x", "E", "M"}, 0, false, nullptr},
      {"DBG_CALIBRATE_TARGET", {"x", "x", "E", "M", "x"}, 0, false, nullptr},
      {"DBG_ICD_RESET", {"E", "M"}, 0, false, nullptr},
      {"DBG_TEST_COMM", {"E", "M"}, 0, false, nullptr},
      {"DBG_SEND_LL_COMMAND", {"x", "x", "x", "x", "E", "M"}, 0, true, nullptr},
      {"DBG_GET_CLOCK_SPEED", {"x", "x", "E", "M"}, 0, true, nullptr},
      {"DBG_SET18FJCHIP", {"x", "E", "M"}, 0, true, nullptr},
      {"DBG_READ_REVISION", {"P", "E", "M"}, 0, true, nullptr},
      {"DBG_GET_DEVICE_ID", {"x", "x", "x", "E", "M"}, 0, false, nullptr},
      {"DBG_RAVEN_BUTTON_PRESSED", {"x", "E", "M"}, 0, false, nullptr},
      {"DBG_SEND_TARGET_INPUT", {"x", "E", "M"}, 0, false, kNS.c_str()},
      {"DBG_CLEAR_RAM_BREAK", {"x", "E", "M", "x"}, 0, false, kNS.c_str()},
      {"DBG_SET_RAM_BREAK", {"x", "x", "x", "E", "M", "x", "x"}, 0, false, kNS.c_str()},
      {"DBG_GANG_SET_LEDS", {"x", "E", "M"}, 0, false, leds.c_str()},
      {"DBG_SET_SLOT", {"x", "E", "M"}, 1, false, slot.c_str()},
      {"DBG_SET_SLOT", {"x", "E", "M"}, 2, false, nullptr},
      {"DBG_PASSTHROUGH", {"E", "M"}, 1, false, pass.c_str()},
      {"DBG_PASSTHROUGH", {"E", "M"}, 2, false, nullptr},
      {"DBG_READ_VDD", {"x", "P", "E", "M"}, 1, true, kNS.c_str()},
      {"DBG_READ_VDD", {"x", "P", "E", "M"}, 2, true, "Not supported"},
      {"DBG_GET_SUPPORTED_TARGETS", {"P", "P", "E", "M"}, 0, true, ""},
      {"DBG_GET_DEVICE_INFO", {"P"}, 0, true, nullptr},
      {"DBG_RAVEN_CHECK", {}, 0, true, nullptr},
      {"DBG_WREN_CHECK", {}, 0, true, nullptr},
      {"DBG_SET_TARGET_OUTPUT", {}, 0, true, nullptr},
      {"DBG_LAUNCH_CONFIGURATION", {"x", "x", "x", "x"}, 0, true, nullptr},
      {"DBG_LOCK", {}, 0, false, nullptr},
  };
  THostDll dll(DllPath(b));
  ASSERT_NE(dll.Module(), nullptr);
  for (const TAnswer& a : answers) {
    if (a.families == 1 && b.native) continue;
    if (a.families == 2 && !b.native) continue;
    SCOPED_TRACE(a.name);
    TErrorBuffer e;
    // alignas(8) because DBG_READ_VDD writes a double through a "P" argument; 16 bytes take any of
    // the out values.
    alignas(8) unsigned char out[16] = {};
    std::vector<uint32_t> args;
    for (const char* s : a.args) {
      std::string t = s;
      // Arguments whose value the answer must not depend on get 0xDEADBEEF rather than 0.
      if (t == "x") args.push_back(0xDEADBEEF);
      else if (t == "E") args.push_back(e.Ptr());
      else if (t == "M") args.push_back(255);
      else if (t == "P") args.push_back(P(out));
      else args.push_back(static_cast<uint32_t>(std::stoul(t)));
    }
    EXPECT_EQ(dll.Call(a.name, args).Bool(), a.result);
    if (a.text) {
      EXPECT_EQ(e.Text(), a.text);
    } else {
      EXPECT_TRUE(e.Untouched());
    }
  }
  // Values written through the out pointers.
  uint8_t revision = 0;
  // These calls pass a null error buffer with a maximum length of 0, checking only the values
  // written through the out pointers.
  EXPECT_TRUE(dll.Call("DBG_READ_REVISION", {P(&revision), 0, 0}).Bool());
  EXPECT_EQ(revision, 255);
  double vdd = 0;
  EXPECT_TRUE(dll.Call("DBG_READ_VDD", {0, P(&vdd), 0, 0}).Bool());
  EXPECT_EQ(vdd, 5.0);
  uint16_t targets = 0;
  uint8_t flags = 0;
  EXPECT_TRUE(dll.Call("DBG_GET_SUPPORTED_TARGETS", {P(&targets), P(&flags), 0, 0}).Bool());
  EXPECT_EQ(targets, 22);
  EXPECT_EQ(flags, 255);
  if (!b.native) {
    EXPECT_EQ(dll.Call("DBG_QUERY_TARGET_STATUS", {}).eax, 0u);
  }
}

// Small arguments travel in the low bits of their slot: the upper bits are
// garbage the export must ignore.
TEST_P(DllTest, SmallArgumentsUseOnlyTheirLowBits) {
  const TBuild& b = GetParam();
  THostDll dll(DllPath(b));
  ASSERT_NE(dll.Module(), nullptr);
  TErrorBuffer e;
  // Maximum length 0x12345 + 0x100: only 0x45 (69) counts.
  dll.Call("DBG_TEST_ICD1", {0, 0, e.Ptr(), 0x12345});
  EXPECT_EQ(e.bytes[0], std::min<size_t>(kNS.size(), 0x45));
}

// DBG_IS_PORT_AVALIBLE opens the port exclusively and closes it at once.
// COM79 of the test's wine prefix is a plain file: free, then held by this
// program; no device is named COM0, COM250 or COM-79.
TEST_P(DllTest, PortAvailabilityThroughTheExport) {
  THostDll dll(DllPath(GetParam()));
  ASSERT_NE(dll.Module(), nullptr);
  auto available = [&](int32_t port) { return dll.Call("DBG_IS_PORT_AVALIBLE", {static_cast<uint32_t>(port)}).Bool(); };
  struct {
    int32_t port;
    bool answer;
  } free[] = {{0, false}, {250, false}, {-79, false}, {79, true}, {79, true}};  // twice: it closed the port
  for (const auto& c : free) EXPECT_EQ(available(c.port), c.answer) << "COM" << c.port;
  // Share mode 0 opens COM79 exclusively, so the export's own exclusive open must fail while this
  // handle is held.
  HANDLE held = CreateFileA("\\\\.\\COM79", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(available(79)) << "held by another handle";
  CloseHandle(held);
  EXPECT_TRUE(available(79));
}

std::string EnvOr(const char* name) {
  char buf[1024];
  DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
  // An unset variable gives an empty string, which is what gets restored afterwards.
  return n ? std::string(buf, n) : std::string();
}

// The log file lands in the folder of the error-log path: here %APPDATA%
// followed by the install folder's path without its drive.
TEST_P(DllTest, LogFileLandsInTheErrorLogFolder) {
  const TBuild& b = GetParam();
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  std::string appdata = std::string(tmp) + "pd_appdata_" + b.id;
  char longer[MAX_PATH];
  CreateDirectoryA(appdata.c_str(), nullptr);
  // Long path form, so the folder compares equal to the one the DLL builds even when the temp path
  // uses 8.3 short names.
  GetLongPathNameA(appdata.c_str(), longer, MAX_PATH);
  appdata = longer;
  std::string oldAppData = EnvOr("APPDATA");
  SetEnvironmentVariableA("APPDATA", appdata.c_str());

  // The host executable's folder has no "dll" folder, so the install folder
  // is its parent.
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  GetLongPathNameA(exe, longer, MAX_PATH);
  std::string install = longer;
  // Two cuts: the first drops the executable's name and the second its folder while keeping the
  // trailing backslash, e.g. C:\build\tests\t.exe gives C:\build\.
  install = install.substr(0, install.rfind('\\'));
  install = install.substr(0, install.rfind('\\') + 1);
  std::string pf = EnvOr("ProgramFiles");
  ASSERT_NE(install.rfind(pf, 0), 0u) << "the test expects an install folder outside Program Files";
  std::string folder = appdata + install.substr(2);  // "\" of the drive-less path joins them
  std::filesystem::create_directories(folder);
  std::string log = folder + "mplabTools.log";
  // Removes a log left by an earlier run so only this run's lines are read.
  DeleteFileA(log.c_str());

  {
    THostDll dll(DllPath(b));
    ASSERT_NE(dll.Module(), nullptr);
    TErrorBuffer e;
    dll.Call("DBG_HALT", {e.Ptr(), 255});
    EXPECT_TRUE(dll.Call("DBG_STARTLOG", {}).Bool());
    dll.Call("DBG_RUN", {e.Ptr(), 255});
    EXPECT_TRUE(dll.Call("DBG_FINISHLOG", {}).Bool());
  }
  // APPDATA is restored before the assertions so a failure cannot leave it pointing at the
  // temporary folder.
  SetEnvironmentVariableA("APPDATA", oldAppData.c_str());
  FILE* f = fopen(log.c_str(), "rb");
  ASSERT_NE(f, nullptr) << log;
  char buf[512];
  size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  // DBG_HALT's lines come before "Start Log", so calls made before DBG_STARTLOG are logged too;
  // every line ends in CR LF.
  EXPECT_EQ(std::string(buf, n), "DBG_HALT\r\nDONE->DBG_HALT\r\nStart Log\r\nDBG_RUN\r\nDONE->DBG_RUN\r\nEnd Log\r\n");
  std::filesystem::remove_all(appdata);
}

// Each test instance is named after its build's id, e.g.
// TenBuilds/DllTest.ExportsExactlyItsSet/ntb_t3.
INSTANTIATE_TEST_SUITE_P(TenBuilds, DllTest, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<TBuild>& i) { return std::string(i.param.id); });

}  // namespace
