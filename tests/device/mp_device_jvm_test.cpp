// The Java-bridge device and its tool interface through a real JVM:
// OpenJDK's libjvm.so with the fake MPLAB X tree and the HostGate simulator.
// The exact MDB texts the simulator received are asserted. The JVM is started
// once, by the tool interface's first connection in the environment below;
// each test then resets the simulator and connects again.
// Time moves only when the library sleeps (the host's clock below), so the
// settle waits and the bridge's pause after each command cost no real time.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "builds/build_identity.h"
#include "builds/tool_families.h"
#include "device/mp_device.h"
#include "device/tool_interface_impl.h"
#include "javabridge/discovery.h"
#include "javabridge/jvm_start.h"
#include "javabridge/mdb_log.h"
#include "jvm_test_support.h"
#include "platform/application_info.h"
#include "platform/host_fake.h"
#include "test_files.h"

using jbtest::TSim;
using jbtest::TTempDir;
using V = std::vector<std::string>;

namespace {

// The chip goes into the target descriptor and into the expected "Device" command of every
// connect.
const char* const kChip = "PIC18F8722";

// The host forwards to the native platform but runs on a virtual clock: TickCount reads now, and
// SleepMs adds to it.
class TJvmHost : public THostFake {
 public:
  TJvmHost() : THostFake(NativePlatform()) {}
  std::string appData;
  uint32_t now = 1000;
  // The sleeps of the host thread, while a test looks at them.
  std::vector<uint32_t>* sleeps = nullptr;
  std::string HostExePath() override { return jbtest::FakeHostExe(); }
  std::string AppDataFolder() override { return appData; }
  uint32_t TickCount() override { return now; }
  void SleepMs(uint32_t ms) override {
    now += ms;
    if (sleeps) sleeps->push_back(ms);
  }
};

// Results of the single environment setup, shared by every test. device points into the object icd
// owns, so it is valid only until TearDown resets icd.
struct TStart {
  std::unique_ptr<TTempDir> settings;
  TJvmHost* host = nullptr;
  std::unique_ptr<TmpToolInterface> icd;
  TgenericMpDevice* device = nullptr;  // owned by icd
  bool discovered = false;
  bool read = false;
  std::string error;
  V commands;
} g_start;

std::string SettingsFolder() { return g_start.settings->Win() + "\\"; }
// The expected MDB log command: the settings path in quotes, with a doubled backslash before the
// log file name.
std::string LogCommand() { return "log \"" + g_start.settings->Win() + "\\\\vexJBRlog.txt\""; }
// Reads a length-prefixed error buffer, with the length in the first byte and the text after it;
// {3,'a','b','c'} gives "abc".
std::string Text(const unsigned char* b) { return std::string(reinterpret_cast<const char*>(b + 1), b[0]); }
// The four commands each connect sends, in this order, ending with the given Hwtool command.
V ConnectCommands(const std::string& hwtool) {
  return {LogCommand(), std::string("Device ") + kChip, "set poweroptions.powerenable false", hwtool};
}
// a is taken by value, so the caller's vector is left unchanged.
V Cat(V a, const V& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class TJvmEnvironment : public ::testing::Environment {
 public:
  // Runs once before any test: writes mplabx.ini with the jar folder and libjvm path, installs the
  // host, selects build T1, points the MDB log at the settings folder, runs discovery, then opens
  // the session.
  void SetUp() override {
    g_start.settings = std::make_unique<TTempDir>("jvmdevice");
    g_start.settings->Write("mplabx.ini", "[Directories]\r\nJARDIR=" + jbtest::FakeLibFolder() +
                                              "\r\nJVMDIR=" + jbtest::LibJvmPath() + "\r\n");
    g_start.settings->MakeDir("AppData/microchip");
    // Never deleted; it must outlive every later platform call, including the session's end in
    // TearDown.
    g_start.host = new TJvmHost;  // stays installed for the whole program
    g_start.host->appData = g_start.settings->Win() + "\\AppData";
    SetPlatform(g_start.host);
    SelectBuild(kBuildJbrT1);
    // The lambda reads the folder each time the log asks, not once here.
    javabridge::MdbLog().SetFolderSource([] { return SettingsFolder(); });

    unsigned char buffer[256] = {0};
    // Discovery reports into a buffer of at most 255 characters; its result is checked only by the
    // first test.
    g_start.discovered =
        javabridge::TMplabxDiscovery(false).Discover(g_start.settings->Win() + "\\bench.ini", {buffer, 255});
    // The raw pointer is taken before ownership moves into the tool interface.
    auto device = CreateJavaBridgeDevice();
    g_start.device = device.get();
    g_start.icd = std::make_unique<TmpToolInterface>(std::move(device), kJavaBridgeCapabilities);

    // The host's session: target descriptor, then the first memory read
    // opens the tool (and starts the JVM).
    uint8_t block[kTargetDescriptorSize] = {0};
    // Same layout as Text reads: the name length in the first byte, then the name without a
    // terminator.
    block[0] = static_cast<uint8_t>(std::string(kChip).size());
    std::memcpy(block + 1, kChip, block[0]);
    TTargetSettingsMemory target("MPLABX PICKIT 4");
    target.SetDescriptor(block);
    // target is a local of SetUp and is passed through its TiUnknownImp base.
    g_start.icd->EstablishCommunication(static_cast<TiUnknownImp*>(&target));
    uint8_t ram[2] = {9, 9};
    // Reading 2 bytes of RAM at 0x20 (32) is the session's first operation, so it connects first;
    // the simulator records it as "Read 32 2 4".
    g_start.read = g_start.icd->ReadRam(0x20, 2, ram, {buffer, 255});
    g_start.error = Text(buffer);
    // The commands are taken only when a JVM exists. Otherwise they stay empty, and every test
    // stops in its own SetUp on the failed read.
    if (javabridge::JvmRuntime().Env()) g_start.commands = TSim(javabridge::JvmRuntime().Env()).TakeRecorded();
  }
  // The session ends here, while the native platform the host forwards to
  // still exists: as a static made after g_start, it is destroyed before it.
  void TearDown() override { g_start.icd.reset(); }
};
// Registered during static initialization; gtest takes ownership of the environment.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new TJvmEnvironment);

class JvmDevice : public ::testing::Test {
 protected:
  // Each test first stops with the startup error if the session never opened. It then resets the
  // simulator, connects in target mode 0 and discards those commands, so it sees only its own.
  void SetUp() override {
    ASSERT_TRUE(g_start.read) << g_start.error;
    sim = std::make_unique<TSim>(javabridge::JvmRuntime().Env());
    sim->Reset();
    device().SetTargetMode(0);
    ASSERT_TRUE(device().Connect(kChip, {buffer, 255}));
    sim->TakeRecorded();
  }
  // Some tests install an idle callback that captures their locals; the default is restored before
  // those locals go away.
  void TearDown() override { ApplicationInfo().SetIdleCallback(TApplicationInfo::DefaultIdleCallback()); }
  TgenericMpDevice& device() { return *g_start.device; }
  TmpToolInterface& icd() { return *g_start.icd; }
  std::unique_ptr<TSim> sim;
  unsigned char buffer[256] = {0};
};

TEST_F(JvmDevice, FirstOperationOfTheSessionConnectedThroughTheToolInterface) {
  EXPECT_TRUE(g_start.discovered);
  EXPECT_EQ(g_start.error, "");
  EXPECT_EQ(g_start.commands, Cat(ConnectCommands("Hwtool pickit4"), {"Read 32 2 4"}));
  EXPECT_TRUE(g_start.host->shown.empty());  // the chip came from the descriptor
}

TEST_F(JvmDevice, ConnectWithTheToolOpenReleasesItFirst) {
  EXPECT_TRUE(device().Connect(kChip, {buffer, 255}));
  // A connect while the tool is open first sends "Reset false" and "Disconnect".
  EXPECT_EQ(sim->TakeRecorded(), Cat({"Reset false", "Disconnect"}, ConnectCommands("Hwtool pickit4")));
}

TEST_F(JvmDevice, TargetModeOneSendsNothingForHaltAndRunAndConnectsAsProgrammer) {
  device().SetTargetMode(1);
  EXPECT_TRUE(device().Halt());
  EXPECT_TRUE(device().Run());
  EXPECT_EQ(sim->TakeRecorded(), V{});
  EXPECT_TRUE(device().Connect(kChip, {buffer, 255}));
  // Target mode 1 adds " -p" to the Hwtool command; mode 0 drops it again.
  EXPECT_EQ(sim->TakeRecorded().back(), "Hwtool pickit4 -p");
  device().SetTargetMode(0);
  EXPECT_TRUE(device().Connect(kChip, {buffer, 255}));
  EXPECT_EQ(sim->TakeRecorded().back(), "Hwtool pickit4");
}

TEST_F(JvmDevice, RunUntilHaltStopsAtABreakpoint) {
  // Two polls that see the target still running, then the breakpoint: three GetPC in all, and the
  // address 0x40 appears as 64.
  sim->SetRunPolls(2);
  ASSERT_TRUE(device().SetBreakpoint(0x40, {buffer, 255}));
  uint8_t reason = 0;
  EXPECT_TRUE(device().RunUntilHalt(reason));
  EXPECT_EQ(reason, 2);
  EXPECT_EQ(sim->TakeRecorded(), (V{"Break *64", "Run", "GetPC", "GetPC", "GetPC"}));
  int32_t pc = 0;
  EXPECT_TRUE(device().GetPc(pc));
  EXPECT_EQ(pc, 0x40);
  EXPECT_TRUE(device().ClearBreakpoint(0x40, {buffer, 255}));
  // The first GetPC here comes from GetPc, not from the clear.
  EXPECT_EQ(sim->TakeRecorded(), (V{"GetPC", "DeleteA 64"}));
}

TEST_F(JvmDevice, RunUntilHaltEndsWithAHaltMadeFromTheIdleCallback) {
  int polls = 0;
  ApplicationInfo().SetIdleCallback([&] {
    // The second poll's idle round halts the target from inside RunUntilHalt, which ends with
    // reason 1 instead of a breakpoint stop.
    if (++polls == 2) device().Halt();
  });
  uint8_t reason = 0;
  EXPECT_TRUE(device().RunUntilHalt(reason));  // no breakpoint: the target runs until halted
  EXPECT_EQ(reason, 1);
  EXPECT_EQ(device().HaltReason(), 0x2000002u);
  EXPECT_EQ(sim->TakeRecorded(), (V{"Run", "GetPC", "GetPC", "Halt"}));
}

TEST_F(JvmDevice, RunUntilHaltStopsAtOnceWhenTheProgramCounterCannotBeRead) {
  // Only GetPC fails; the loop ends after that one poll with reason 2.
  sim->ScriptReply("GetPC", "false Target lost");
  uint8_t reason = 0;
  EXPECT_TRUE(device().RunUntilHalt(reason));
  EXPECT_EQ(reason, 2);
  EXPECT_EQ(sim->TakeRecorded(), (V{"Run", "GetPC"}));
}

TEST_F(JvmDevice, ProgramCounterAtAddressZero) {
  ASSERT_TRUE(device().Reset({buffer, 255}));
  int32_t pc = 5;
  // After a reset the PC is 0. GetPc answers false but still stores 0, and the tool interface
  // answers -1.
  EXPECT_FALSE(device().GetPc(pc));
  EXPECT_EQ(pc, 0);
  EXPECT_EQ(icd().GetPc({buffer, 255}), -1);
  EXPECT_EQ(sim->TakeRecorded(), (V{"Reset true", "GetPC", "GetPC"}));
}

TEST_F(JvmDevice, ClearingAllBreakpointsKeepsTheOneThatCannotBeRemoved) {
  for (int32_t a : {2, 4, 6}) ASSERT_TRUE(device().SetBreakpoint(a, {buffer, 255}));
  // Only the removal at address 4 is scripted to fail; the others still succeed.
  sim->ScriptReply("DeleteA 4", "false Target busy");
  EXPECT_FALSE(device().ClearBreakpoint(-1, {buffer, 255}));
  // Clearing all (-1) keeps exactly the breakpoint that failed. The error gives its address as
  // eight hex digits.
  EXPECT_EQ(device().Breakpoints().Items(), std::vector<intptr_t>{4});
  EXPECT_EQ(sim->TakeRecorded(), (V{"Break *2", "Break *4", "Break *6", "DeleteA 2", "DeleteA 4", "DeleteA 6"}));
  EXPECT_EQ(Text(buffer), "Failed to remove ROM breakpoint at 00000004");
}

TEST_F(JvmDevice, MemorySpaces) {
  const uint8_t bytes[2] = {0x12, 0x34};
  uint32_t done = 0;
  EXPECT_TRUE(device().WriteMemory(32, 2, bytes, done, 1));
  uint8_t read[2] = {0, 0};
  EXPECT_TRUE(device().ReadMemory(32, 2, read, done, 1));
  EXPECT_EQ(read[0], 0x12);
  EXPECT_EQ(read[1], 0x34);
  // 0x12,0x34 become the value 0x1234 = 4660. Space 1 writes with "/r" and reads with code 4.
  EXPECT_EQ(sim->TakeRecorded(), (V{"Write /r 32 4660", "Read 32 2 4"}));

  uint8_t untouched[2] = {7, 7};
  // Space 6 is refused, space 7 answers true and a write to space 4 is refused, all without
  // sending anything; the buffer keeps its 7s.
  EXPECT_FALSE(device().ReadMemory(0, 2, untouched, done, 6));
  EXPECT_TRUE(device().ReadMemory(0, 2, untouched, done, 7));
  EXPECT_FALSE(device().WriteMemory(0, 2, bytes, done, 4));
  EXPECT_EQ(untouched[0], 7);
  EXPECT_EQ(sim->TakeRecorded(), V{});
}

// Every reply is read after a pause of 10 ms, and only then.
TEST_F(JvmDevice, EachReplyCostsATenMillisecondPause) {
  // Sleeps are recorded only while the pointer is set, so the connect in SetUp is not counted.
  std::vector<uint32_t> sleeps;
  const uint32_t before = g_start.host->now;
  g_start.host->sleeps = &sleeps;
  const uint8_t bytes[2] = {0x12, 0x34};
  uint8_t read[2] = {0, 0};
  uint32_t done = 0;
  const bool written = device().WriteMemory(32, 2, bytes, done, 1);
  const bool readBack = device().ReadMemory(32, 2, read, done, 1);
  const bool breakpointSet = device().SetBreakpoint(0x40, {buffer, 255});
  const bool breakpointCleared = device().ClearBreakpoint(0x40, {buffer, 255});
  g_start.host->sleeps = nullptr;
  EXPECT_TRUE(written && readBack && breakpointSet && breakpointCleared);
  EXPECT_EQ(sim->TakeRecorded(), (V{"Write /r 32 4660", "Read 32 2 4", "Break *64", "DeleteA 64"}));
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{10, 10, 10, 10}));
  // Four commands at 10 ms each: 40 ms of virtual time, and no other sleep.
  EXPECT_EQ(g_start.host->now - before, 40u);
}

TEST_F(JvmDevice, ReadRomReadsProgramMemory) {
  TTempDir dir("hex");
  // One record with four data bytes, DE AD BE EF, at 0x0100, then the end record.
  dir.Write("blink.hex", ":04010000DEADBEEFC3\r\n:00000001FF\r\n");
  // The download is given a .cof name, but the expected commands show that the .hex file with the
  // same base name is programmed.
  EXPECT_TRUE(icd().DownloadToTarget(dir.Win() + "\\blink.cof", 0, {buffer, 255})) << Text(buffer);
  uint8_t words[4] = {0};
  // Two words at 0x100 are read as 4 bytes with code 0 ("Read 256 4 0"), in the byte order of the
  // hex record.
  EXPECT_TRUE(icd().ReadRom(0x100, 2, words, {buffer, 255}));
  EXPECT_EQ(words[0], 0xDE);
  EXPECT_EQ(words[3], 0xEF);
  EXPECT_EQ(sim->TakeRecorded(), (V{"Program \"" + dir.Win() + "\\blink.hex\"", "Read 256 4 0"}));
}

}  // namespace
