// The three native DLLs under wine, each driving its simulated tool DLL
// (dist/sim) through the exports as the host IDE calls them: a whole host
// session, asserting the calls the simulated DLL recorded, the simulated
// target's memories and the texts; and the ways loading the tool DLL fails.
// The memories are compared with srec_cat's images (made at build time for
// the programmed file; the upload is checked by a script after this test).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_buffers.h"
#include "ntb_host.h"
#include "platform/hostcall.h"
#include "progress_probe.h"
#include "timed_unload.h"

namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;
constexpr uint32_t X = 0xDEADBEEF;

const std::string kDist = PD_DIST_DIR;
const std::string kSimDir = kDist + "\\sim";
const std::string kFailureLine = [] {
  std::string line;
  for (int i = 0; i < 7; ++i) line += "FFFF FF FF\t";
  return line;
}();
const std::string kRefusedBy = "Cannot perform command, the ICD is still executing the last command: ";

// The host-written progress callback of host_call.cpp.
const uint32_t kProgress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&HostProgressProbe));

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The folder of this test run (ntb_host.h): settings for the simulated DLL,
// the host's settings file, the chip list where the driver looks for it.
class NativeSession : public ::testing::TestWithParam<TNativeBuild> {
 protected:
  void SetUp() override {
    // One folder per test; the sessions' uploads stay for the srec_cat check.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const char* folder = name.rfind("HostSession", 0) == 0 ? "ntb_session_"
                         : name.rfind("MidRange", 0) == 0  ? "ntb_pic16_"
                                                           : "ntb_failures_";
    host_ = std::make_unique<TNativeHost>(folder + std::string(GetParam().id));
    dir = host_->dir;
  }
  void TearDown() override {
    FreeLingeringToolDll(GetParam().toolDll);
    host_.reset();
  }
  void Settings(const std::string& extra) { host_->Settings(extra); }
  TSimToolLog Log() const { return host_->Log(); }
  std::string DriverPath() const { return kDist + "\\" + GetParam().id + ".dll"; }
  void SetTargetMode(THostDriver& d, const std::string& chip, uint16_t id, uint8_t mode = 0) {
    host_->SetTargetMode(d, chip, id, mode);
  }
  void Establish(THostDriver& d) { host_->Establish(d); }

  std::string dir;
  std::unique_ptr<TNativeHost> host_;
};

// The tool handle named by a call-log line ("DBTSetOnHaltCallback 0x1001 ptr
// -> 0x0"): its second word.
std::string HandleIn(const std::string& line) {
  const size_t at = line.find(' ') + 1;
  return line.substr(at, line.find(' ', at) - at);
}

// The simulated DLL's own view of its target.
struct TSimView {
  explicit TSimView(const char* dll) : module(GetModuleHandleA(dll)) {}
  std::vector<uint8_t> Space(int space, uint32_t size) {
    auto read = reinterpret_cast<int32_t(__cdecl*)(int32_t, uint32_t, uint32_t, uint8_t*)>(
        reinterpret_cast<void*>(GetProcAddress(module, "SimToolReadSpace")));
    std::vector<uint8_t> bytes(size);
    EXPECT_NE(read, nullptr);
    if (read) {
      EXPECT_EQ(read(space, 0, size, bytes.data()), 0);
    }
    return bytes;
  }
  void Write(int space, uint32_t offset, std::vector<uint8_t> bytes) {
    auto write = reinterpret_cast<int32_t(__cdecl*)(int32_t, uint32_t, uint32_t, const uint8_t*)>(
        reinterpret_cast<void*>(GetProcAddress(module, "SimToolWriteSpace")));
    ASSERT_NE(write, nullptr);
    ASSERT_EQ(write(space, offset, static_cast<uint32_t>(bytes.size()), bytes.data()), 0);
  }
  HMODULE module;
};

// DBG_STOP from the host's real message loop: a timer fires while DBG_GO
// waits; its procedure tries a guarded DBG_HALT, then calls DBG_STOP.
THostDriver* g_timerDriver = nullptr;
int g_timerCalls = 0;
bool g_haltAnswer = true;
std::string g_haltText;
void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
  if (++g_timerCalls != 2) return;
  KillTimer(nullptr, id);
  TError halt, stop;
  g_haltAnswer = g_timerDriver->Bool("DBG_HALT", {halt.Ptr(), 255});
  g_haltText = halt.Text();
  g_timerDriver->Bool("DBG_STOP", {stop.Ptr(), 255});
}

TEST_P(NativeSession, HostSessionAgainstTheSimulatedTool) {
  const TNativeBuild& b = GetParam();
  SetDllDirectoryA(kSimDir.c_str());
  THostDriver d(DriverPath());
  ASSERT_NE(d.Module(), nullptr);
  Establish(d);
  SetTargetMode(d, "DSPIC30F4011", 0x0101);
  const std::string hexFile = std::string(PD_TEST_HEX);
  THostText hex(hexFile);
  TError e;

  // The first command connects: the tool gets "dsPIC30F4011" and the halt
  // callback; then the file is programmed.
  ASSERT_TRUE(d.Bool("DBG_DOWNLOAD_TO_TARGET", {hex.Ptr(), X, kProgress, e.Ptr(), 255})) << e.Text();
  TSimView sim(b.toolDll);
  V lines = Log().Lines();
  ASSERT_GE(lines.size(), 3u);
  const std::string H = HandleIn(lines[1]);
  EXPECT_EQ(lines, (V{"DBTInitialize \"dsPIC30F4011\" 0x0 null ptr -> 0x0", "DBTSetOnHaltCallback " + H + " ptr -> 0x0",
                      "DBTLoadFile " + H + " 0x0 \"" + hexFile + "\" -> 0x0"}));
  EXPECT_EQ(sim.Space(0, 0x10000), ReadBytes(PD_TEST_HEX_PROGRAM_IMAGE)) << "program memory as srec_cat reads the file";
  EXPECT_EQ(sim.Space(2, 1024), ReadBytes(PD_TEST_HEX_EEPROM_IMAGE)) << "EEPROM as srec_cat reads the file";

  // Verify: a match, then a mismatch with its failure line; ICD 2 refuses.
  Log().Clear();
  uint8_t results[128];
  int32_t length = -1;
  if (b.icd2) {
    EXPECT_FALSE(d.Bool("DBG_VERIFY_HEX_FILE", {hex.Ptr(), kProgress, e.Ptr(), 255}));
    EXPECT_EQ(e.Text(), "ICD2 does not support this operation.");
    EXPECT_EQ(Log().Lines(), (V{"DBTLoadFile " + H + " 0x20000000 \"" + hexFile + "\" -> 0x0"}));
  } else {
    EXPECT_TRUE(d.Bool("DBG_VERIFY_HEX_FILE", {hex.Ptr(), kProgress, e.Ptr(), 255})) << e.Text();
    EXPECT_TRUE(d.Bool("DBG_GET_VERIFICATION_RESULTS", {P(results), sizeof results, P(&length), X}));
    EXPECT_EQ(length, 0);
    sim.Write(0, 0, {0x00});
    TError untouched;
    EXPECT_TRUE(d.Bool("DBG_VERIFY_HEX_FILE", {hex.Ptr(), kProgress, untouched.Ptr(), 255}));
    EXPECT_EQ(untouched.bytes[0], 0xEE);
    EXPECT_TRUE(d.Bool("DBG_GET_VERIFICATION_RESULTS", {P(results), sizeof results, P(&length), X}));
    EXPECT_EQ(length, 79);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(results), 79), kFailureLine + "\r\n");
    EXPECT_EQ(Log().Lines(), (V{"DBTLoadFile " + H + " 0x20000000 \"" + hexFile + "\" -> 0x0", "PGMVerify " + H + " 0x0 -> 0x0",
                                "DBTLoadFile " + H + " 0x20000000 \"" + hexFile + "\" -> 0x0", "PGMVerify " + H + " 0x0 -> 0x1"}));
  }

  // Blank check of a programmed chip fails; erase; blank check passes.
  Log().Clear();
  EXPECT_TRUE(d.Bool("DBG_VERIFY_BLANK", {X, X, kProgress, e.Ptr(), 255}));
  EXPECT_TRUE(d.Bool("DBG_GET_VERIFICATION_RESULTS", {P(results), sizeof results, P(&length), X}));
  EXPECT_EQ(length, 79);
  EXPECT_TRUE(d.Bool("DBG_ERASE_CHIP", {X, e.Ptr(), 255})) << e.Text();
  EXPECT_TRUE(d.Bool("DBG_VERIFY_BLANK", {X, X, kProgress, e.Ptr(), 255}));
  EXPECT_TRUE(d.Bool("DBG_GET_VERIFICATION_RESULTS", {P(results), sizeof results, P(&length), X}));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(sim.Space(0, 0x10000), std::vector<uint8_t>(0x10000, 0xFF));
  EXPECT_EQ(Log().Lines(),
            (V{"PGMBlankCheck " + H + " 0x0 -> 0x1", "PGMErase " + H + " 0x0 -> 0x0", "PGMBlankCheck " + H + " 0x0 -> 0x0"}));

  // Go to a breakpoint: the halt comes on the simulator's thread.
  Log().Clear();
  EXPECT_TRUE(d.Bool("DBG_SET_BREAK", {0x100, e.Ptr(), 255})) << e.Text();
  uint32_t pc = 0;
  uint8_t flags = 7, reason = 0xEE;
  EXPECT_TRUE(d.Bool("DBG_GO", {P(&pc), P(&flags), P(&reason), e.Ptr(), 255})) << e.Text();
  EXPECT_EQ(reason, 1);
  EXPECT_EQ(pc, 0x100u);
  lines = Log().Lines();
  EXPECT_EQ(lines, (V{"DBTSetBreakpoint " + H + " 0x100 -> 0x0", "DBTRun " + H + " 0x1 -> 0x0",
                      "halt callback " + H + " 0x2000003", "DBTGetPC " + H + " ptr -> 0x0"}));

  // Go stopped from the host's message loop.
  EXPECT_TRUE(d.Bool("DBG_CLEAR_BREAK", {0x100, e.Ptr(), 255})) << e.Text();
  Log().Clear();
  g_timerDriver = &d;
  g_timerCalls = 0;
  SetTimer(nullptr, 0, 50, &OnTimer);
  reason = 0xEE;
  EXPECT_TRUE(d.Bool("DBG_GO", {P(&pc), P(&flags), P(&reason), e.Ptr(), 255})) << e.Text();
  EXPECT_EQ(reason, 0);
  EXPECT_FALSE(g_haltAnswer);
  EXPECT_EQ(g_haltText, kRefusedBy + "DBG_GO2");  // DBG_GO runs as DBG_GO2
  // The tool reports the requested halt from its own thread after DBTHalt
  // returned, and before it takes the next call.
  EXPECT_EQ(Log().Lines(), (V{"DBTRun " + H + " 0x1 -> 0x0", "DBTHalt " + H + " 0x0 -> 0x0",
                              "halt callback " + H + " 0x2000002", "DBTGetPC " + H + " ptr -> 0x0"}));

  // Step.
  Log().Clear();
  EXPECT_TRUE(d.Bool("DBG_STEP", {P(&pc), P(&flags), X, e.Ptr(), 255})) << e.Text();
  EXPECT_EQ(Log().Lines().at(0), "DBTStep " + H + " -> 0x0");

  // RAM, EEPROM and program memory with their memory codes.
  Log().Clear();
  // Program memory is counted in words: 4 words are 8 bytes of the host's.
  uint8_t data[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, back[8] = {};
  EXPECT_TRUE(d.Bool("DBG_WRITE_RAM", {0x820, 2, P(data), e.Ptr(), 255})) << e.Text();
  EXPECT_TRUE(d.Bool("DBG_READ_RAM", {0x820, 2, P(back), e.Ptr(), 255})) << e.Text();
  EXPECT_EQ(back[1], 0x34);
  EXPECT_TRUE(d.Bool("DBG_WRITE_EEPROM", {X, 0x7FFC02, 1, P(data + 2), e.Ptr(), 255})) << e.Text();
  EXPECT_TRUE(d.Bool("DBG_READ_EEPROM", {X, 0x7FFC02, 1, P(back), e.Ptr(), 255})) << e.Text();
  EXPECT_EQ(back[0], 0x56);
  EXPECT_TRUE(d.Bool("DBG_WRITE_ROM", {X, 0x80, 4, P(data), e.Ptr(), 255})) << e.Text();
  EXPECT_TRUE(d.Bool("DBG_READ_ROM", {X, 0x80, 4, P(back), e.Ptr(), 255})) << e.Text();
  EXPECT_EQ(std::vector<uint8_t>(back, back + 8), std::vector<uint8_t>(data, data + 8));
  // Program memory is counted in words of two bytes.
  EXPECT_EQ(Log().Lines(), (V{"DBTWriteMemory " + H + " 0x2 0x820 0x2 ptr ptr -> 0x0",
                              "DBTReadMemory " + H + " 0x10000002 0x820 0x2 ptr ptr -> 0x0",
                              "DBTWriteMemory " + H + " 0x8 0xFC02 0x1 ptr ptr -> 0x0",
                              "DBTReadMemory " + H + " 0x10000008 0xFC02 0x1 ptr ptr -> 0x0",
                              "DBTWriteMemory " + H + " 0x1 0x80 0x8 ptr ptr -> 0x0",
                              "DBTReadMemory " + H + " 0x10000001 0x80 0x8 ptr ptr -> 0x0"}));

  // The device id: read from the tool; 0x?FFF stands for "unknown" and gives
  // the descriptor's id.
  uint8_t idRecord[264];
  for (auto [stored, expected] : {std::pair<uint16_t, uint32_t>{0x0101, 0x0101}, {0x3FFF, 0x0101}, {0x1234, 0x1234}}) {
    sim.Write(4, 0, {static_cast<uint8_t>(stored), static_cast<uint8_t>(stored >> 8)});
    std::memset(idRecord, 0xEE, sizeof idRecord);
    EXPECT_TRUE(d.Bool("DBG_READ_DEVICE_ID", {X, P(idRecord)}));
    uint32_t id;
    std::memcpy(&id, idRecord + 4, 4);
    EXPECT_EQ(id, expected) << std::hex << stored;
  }

  // Upload to Intel HEX; the memories beside it for the srec_cat check.
  sim.Write(0, 0x200, {1, 2, 3, 4, 5, 6, 7, 8});
  sim.Write(2, 0x10, {0xA5});
  sim.Write(3, 0, {0x0F, 0x00});
  // A longer file of an earlier upload is there: the new image takes its
  // place whole (the srec_cat check reads every line of it).
  const std::string upload = dir + "\\upload.hex";
  WriteTestText(upload, std::string(400000, 'x'));
  THostText uploadPath(upload);
  Log().Clear();
  EXPECT_TRUE(d.Bool("DBG_UPLOAD_FROM_TARGET", {uploadPath.Ptr(), kProgress, e.Ptr(), 255})) << e.Text();
  EXPECT_LT(ReadBytes(upload).size(), 400000u) << "nothing of the earlier file is left";
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().rfind("upload.hex.", 0), std::string::npos) << entry.path();
  EXPECT_EQ(Log().Lines(), (V{"DBTGetMemoryParameters " + H + " 0x1 ptr ptr ptr ptr -> 0x0",
                              "DBTReadMemory " + H + " 0x10000001 0x0 0x10000 ptr ptr -> 0x0",
                              "DBTGetMemoryParameters " + H + " 0x8 ptr ptr ptr ptr -> 0x0",
                              "DBTReadMemory " + H + " 0x10000008 0x7FFC00 0x800 ptr ptr -> 0x0",
                              "DBTGetMemoryParameters " + H + " 0x20 ptr ptr ptr ptr -> 0x0",
                              "DBTReadMemory " + H + " 0x10000020 0xF80000 0x18 ptr ptr -> 0x0"}));
  WriteTestBytes(dir + "\\program.bin", sim.Space(0, 0x10000));
  WriteTestBytes(dir + "\\eeprom.bin", sim.Space(2, 2048));
  WriteTestBytes(dir + "\\config.bin", sim.Space(3, 24));

  // Disconnect: the callback goes first, then the tool is released.
  Log().Clear();
  EXPECT_TRUE(d.Bool("DBG_DISCONNECT", {e.Ptr(), 255})) << e.Text();
  EXPECT_EQ(Log().Lines(), (V{"DBTSetOnHaltCallback " + H + " null -> 0x0", "DBTUninitialize " + H + " -> 0x0"}));
}

// The host closing while DBG_GO waits: its main window, closed while the
// target runs, posts the quit message (here a timer procedure does, run by
// the go's message processing). The go ends with the breakpoint's reason and
// the target left running, and the quit message stays in the queue with its
// exit code for the host's own loop. Should the go not end on it, a message
// posted from another thread after 10 s makes the host's window call
// DBG_STOP, so the test fails rather than hangs.
LARGE_INTEGER g_quitPostedAt{};
void CALLBACK PostQuitFromTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  QueryPerformanceCounter(&g_quitPostedAt);
  PostQuitMessage(7);
}
constexpr UINT kStopTheGo = WM_APP + 3;
THostDriver* g_stopDriver = nullptr;
bool g_stoppedFromTheWindow = false;
LRESULT CALLBACK StoppingWindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != kStopTheGo) return DefWindowProcA(wnd, msg, wp, lp);
  g_stoppedFromTheWindow = true;
  TError e;
  g_stopDriver->Bool("DBG_STOP", {e.Ptr(), 255});
  return 0;
}

TEST_P(NativeSession, HostClosingWhileGoWaitsGetsItsLoopBack) {
  SetDllDirectoryA(kSimDir.c_str());
  THostDriver d(DriverPath());
  ASSERT_NE(d.Module(), nullptr);
  Establish(d);
  SetTargetMode(d, "DSPIC30F4011", 0x0101);
  uint8_t buffer[2];
  TError e;
  ASSERT_TRUE(d.Bool("DBG_READ_RAM", {0x820, 2, P(buffer), e.Ptr(), 255})) << e.Text();
  const std::string H = HandleIn(Log().Lines().at(1));

  WNDCLASSA wc{};
  wc.lpfnWndProc = StoppingWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "PdStoppingHostWindow";
  RegisterClassA(&wc);
  HWND wnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(wnd, nullptr);
  g_stopDriver = &d;
  g_stoppedFromTheWindow = false;
  HANDLE goReturned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread breaker([&] {
    if (WaitForSingleObject(goReturned, 10000) == WAIT_TIMEOUT) PostMessageA(wnd, kStopTheGo, 0, 0);
  });

  Log().Clear();
  SetTimer(nullptr, 0, 100, &PostQuitFromTimer);
  uint32_t pc = 0;
  uint8_t flags = 7, reason = 0xEE;
  TError go;
  const bool answer = d.Bool("DBG_GO", {P(&pc), P(&flags), P(&reason), go.Ptr(), 255});
  LARGE_INTEGER returnedAt, frequency;
  QueryPerformanceCounter(&returnedAt);
  QueryPerformanceFrequency(&frequency);
  SetEvent(goReturned);
  breaker.join();
  CloseHandle(goReturned);

  EXPECT_FALSE(g_stoppedFromTheWindow) << "the go ended only when the host's window stopped it";
  EXPECT_TRUE(answer);
  EXPECT_EQ(reason, 1) << "the target stopped by itself, as far as the go knows";
  MSG msg{};
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit message is still queued";
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  if (g_quitPostedAt.QuadPart != 0) {
    std::printf("%s: DBG_GO returned %.2f ms after the quit message was posted\n", GetParam().id,
                1000.0 * static_cast<double>(returnedAt.QuadPart - g_quitPostedAt.QuadPart) /
                    static_cast<double>(frequency.QuadPart));
  }
  // Nothing halted the target: no halt callback, no DBTHalt; the running
  // target does not give its PC.
  EXPECT_EQ(Log().Lines(), (V{"DBTRun " + H + " 0x1 -> 0x0", "DBTGetPC " + H + " ptr -> 0x82000016"}));

  // The host, on its way out, stops the target and ends the session.
  EXPECT_TRUE(d.Bool("DBG_STOP", {e.Ptr(), 255})) << e.Text();
  EXPECT_TRUE(d.Bool("DBG_DISCONNECT", {e.Ptr(), 255})) << e.Text();
  DestroyWindow(wnd);
  UnregisterClassA(wc.lpszClassName, wc.hInstance);
}

// A mid-range chip, whose data EEPROM is numbered from 0 by the tool and lies
// in a HEX file at twice the chip list's EEPROM base with each byte a word:
// programmed from such a file, read and written a byte per address, and read
// back to a file that srec_cat finds equal to the chip (the script after this
// test compares the memories saved beside the upload).
TEST_P(NativeSession, MidRangeChipProgrammedAndReadBack) {
  const TNativeBuild& b = GetParam();
  SetDllDirectoryA(kSimDir.c_str());
  THostDriver d(DriverPath());
  ASSERT_NE(d.Module(), nullptr);
  Establish(d);
  SetTargetMode(d, "PIC16F877A", 0x0E20);
  const std::string hexFile = PD_TEST_HEX16;
  THostText hex(hexFile);
  TError e;
  ASSERT_TRUE(d.Bool("DBG_DOWNLOAD_TO_TARGET", {hex.Ptr(), X, kProgress, e.Ptr(), 255})) << e.Text();
  TSimView sim(b.toolDll);
  V lines = Log().Lines();
  ASSERT_EQ(lines.size(), 3u);
  const std::string H = HandleIn(lines[1]);
  EXPECT_EQ(lines[0], "DBTInitialize \"PIC16F877A\" 0x0 null ptr -> 0x0");
  EXPECT_EQ(sim.Space(0, 0x4000), ReadBytes(PD_TEST_HEX16_PROGRAM_IMAGE)) << "program memory as srec_cat reads the file";
  EXPECT_EQ(sim.Space(2, 256), ReadBytes(PD_TEST_HEX16_EEPROM_IMAGE)) << "EEPROM as srec_cat reads the file";
  EXPECT_EQ(sim.Space(3, 2), (std::vector<uint8_t>{0x72, 0x3F}));
  if (!b.icd2) {
    EXPECT_TRUE(d.Bool("DBG_VERIFY_HEX_FILE", {hex.Ptr(), kProgress, e.Ptr(), 255})) << e.Text();
    uint8_t results[128];
    int32_t length = -1;
    EXPECT_TRUE(d.Bool("DBG_GET_VERIFICATION_RESULTS", {P(results), sizeof results, P(&length), X}));
    EXPECT_EQ(length, 0) << "the file's EEPROM words match the chip's bytes";
  }

  // The EEPROM a byte per address from 0; the device id word.
  Log().Clear();
  uint8_t byte = 0x5C, back = 0;
  EXPECT_TRUE(d.Bool("DBG_WRITE_EEPROM", {X, 0xFF, 1, P(&byte), e.Ptr(), 255})) << e.Text();
  EXPECT_TRUE(d.Bool("DBG_READ_EEPROM", {X, 0x03, 1, P(&back), e.Ptr(), 255})) << e.Text();
  EXPECT_EQ(back, 0x13);
  EXPECT_EQ(Log().Lines(), (V{"DBTWriteMemory " + H + " 0x8 0xFF 0x1 ptr ptr -> 0x0",
                              "DBTReadMemory " + H + " 0x10000008 0x3 0x1 ptr ptr -> 0x0"}));
  uint8_t idRecord[264] = {};
  EXPECT_TRUE(d.Bool("DBG_READ_DEVICE_ID", {X, P(idRecord)}));
  uint32_t id;
  std::memcpy(&id, idRecord + 4, 4);
  EXPECT_EQ(id, 0x0E24u);

  // Read back to Intel HEX; the memories beside it for the srec_cat check.
  sim.Write(0, 0x100, {0xAA, 0x3F});
  const std::string upload = dir + "\\upload.hex";
  THostText uploadPath(upload);
  Log().Clear();
  EXPECT_TRUE(d.Bool("DBG_UPLOAD_FROM_TARGET", {uploadPath.Ptr(), kProgress, e.Ptr(), 255})) << e.Text();
  EXPECT_EQ(Log().Lines(), (V{"DBTGetMemoryParameters " + H + " 0x1 ptr ptr ptr ptr -> 0x0",
                              "DBTReadMemory " + H + " 0x10000001 0x0 0x4000 ptr ptr -> 0x0",
                              "DBTGetMemoryParameters " + H + " 0x8 ptr ptr ptr ptr -> 0x0",
                              "DBTReadMemory " + H + " 0x10000008 0x0 0x100 ptr ptr -> 0x0",
                              "DBTGetMemoryParameters " + H + " 0x20 ptr ptr ptr ptr -> 0x0",
                              "DBTReadMemory " + H + " 0x10000020 0x2007 0x2 ptr ptr -> 0x0"}));
  WriteTestBytes(dir + "\\program.bin", sim.Space(0, 0x4000));
  WriteTestBytes(dir + "\\eeprom.bin", sim.Space(2, 256));
  WriteTestBytes(dir + "\\config.bin", sim.Space(3, 2));
  EXPECT_TRUE(d.Bool("DBG_DISCONNECT", {e.Ptr(), 255})) << e.Text();
}

// A progress callback in C++ with the host's convention: it records every
// text it is shown and creates the file the simulated tool waits for, so the
// tool finishes an operation only after the host has seen its text.
std::mutex g_progressLock;
std::vector<std::string> g_progressTexts;
std::string g_progressSeenFile;
void HOSTCALL RecordProgress(uint32_t progress, uint32_t zero, const void* text) {
  const auto* t = static_cast<const unsigned char*>(text);
  std::lock_guard<std::mutex> l(g_progressLock);
  g_progressTexts.push_back(std::to_string(progress) + " " + std::to_string(zero) + " " +
                            std::string(reinterpret_cast<const char*>(t + 1), t[0]));
  WriteTestText(g_progressSeenFile, "seen");
}

TEST_P(NativeSession, ProgressTextsReachTheHostsCallback) {
  const TNativeBuild& b = GetParam();
  g_progressSeenFile = dir + "\\progress seen";
  Settings("hold=DBTGetMemoryParameters " + g_progressSeenFile + "\r\nhold=PGMVerify " + g_progressSeenFile +
           "\r\nhold=PGMBlankCheck " + g_progressSeenFile + "\r\n");
  SetDllDirectoryA(kSimDir.c_str());
  THostDriver d(DriverPath());
  ASSERT_NE(d.Module(), nullptr);
  Establish(d);
  SetTargetMode(d, "DSPIC30F4011", 0x0101);
  // Connected first: a connection would show "Connecting" instead.
  uint8_t buffer[2];
  TError e;
  ASSERT_TRUE(d.Bool("DBG_READ_RAM", {0x820, 2, P(buffer), e.Ptr(), 255})) << e.Text();
  const uint32_t callback = P(reinterpret_cast<const void*>(&RecordProgress));
  THostText hex(PD_TEST_HEX);
  THostText upload(dir + "\\upload.hex");
  struct {
    const char* name;
    std::vector<uint32_t> args;
    std::string text;
    const char* held;
  } rows[] = {
      {"DBG_UPLOAD_FROM_TARGET", {upload.Ptr(), callback, e.Ptr(), 255}, "255 0 Uploading from target.",
       "DBTGetMemoryParameters"},
      {"DBG_VERIFY_HEX_FILE", {hex.Ptr(), callback, e.Ptr(), 255},
       "255 0 Verifying target matches " + std::string(PD_TEST_HEX) + ".", "PGMVerify"},
      {"DBG_VERIFY_BLANK", {X, X, callback, e.Ptr(), 255}, "255 0 Verifying Target Blank.", "PGMBlankCheck"},
  };
  for (auto& r : rows) {
    // The ICD 2 does not verify: no tool call to hold.
    if (b.icd2 && std::string(r.held) == "PGMVerify") continue;
    SCOPED_TRACE(r.name);
    fs::remove(g_progressSeenFile);
    {
      std::lock_guard<std::mutex> l(g_progressLock);
      g_progressTexts.clear();
    }
    Log().Clear();
    EXPECT_TRUE(d.Bool(r.name, r.args)) << e.Text();
    bool held = false;
    for (const std::string& line : Log().Lines()) held = held || line.rfind(r.held, 0) == 0;
    EXPECT_TRUE(held) << "the tool was asked while the callback ran";
    std::lock_guard<std::mutex> l(g_progressLock);
    ASSERT_FALSE(g_progressTexts.empty());
    EXPECT_EQ(g_progressTexts.front(), r.text);
  }
  EXPECT_TRUE(d.Bool("DBG_DISCONNECT", {e.Ptr(), 255})) << e.Text();
}

// DBG_RESET with a session connects first and then resets with DBTReset
// (handle, 1); the native export reads no error text, so E stays as the host
// left it, also when the reset fails. DBG_UPDATE_FIRMWARE releases a connected
// tool and initialises the DLL for a firmware update (flags 2, no handle asked
// for); E gets the text of the result.
TEST_P(NativeSession, ResetAndFirmwareUpdate) {
  Settings("fail=DBTReset 1 0x82000001\r\nfail=DBTInitialize 4 0x82000012\r\n");
  SetDllDirectoryA(kSimDir.c_str());
  THostDriver d(DriverPath());
  ASSERT_NE(d.Module(), nullptr);
  Establish(d);
  SetTargetMode(d, "PIC18F452", 0x0424);
  THostText firmware(dir + "\\firmware.hex");

  TError failed;
  EXPECT_FALSE(d.Bool("DBG_RESET", {failed.Ptr(), 255}));
  EXPECT_TRUE(failed.Untouched());
  V lines = Log().Lines();
  ASSERT_EQ(lines.size(), 3u);
  const std::string H = HandleIn(lines[1]);
  EXPECT_EQ(lines, (V{"DBTInitialize \"PIC18F452\" 0x0 null ptr -> 0x0", "DBTSetOnHaltCallback " + H + " ptr -> 0x0",
                      "DBTReset " + H + " 0x1 -> 0x82000001"}));
  Log().Clear();
  TError reset;
  EXPECT_TRUE(d.Bool("DBG_RESET", {reset.Ptr(), 255}));
  EXPECT_TRUE(reset.Untouched());
  EXPECT_EQ(Log().Lines(), V{"DBTReset " + H + " 0x1 -> 0x0"});

  // The tool is connected: released, then initialised for the update.
  Log().Clear();
  TError updated;
  EXPECT_TRUE(d.Bool("DBG_UPDATE_FIRMWARE", {firmware.Ptr(), X, updated.Ptr(), 255}));
  EXPECT_EQ(updated.Text(), "");
  EXPECT_EQ(Log().Lines(), (V{"DBTSetOnHaltCallback " + H + " null -> 0x0", "DBTUninitialize " + H + " -> 0x0",
                              "DBTInitialize \"PIC18F452\" 0x2 null null -> 0x0"}));

  // Not connected (the update kept no handle): connected first, released,
  // and the update's initialisation fails with the tool's text.
  Log().Clear();
  TError refused;
  EXPECT_FALSE(d.Bool("DBG_UPDATE_FIRMWARE", {firmware.Ptr(), X, refused.Ptr(), 255}));
  EXPECT_EQ(refused.Text(), "Connecting to the ICD puck failed");
  lines = Log().Lines();
  ASSERT_EQ(lines.size(), 5u);
  const std::string H2 = HandleIn(lines[1]);
  EXPECT_EQ(lines, (V{"DBTInitialize \"PIC18F452\" 0x0 null ptr -> 0x0", "DBTSetOnHaltCallback " + H2 + " ptr -> 0x0",
                      "DBTSetOnHaltCallback " + H2 + " null -> 0x0", "DBTUninitialize " + H2 + " -> 0x0",
                      "DBTInitialize \"PIC18F452\" 0x2 null null -> 0x82000012"}));
}

TEST_P(NativeSession, LoadingTheToolDllFails) {
  const TNativeBuild& b = GetParam();
  struct Case {
    const char* what;
    std::string variant;  // placed beside the driver under the tool DLL's name; empty: none
    bool connects;
    std::string error;
  };
  std::vector<Case> cases = {
      {"absent", "", false, "unable to open device: The MPLAB API for this device failed to load"},
      {"beside the driver only", b.toolDll, true, ""},
      {"without PGMVerify", "simtool_without_PGMVerify.dll", false,
       "unable to open device: The MPLAB API for this device failed to load"},
      {"without PGMErase", "simtool_without_PGMErase.dll", b.icd2,
       b.icd2 ? "" : "unable to open device: The MPLAB API for this device failed to load"},
      {"without DBTReadMemory", "simtool_without_DBTReadMemory.dll", false,
       "unable to open device: The MPLAB API for this device failed to load"},
  };
  for (const Case& c : cases) {
    FreeLingeringToolDll(b.toolDll);
    // The driver alone in a folder (the tool DLL is not on the search path).
    const std::string own = dir + "\\own_" + std::to_string(&c - cases.data());
    fs::create_directories(own);
    fs::copy_file(DriverPath(), own + "\\" + b.id + ".dll", fs::copy_options::overwrite_existing);
    if (!c.variant.empty())
      fs::copy_file(kSimDir + "\\" + c.variant, own + "\\" + b.toolDll, fs::copy_options::overwrite_existing);
    THostDriver d(own + "\\" + b.id + ".dll");
    ASSERT_NE(d.Module(), nullptr) << c.what;
    Establish(d);
    SetTargetMode(d, "PIC18F452", 0x0424);
    uint8_t buffer[2];
    TError e;
    EXPECT_EQ(d.Bool("DBG_READ_RAM", {0, 2, P(buffer), e.Ptr(), 255}), c.connects) << c.what;
    if (!c.connects) {
      EXPECT_EQ(e.Text(), c.error) << c.what;
    }
    EXPECT_TRUE(d.Bool("DBG_DISCONNECT", {e.Ptr(), 255})) << c.what;
  }
  // DBTInitialize failing: the tool's text.
  FreeLingeringToolDll(b.toolDll);
  Settings("fail=DBTInitialize 1 0x82000012\r\nfail=DBTReadMemory 2 0x82000001\r\n");
  SetDllDirectoryA(kSimDir.c_str());
  THostDriver d(DriverPath());
  Establish(d);
  SetTargetMode(d, "PIC18F452", 0x0424);
  uint8_t buffer[2];
  TError e;
  EXPECT_FALSE(d.Bool("DBG_READ_RAM", {0, 2, P(buffer), e.Ptr(), 255}));
  EXPECT_EQ(e.Text(), "unable to open device: Connecting to the ICD puck failed");
  // The failed connection ended the session; the host establishes it again.
  Establish(d);
  TError connected;
  EXPECT_TRUE(d.Bool("DBG_READ_RAM", {0, 2, P(buffer), connected.Ptr(), 255})) << connected.Text();
  // A read failing mid-session: false, the tool's text, and the guard free.
  TError failed;
  EXPECT_FALSE(d.Bool("DBG_READ_RAM", {0, 2, P(buffer), failed.Ptr(), 255}));
  EXPECT_EQ(failed.Text(), "The operation failed");
  TError again;
  EXPECT_TRUE(d.Bool("DBG_READ_RAM", {0, 2, P(buffer), again.Ptr(), 255})) << again.Text();
  EXPECT_TRUE(d.Bool("DBG_DISCONNECT", {again.Ptr(), 255}));
  EXPECT_EQ(Log().Lines().front(), "DBTInitialize \"PIC18F452\" 0x0 null ptr -> 0x82000012");
}

// The host unloading the driver runs its clean-up under the loader lock:
// there the driver frees no tool DLL and waits for nothing. After
// DBG_DISCONNECT no tool function is called; of a session still open only the
// halt callback is cleared (the tool is not uninitialised: a tool ends its
// threads there). The tool DLL stays loaded with that session, which keeps the
// tool busy; a driver loaded again closes it, connects and programs.
TEST_P(NativeSession, UnloadLeavesTheToolDllLoadedAndCallsNothingAfterDisconnect) {
  const TNativeBuild& b = GetParam();
  const std::string H = "0x1001";
  SetDllDirectoryA(kSimDir.c_str());
  Settings("");
  for (bool disconnected : {true, false}) {
    SCOPED_TRACE(disconnected ? "after DBG_DISCONNECT" : "still connected");
    FreeLingeringToolDll(b.toolDll);
    HMODULE driver = LoadLibraryA(DriverPath().c_str());
    ASSERT_NE(driver, nullptr);
    {
      THostDriver d(DriverPath());  // a second reference: the unload below is the last one
      Establish(d);
      SetTargetMode(d, "PIC18F452", 0x0424);
      uint8_t buffer[2];
      TError e;
      ASSERT_TRUE(d.Bool("DBG_READ_RAM", {0, 2, P(buffer), e.Ptr(), 255})) << e.Text();
      if (disconnected) {
        EXPECT_TRUE(d.Bool("DBG_DISCONNECT", {e.Ptr(), 255}));
      }
    }
    HMODULE tool = GetModuleHandleA(b.toolDll);
    ASSERT_NE(tool, nullptr);
    Log().Clear();
    const std::string what = std::string(b.id) + (disconnected ? " after DBG_DISCONNECT" : " connected");
    std::printf("FreeLibrary %s: %.2f ms\n", what.c_str(), FreeLibraryWithinLimit(driver, what));
    EXPECT_EQ(GetModuleHandleA(b.id), nullptr) << "the driver is unloaded";
    EXPECT_EQ(GetModuleHandleA(b.toolDll), tool) << "the tool DLL stays loaded";
    if (disconnected) {
      EXPECT_EQ(Log().Lines(), V{});
    } else {
      EXPECT_EQ(Log().Lines(), V{"DBTSetOnHaltCallback " + H + " null -> 0x0"});
    }
  }
  // Loaded again, the driver finds the tool DLL in the process, busy with the
  // session the unload left: it closes that session, opens its own and
  // programs through it.
  THostDriver d(DriverPath());
  Establish(d);
  SetTargetMode(d, "DSPIC30F4011", 0x0101);
  const std::string hexFile = std::string(PD_TEST_HEX);
  THostText hex(hexFile);
  TError e;
  Log().Clear();
  ASSERT_TRUE(d.Bool("DBG_DOWNLOAD_TO_TARGET", {hex.Ptr(), X, kProgress, e.Ptr(), 255})) << e.Text();
  EXPECT_EQ(Log().Lines(), (V{"DBTInitialize \"dsPIC30F4011\" 0x0 null ptr -> 0x8200002A",
                              "DBTUninitialize " + H + " -> 0x0",
                              "DBTInitialize \"dsPIC30F4011\" 0x0 null ptr -> 0x0",
                              "DBTSetOnHaltCallback 0x1002 ptr -> 0x0",
                              "DBTLoadFile 0x1002 0x0 \"" + hexFile + "\" -> 0x0"}));
  EXPECT_TRUE(d.Bool("DBG_DISCONNECT", {e.Ptr(), 255}));
}

// A busy tool the driver did not leave busy itself is reported as it is, and
// the session that holds it stays open: the tool DLL loaded afresh (whatever
// holds the tool is another program's; a session an earlier load of the
// driver left went with the DLL that was freed), or another client of the
// tool in this process holding it (after the driver disconnected, or after it
// closed the session the driver left).
TEST_P(NativeSession, ABusyToolOfAnotherIsReportedAndLeftAlone) {
  const TNativeBuild& b = GetParam();
  SetDllDirectoryA(kSimDir.c_str());
  struct Case {
    const char* what;
    bool leftOpen;   // the driver is unloaded with its session open
    bool freshDll;   // the tool DLL is freed, and answers busy when loaded again
  };
  const Case cases[] = {
      {"tool DLL loaded afresh", true, true},
      {"another client after a disconnect", false, false},
      {"another client after closing the session left open", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeLingeringToolDll(b.toolDll);
    Settings("");
    HMODULE driver = LoadLibraryA(DriverPath().c_str());
    ASSERT_NE(driver, nullptr);
    {
      THostDriver d(DriverPath());
      Establish(d);
      SetTargetMode(d, "PIC18F452", 0x0424);
      uint8_t buffer[2];
      TError e;
      ASSERT_TRUE(d.Bool("DBG_READ_RAM", {0, 2, P(buffer), e.Ptr(), 255})) << e.Text();
      if (!c.leftOpen) {
        EXPECT_TRUE(d.Bool("DBG_DISCONNECT", {e.Ptr(), 255}));
      }
    }
    FreeLibraryWithinLimit(driver, b.id);
    HMODULE tool = GetModuleHandleA(b.toolDll);
    ASSERT_NE(tool, nullptr);
    auto uninitialize =
        reinterpret_cast<int32_t(__cdecl*)(void*)>(reinterpret_cast<void*>(GetProcAddress(tool, "DBTUninitialize")));
    auto initialize = reinterpret_cast<int32_t(__cdecl*)(const char*, uint32_t, void*, void**)>(
        reinterpret_cast<void*>(GetProcAddress(tool, "DBTInitialize")));
    auto read = reinterpret_cast<int32_t(__cdecl*)(void*, uint32_t, uint32_t, uint32_t, uint8_t*, uint32_t*)>(
        reinterpret_cast<void*>(GetProcAddress(tool, "DBTReadMemory")));
    ASSERT_NE(uninitialize, nullptr);
    ASSERT_NE(initialize, nullptr);
    ASSERT_NE(read, nullptr);
    if (c.leftOpen) {
      ASSERT_EQ(uninitialize(reinterpret_cast<void*>(0x1001)), 0);
    }
    void* other = nullptr;
    if (c.freshDll) {
      FreeLingeringToolDll(b.toolDll);
      Settings("fail=DBTInitialize 1 0x8200002A\r\n");
    } else {
      ASSERT_EQ(initialize("PIC18F452", 0, nullptr, &other), 0);
      ASSERT_NE(other, nullptr);
      Log().Clear();
    }
    THostDriver d(DriverPath());
    Establish(d);
    SetTargetMode(d, "PIC18F452", 0x0424);
    uint8_t buffer[2];
    TError e;
    EXPECT_FALSE(d.Bool("DBG_READ_RAM", {0, 2, P(buffer), e.Ptr(), 255}));
    EXPECT_EQ(e.Text(), "unable to open device: No more communications resources are available");
    const V lines = Log().Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "DBTInitialize \"PIC18F452\" 0x0 null ptr -> 0x8200002A");
    if (!c.leftOpen || c.freshDll) {
      EXPECT_EQ(lines.size(), 1u) << "nothing but the refused DBTInitialize: " << lines.front();
    }
    if (other) {
      // The other client's session is still open: it reads its memory.
      uint32_t done = 0;
      EXPECT_EQ(read(other, 0x10000002, 0, 2, buffer, &done), 0);
      EXPECT_EQ(uninitialize(other), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, NativeSession, ::testing::ValuesIn(kNativeBuilds),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace
