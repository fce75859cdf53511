// The Java back-end against a real JVM: OpenJDK's libjvm.so, loaded by the
// library at run time as jvm.dll is on Windows, with the fake MPLAB X tree and
// the HostGate simulator in the test MDBCore.jar. The JVM is started once, by
// the first Connect in the environment below; every test then works on the
// running JVM and resets the simulator first, so the tests run in any order.
// Every command costs the designed 10 ms pause: the tests keep their count low.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

#include "javabridge/discovery.h"
#include "javabridge/jvm_start.h"
#include "javabridge/mdb_bridge.h"
#include "javabridge/mdb_log.h"
#include "javabridge/mplab_tool_api.h"
#include "jvm_test_support.h"
#include "platform/host_fake.h"
#include "test_files.h"
#include "test_watchdog.h"

using namespace javabridge;
using jbtest::TSim;
using jbtest::TTempDir;

namespace {

// The device that every Connect selects; it appears as "Device PIC18F8722" in each expected
// command list.
const char* const kChip = "PIC18F8722";

// A fake host over the native platform that counts module loads, reports the fake host
// executable's path and lets a test choose the decimal separator.
class TSuitePlatform : public THostFake {
 public:
  TSuitePlatform() : THostFake(NativePlatform()) {}
  int loads = 0;
  // Set to ',' by the voltage test to show that the voltage text ignores the locale;
  // JvmSuite::SetUp sets it back to '.'.
  char decimalSeparator = '.';
  std::string HostExePath() override { return jbtest::FakeHostExe(); }
  // Counts each load, then forwards it, so g_start.loads can show that the JVM was loaded once.
  void* LoadModule(const std::string& p) override {
    ++loads;
    return inner_.LoadModule(p);
  }
  char DecimalSeparator() override { return decimalSeparator; }
};

// What the one start of the JVM gave; the tests read it.
struct TStart {
  // Holds mplabx.ini and both log files, and lives for the whole program because g_start is
  // global.
  std::unique_ptr<TTempDir> settings;
  // Never deleted, because it stays installed as the platform until the program ends.
  TSuitePlatform* platform = nullptr;
  std::unique_ptr<TMpLabToolApi> api;
  // These fields are filled once by TJvmEnvironment::SetUp and only read by the tests.
  bool discovered = false;
  bool connected = false;
  std::string error;
  int loads = 0;
  // These are the commands the simulator recorded during the starting Connect, taken before any
  // test ran.
  std::vector<std::string> commands;
  std::string verboseLog, mainLog;
} g_start;

// The folder ends with a backslash, in the same form the other tests give MdbLog.
std::string SettingsFolder() { return g_start.settings->Win() + "\\"; }
// Only the separator before the file name is written doubled. For a settings folder C:\t, this
// gives log "C:\t\\vexJBRlog.txt", while the folder part stays as Win() gives it.
std::string MainLogCommand() { return "log \"" + g_start.settings->Win() + "\\\\vexJBRlog.txt\""; }
std::filesystem::path VerboseLogFile() { return g_start.settings->Dir() / "vexJBRlogv.txt"; }
std::filesystem::path MainLogFile() { return g_start.settings->Dir() / "vexJBRlog.txt"; }
// Byte 0 of the buffer is the text length and the text follows it, so {3,'a','b','c'} reads as
// "abc".
std::string Text(const unsigned char* b) { return std::string(reinterpret_cast<const char*>(b + 1), b[0]); }

// Runs once before any test. It starts the JVM through the first Connect and records everything
// the tests check about that start.
class TJvmEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_start.settings = std::make_unique<TTempDir>("jvmsuite");
    // Points JARDIR at the fake MPLAB X library folder and JVMDIR at OpenJDK's libjvm.
    g_start.settings->Write("mplabx.ini", "[Directories]\r\nJARDIR=" + jbtest::FakeLibFolder() +
                                              "\r\nJVMDIR=" + jbtest::LibJvmPath() + "\r\n");
    g_start.platform = new TSuitePlatform;  // stays installed for the whole program
    SetPlatform(g_start.platform);
    // Both logs go into the settings folder.
    MdbLog().SetFolderSource([] { return SettingsFolder(); });

    unsigned char buffer[256] = {0};
    // The result is kept for the first test; the same buffer is reused by Connect below.
    g_start.discovered = TMplabxDiscovery(false).Discover(g_start.settings->Win() + "\\bench.ini", {buffer, 255});
    g_start.api = std::make_unique<TMpLabToolApi>(TToolIdentity{"MPLABX PICKIT 4", "pickit4"});
    // This Connect starts the JVM. Its error text is kept so that JvmSuite::SetUp can print it if
    // the start failed.
    g_start.connected = g_start.api->Connect(kChip, 0, {buffer, 255});
    g_start.error = Text(buffer);
    // Copied now, before later Connects could load anything else.
    g_start.loads = g_start.platform->loads;
    // Env() is null when the start failed, and then no commands are taken. TakeRecorded also
    // empties the record.
    if (JvmRuntime().Env()) g_start.commands = TSim(JvmRuntime().Env()).TakeRecorded();
    // The logs are read right after the start, before any test appends to them.
    g_start.verboseLog = jbtest::ReadText(VerboseLogFile());
    g_start.mainLog = jbtest::ReadText(MainLogFile());
  }
};
// The namespace-scope initializer registers the environment before main runs the tests; gtest
// takes ownership of the object.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new TJvmEnvironment);

// Each test: a fresh simulated target, no voltage, the tool selected again.
class JvmSuite : public ::testing::Test {
 protected:
  // A failed start stops every test here with the start's error text.
  void SetUp() override {
    ASSERT_TRUE(g_start.connected) << g_start.error;
    sim = std::make_unique<TSim>(JvmRuntime().Env());
    // Clears memory, breakpoints and scripted replies left by earlier tests, so the tests can run
    // in any order.
    sim->Reset();
    g_start.platform->decimalSeparator = '.';
    g_start.platform->shown.clear();
    // Voltage 0 followed by Connect sends the power-off command, leaving no voltage change
    // pending.
    api().SetTargetVoltage(0);
    ASSERT_TRUE(Connect(0));
    // Drops the reconnect's commands, so that each test's TakeRecorded shows only its own.
    sim->TakeRecorded();
  }
  TMpLabToolApi& api() { return *g_start.api; }
  // The options byte is passed through to Connect; bit 0 adds the programmer flag. The error
  // buffer is discarded.
  bool Connect(uint8_t options) {
    unsigned char buffer[256] = {0};
    return api().Connect(kChip, options, {buffer, 255});
  }
  std::unique_ptr<TSim> sim;
};

std::string B(bool b) { return b ? "true" : "false"; }
// Writes each byte as an unsigned decimal, separated by blanks. For example, "\x12\x34" gives "18
// 52", and an empty string gives "".
std::string Bytes(const std::string& s) {
  std::string r;
  for (unsigned char c : s) r += (r.empty() ? "" : " ") + std::to_string(c);
  return r;
}

// Two results in the order the operations ran (braced initialisation
// evaluates left to right).
struct Then {
  // Joins the two results with "|", so Then{"true", "18 52"} gives "true|18 52".
  Then(std::string a, std::string b) : text(a + "|" + b) {}
  operator std::string() const { return text; }
  std::string text;
};

// A table row: scripts are set before run, run gets the facade and the error buffer, and the row
// lists the commands expected in order, the returned value as text and the buffer's text.
struct TCommandCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> scripts;  // command prefix -> reply
  std::function<std::string(TMpLabToolApi&, unsigned char*)> run;
  std::vector<std::string> commands;
  std::string result;
  std::string error;
};

// Builds every row anew on each call, so the lambdas capture nothing between cases.
std::vector<TCommandCase> CommandCases() {
  using A = TMpLabToolApi;
  using U = unsigned char*;
  // Worked values: 4660 is 0x1234 and reads back as 18 52; -2 written in four bytes reads back as
  // 255 255 255 254; address 0x100 is sent as "*256" and shown as "00000100". In the low-8-bits
  // case, 300 gives 44 (300 − 256), -1 gives 255 and $10 gives 16.
  return {
      // Every operation's text, answered by the simulated target.
      {"erase", {}, [](A& a, U) { return B(a.EraseChip()); }, {"Erase"}, "true", ""},
      {"run", {}, [](A& a, U) { return B(a.Run()); }, {"Run"}, "true", ""},
      {"halt", {}, [](A& a, U) { return B(a.Halt()); }, {"Halt"}, "true", ""},
      {"step", {}, [](A& a, U) { return B(a.StepInstruction()); }, {"stepi"}, "true", ""},
      {"reset", {}, [](A& a, U) { return B(a.ResetTarget()); }, {"Reset true"}, "true", ""},
      {"program counter", {}, [](A& a, U) { return std::to_string(a.ReadPC()); }, {"GetPC"}, "0", ""},
      {"read data memory", {}, [](A& a, U) { return Bytes(a.ReadMemory(16, 3, 4)); }, {"Read 16 3 4"}, "0 0 0", ""},
      {"read erased program memory", {}, [](A& a, U) { return Bytes(a.ReadMemory(32766, 2, 0)); },
       {"Read 32766 2 0"}, "255 255", ""},
      {"write and read back data memory", {},
       [](A& a, U) { return std::string(Then{B(a.WriteMemory(32, 2, "4660", "/r")), Bytes(a.ReadMemory(32, 2, 4))}); },
       {"Write /r 32 4660", "Read 32 2 4"}, "true|18 52", ""},
      {"write and read back EEPROM", {},
       [](A& a, U) { return std::string(Then{B(a.WriteMemory(5, 1, "171", "/e")), Bytes(a.ReadMemory(5, 1, 3))}); },
       {"Write /e 5 171", "Read 5 1 3"}, "true|171", ""},
      {"write a negative value to program memory", {},
       [](A& a, U) { return std::string(Then{B(a.WriteMemory(16, 4, "-2", "/p")), Bytes(a.ReadMemory(16, 4, 0))}); },
       {"Write /p 16 -2", "Read 16 4 0"}, "true|255 255 255 254", ""},
      {"set and remove a breakpoint", {},
       [](A& a, U e) { return std::string(Then{B(a.SetBreakpoint(0x100, {e, 255})), B(a.ClearBreakpoint(0x100, {e, 255}))}); },
       {"Break *256", "DeleteA 256"}, "true|true", ""},
      {"remove a breakpoint that is not set", {}, [](A& a, U e) { return B(a.ClearBreakpoint(0x200, {e, 255})); },
       {"DeleteA 512"}, "false", "Failed to remove ROM breakpoint at 00000200"},
      {"breakpoints beyond the capacity", {},
       [](A& a, U e) {
         // The simulator holds 3 breakpoints, so the fourth Break fails. The bridge then sends SBP
         // and reports the capacity. The result keeps its trailing blank.
         std::string r;
         for (uint32_t addr : {2u, 4u, 6u, 8u}) r += B(a.SetBreakpoint(addr, {e, 255})) + " ";
         return r;
       },
       {"Break *2", "Break *4", "Break *6", "Break *8", "SBP"}, "true true true false ",
       "The target chip does not support more than 3 breakpoints"},
      {"program: extension changed to .hex, failure text kept", {},
       [](A& a, U e) { return B(a.ProgramHexFile("C:\\work\\blink.cof", {e, 255})); },
       {"Program \"C:\\work\\blink.hex\""}, "false", "Error Occured while Programming : Cannot open C:\\work\\blink.hex"},

      // Reply rules, with the simulator answering the chosen text.
      {"TRUE 5 is a success with 5", {{"GetPC", "TRUE 5"}}, [](A& a, U) { return std::to_string(a.ReadPC()); },
       {"GetPC"}, "5", ""},
      {"true alone is a failure", {{"Run", "true"}}, [](A& a, U) { return B(a.Run()); }, {"Run"}, "false", ""},
      {"read stops at the first word that is no integer", {{"Read", "true 12 34 abc 56"}},
       [](A& a, U) { return Bytes(a.ReadMemory(0, 4, 4)); }, {"Read 0 4 4"}, "12 34", ""},
      {"read keeps the low 8 bits", {{"Read", "true 300 -1 $10"}},
       [](A& a, U) { return Bytes(a.ReadMemory(0, 3, 4)); }, {"Read 0 3 4"}, "44 255 16", ""},
      {"failed read gives no bytes", {{"Read", "false 1 2"}}, [](A& a, U) { return Bytes(a.ReadMemory(0, 2, 4)); },
       {"Read 0 2 4"}, "", ""},
      {"breakpoint number after a word", {{"Break", "true Breakpoint 3 at 0x100"}},
       [](A& a, U e) { return B(a.SetBreakpoint(0x100, {e, 255})); }, {"Break *256"}, "true", ""},
      {"breakpoint -2 asks the capacity", {{"Break", "true -2"}, {"SBP", "true 4"}},
       [](A& a, U e) { return B(a.SetBreakpoint(0x100, {e, 255})); }, {"Break *256", "SBP"}, "false",
       "The target chip does not support more than 4 breakpoints"},
      {"breakpoint refused", {{"Break", "false Target busy"}},
       [](A& a, U e) { return B(a.SetBreakpoint(0x1234, {e, 255})); }, {"Break *4660"}, "false",
       "Failed to set ROM breakpoint at 00001234. Please contact VEX, Inc. for support."},
      {"breakpoint without a number", {{"Break", "true "}},
       [](A& a, U e) { return B(a.SetBreakpoint(0x100, {e, 255})); }, {"Break *256"}, "false",
       "Failed to set ROM breakpoint at 00000100"},
      {"breakpoint word without digits counts as 0", {{"Break", "true Breakpoint"}},
       [](A& a, U e) { return B(a.SetBreakpoint(0x100, {e, 255})); }, {"Break *256"}, "true", ""},
      {"program false with a blank", {{"Program", "false "}},
       [](A& a, U e) { return B(a.ProgramHexFile("C:\\p\\a.hex", {e, 255})); }, {"Program \"C:\\p\\a.hex\""}, "false",
       "Error Occured while Programming"},
      {"program false without the blank", {{"Program", "false"}},
       [](A& a, U e) { return B(a.ProgramHexFile("C:\\p\\a.hex", {e, 255})); }, {"Program \"C:\\p\\a.hex\""}, "false",
       "Error Occured while Programming : false"},
      {"program counter while running", {{"GetPC", "true 16777215"}},
       [](A& a, U) { return std::to_string(a.ReadPC()); }, {"GetPC"}, "16777215", ""},
      {"program counter without a word", {{"GetPC", "true "}}, [](A& a, U) { return std::to_string(a.ReadPC()); },
       {"GetPC"}, "-1", ""},
      {"program counter on failure", {{"GetPC", "false 3"}}, [](A& a, U) { return std::to_string(a.ReadPC()); },
       {"GetPC"}, "-1", ""},
      {"program counter from leading digits", {{"GetPC", "true 12abc"}},
       [](A& a, U) { return std::to_string(a.ReadPC()); }, {"GetPC"}, "12", ""},
  };
}

}  // namespace

// Reads only what the environment recorded at the start. One load shows that the JVM was started
// once, and the commands are the log command, the device, power off and the tool.
TEST_F(JvmSuite, FirstConnectStartedTheJvmFromLibjvmAndSelectedDeviceAndTool) {
  EXPECT_TRUE(g_start.discovered);
  EXPECT_EQ(g_start.error, "");
  EXPECT_EQ(g_start.loads, 1);
  EXPECT_FALSE(JvmRuntime().Joined());
  EXPECT_GE(JvmRuntime().Version(), JNI_VERSION_1_6);
  EXPECT_EQ(g_start.commands, (std::vector<std::string>{MainLogCommand(), "Device PIC18F8722",
                                                        "set poweroptions.powerenable false", "Hwtool pickit4"}));
  // Exactly the class path MPLAB X declares, MDBCore.jar first, in the
  // platform's form (":" between entries on linux).
  const std::string host = std::string(PD_FAKE_MPLABX_DIR) + "/host/DLL/MPLABX";
  const std::string lib = std::string(PD_FAKE_MPLABX_DIR) + "/ProgramFiles/Microchip/MPLABX/v6.00/mplab_platform/lib";
  // The entries are joined with ':' and end with one, including after the last jar.
  const std::string classPath = host + "/MDBCore.jar:" + lib + "/platform/boot.jar:" + lib + "/platform/util.jar:" +
                                lib + "/mdbcore/mdbcore-api.jar:" + lib + "/mplablibs/mplab-common.jar:";
  EXPECT_EQ(sim->SystemProperty("java.class.path"), classPath);
  // The verbose log holds nothing but the option line, because no exception happened during the
  // start.
  EXPECT_EQ(g_start.verboseLog, "-Djava.class.path=" + classPath + " \r\n");
  // The main log begins with the same line; the Java side then appends to it.
  EXPECT_EQ(g_start.mainLog.rfind("-Djava.class.path=" + classPath + " \r\n", 0), 0u);
  // The Java side logs into the file named by the log command.
  EXPECT_NE(g_start.mainLog.find("MDB> Hwtool pickit4 -> true \r\n"), std::string::npos) << g_start.mainLog;
}

// Each row starts from a reset simulator and a fresh Connect, whose commands are dropped, so one
// row's memory or breakpoints cannot change the next.
TEST_F(JvmSuite, CommandTextsAndReplies) {
  for (const TCommandCase& c : CommandCases()) {
    SCOPED_TRACE(c.name);
    sim->Reset();
    ASSERT_TRUE(Connect(0));
    sim->TakeRecorded();
    // Scripts are set after Connect, so the scripted replies meet only the row's own commands.
    for (const auto& [prefix, reply] : c.scripts) sim->ScriptReply(prefix, reply);
    unsigned char buffer[256] = {0};
    // The buffer starts zeroed, so rows that raise no error expect "".
    EXPECT_EQ(c.run(api(), buffer), c.result);
    EXPECT_EQ(sim->TakeRecorded(), c.commands);
    EXPECT_EQ(Text(buffer), c.error);
  }
}

// A null reply gives an empty text and a failure. Each call sends its own Erase, so two are
// recorded.
TEST_F(JvmSuite, NullReplyIsEmptyAndFails) {
  sim->ScriptNullReply("Erase");
  EXPECT_EQ(MdbBridge().SendCommand("Erase"), "");
  EXPECT_FALSE(api().EraseChip());
  EXPECT_EQ(sim->TakeRecorded(), (std::vector<std::string>{"Erase", "Erase"}));
}

// The same exception is raised for SendCommand and again for EraseChip, so the verbose log ends
// with the exception line twice.
TEST_F(JvmSuite, JavaExceptionIsLoggedClearedAndFailsTheCommand) {
  sim->ScriptThrow("Erase", "target lost");
  EXPECT_EQ(MdbBridge().SendCommand("Erase"), "");
  EXPECT_FALSE(api().EraseChip());
  const std::string text = "java.lang.IllegalStateException\r\ntarget lost";
  EXPECT_EQ(MdbBridge().LastExceptionText(), text);
  const std::string line = "JNI exception: " + text + "\r\n";
  const std::string verbose = jbtest::ReadText(VerboseLogFile());
  const std::string main = jbtest::ReadText(MainLogFile());
  // The check takes the last 2 × line.size() characters, which are exactly those two lines.
  EXPECT_EQ(verbose.substr(verbose.size() - 2 * line.size()), line + line);
  EXPECT_NE(main.find("MDB> Erase -> exception target lost\r\n" + line), std::string::npos) << main;
  // The exception was cleared: the next command goes through.
  EXPECT_TRUE(api().Run());
}

TEST_F(JvmSuite, ReplyOtherThanATextFailsTheCommandWithAClearText) {
  // Program shows the failure in the error buffer, while Erase, which has no buffer, leaves it
  // only in the verbose log.
  sim->ScriptNonTextReply("Program");
  sim->ScriptNonTextReply("Erase");
  unsigned char buffer[256] = {0};
  EXPECT_FALSE(api().ProgramHexFile("C:\\p\\a.hex", {buffer, 255}));
  EXPECT_EQ(Text(buffer), "Error Occured while Programming : The reply to \"Program\" is not a text");
  EXPECT_FALSE(api().EraseChip());
  const std::string verbose = jbtest::ReadText(VerboseLogFile());
  EXPECT_NE(verbose.find("MDB reply is not a text: Erase\r\n"), std::string::npos) << verbose;
  EXPECT_TRUE(api().Run());
}

// Texts cross into Java as UTF-16 made from the system's 8-bit code page
// (UTF-8 here) and come back the same way: a character beyond the basic
// plane arrives as one code point (Java's own modified UTF-8 shows it as a
// surrogate pair) and returns in the system's encoding.
TEST_F(JvmSuite, TextsBeyondAsciiCrossIntoJavaAndBackUnchanged) {
  const std::string folder = "C:\\Cr\xC3\xA8me\\\xF0\x9D\x84\x9E";  // "Crème", U+1D11E
  // This is how the simulator records the same folder: the character beyond the basic plane
  // appears as a surrogate pair in Java's modified form.
  const std::string javaModified = "C:\\Cr\xC3\xA8me\\\xED\xA0\xB4\xED\xB4\x9E";
  unsigned char buffer[256] = {0};
  // .cof is changed to .hex, and that file does not exist, so the tool's "Cannot open" text comes
  // back in the system encoding.
  EXPECT_FALSE(api().ProgramHexFile(folder + "\\blink.cof", {buffer, 255}));
  EXPECT_EQ(sim->TakeRecorded(), std::vector<std::string>{"Program \"" + javaModified + "\\blink.hex\""});
  EXPECT_EQ(Text(buffer), "Error Occured while Programming : Cannot open " + folder + "\\blink.hex");
}

// The voltage is given in hundredths: 500 gives "5", 330 gives "3.3" and 325 gives "3.25", with
// trailing zeros dropped. 0 only switches power off.
TEST_F(JvmSuite, VoltageGivesThePowerCommandsBeforeTheTool) {
  struct {
    int32_t hundredths;
    char separator;
    std::vector<std::string> power;
  } cases[] = {
      {0, '.', {"set poweroptions.powerenable false"}},
      {500, '.', {"set poweroptions.powerenable true", "set voltagevalue 5"}},
      {330, '.', {"set poweroptions.powerenable true", "set voltagevalue 3.3"}},
      {325, '.', {"set poweroptions.powerenable true", "set voltagevalue 3.25"}},
      // MDB takes a '.' whatever the user's locale: a comma is refused.
      {330, ',', {"set poweroptions.powerenable true", "set voltagevalue 3.3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hundredths);
    g_start.platform->decimalSeparator = c.separator;
    api().SetTargetVoltage(c.hundredths);
    EXPECT_TRUE(Connect(0));
    // Power commands come after Device and before Hwtool.
    std::vector<std::string> expected = {MainLogCommand(), "Device PIC18F8722"};
    expected.insert(expected.end(), c.power.begin(), c.power.end());
    expected.push_back("Hwtool pickit4");
    EXPECT_EQ(sim->TakeRecorded(), expected);
    // A successful Hwtool cleared the pending change.
    EXPECT_FALSE(api().VoltageChangePending());
  }
}

TEST_F(JvmSuite, PendingVoltageIsClearedOnlyByASuccessfulHwtool) {
  EXPECT_FALSE(api().VoltageChangePending());
  EXPECT_TRUE(api().SetTargetVoltage(330));
  EXPECT_TRUE(api().VoltageChangePending());
  // The same value again sends nothing and leaves the change pending.
  api().SetTargetVoltage(330);  // unchanged: still pending, nothing sent
  EXPECT_TRUE(api().VoltageChangePending());
  EXPECT_EQ(sim->TakeRecorded(), std::vector<std::string>{});

  sim->ScriptReply("set voltagevalue", "false Voltage out of range");
  EXPECT_FALSE(Connect(0));  // power commands failed: no Hwtool
  EXPECT_EQ(sim->TakeRecorded(), (std::vector<std::string>{MainLogCommand(), "Device PIC18F8722",
                                                           "set poweroptions.powerenable true",
                                                           "set voltagevalue 3.3"}));
  // The failed voltage command left the change pending.
  EXPECT_TRUE(api().VoltageChangePending());

  sim->ScriptReply("set voltagevalue", "true ");
  sim->ScriptReply("Hwtool", "false Tool not found");
  // The voltage was accepted but Hwtool failed, so the change stays pending.
  EXPECT_FALSE(Connect(0));
  EXPECT_TRUE(api().VoltageChangePending());

  sim->ScriptReply("Hwtool", "true ");
  // Only a successful Hwtool clears it.
  EXPECT_TRUE(Connect(0));
  EXPECT_FALSE(api().VoltageChangePending());
}

TEST_F(JvmSuite, OptionBitZeroAddsTheProgrammerFlag) {
  struct {
    uint8_t options;
    const char* hwtool;
  } cases[] = {{1, "Hwtool pickit4 -p"}, {0xFF, "Hwtool pickit4 -p"}, {0xFE, "Hwtool pickit4"}};
  for (const auto& c : cases) {
    EXPECT_TRUE(Connect(c.options));
    // Hwtool is the last command of a Connect.
    EXPECT_EQ(sim->TakeRecorded().back(), c.hwtool);
  }
}

// A refused device stops Connect before the power commands and Hwtool.
TEST_F(JvmSuite, DeviceRefusedStopsTheConnect) {
  sim->ScriptReply("Device", "false Unknown device");
  EXPECT_FALSE(Connect(0));
  EXPECT_EQ(sim->TakeRecorded(), (std::vector<std::string>{MainLogCommand(), "Device PIC18F8722"}));
}

TEST_F(JvmSuite, SecondConnectSelectsAgainWithoutANewStart) {
  const int loads = g_start.platform->loads;
  EXPECT_TRUE(Connect(0));
  // An unchanged load count shows that there was no second start.
  EXPECT_EQ(g_start.platform->loads, loads);
  EXPECT_EQ(sim->TakeRecorded(), (std::vector<std::string>{MainLogCommand(), "Device PIC18F8722",
                                                           "set poweroptions.powerenable false", "Hwtool pickit4"}));
  // No new start: the logs were not emptied, the option line is still first.
  EXPECT_EQ(jbtest::ReadText(VerboseLogFile()).rfind("-Djava.class.path=", 0), 0u);
  // A repeated Connect shows no message box.
  EXPECT_TRUE(g_start.platform->shown.empty());
}

TEST_F(JvmSuite, DisconnectAfterConnectResetsAndReleasesTheTool) {
  api().Disconnect();
  // Disconnect resets the target without running, then releases the tool.
  EXPECT_EQ(sim->TakeRecorded(), (std::vector<std::string>{"Reset false", "Disconnect"}));
  api().Disconnect();  // released already: nothing more is sent
  EXPECT_EQ(sim->TakeRecorded(), std::vector<std::string>{});

  ASSERT_TRUE(Connect(0));
  sim->TakeRecorded();
  sim->ScriptReply("Disconnect", "false Busy");
  // A refused Disconnect keeps the tool connected, so the next Disconnect sends both commands
  // again.
  api().Disconnect();  // failed: the tool still counts as connected
  api().Disconnect();
  EXPECT_EQ(sim->TakeRecorded(),
            (std::vector<std::string>{"Reset false", "Disconnect", "Reset false", "Disconnect"}));
}

// When the log folder is missing, the log command is dropped, the Java exception is not written
// anywhere, and the folder is not created.
TEST_F(JvmSuite, MissingLogFolderSendsNoLogCommandAndWritesNoFile) {
  TTempDir parent("nolog");
  const std::string folder = parent.Win() + "\\missing\\";
  MdbLog().SetFolderSource([folder] { return folder; });
  sim->ScriptThrow("Erase", "lost");  // would be logged if the folder existed
  const bool connected = Connect(0);
  const bool erased = api().EraseChip();
  // The folder source is restored right after the commands, so later tests log into the settings
  // folder again.
  MdbLog().SetFolderSource([] { return SettingsFolder(); });
  EXPECT_TRUE(connected);
  EXPECT_FALSE(erased);
  EXPECT_EQ(sim->TakeRecorded(), (std::vector<std::string>{"Device PIC18F8722", "set poweroptions.powerenable false",
                                                           "Hwtool pickit4", "Erase"}));
  EXPECT_FALSE(std::filesystem::exists(parent.Dir() / "missing"));
}

TEST_F(JvmSuite, ProgramThenReadBackProgramMemory) {
  TTempDir dir("hex");
  // Four bytes at 0x0100 and two at 0x10000 (extended linear address 1).
  dir.Write("blink.hex",
            ":04010000DEADBEEFC3\r\n:020000040001F9\r\n:020000001234B8\r\n:00000001FF\r\n");
  unsigned char buffer[256] = {0};
  EXPECT_TRUE(api().ProgramHexFile(dir.Win() + "\\blink.cof", {buffer, 255})) << Text(buffer);
  // The four programmed bytes 0xDE 0xAD 0xBE 0xEF read as 222 173 190 239; the fifth byte was
  // never written, so it reads as erased 255.
  EXPECT_EQ(Bytes(api().ReadMemory(0x100, 5, 0)), "222 173 190 239 255");
  // Extended linear address 1 supplies the upper 16 bits, so offset 0 becomes 0x10000 (65536 in
  // the Read command).
  EXPECT_EQ(Bytes(api().ReadMemory(0x10000, 2, 0)), "18 52");
  EXPECT_TRUE(api().EraseChip());
  EXPECT_EQ(Bytes(api().ReadMemory(0x100, 2, 0)), "255 255");
  EXPECT_EQ(sim->TakeRecorded(),
            (std::vector<std::string>{"Program \"" + dir.Win() + "\\blink.hex\"", "Read 256 5 0", "Read 65536 2 0",
                                      "Erase", "Read 256 2 0"}));
}

// The simulator checks every record as a real tool does: a file with one bad
// record is refused with the tool's text, and nothing of it is programmed.
TEST_F(JvmSuite, ProgramRefusesAFileWithABadRecordAndProgramsNothing) {
  // Each record breaks the standard record form in one way: a wrong checksum, a byte count of 5 or
  // 3 for four data bytes, an extended address record with one data byte, or a non-hex digit.
  const struct {
    const char* record;
    const char* text;
  } cases[] = {
      {":04010000DEADBEEFC4", "Bad checksum in line 2"},
      {":05010000DEADBEEFC2", "Bad record in line 2"},
      {":03010000DEADBEEFC4", "Bad record in line 2"},
      {":0100000400FB", "Bad record in line 2"},
      {":04010000DEADBEEGC3", "Bad record in line 2"},
  };
  TTempDir dir("badhex");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    dir.Write("bad.hex", std::string(":0400F0000102030402\r\n") + c.record + "\r\n:00000001FF\r\n");
    unsigned char buffer[256] = {0};
    EXPECT_FALSE(api().ProgramHexFile(dir.Win() + "\\bad.hex", {buffer, 255}));
    EXPECT_EQ(Text(buffer), std::string("Error Occured while Programming : ") + c.text);
    // Reading 0xF0 shows that the whole file was refused, not only the bad record.
    EXPECT_EQ(Bytes(api().ReadMemory(0xF0, 2, 0)), "255 255") << "the good record before it is not programmed";
  }
}

TEST_F(JvmSuite, RunningTargetReportsFfffffUntilItStopsAtABreakpoint) {
  unsigned char buffer[256] = {0};
  // The simulator reports "running" for two polls, then stops at the breakpoint.
  sim->SetRunPolls(2);
  ASSERT_TRUE(api().SetBreakpoint(0x40, {buffer, 255}));
  ASSERT_TRUE(api().Run());
  std::vector<int32_t> pcs;
  for (int i = 0; i < 4; ++i) pcs.push_back(api().ReadPC());
  // The first two reads give kPcRunning; later reads give 0x40, where the target stopped.
  EXPECT_EQ(pcs, (std::vector<int32_t>{kPcRunning, kPcRunning, 0x40, 0x40}));
  EXPECT_TRUE(api().StepInstruction());
  // In the simulator, one step moves from 0x40 to 0x42.
  EXPECT_EQ(api().ReadPC(), 0x42);
  ASSERT_TRUE(api().Run());
  EXPECT_EQ(api().ReadPC(), kPcRunning);
  EXPECT_TRUE(api().Halt());
  EXPECT_EQ(api().ReadPC(), 0x42);
}

// 2,000 commands (20 s of designed pauses): under -Xcheck:jni any local
// reference left behind per command makes the JVM warn after a few dozen
// commands; the process's resident memory must stay flat.
TEST_F(JvmSuite, TwoThousandCommandsLeaveNoReferencesAndKeepMemoryFlat) {
  // The limit is raised because 2,200 commands with 10 ms pauses exceed the default.
  testwatchdog::SetTestTimeLimit(std::chrono::seconds(120));  // about half a minute here
  // One-time growth in the JVM and the process falls before the first measurement.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(api().ReadPC(), 0);  // warm-up
  sim->TakeRecorded();
  // Sampled before the loop and after every 500 commands, five samples in all.
  std::vector<long long> resident = {jbtest::ResidentBytes()};
  std::vector<long long> heap = {jbtest::MallocInUseBytes()};
  const long long javaBefore = sim->JavaLiveBytes();
  int wrong = 0;
  size_t recorded = 0;
  for (int i = 0; i < 2000; ++i) {
    wrong += api().ReadPC() != 0;
    if (i % 500 == 499) {
      // Taking the record empties it, so it does not grow during the loop; the counts add up to
      // 2000.
      recorded += sim->TakeRecorded().size();
      resident.push_back(jbtest::ResidentBytes());
      heap.push_back(jbtest::MallocInUseBytes());
    }
  }
  const long long javaAfter = sim->JavaLiveBytes();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(recorded, 2000u);
  std::cout << "after 0/500/1000/1500/2000 commands: resident KiB";
  for (long long r : resident) std::cout << " " << r / 1024;
  std::cout << "; malloc in use KiB";
  for (long long h : heap) std::cout << " " << h / 1024;
  std::cout << "; live Java objects KiB " << javaBefore / 1024 << " -> " << javaAfter / 1024 << std::endl;
  // The growth figures go into gtest's XML report, where they can be followed across runs.
  RecordProperty("resident_growth_kib", std::to_string((resident.back() - resident.front()) / 1024));
  RecordProperty("malloc_growth_kib", std::to_string((heap.back() - heap.front()) / 1024));
  // Objects kept alive by references left behind would stay after the
  // collection (each command makes at least its argument and reply string).
  EXPECT_LT(javaAfter - javaBefore, 64LL * 1024);
  // The process as a whole: a coarse bound, the JVM's heap pages come and go.
  EXPECT_LT(resident.back() - resident.front(), 16LL * 1024 * 1024);
}
