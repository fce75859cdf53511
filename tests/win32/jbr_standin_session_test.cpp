// Each Java-bridge DLL as Windows code, loaded and called the host's way,
// running a whole session against the stand-in jvm.dll: discovery finds a
// fake MPLAB X tree, Java starts through the real invocation functions, and
// every MDB text the bridge sends is asserted in order. Also the failures on
// the Java side: an exception in HostGate, creation refused, jvm.dll gone.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_buffers.h"
#include "host_call.h"
#include "jbr_standin_host.h"
#include "platform/hostcall.h"
#include "platform/inifile.h"
#include "platform/platform.h"
#include "platform/shortstring.h"
#include "platform/text.h"
#include "standin_control.h"
#include "timed_unload.h"
#include "win32/dll_driver.h"
#include "test_watchdog.h"

namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;

const std::string kDist = PD_DIST_DIR;
constexpr uint32_t X = 0xDEADBEEF;


// The progress callback, the host's convention: what it saw, and the files
// that release the stand-in's holds once it has seen a status.
struct TProgress {
  std::mutex lock;
  V texts;
  std::string connectingSeen, downloadingSeen;
} g_progress;

void Touch(const std::string& path) { std::ofstream(path) << "seen"; }

void HOSTCALL OnProgress(uint32_t progress, uint32_t zero, const void* text) {
  std::lock_guard<std::mutex> l(g_progress.lock);
  const std::string t = ReadShortString(text);
  g_progress.texts.push_back(t);
  bool connecting = false;
  for (const std::string& s : g_progress.texts) connecting = connecting || s.rfind("Connecting", 0) == 0;
  if (t.rfind("Connecting", 0) == 0) Touch(g_progress.connectingSeen);
  if (connecting && t.rfind("Downloading", 0) == 0) Touch(g_progress.downloadingSeen);
}

V StatusWords() {
  std::lock_guard<std::mutex> l(g_progress.lock);
  V words;
  for (std::string w : g_progress.texts) {
    while (!w.empty() && w.back() == '.') w.pop_back();
    if (words.empty() || words.back() != w) words.push_back(w);
  }
  return words;
}

// DBG_STOP from a window timer while DBG_GO waits, as the IDE sends it.
const void* g_stopExport = nullptr;
int g_timerTicks = 0;
void CALLBACK StopOnTimer(HWND, UINT, UINT_PTR, DWORD) {
  if (++g_timerTicks != 2 || !g_stopExport) return;
  TError e;
  HostCall(g_stopExport, {e.Ptr(), 255});
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }


// Each test's own tree (jbr_standin_host.h), and the files that release the
// stand-in's holds.
class JbrStandin : public TJbrStandinTest {
 protected:
  void SetUp() override {
    TJbrStandinTest::SetUp();
    g_progress.texts.clear();
    g_progress.connectingSeen = root_ + "connecting.seen";
    g_progress.downloadingSeen = root_ + "downloading.seen";
  }
};

struct TJbr {
  const char* id;
  const char* hwtool;
};
const TJbr kJbrs[] = {{"jbr_t0", "sk1"},    {"jbr_t1", "pickit4"}, {"jbr_t2", "realice"}, {"jbr_t3", "icd4"},
                      {"jbr_t4", "icd3"},   {"jbr_t5", "pickit3"}, {"jbr_t6", "sk"}};

TEST_F(JbrStandin, WholeSessionOnEachDll) {
  testwatchdog::SetTestTimeLimit(std::chrono::seconds(90));  // seven DLLs, about 16 s here
  for (const TJbr& b : kJbrs) {
    SCOPED_TRACE(b.id);
    Standin().Control("reset");
    const int refsBefore = Standin().liveRefs();
    g_progress.texts.clear();
    fs::remove(g_progress.connectingSeen);
    fs::remove(g_progress.downloadingSeen);
    auto dllHolder = std::make_unique<THostDriver>(JbrDriverPath(b.id));
    THostDriver& dll = *dllHolder;
    ASSERT_TRUE(dll.Loaded());
    Open(dll);
    TError e;

    // Download: the first command connects. The stand-in answers the tool
    // selection only once the host has seen "Connecting", the programming
    // once it has seen "Downloading".
    Standin().Control("hold Hwtool " + g_progress.connectingSeen);
    Standin().Control("hold Program " + g_progress.downloadingSeen);
    THostText hex(hexFile_);
    ASSERT_TRUE(dll.BoolE("DBG_DOWNLOAD_TO_TARGET", {hex.Ptr(), X, P(reinterpret_cast<const void*>(&OnProgress))}, e))
        << e.Text();
    EXPECT_EQ(Standin().TakeRecorded(),
              (V{"log \"" + logFolder_ + "\\vexJBRlog.txt\"", "Device PIC18F4550",
                 "set poweroptions.powerenable false", std::string("Hwtool ") + b.hwtool,
                 "Program \"" + hexFile_ + "\""}));
    V words = StatusWords();
    auto connecting = std::find(words.begin(), words.end(), "Connecting");
    ASSERT_NE(connecting, words.end());
    EXPECT_NE(std::find(connecting, words.end(), "Downloading"), words.end());
    EXPECT_EQ(Standin().Options(), "-Djava.class.path=" + ExtractFilePath(Platform().HostExePath()) +
                                       "DLL\\MPLABX/MDBCore.jar;" + tree_.libFolder + "/lib/platform/boot.jar;" +
                                       tree_.libFolder + "/lib/platform/util.jar;" + tree_.libFolder +
                                       "/lib/mdbcore/mdbcore-api.jar;");

    // Erase, breakpoints, go to the breakpoint.
    EXPECT_TRUE(dll.BoolE("DBG_ERASE_CHIP", {X}, e)) << e.Text();
    EXPECT_TRUE(dll.BoolE("DBG_SET_BREAK", {0x100}, e)) << e.Text();
    EXPECT_EQ(Standin().TakeRecorded(), (V{"Erase", "Break *256"}));
    uint32_t pc = 0;
    uint8_t flags = 7, reason = 0xEE;
    EXPECT_TRUE(dll.BoolE("DBG_GO", {P(&pc), P(&flags), P(&reason)}, e)) << e.Text();
    EXPECT_EQ(reason, 1);
    EXPECT_EQ(pc, 0x100u);
    EXPECT_EQ(Standin().TakeRecorded(), (V{"Run", "GetPC", "GetPC", "GetPC", "GetPC"}));

    // Go stopped by DBG_STOP from a WM_TIMER.
    Standin().Control("run-polls 1000000");
    g_stopExport = dll.Fn("DBG_STOP");
    g_timerTicks = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &StopOnTimer);
    reason = 0xEE;
    EXPECT_TRUE(dll.BoolE("DBG_GO", {P(&pc), P(&flags), P(&reason)}, e)) << e.Text();
    KillTimer(nullptr, timer);
    EXPECT_EQ(reason, 0);
    V go = Standin().TakeRecorded();
    ASSERT_GE(go.size(), 3u);
    EXPECT_EQ(go.front(), "Run");
    EXPECT_EQ(go[go.size() - 2], "Halt");
    EXPECT_EQ(go.back(), "GetPC");
    EXPECT_EQ(std::count(go.begin(), go.end(), "GetPC"), static_cast<long>(go.size()) - 2);

    // Step, memories, reset, identity, disconnect.
    EXPECT_TRUE(dll.BoolE("DBG_STEP", {P(&pc), P(&flags), X}, e)) << e.Text();
    EXPECT_EQ(Standin().TakeRecorded(), (V{"stepi", "GetPC"}));
    uint8_t data[2] = {0x12, 0x34}, buffer[8] = {};
    EXPECT_TRUE(dll.BoolE("DBG_WRITE_RAM", {0x20, 2, P(data)}, e)) << e.Text();
    EXPECT_TRUE(dll.BoolE("DBG_READ_RAM", {0x20, 2, P(buffer)}, e)) << e.Text();
    EXPECT_EQ(buffer[0], 0x12);
    EXPECT_EQ(buffer[1], 0x34);
    uint8_t ee = 0xAB;
    EXPECT_TRUE(dll.BoolE("DBG_WRITE_EEPROM", {X, 5, 1, P(&ee)}, e)) << e.Text();
    EXPECT_TRUE(dll.BoolE("DBG_READ_EEPROM", {X, 5, 1, P(buffer)}, e)) << e.Text();
    EXPECT_EQ(buffer[0], 0xAB);
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_TRUE(dll.BoolE("DBG_READ_ROM", {X, 0x100, 2, P(buffer)}, e)) << e.Text();
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(buffer[3], 0xFF);
    EXPECT_EQ(Standin().TakeRecorded(),
              (V{"Write /r 32 4660", "Read 32 2 4", "Write /e 5 171", "Read 5 1 3", "Read 256 4 0"}));
    EXPECT_TRUE(dll.BoolE("DBG_RESET", {}, e)) << e.Text();
    uint8_t idRecord[264];
    std::memset(idRecord, 0xEE, sizeof idRecord);
    EXPECT_TRUE(dll.Bool("DBG_READ_DEVICE_ID", {X, P(idRecord)}));
    uint32_t id;
    std::memcpy(&id, idRecord + 4, 4);
    EXPECT_EQ(id, 0x1240u);
    EXPECT_TRUE(dll.BoolE("DBG_DISCONNECT", {}, e)) << e.Text();
    EXPECT_EQ(Standin().TakeRecorded(), (V{"Reset true", "Reset false", "Disconnect"}));
    // Unloaded, the DLL has left HostGate's class and object to the JVM (no
    // JNI call is made under the loader lock) and no other reference: none
    // leaked on the way.
    dllHolder.reset();
    EXPECT_EQ(Standin().liveRefs(), refsBefore + 2);
  }
}



// A window of the host's thread that counts the messages posted to it.
constexpr UINT kHostPosted = WM_APP + 7;
int g_postedDispatched = 0;
LRESULT CALLBACK CountingWindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kHostPosted) {
    ++g_postedDispatched;
    return 0;
  }
  return DefWindowProcA(wnd, msg, wp, lp);
}
HWND HostWindow() {
  static HWND window = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = CountingWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "UnloadHostWindow";
    RegisterClassA(&wc);
    return CreateWindowA("UnloadHostWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }();
  return window;
}

// FreeLibrary runs under the loader lock, where no thread can end. There the
// library sends no MDB command (the stand-in's "Disconnect" ends a thread of
// the tool's, as MPLAB X does, and would never return), makes no JNI call
// (HostGate's class and object stay referenced, with the JVM, for the rest of
// the process), waits for nothing and dispatches no window message of the
// host -- with the tool connected as after DBG_DISCONNECT. A library that
// waits there is a named failure (timed_unload.h).
TEST_F(JbrStandin, UnloadUnderTheLoaderLock) {
  ASSERT_NE(HostWindow(), nullptr);
  for (bool disconnectFirst : {true, false}) {
    const std::string what = disconnectFirst ? "after DBG_DISCONNECT" : "with the tool connected";
    SCOPED_TRACE(what);
    Standin().Control("reset");
    const int refsBefore = Standin().liveRefs();
    HMODULE module = LoadLibraryA((kDist + "\\jbr_t1.dll").c_str());
    ASSERT_NE(module, nullptr);
    {
      THostDriver dll(JbrDriverPath("jbr_t1"));  // a second reference, released before the timed unload
      Open(dll);
      TError e;
      ASSERT_TRUE(dll.BoolE("DBG_ERASE_CHIP", {X}, e)) << e.Text();
      if (disconnectFirst) {
        ASSERT_TRUE(dll.BoolE("DBG_DISCONNECT", {}, e)) << e.Text();
      }
    }
    Standin().TakeRecorded();
    EXPECT_EQ(Standin().liveRefs(), refsBefore + 2) << "between commands: HostGate's class and object only";
    g_postedDispatched = 0;
    ASSERT_TRUE(PostMessageA(HostWindow(), kHostPosted, 0, 0));
    const double ms = FreeLibraryWithinLimit(module, "jbr_t1 " + what);
    std::printf("FreeLibrary jbr_t1 %s: %.2f ms\n", what.c_str(), ms);
    EXPECT_EQ(Standin().TakeRecorded(), V{}) << "no MDB command at unload";
    EXPECT_EQ(Standin().liveRefs(), refsBefore + 2) << "no JNI call at unload";
    EXPECT_LT(ms, 500.0) << "no settle wait";
    EXPECT_EQ(g_postedDispatched, 0) << "no host message is dispatched during unload";
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, HostWindow(), kHostPosted, kHostPosted, PM_REMOVE)) << "still queued";
  }
}

// An IDE that disconnects and starts the next session in the same process:
// "Disconnect" released the tool, so the next command that needs it selects
// the device and the tool again before it programs -- whether the host
// establishes a new session first or goes on in the old one. The stand-in
// answers "Program" with "No tool selected" while no tool is selected.
TEST_F(JbrStandin, ASessionAfterDisconnectSelectsTheToolAgain) {
  for (bool newSession : {true, false}) {
    SCOPED_TRACE(newSession ? "a new session" : "the same session");
    Standin().Control("reset");
    THostDriver dll(JbrDriverPath("jbr_t1"));
    Open(dll);
    const V connect = {"log \"" + logFolder_ + "\\vexJBRlog.txt\"", "Device PIC18F4550",
                       "set poweroptions.powerenable false", "Hwtool pickit4"};
    const std::string program = "Program \"" + hexFile_ + "\"";
    THostText hex(hexFile_);
    TError e;
    ASSERT_TRUE(dll.BoolE("DBG_DOWNLOAD_TO_TARGET", {hex.Ptr(), X, 0}, e)) << e.Text();
    V first = connect;
    first.push_back(program);
    EXPECT_EQ(Standin().TakeRecorded(), first);
    ASSERT_TRUE(dll.BoolE("DBG_DISCONNECT", {}, e)) << e.Text();
    EXPECT_EQ(Standin().TakeRecorded(), (V{"Reset false", "Disconnect"}));
    if (newSession) Open(dll);
    TError again;
    EXPECT_TRUE(dll.BoolE("DBG_DOWNLOAD_TO_TARGET", {hex.Ptr(), X, 0}, again)) << again.Text();
    EXPECT_EQ(Standin().TakeRecorded(), first);
    ASSERT_TRUE(dll.BoolE("DBG_DISCONNECT", {}, e)) << e.Text();
    EXPECT_EQ(Standin().TakeRecorded(), (V{"Reset false", "Disconnect"}));
  }
}

// DBG_UPDATE_FIRMWARE in the Java-bridge builds answers true with the
// device's last error text (empty after success) and reaches no tool: it
// starts no Java runtime, and with the tool connected it sends no MDB text.
// The older build checks for a running Java runtime in its device's firmware
// update, so it would raise here if the request went that far.
TEST_F(JbrStandin, FirmwareUpdateReachesNoTool) {
  for (const char* id : {"jbr_t0", "jbr_t1"}) {
    SCOPED_TRACE(id);
    Standin().Control("reset");
    THostDriver dll(JbrDriverPath(id));
    Open(dll);
    THostText firmware(root_ + "firmware.hex");
    TError before;
    EXPECT_TRUE(dll.BoolE("DBG_UPDATE_FIRMWARE", {firmware.Ptr(), X}, before));
    EXPECT_EQ(before.Text(), "");
    EXPECT_EQ(Standin().Options(), "") << "no Java runtime was started";
    TError e;
    ASSERT_TRUE(dll.BoolE("DBG_ERASE_CHIP", {X}, e)) << e.Text();
    Standin().TakeRecorded();
    TError connected;
    EXPECT_TRUE(dll.BoolE("DBG_UPDATE_FIRMWARE", {firmware.Ptr(), X}, connected));
    EXPECT_EQ(connected.Text(), "");
    EXPECT_TRUE(Standin().TakeRecorded().empty());
    EXPECT_TRUE(dll.BoolE("DBG_DISCONNECT", {}, e)) << e.Text();
  }
}

// Texts cross into Java as UTF-16 made from the ANSI code page, and replies
// come back into it: a path with "\xE9" (é in code page 1252) reaches Java as
// é, and the reply naming it comes back as the same ANSI bytes.
TEST_F(JbrStandin, PathBeyondAsciiCrossesIntoJavaAndBack) {
  if (GetACP() != 1252) GTEST_SKIP() << "code page " << GetACP();
  THostDriver dll(JbrDriverPath("jbr_t4"));
  Open(dll);
  TError e;
  ASSERT_TRUE(dll.BoolE("DBG_ERASE_CHIP", {X}, e)) << e.Text();
  Standin().TakeRecorded();
  const std::string ansi = root_ + "Cr\xE8me\\blink.hex", utf8 = root_ + "Cr\xC3\xA8me\\blink.hex";
  THostText hex(ansi);
  EXPECT_FALSE(dll.BoolE("DBG_DOWNLOAD_TO_TARGET", {hex.Ptr(), X, 0}, e));
  EXPECT_EQ(Standin().TakeRecorded(), V{"Program \"" + utf8 + "\""});
  EXPECT_TRUE(Has(e.Text(), ansi)) << e.Text();
}

TEST_F(JbrStandin, JavaExceptionReachesBothMdbLogs) {
  Standin().Control("throw Erase Flash is locked");
  THostDriver dll(JbrDriverPath("jbr_t3"));
  Open(dll);
  TError e;
  EXPECT_FALSE(dll.BoolE("DBG_ERASE_CHIP", {X}, e));
  const std::string thrown = "JNI exception: java.lang.IllegalStateException\r\nFlash is locked";
  EXPECT_TRUE(Has(ReadAll(logFolder_ + "vexJBRlog.txt"), thrown)) << ReadAll(logFolder_ + "vexJBRlog.txt");
  EXPECT_TRUE(Has(ReadAll(logFolder_ + "vexJBRlogv.txt"), thrown)) << ReadAll(logFolder_ + "vexJBRlogv.txt");
}

TEST_F(JbrStandin, CreationRefusedIsRaisedThroughTheExport) {
  Standin().Control("refuse -4");
  THostDriver dll(JbrDriverPath("jbr_t2"));
  Open(dll);
  TError e;
  EXPECT_FALSE(dll.BoolE("DBG_ERASE_CHIP", {X}, e));
  // The device's connection failure carries the raised text.
  EXPECT_EQ(e.Text(), "unable to open device: Error creating JavaVM, code = -4");
  EXPECT_TRUE(Standin().TakeRecorded().empty());
}

TEST_F(JbrStandin, MissingHostGateOrCallCommand) {
  for (const char* setting : {"no-hostgate", "no-callcommand"}) {
    SCOPED_TRACE(setting);
    Standin().Control("reset");
    Standin().Control(setting);
    THostDriver dll(JbrDriverPath("jbr_t5"));
    Open(dll);
    TError e;
    EXPECT_FALSE(dll.BoolE("DBG_ERASE_CHIP", {X}, e));
    EXPECT_TRUE(Standin().TakeRecorded().empty());
  }
}

TEST_F(JbrStandin, JvmDllGoneBeforeTheFirstConnection) {
  const std::string copy = root_ + "jre\\bin\\client\\jvm.dll";
  fs::create_directories(ExtractFilePath(copy));
  fs::copy_file(kStandinJvm, copy);
  TIniFile(ExtractFilePath(tree_.settingsFile) + "mplabx.ini").WriteString("DIRECTORIES", "JVMDIR", copy);
  THostDriver dll(JbrDriverPath("jbr_t6"));
  Open(dll);
  fs::remove(copy);
  TError e;
  EXPECT_FALSE(dll.BoolE("DBG_ERASE_CHIP", {X}, e));
  EXPECT_EQ(e.Text(), ("Faild to load jvm.dll, please contact VEX for support: " +
                       NativePlatform().SystemErrorText(ERROR_MOD_NOT_FOUND)).substr(0, 255));
}

// dbghost's Ctrl-C: the request, from another thread, becomes DBG_STOP sent
// from a timer on the host's thread while the driver waits in DBG_GO.
TEST_F(JbrStandin, DbghostStopRequestEndsGo) {
  std::string error;
  std::unique_ptr<dbghost::TDllDriver> driver = dbghost::TDllDriver::Load(kDist + "\\jbr_t1.dll", error);
  ASSERT_TRUE(driver) << error;
  ASSERT_TRUE(driver->Establish(tree_.settingsFile).ok);
  ASSERT_TRUE(driver->SetTargetMode("PIC18F4550").ok);
  ASSERT_TRUE(driver->SetBreak(0x100).ok);
  Standin().Control("run-polls 1000000");
  Standin().TakeRecorded();
  // The user presses Ctrl-C while the target runs (again, until Go is back:
  // a press before Go has begun is not for it).
  std::atomic<bool> back{false};
  std::thread user([&] {
    while (!back) {
      Sleep(200);
      dbghost::TDllDriver::RequestStop();
    }
  });
  uint32_t pc = 0;
  uint8_t reason = 0xEE;
  dbghost::TAnswer a = driver->Go(pc, reason);
  back = true;
  user.join();
  EXPECT_TRUE(a.ok) << a.error;
  EXPECT_EQ(reason, 0) << "halt requested";
  V go = Standin().TakeRecorded();
  ASSERT_GE(go.size(), 3u);
  EXPECT_EQ(go.front(), "Run");
  EXPECT_EQ(go[go.size() - 2], "Halt");
  EXPECT_TRUE(driver->Disconnect().ok);
}

}  // namespace
