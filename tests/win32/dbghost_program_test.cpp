// dbghost.exe as a user runs it: a child process with its output captured;
// exit codes, texts, and the doctor on a host tree.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "chiplistgen/chip_list_generator.h"
#include "dbghost_runner.h"

namespace {

namespace fs = std::filesystem;

const std::string kDist = PD_DIST_DIR;

using namespace dbghost_test;

TRun Dbghost(const std::string& arguments) { return RunProgram(kDist + "\\dbghost.exe", arguments); }

TEST(DbghostProgram, InfoOnEachFamily) {
  struct TCase {
    const char* dll;
    const char* lines;
  };
  const TCase cases[] = {
      {"ntb_t3", "name:    MPLAB ICD3\r\nversion: 5.085\r\nfamily:  MPLAB 8 tool API\r\nexports: 92\r\n"},
      {"jbr_t1", "name:    MPLABX PICKIT 4\r\nversion: 5.085\r\nfamily:  MPLAB X (Java bridge)\r\nexports: 96\r\n"},
      {"jbr_t0", "name:    MPLABX Curiosity Nano\r\nversion: 5.075\r\nfamily:  MPLAB X (Java bridge)\r\nexports: 93\r\n"},
  };
  for (const TCase& c : cases) {
    TRun r = Dbghost("--driver " + kDist + "\\" + c.dll + ".dll info");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, std::string(c.lines).size()), c.lines);
    EXPECT_TRUE(Has(r.out, "Port Type;L;USB,Serial;USB;")) << r.out;
  }
}

TEST(DbghostProgram, ExitCodes) {
  struct TCase {
    std::string arguments;
    int code;
    std::string err;
  };
  const TCase cases[] = {
      {"--driver " + kDist + "\\none.dll info", 3, "dbghost: cannot load " + kDist + "\\none.dll: "},
      {"--driver C:\\windows\\system32\\kernel32.dll info", 3,
       "dbghost: C:\\windows\\system32\\kernel32.dll is not a PIC debugger driver\r\n"},
      {"--driver " + kDist + "\\ntb_t3.dll erase now", 2, "dbghost: erase takes no arguments"},
      {"info", 2, "dbghost: --driver is required"},
      {"--driver " + kDist + "\\ntb_t3.dll erase", 2, "dbghost: erase needs the target chip (--chip)\r\n"},
      // What the driver's exports cannot take is refused, not cut to fit.
      {"--driver " + kDist + "\\ntb_t3.dll --chip PIC18F4550 write-ram 0x10020 1", 2,
       "dbghost: '0x10020' is not a valid address (0 to 0xFFFF: ram addresses are 16-bit)"},
      {"--driver " + kDist + "\\ntb_t3.dll --chip PIC18F4550 read C:\\" + std::string(300, 'x') + ".hex", 2,
       "dbghost: the file name 'C:\\" + std::string(300, 'x') + ".hex' is 307 bytes long: the driver takes file "
       "names of at most 255 bytes"},
      {"--driver " + kDist + "\\ntb_t3.dll --chip " + std::string(40, 'P') + " erase", 2,
       "dbghost: --chip '" + std::string(40, 'P') + "' is 40 characters long: a chip name has at most 32"},
      // Without MPLAB X beside the host the Java-bridge driver refuses to
      // start a session: its own text, and the tool cannot be reached (7).
      {"--driver " + kDist + "\\jbr_t2.dll --chip PIC18F4550 erase", 7,
       "dbghost: establishing communication: MPLAB X is not where the driver looks for it, " + kDist +
           "\\DLL\\MPLABX: install MPLAB X and a 32-bit Java runtime"},
  };
  for (const TCase& c : cases) {
    TRun r = Dbghost(c.arguments);
    EXPECT_EQ(r.code, c.code) << c.arguments << "\n" << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.arguments;
  }
  TRun help = Dbghost("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(Has(help.out, "write-eeprom")) << help.out;

  // A driver named without a folder is found beside dbghost.exe, from any
  // current folder (this test's is not dist).
  ASSERT_FALSE(fs::exists("ntb_t3.dll"));
  TRun beside = Dbghost("--driver ntb_t3.dll info");
  EXPECT_EQ(beside.code, 0) << beside.err;
  EXPECT_EQ(beside.out.rfind("name:    MPLAB ICD3\r\n", 0), 0u) << beside.out;
  TRun version = Dbghost("--version");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("dbghost 2.0 (--json schema 2)\r\nproduct ", 0), 0u) << version.out;
}

// A 64-bit jvm.dll where the driver searches first: the doctor names it.
TEST(DbghostProgram, DoctorNamesA64BitJvm) {
  TTree tree;
  fs::copy_file(kDist + "\\dbghost.exe", tree.Path() / "dbghost.exe");
  fs::copy_file(kDist + "\\jbr_t5.dll", tree.Path() / "jbr_t5.dll");
  const fs::path jvm = tree.Path() / "DLL" / "MPLABX" / "jre" / "bin" / "server" / "jvm.dll";
  fs::create_directories(jvm.parent_path());
  std::string module(0x100, '\0');
  module.replace(0, 2, "MZ");
  module[0x3C] = static_cast<char>(0x80);
  module.replace(0x80, 6, std::string("PE\0\0\x64\x86", 6));
  std::ofstream(jvm, std::ios::binary) << module;

  TRun r = RunProgram((tree.Path() / "dbghost.exe").string(), "--driver " + (tree.Path() / "jbr_t5.dll").string() + " doctor");
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "ok       host's MPLAB X folder " + (tree.Path() / "DLL" / "MPLABX").string() + " is there"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "PROBLEM  jvm.dll under the host's MPLAB X folder: " + jvm.string() +
                             ": a 64-bit module; the drivers need a 32-bit Java runtime (jvm.dll)"))
      << r.out;
}

// A jvm.dll whose header offset wraps round the 32-bit space is a finding of
// the doctor (exit 1: a problem), not a crash of dbghost.
TEST(DbghostProgram, DoctorOnAMalformedJvm) {
  TTree tree;
  fs::copy_file(kDist + "\\dbghost.exe", tree.Path() / "dbghost.exe");
  fs::copy_file(kDist + "\\jbr_t5.dll", tree.Path() / "jbr_t5.dll");
  const fs::path jvm = tree.Path() / "DLL" / "MPLABX" / "jre" / "bin" / "client" / "jvm.dll";
  fs::create_directories(jvm.parent_path());
  std::string module(0x100, '\0');
  module.replace(0, 2, "MZ");
  module.replace(0x3C, 4, std::string("\xFA\xFF\xFF\xFF", 4));
  std::ofstream(jvm, std::ios::binary) << module;

  TRun r = RunProgram((tree.Path() / "dbghost.exe").string(), "--driver " + (tree.Path() / "jbr_t5.dll").string() + " doctor");
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "PROBLEM  jvm.dll under the host's MPLAB X folder: " + jvm.string() +
                             ": not a Windows module; the drivers need a 32-bit Java runtime (jvm.dll)"))
      << r.out;
}

// A driver that crashes (here the first export dbghost calls): exit 9 with
// the exception and the module it came from, never a code of the table that
// means something else, nor the exception's own code.
TEST(DbghostProgram, ACrashIsAnInternalError) {
  TRun r = Dbghost("--driver " + std::string(PD_CRASH_DRIVER) + " info");
  EXPECT_EQ(r.code, 9) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("dbghost: internal error: exception 0xC0000005 at ", 0), 0u) << r.err;
  EXPECT_TRUE(Has(r.err, "crash_driver.dll")) << r.err;
  // With --json the crash leaves its record on stdout.
  TRun json = Dbghost("--json --driver " + std::string(PD_CRASH_DRIVER) + " info");
  EXPECT_EQ(json.code, 9);
  EXPECT_EQ(json.out.rfind("{\"schema\":2,\"record\":\"error\",\"reason\":\"internal\",\"exitCode\":9,\"text\":"
                           "\"internal error: exception 0xC0000005 at ",
                           0),
            0u)
      << json.out;
}

// The command line is read as UTF-16. An argument the ANSI code page cannot
// hold (the drivers take ANSI short strings) is refused before anything is
// written; one it holds reaches the --json records as the character it is.
TEST(DbghostProgram, ArgumentsOutsideTheAnsiCodePage) {
  TTree tree;
  // A character this system's ANSI code page cannot write.
  std::wstring alien;
  for (const wchar_t c : {L'\x0436', L'\x4E2D', L'\xAC00', L'\x0E01'}) {
    BOOL usedDefault = FALSE;
    char b[8];
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &c, 1, b, sizeof b, nullptr, &usedDefault);
    if (usedDefault) {
      alien = std::wstring(1, c);
      break;
    }
  }
  ASSERT_FALSE(alien.empty()) << "code page " << GetACP();
  const std::wstring exe = L"\"" + Wide(kDist) + L"\\dbghost.exe\" --driver " + Wide(kDist) + L"\\ntb_t3.dll ";
  const std::wstring out = Wide(tree.Path().string()) + L"\\" + alien + L".hex";
  TRun read = RunCommandLine(exe + L"--chip PIC18F4550 --simulate --quiet read " + out);
  EXPECT_EQ(read.code, 2) << read.out << read.err;
  EXPECT_TRUE(Has(read.err, "cannot be written in this system's ANSI code page (" + std::to_string(GetACP()) +
                                "), the only text the driver takes"))
      << read.err;
  EXPECT_TRUE(fs::is_empty(tree.Path()));

  // A byte of the code page that Latin-1 would read as another character
  // (in Windows-1252, 0x80 is the euro sign, not U+0080).
  wchar_t native = 0;
  for (int b = 0x80; b <= 0xFF && !native; ++b) {
    const char byte = static_cast<char>(b);
    wchar_t w = 0;
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &byte, 1, &w, 1) == 1 && w != b && w > 0x20 &&
        std::wstring(L"\\/:*?\"<>|").find(w) == std::wstring::npos)
      native = w;
  }
  ASSERT_NE(native, 0) << "code page " << GetACP();
  const fs::path hex = tree.Path() / (std::wstring(1, native) + L".hex");
  std::ofstream(hex, std::ios::binary) << ":020000001234B8\r\n:00000001FF\r\n";
  TRun plan = RunCommandLine(exe + L"--chip PIC18F4550 --json program --plan \"" + hex.wstring() + L"\"");
  EXPECT_EQ(plan.code, 0) << plan.err;
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(native));
  EXPECT_TRUE(Has(plan.out, std::string(escaped) + ".hex\",\"chip\":\"PIC18F4550\"")) << plan.out;
}

// A run that was killed cannot clean up: the next run removes what it left
// in the temporary folder (the MPLAB X trees and read-backs named after a
// process that no longer runs), and nothing of a run that still does.
TEST(DbghostProgram, LeftoversOfEndedRunsAreRemoved) {
  // The id of a process that has ended.
  DWORD ended = 0;
  {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string line = "\"" + kDist + "\\dbghost.exe\" --help";
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, INFINITE);
    ended = pi.dwProcessId;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  char tempName[MAX_PATH];
  GetTempPathA(MAX_PATH, tempName);
  const fs::path temp = tempName;
  const fs::path deadTree = temp / ("dbghost-sim-" + std::to_string(ended));
  const fs::path deadReadBack = temp / ("dbghost-readback-" + std::to_string(ended) + "-1.hex");
  const fs::path liveTree = temp / ("dbghost-sim-" + std::to_string(GetCurrentProcessId()));
  for (const fs::path& tree : {deadTree, liveTree}) {
    fs::create_directories(tree / "host" / "DLL");
    std::ofstream(tree / "host" / "DLL" / "x.txt") << "x";
  }
  std::ofstream(deadReadBack) << ":00000001FF\r\n";
  TRun r = Dbghost("--driver " + kDist + "\\ntb_t3.dll info");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(fs::exists(deadTree));
  EXPECT_FALSE(fs::exists(deadReadBack));
  EXPECT_TRUE(fs::exists(liveTree / "host" / "DLL" / "x.txt"));
  fs::remove_all(liveTree);
}

// A Java-bridge driver against the stand-in jvm.dll and a temporary fake
// MPLAB X tree: the program lands in the simulated target's program memory,
// the run stops at the breakpoint, the memories answer; what the family
// cannot do fails with the driver's own text.
TEST(DbghostProgram, JavaBridgeSimulated) {
  TTree tree;
  const std::string hex = (tree.Path() / "blink.hex").string();
  std::ofstream(hex, std::ios::binary) << ":04000000AA55CC33FE\r\n:020200001234B6\r\n:00000001FF\r\n";
  const std::string script = (tree.Path() / "session.txt").string();
  std::ofstream(script) << "program " << hex << "\nrom 0 4\nrom 0x200 2\nbreak 0x100\ngo\nstep\n"
                        << "write-eeprom 5 0xAB\neeprom 5 1\nerase\nrom 0 2\n";
  const std::string driver = " --driver " + kDist + "\\jbr_t4.dll --chip PIC18F4550 --simulate ";
  TRun r = Dbghost(driver + "script " + script);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // Under --simulate every program's plan is shown before the session.
  EXPECT_EQ(r.out, "plan for " + hex + " on PIC18F4550:\r\n"
                   "  program  6 bytes: 0x000000-0x000003 0x000200-0x000201\r\n"
                   "  crc32    0xBA405D81\r\n"
                   "  erase    not asked by dbghost; the tool may erase as it programs (put erase first to be sure)\r\n"
                   "  verify   done by the tool during programming\r\n"
                   "> program " + hex + "\r\nprogrammed " + hex +
                       "\r\n> rom 0 4\r\n0000: AA 55 CC 33" + std::string(36, ' ') + "  |.U.3|\r\n"
                       "> rom 0x200 2\r\n0200: 12 34" + std::string(42, ' ') + "  |.4|\r\n"
                       "> break 0x100\r\nbreakpoint at 0x0100\r\n"
                       "> go\r\nhalted at 0x0100 (breakpoint)\r\n"
                       "> step\r\npc 0x0102\r\n"
                       "> write-eeprom 5 0xAB\r\nwrote 1 bytes to eeprom at 0x0005\r\n"
                       "> eeprom 5 1\r\n0005: AB" + std::string(45, ' ') + "  |.|\r\n"
                       "> erase\r\nerased\r\n"
                       "> rom 0 2\r\n0000: FF FF" + std::string(42, ' ') + "  |..|\r\n");

  // What the family cannot do is refused before any session (exit 2).
  TRun read = Dbghost(driver + "read " + (tree.Path() / "out.hex").string());
  EXPECT_EQ(read.code, 2);
  EXPECT_EQ(read.err, "dbghost: read " + (tree.Path() / "out.hex").string() +
                          ": the MPLAB X drivers (jbr_*) cannot read a chip back into a HEX file: rom <addr> <count> "
                          "reads program memory, eeprom <addr> <count> data EEPROM\r\n");
  EXPECT_FALSE(fs::exists(tree.Path() / "out.hex"));

  // Two sessions in one process, each ended by a disconnect that releases the
  // tool: the second programs as the first did.
  TRun repeated = Dbghost(driver + "--quiet --repeat 2 program " + hex);
  EXPECT_EQ(repeated.code, 0) << repeated.out << repeated.err;
  EXPECT_TRUE(Has(repeated.out, "run 2 of 2\r\n")) << repeated.out;
  EXPECT_TRUE(Has(repeated.out, "runs: 2, passed: 2, failed: 0\r\n")) << repeated.out;
  EXPECT_EQ(repeated.err, "");

  // The temporary tree is gone afterwards.
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  for (const auto& e : fs::directory_iterator(temp))
    EXPECT_EQ(e.path().filename().string().rfind("dbghost-sim-", 0), std::string::npos) << e.path();
}

}  // namespace

namespace {

using namespace dbghost_test;

// A host tree for a native driver under --simulate: dbghost.exe and ntb_t3.dll
// side by side, the simulated tool DLL in sim\ with its settings file, and the
// host compiler's chip list where the install folder keeps it.
class TNativeSimTree {
 public:
  TNativeSimTree() {
    const fs::path root = tree_.Path();
    fs::copy_file(kDist + "\\dbghost.exe", root / "dbghost.exe");
    fs::copy_file(kDist + "\\ntb_t3.dll", root / "ntb_t3.dll");
    fs::create_directories(root / "sim");
    fs::create_directories(root / "dll");
    fs::copy_file(kDist + "\\sim\\ICD3API.dll", root / "sim" / "ICD3API.dll");
    const std::vector<uint8_t> list = chiplistgen::Build(chiplistgen::ParseDescription(
        "chip PIC18F4550 family=3 id=0x1200\nchip PIC18F452 family=3 id=0x0420\nchip dsPIC30F4011 family=6 id=0x0101\n"
        "chip PIC18F24J10 family=3 id=0x1D00\n"));
    std::ofstream(root / "devices5.dat", std::ios::binary).write(reinterpret_cast<const char*>(list.data()),
                                                                  static_cast<std::streamsize>(list.size()));
    // 0x12 0x34 at the start of program memory.
    hex_ = (root / "a.hex").string();
    std::ofstream(hex_, std::ios::binary) << ":020000001234B8\r\n:00000001FF\r\n";
  }
  const fs::path& Path() const { return tree_.Path(); }
  const std::string& Hex() const { return hex_; }
  // The simulated tool's settings for the next run; its calls go to calls.log.
  void Settings(const std::string& lines) {
    std::ofstream(tree_.Path() / "sim" / "simtool.ini") << lines << "log=" << Calls().string() << "\n";
    std::error_code ec;
    fs::remove(Calls(), ec);
  }
  fs::path Calls() const { return tree_.Path() / "calls.log"; }
  TRun Run(const std::string& arguments, const std::string& chip = "PIC18F4550") {
    return RunProgram((Path() / "dbghost.exe").string(),
                      "--driver " + (Path() / "ntb_t3.dll").string() + " --chip " + chip + " --simulate --quiet " +
                          arguments);
  }

 private:
  TTree tree_;
  std::string hex_;
};

// A chip without data EEPROM: the tool has no memory parameters for it, and
// the read-back leaves it out and goes on with the other regions.
TEST(DbghostProgram, ReadBackOfAChipWithoutEeprom) {
  TNativeSimTree tree;
  tree.Settings("");
  const std::string out = (tree.Path() / "back.hex").string();
  TRun read = tree.Run("read " + out, "PIC18F24J10");
  ASSERT_EQ(read.code, 0) << read.out << read.err;
  const std::string calls = ReadAll(tree.Calls());
  EXPECT_TRUE(Has(calls, " 0x8 ptr ptr ptr ptr -> 0x81000002")) << calls;
  const std::string hex = ReadAll(out);
  EXPECT_TRUE(Has(hex, ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00")) << hex.substr(0, 200);
  EXPECT_TRUE(Has(hex, ":103FF000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD1")) << "program memory to its end";
  EXPECT_FALSE(Has(hex, ":0200000400F00A")) << "no EEPROM region";
  EXPECT_TRUE(Has(hex, ":020000040030CA")) << "the configuration words follow";
  EXPECT_TRUE(Has(hex, ":00000001FF"));
}

// Each exit code of a session, reached against the simulated ICD 3 tool DLL,
// with the text that explains it.
TEST(DbghostProgram, NativeSimulatedExitCodes) {
  TNativeSimTree tree;
  const std::string hex = tree.Hex();
  const std::string script = (tree.Path() / "line.txt").string();
  struct TCase {
    const char* name;
    std::string settings;
    std::string scriptText;  // when not empty, run as a script
    std::string command;
    int code;
    std::vector<std::string> says;  // parts of stderr
  };
  const TCase cases[] = {
      {"programmed and verified", "", "", "program " + hex, 0, {}},
      {"the driver answers false", "fail=PGMErase 1 0x82000001\n", "", "erase", 1, {"dbghost: erase: "}},
      {"another part fitted", "chip=PIC18F452\n", "", "erase", 5,
       {"dbghost: erase: the chip's device id 0x042", "0x042",
        " is the id of PIC18F452: the wrong part is selected (--chip) or fitted"}},
      // Program, then one byte rewritten in place without an erase: 0x34 -> 0x30.
      {"programmed over without an erase", "", "program " + hex + "\nwrite-rom 0 0x12 0x30\nverify " + hex + "\n",
       "", 4,
       {"line 3: verify " + hex + ": the chip differs from " + hex,
        "1 of ", " bytes read back differ; the first at 0x000001: 0x34 in the file, 0x30 on the chip",
        "every difference is a bit the file sets that reads as 0: the chip was programmed without an erase"}},
      {"data after programming", "", "program " + hex + "\nblank\n", "", 6,
       {"line 2: blank: the chip is not blank: the tool's blank check found data\r\n"
        "2 bytes of program memory and data EEPROM are not erased; the first at 0x000000 (HEX file address): 0x12"}},
      // The driver's reason comes in the device-id record's text.
      {"the tool does not open", "fail=DBTInitialize 1 0x82000001\n", "", "erase", 7,
       {"dbghost: erase: unable to open device: The operation failed\r\ndoctor: "}},
  };
  for (const TCase& c : cases) {
    tree.Settings(c.settings);
    std::string command = c.command;
    if (!c.scriptText.empty()) {
      std::ofstream(script) << c.scriptText;
      command = "script " + script;
    }
    TRun r = tree.Run(command);
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out << r.err;
    for (const std::string& part : c.says) EXPECT_TRUE(Has(r.err, part)) << c.name << ": " << part << "\n" << r.err;
  }

  // A file reaching outside the chip's memories: exit 2, the tool not even opened.
  const std::string farHex = (tree.Path() / "farHex.hex").string();
  std::ofstream(farHex, std::ios::binary) << ":020000040040BA\r\n:0100000001FE\r\n:00000001FF\r\n";
  tree.Settings("");
  TRun outside = tree.Run("program " + farHex);
  EXPECT_EQ(outside.code, 2) << outside.err;
  EXPECT_TRUE(Has(outside.out, "  OUTSIDE  0x400000-0x400000 is in none of PIC18F4550's memories")) << outside.out;
  EXPECT_FALSE(fs::exists(tree.Calls())) << ReadAll(tree.Calls());
}

}  // namespace

namespace {

using namespace dbghost_test;

// How a test presses Ctrl-C: by default through the pipe dbghost takes its
// interrupts from (as the copy of dbghost that --simulate runs for an MPLAB X
// driver takes them from the one the user started); with
// PD_INTERRUPT_BY=console, in a run that has a console, as the console's own
// Ctrl-C and Ctrl-Break, sent to every process on it.
class TInterrupter {
 public:
  TInterrupter() {
    char by[16] = {};
    console_ = GetEnvironmentVariableA("PD_INTERRUPT_BY", by, sizeof by) > 0 && std::string(by) == "console";
    if (console_) {
      SetConsoleCtrlHandler(&Ignore, TRUE);
      return;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    EXPECT_TRUE(CreatePipe(&read_, &write_, &inherit, 0));
    SetHandleInformation(write_, HANDLE_FLAG_INHERIT, 0);
    SetEnvironmentVariableA("DBGHOST_INTERRUPT_PIPE",
                            std::to_string(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(read_))).c_str());
  }
  ~TInterrupter() {
    if (console_) {
      SetConsoleCtrlHandler(&Ignore, FALSE);
      return;
    }
    SetEnvironmentVariableA("DBGHOST_INTERRUPT_PIPE", nullptr);
    CloseHandle(read_);
    CloseHandle(write_);
  }
  void Press() {
    if (console_) {
      EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "no console: " << GetLastError();
      return;
    }
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(write_, "\x01", 1, &written, nullptr));
  }

 private:
  static BOOL WINAPI Ignore(DWORD) { return TRUE; }
  bool console_ = false;
  HANDLE read_ = nullptr, write_ = nullptr;
};

// Ctrl-C while the target runs (go, no breakpoint: it runs until halted):
// the go is halted, nothing after it runs, the tool is closed, exit 8.
TEST(DbghostInterrupt, GoIsStoppedAndNothingRunsAfterIt) {
  TNativeSimTree tree;
  tree.Settings("");
  const std::string script = (tree.Path() / "go.txt").string();
  std::ofstream(script) << "go\nerase\n";
  TInterrupter ctrl;
  bool running = false;
  TRun r = RunProgram((tree.Path() / "dbghost.exe").string(),
                      "--driver " + (tree.Path() / "ntb_t3.dll").string() +
                          " --chip PIC18F4550 --simulate --quiet script " + script,
                      [&](const TRunning& p) {
                        running = AwaitText(p, tree.Calls(), "DBTRun");
                        ctrl.Press();
                      },
                      60000);
  ASSERT_TRUE(running) << r.err;
  EXPECT_TRUE(r.ended) << "still running a minute after the press";
  EXPECT_EQ(r.code, 8) << r.out << r.err;
  EXPECT_TRUE(Has(r.err, "line 1: go: stopped by the user\r\n")) << r.err;
  const std::string calls = ReadAll(tree.Calls());
  EXPECT_TRUE(Has(calls, "DBTHalt")) << calls;
  EXPECT_FALSE(Has(calls, "PGMErase")) << calls;
  EXPECT_TRUE(Has(calls, "DBTUninitialize")) << calls;
}

// The tool does not answer the halt (DBTHalt waits for 30 s): the second
// press ends dbghost at once, long before that.
TEST(DbghostInterrupt, ASecondPressEndsAtOnce) {
  TNativeSimTree tree;
  tree.Settings("hold=DBTHalt " + (tree.Path() / "never").string() + "\n");
  const std::string script = (tree.Path() / "go.txt").string();
  std::ofstream(script) << "go\nerase\n";
  TInterrupter ctrl;
  bool running = false;
  TRun r = RunProgram(
      (tree.Path() / "dbghost.exe").string(),
      "--driver " + (tree.Path() / "ntb_t3.dll").string() + " --chip PIC18F4550 --simulate --quiet script " + script,
      [&](const TRunning& p) {
        running = AwaitText(p, tree.Calls(), "DBTRun");
        // (Wine's console sends no Ctrl-Break to a process group: error 6.)
        ctrl.Press();
        ctrl.Press();
      },
      20000);
  ASSERT_TRUE(running) << r.err;
  EXPECT_TRUE(r.ended) << "still running 20 s after the second press";
  EXPECT_EQ(r.code, 8) << r.out << r.err;
  EXPECT_TRUE(Has(r.err, "dbghost: ended at once by the user\n")) << r.err;
  EXPECT_FALSE(Has(ReadAll(tree.Calls()), "PGMErase"));
}

// An MPLAB X driver under --simulate runs the session in a copy of dbghost:
// the interrupt reaches the copy, which stops at the next safe point; the
// temporary tree is removed; the exit code is the copy's.
TEST(DbghostInterrupt, TheSimulatedMplabxCopyIsStoppedAndItsTreeRemoved) {
  TTree tree;
  const int resets = 20000;
  const std::string script = (tree.Path() / "resets.txt").string();
  {
    std::ofstream s(script);
    for (int i = 0; i < resets; ++i) s << "reset\n";
  }
  TInterrupter ctrl;
  bool running = false;
  TRun r = RunProgram(kDist + "\\dbghost.exe",
                      "--driver " + kDist + "\\jbr_t4.dll --chip PIC18F4550 --simulate --quiet script " + script,
                      [&](const TRunning& p) {
                        running = AwaitText(p, p.out, "> reset\r\nreset\r\n> reset");
                        ctrl.Press();
                      },
                      60000);
  ASSERT_TRUE(running) << r.err;
  EXPECT_TRUE(r.ended) << "still running a minute after the press";
  EXPECT_EQ(r.code, 8) << r.err;
  EXPECT_TRUE(Has(r.err, ": reset: not run: stopped by the user\r\n")) << r.err;
  size_t done = 0;
  for (size_t at = r.out.find("> reset"); at != std::string::npos; at = r.out.find("> reset", at + 1)) ++done;
  EXPECT_LT(done, static_cast<size_t>(resets));
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  for (const auto& e : fs::directory_iterator(temp))
    EXPECT_EQ(e.path().filename().string().rfind("dbghost-sim-", 0), std::string::npos) << e.path();
}

}  // namespace
