// A Java-bridge host session as the IDE runs it, through the exports, with a
// real JVM (OpenJDK's libjvm.so started by the library) and the HostGate
// simulator. The MDB texts the simulator received and the diagnostic log's
// lines are asserted in order. Time on the host's thread moves only when the
// library sleeps, so the designed pauses cost no real time; the progress
// thread sleeps for real.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "api/debug_log.h"
#include "api/export_frame.h"
#include "api/exports.h"
#include "builds/build_identity.h"
#include "builds/tool_families.h"
#include "files/install_dirs.h"
#include "javabridge/jvm_start.h"
#include "javabridge/mdb_log.h"
#include "jvm_test_support.h"
#include "platform/application_info.h"
#include "platform/host_fake.h"
#include "platform/library_events.h"
#include "platform/shortstring.h"
#include "test_files.h"

using jbtest::TSim;
using V = std::vector<std::string>;

namespace {

constexpr uint32_t X = 0xDEADBEEF;
const std::string kRefusedBy = "Cannot perform command, the ICD is still executing the last command: ";

class TSessionHost : public THostFake {
 public:
  TSessionHost() : THostFake(NativePlatform()), hostThread_(std::this_thread::get_id()) {}
  std::string exe;
  std::string appData;
  std::string HostExePath() override { return exe; }
  std::string AppDataFolder() override { return appData; }
  uint32_t TickCount() override {
    if (std::this_thread::get_id() != hostThread_) return inner_.TickCount();
    return now_;
  }
  void SleepMs(uint32_t ms) override {
    if (std::this_thread::get_id() != hostThread_) return inner_.SleepMs(ms);
    now_ += ms;
  }

 private:
  std::thread::id hostThread_;
  uint32_t now_ = 5000;
};

// The progress callback: records every text; opens the simulator's holds
// once it has seen the text it waits for.
struct TProgress {
  std::mutex lock;
  V texts;
  std::string connectingSeen, downloadingSeen;  // files that release the holds
} g_progress;

void Touch(const std::string& path) { std::ofstream(path) << "seen"; }

void HOSTCALL OnProgress(uint32_t progress, uint32_t zero, const void* text) {
  std::lock_guard<std::mutex> l(g_progress.lock);
  std::string t = ReadShortString(text);
  g_progress.texts.push_back(std::to_string(progress) + " " + std::to_string(zero) + " " + t);
  bool connecting = false;
  for (const std::string& s : g_progress.texts) connecting = connecting || s.find(" Connecting") != std::string::npos;
  if (t.rfind("Connecting", 0) == 0) Touch(g_progress.connectingSeen);
  if (connecting && t.rfind("Downloading", 0) == 0) Touch(g_progress.downloadingSeen);
}

// The status words the host saw, dots removed, repeats folded.
V StatusWords() {
  std::lock_guard<std::mutex> l(g_progress.lock);
  V words;
  for (const std::string& s : g_progress.texts) {
    std::string w = s.substr(s.find(' ', s.find(' ') + 1) + 1);
    while (!w.empty() && w.back() == '.') w.pop_back();
    if (words.empty() || words.back() != w) words.push_back(w);
  }
  return words;
}

struct THostText {
  unsigned char bytes[256] = {};
  explicit THostText(const std::string& s) { WriteShortString(bytes, s); }
  void* ptr() { return bytes; }
};

struct TError {
  unsigned char bytes[256];
  TError() { std::memset(bytes, 0xEE, sizeof bytes); }
  void* ptr() { return bytes; }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]); }
};

TEST(JavaBridgeSession, HostSessionThroughTheExports) {
  jbtest::TTempDir tmp("session");
  tmp.Write("ide/bench.ini", "[Target.Information]\r\nDevice.Name=PIC18F4550\r\n");
  tmp.Write("ide/mplabx.ini", "[Directories]\r\nJARDIR=" + jbtest::FakeLibFolder() + "\r\nJVMDIR=" +
                                  jbtest::LibJvmPath() + "\r\n");
  tmp.Write("nomplabx/bench.exe", "MZ");
  tmp.MakeDir("AppData/microchip");
  // A small program: two words at 0 and one at 0x100.
  tmp.Write("ide/blink.hex", ":04000000AA55CC33FE\r\n:020200001234B6\r\n:00000001FF\r\n");
  const std::string settings = tmp.Win() + "\\ide\\bench.ini";
  const std::string hexFile = tmp.Win() + "\\ide\\blink.hex";
  g_progress.connectingSeen = (tmp.Dir() / "connecting.seen").string();
  g_progress.downloadingSeen = (tmp.Dir() / "downloading.seen").string();

  auto* host = new TSessionHost;  // stays installed: the JVM outlives the test
  host->exe = tmp.Win() + "\\nomplabx\\bench.exe";
  host->appData = tmp.Win() + "\\AppData";
  SetPlatform(host);
  Platform().SetEnv("APPDATA", tmp.Win() + "\\AppData");
  ResetInstallDirs();
  javabridge::MdbLog().SetFolderSource([&] { return tmp.Win() + "\\"; });
  SelectBuild(kBuildJbrT1);
  SetToolFamily(JavaBridgeToolFamily());
  FreeToolInterface();
  ResetDebugLog();

  // Without "DLL\MPLABX" beside the host: false with the discovery's text,
  // both log lines, and the session flag set all the same.
  THostText path(settings);
  TError e;
  EXPECT_EQ(DBG_ESTABLISH_COMMUNICATION1(path.ptr(), e.ptr(), 255), 0);
  EXPECT_EQ(e.Text(), "Unable to locate \"" + tmp.Win() + "\\nomplabx\\DLL\\MPLABX\". Please reinstall VEX Benchkit");
  EXPECT_EQ(DBG_TEST_COMM(e.ptr(), 255), 1);
  EXPECT_EQ(DebugLog().Buffer(), "ESTABLISH COMMUNICATION\r\nDONE->ESTABLISH COMMUNICATION\r\n");

  // The real session.
  host->exe = jbtest::FakeHostExe();
  ResetDebugLog();
  EXPECT_EQ(DBG_ESTABLISH_COMMUNICATION1(path.ptr(), e.ptr(), 255), 1) << e.Text();
  EXPECT_EQ(javabridge::JvmRuntime().Env(), nullptr) << "establishing does not start Java";

  // The target descriptor: chip name and device id, debug mode.
  uint8_t* descriptor = static_cast<uint8_t*>(
      mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0));
  ASSERT_NE(descriptor, MAP_FAILED);
  std::memset(descriptor, 0, 4096);
  WriteShortString(descriptor, "PIC18F4550");
  descriptor[130] = 0x40;
  descriptor[131] = 0x12;
  uint8_t record[16] = {};
  uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(descriptor));
  std::memcpy(record + 4, &address, 4);
  EXPECT_EQ(DBG_SET_TARGET_MODE(record, e.ptr(), 255), 1);

  // The first command connects: Java starts, the tool is selected. The
  // simulator holds the tool selection until the host has seen "Connecting",
  // and the programming until it has seen "Downloading" again. The holds are
  // set at the library's first pause after Java has started (the simulator
  // lives in that JVM).
  std::atomic<bool> holdsSet{false};
  struct THoldingHost : TPlatformForwarder {
    using TPlatformForwarder::TPlatformForwarder;
    std::function<void()> onSleep;
    void SleepMs(uint32_t ms) override {
      if (onSleep) onSleep();
      inner_.SleepMs(ms);
    }
  } holding(*host);
  const std::thread::id hostThread = std::this_thread::get_id();
  holding.onSleep = [&] {
    // Only the host's thread may use the JVM's environment; the progress
    // thread sleeps through the same platform.
    if (std::this_thread::get_id() != hostThread) return;
    if (holdsSet || !javabridge::JvmRuntime().Env()) return;
    holdsSet = true;
    TSim sim(javabridge::JvmRuntime().Env());
    sim.HoldUntilFile("Hwtool", g_progress.connectingSeen);
    sim.HoldUntilFile("Program", g_progress.downloadingSeen);
  };
  SetPlatform(&holding);
  THostText hex(hexFile);
  EXPECT_EQ(DBG_DOWNLOAD_TO_TARGET(hex.ptr(), X, OnProgress, e.ptr(), 255), 1) << e.Text();
  SetPlatform(host);
  ASSERT_TRUE(holdsSet);
  ASSERT_NE(javabridge::JvmRuntime().Env(), nullptr);
  TSim sim(javabridge::JvmRuntime().Env());
  const std::string logCommand = "log \"" + tmp.Win() + "\\\\vexJBRlog.txt\"";
  EXPECT_EQ(sim.TakeRecorded(), (V{logCommand, "Device PIC18F4550", "set poweroptions.powerenable false",
                                   "Hwtool pickit4", "Program \"" + hexFile + "\""}));
  V words = StatusWords();
  auto connecting = std::find(words.begin(), words.end(), "Connecting");
  ASSERT_NE(connecting, words.end()) << "the host saw the connection";
  EXPECT_NE(std::find(connecting, words.end(), "Downloading"), words.end()) << "then the download";

  // Erase, breakpoints.
  EXPECT_EQ(DBG_ERASE_CHIP(X, e.ptr(), 255), 1);
  EXPECT_EQ(DBG_SET_BREAK(0x100, e.ptr(), 255), 1);
  EXPECT_EQ(DBG_SET_BREAK1(0x200, e.ptr(), 255, X, X), 1);
  EXPECT_EQ(DBG_CLEAR_BREAK(0x200, e.ptr(), 255), 1);
  EXPECT_EQ(sim.TakeRecorded(), (V{"Erase", "Break *256", "Break *512", "DeleteA 512"}));

  // Go to the breakpoint: host reason 1 and the breakpoint's address.
  sim.SetRunPolls(2);
  uint32_t pc = 0;
  uint8_t flags = 7, reason = 0xEE;
  EXPECT_EQ(DBG_GO(&pc, &flags, &reason, e.ptr(), 255), 1);
  EXPECT_EQ(reason, 1);
  EXPECT_EQ(pc, 0x100u);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(sim.TakeRecorded(), (V{"Run", "GetPC", "GetPC", "GetPC", "GetPC"}));

  // Go interrupted from the idle callback: a guarded DBG_HALT is refused,
  // DBG_STOP halts; host reason 0.
  sim.SetRunPolls(1000000);
  TError haltError;
  uint8_t haltAnswer = 0xEE;
  int idleCalls = 0;
  ApplicationInfo().SetIdleCallback([&] {
    if (++idleCalls != 2) return;
    haltAnswer = DBG_HALT(haltError.ptr(), 255);
    TError stopError;
    DBG_STOP(stopError.ptr(), 255);
  });
  reason = 0xEE;
  EXPECT_EQ(DBG_GO2(&pc, X, &reason, e.ptr(), 255, X), 1);
  ApplicationInfo().SetIdleCallback(TApplicationInfo::DefaultIdleCallback());
  EXPECT_EQ(reason, 0);
  EXPECT_EQ(haltAnswer, 0);
  EXPECT_EQ(haltError.Text(), kRefusedBy + "DBG_GO2");
  EXPECT_EQ(sim.TakeRecorded(), (V{"Run", "GetPC", "GetPC", "Halt", "GetPC"}));

  // Step.
  EXPECT_EQ(DBG_STEP(&pc, &flags, X, e.ptr(), 255), 1);
  EXPECT_EQ(sim.TakeRecorded(), (V{"stepi", "GetPC"}));

  // RAM and EEPROM, written and read back; program memory (erased) read.
  const uint8_t ramData[2] = {0x12, 0x34};
  uint8_t buffer[8];
  std::memset(buffer, 0, sizeof buffer);
  EXPECT_EQ(DBG_WRITE_RAM(0x20, 2, const_cast<uint8_t*>(ramData), e.ptr(), 255), 1);
  EXPECT_EQ(DBG_READ_RAM(0x20, 2, buffer, e.ptr(), 255), 1);
  EXPECT_EQ(buffer[0], 0x12);
  EXPECT_EQ(buffer[1], 0x34);
  const uint8_t eeData[1] = {0xAB};
  EXPECT_EQ(DBG_WRITE_EEPROM(X, 5, 1, const_cast<uint8_t*>(eeData), e.ptr(), 255), 1);
  EXPECT_EQ(DBG_READ_EEPROM(X, 5, 1, buffer, e.ptr(), 255), 1);
  EXPECT_EQ(buffer[0], 0xAB);
  std::memset(buffer, 0, sizeof buffer);
  EXPECT_EQ(DBG_READ_ROM(X, 0x100, 2, buffer, e.ptr(), 255), 1);
  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(buffer[3], 0xFF);
  EXPECT_EQ(sim.TakeRecorded(),
            (V{"Write /r 32 4660", "Read 32 2 4", "Write /e 5 171", "Read 5 1 3", "Read 256 4 0"}));
  uint8_t map[16] = {};
  EXPECT_EQ(DBG_VALID_RAM(X, 16, map, e.ptr(), 255), 1);
  EXPECT_EQ(std::count(map, map + 16, 1), 16);

  // Reset, target name, device id, disconnect.
  EXPECT_EQ(DBG_RESET(e.ptr(), 255), 1);
  unsigned char name[256] = {};
  EXPECT_EQ(DBG_GET_TARGET_NAME(name, 255, X, e.ptr(), 255), 1);
  EXPECT_EQ(ReadShortString(name), "PIC18F4550");
  uint8_t idRecord[264];
  std::memset(idRecord, 0xEE, sizeof idRecord);
  EXPECT_EQ(DBG_READ_DEVICE_ID(X, idRecord), 1);
  uint32_t id;
  std::memcpy(&id, idRecord + 4, 4);
  EXPECT_EQ(id, 0x1240u);
  EXPECT_EQ(DBG_DISCONNECT(e.ptr(), 255), 1);
  EXPECT_EQ(sim.TakeRecorded(), (V{"Reset true", "Reset false", "Disconnect"}));

  EXPECT_EQ(DebugLog().Buffer(),
            "ESTABLISH COMMUNICATION\r\nDONE->ESTABLISH COMMUNICATION\r\n"
            "DBG_SET_TARGET_MODE\r\nEND -> DBG_SET_TARGET_MODE\r\n"
            "DBG_DOWNLOAD_TO_TARGET1\r\nDONE->DBG_DOWNLOAD_TO_TARGET\r\n"
            "DBG_SET_BREAK1\r\nDONE->DBG_SET_BREAK\r\nDBG_SET_BREAK1\r\nDONE->DBG_SET_BREAK\r\n"
            "DBG_CLEAR_BREAK1\r\nDONE->DBG_CLEAR_BREAK1\r\n"
            "DBG_GO\r\nDONE->DBG_GO2\r\n"
            "DBG_GO\r\nDBG_HALT\r\nDONE->DBG_HALT\r\nDBG_STOP\r\nDONE->DBG_STOP\r\nDONE->DBG_GO2\r\n"
            "DBG_STEP\r\nDBG_STEP2\r\nDBG_STEP2\r\nDONE->DBG_STEP\r\n"
            "DBG_WRITE_RAM\r\nDONE->DBG_WRITE_RAM\r\nDBG_READ_RAM\r\nDONE->DBG_READ_RAM\r\n"
            "DBG_WRITE_EEPROM\r\nDONE->DBG_WRITE_EEPROM\r\n"
            "DBG_READ_EEPROM->DBG_READ_EEROM\r\nDONE->DBG_READ_EEPROM\r\n"
            "DBG_READ_ROM\r\nDONE->DBG_READ_ROM\r\n"
            "DBG_VALID_RAM\r\nDONE->DBG_VALID_RAM\r\n"
            "DBG_RESET\r\nDONE -> DBG_RESET\r\n"
            "DBG_GET_TARGET_NAME\r\nDONE->DBG_GET_TARGET_NAME\r\n"
            "DBG_READ_DEVICE_ID\r\nDONE->READ_DEVICE_ID\r\n");

  // "Disconnect" released the tool (the simulator answers "No tool selected"
  // until the next "Hwtool"): the next command that needs it -- in the same
  // session, or after the host established a new one -- selects the device
  // and the tool again before it runs.
  const V reconnect = {logCommand, "Device PIC18F4550", "set poweroptions.powerenable false", "Hwtool pickit4"};
  V download = reconnect;
  download.push_back("Program \"" + hexFile + "\"");
  EXPECT_EQ(DBG_DOWNLOAD_TO_TARGET(hex.ptr(), X, nullptr, e.ptr(), 255), 1) << e.Text();
  EXPECT_EQ(sim.TakeRecorded(), download);
  EXPECT_EQ(DBG_DISCONNECT(e.ptr(), 255), 1);
  EXPECT_EQ(sim.TakeRecorded(), (V{"Reset false", "Disconnect"}));
  EXPECT_EQ(DBG_ESTABLISH_COMMUNICATION1(path.ptr(), e.ptr(), 255), 1) << e.Text();
  EXPECT_EQ(DBG_SET_TARGET_MODE(record, e.ptr(), 255), 1);
  EXPECT_EQ(DBG_DOWNLOAD_TO_TARGET(hex.ptr(), X, nullptr, e.ptr(), 255), 1) << e.Text();
  EXPECT_EQ(sim.TakeRecorded(), download);

  // A new target supply makes the next command connect the tool again (the
  // tool connected is first reset and released).
  EXPECT_EQ(DBG_RAVEN_SET_TARGET(7, 500, e.ptr(), 255), 1);
  EXPECT_EQ(DBG_ERASE_CHIP(X, e.ptr(), 255), 1);
  EXPECT_EQ(sim.TakeRecorded(),
            (V{"Reset false", "Disconnect", logCommand, "Device PIC18F4550", "set poweroptions.powerenable true",
               "set voltagevalue 5", "Hwtool pickit4", "Erase"}));

  // The host unloads the library with the tool connected. Under the loader
  // lock (LibraryUnloading, as the DLL's entry point sets it) no MDB command
  // is sent and no JNI call is made: the tool stays selected and the
  // HostGate object stays referenced, with the JVM, until the process ends.
  EXPECT_EQ(sim.ReachableGates(), 1);
  SetLibraryUnloading(true);
  OnLibraryUnload();
  SetLibraryUnloading(false);
  EXPECT_EQ(sim.TakeRecorded(), V{});
  EXPECT_EQ(sim.ReachableGates(), 1) << "the global reference is left to the process";
  munmap(descriptor, 4096);
}

}  // namespace
