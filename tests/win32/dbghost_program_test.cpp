// dbghost.exe as a user runs it: a child process with its output captured;
// exit codes, texts, and the doctor on a host tree.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "chiplistgen/chip_list_generator.h"
#include "common_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kDist = PD_DIST_DIR;

struct TRun {
  int code = -1;
  std::string out, err;
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TTree {
 public:
  TTree() {
    char name[MAX_PATH];
    GetTempPathA(MAX_PATH, name);
    path_ = fs::path(name) / ("dbghost_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++count_));
    fs::create_directories(path_);
  }
  ~TTree() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
  static inline int count_ = 0;
};

// Runs `exe` with a command line, stdout and stderr into files.
TRun RunProgram(const std::string& exe, const std::string& arguments) {
  TTree tmp;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  const fs::path outPath = tmp.Path() / "out.txt", errPath = tmp.Path() / "err.txt";
  HANDLE out = CreateFileA(outPath.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  HANDLE err = CreateFileA(errPath.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  std::string line = "\"" + exe + "\" " + arguments;
  TRun r;
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    WaitForSingleObject(pi.hProcess, 300000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.code = static_cast<int>(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(out);
  CloseHandle(err);
  r.out = ReadAll(outPath);
  r.err = ReadAll(errPath);
  return r;
}

TRun Dbghost(const std::string& arguments) { return RunProgram(kDist + "\\dbghost.exe", arguments); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DbghostProgram, InfoOnEachFamily) {
  TTree common;
  TCommonDir commonDir(common.Path().string());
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
      // Without MPLAB X beside the host the Java-bridge driver refuses to
      // start a session: its own text, and the tool cannot be reached (7).
      {"--driver " + kDist + "\\jbr_t2.dll --chip PIC18F4550 erase", 7,
       "dbghost: establishing communication: Unable to locate \"" + kDist +
           "\\DLL\\MPLABX\". Please reinstall VEX Benchkit\r\n"},
  };
  for (const TCase& c : cases) {
    TRun r = Dbghost(c.arguments);
    EXPECT_EQ(r.code, c.code) << c.arguments << "\n" << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.arguments;
  }
  TRun help = Dbghost("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(Has(help.out, "write-eeprom")) << help.out;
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
                   "  verify   by the tool while it programs\r\n"
                   "> program " + hex + "\r\nprogrammed " + hex +
                       "\r\n> rom 0 4\r\n0000: AA 55 CC 33\r\n"
                       "> rom 0x200 2\r\n0200: 12 34\r\n"
                       "> break 0x100\r\nbreakpoint at 0x0100\r\n"
                       "> go\r\nhalted at 0x0100 (breakpoint)\r\n"
                       "> step\r\npc 0x0102\r\n"
                       "> write-eeprom 5 0xAB\r\nwrote 1 bytes to eeprom at 0x0005\r\n"
                       "> eeprom 5 1\r\n0005: AB\r\n"
                       "> erase\r\nerased\r\n"
                       "> rom 0 2\r\n0000: FF FF\r\n");

  TRun read = Dbghost(driver + "read " + (tree.Path() / "out.hex").string());
  EXPECT_EQ(read.code, 1);
  EXPECT_EQ(read.err, "dbghost: read " + (tree.Path() / "out.hex").string() +
                          ": Current ICD type does not support this operation\r\n");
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
        "chip PIC18F4550 family=3 id=0x1200\nchip PIC18F452 family=3 id=0x0420\nchip dsPIC30F4011 family=6 id=0x0101\n"));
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
  TRun Run(const std::string& arguments) {
    return RunProgram((Path() / "dbghost.exe").string(),
                      "--driver " + (Path() / "ntb_t3.dll").string() + " --chip PIC18F4550 --simulate --quiet " +
                          arguments);
  }

 private:
  TTree tree_;
  std::string hex_;
};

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
       {"line 2: blank: the chip is not blank (verification results: "}},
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
