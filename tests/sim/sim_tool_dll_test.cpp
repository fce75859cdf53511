// The simulated tool API DLLs as a driver sees them: loaded by file name,
// functions bound by name, every call recorded with its arguments, settings
// that pick the chip and script failures, and the halt callback from the
// target's own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/platform.h"
#include "sim_tool_api.h"
#include "sim_tool_log.h"
#include "test_support.h"

namespace {

// The DLL path comes from the folder PD_SIM_TOOL_DIR names.
std::string SimDll(const std::string& name) { return std::string(PD_SIM_TOOL_DIR) + "/" + name + ".dll"; }

// One loaded simulated DLL with its functions bound.
struct TSimDll {
  // The module is loaded in the constructor and released in the destructor; a failed load leaves
  // module null, which callers assert before binding anything.
  explicit TSimDll(const std::string& name) : module(Platform().LoadModule(SimDll(name))) {}
  ~TSimDll() { Platform().ReleaseModule(module); }
  template <typename F>
  F Get(const char* name) {
    // Casts the bound address to F, so F must be the function's real type; callers pass decltype
    // of the declared API function to keep them in step.
    return reinterpret_cast<F>(Platform().BindSymbol(module, name));
  }
  void* module;
};

// The three tool DLLs export every function in kSimToolFunctions; each "simtool_without_" build
// lacks exactly the functions in its missing list.
TEST(SimToolDll, EachDllExportsItsFunctions) {
  struct Case {
    std::string dll;
    std::vector<std::string> missing;
  };
  std::vector<Case> cases = {{"ICD2API", {}}, {"RealICEAPI", {}}, {"ICD3API", {}},
                             {"simtool_without_PGMErase_PGMBlankCheck", {"PGMErase", "PGMBlankCheck"}}};
  for (const char* f : kSimToolFunctions) cases.push_back({std::string("simtool_without_") + f, {f}});
  for (const Case& c : cases) {
    TSimDll dll(c.dll);
    ASSERT_NE(dll.module, nullptr) << c.dll;
    for (const char* f : kSimToolFunctions) {
      // A function is expected to bind exactly when it is not listed as missing for that DLL.
      const bool expected = std::find(c.missing.begin(), c.missing.end(), f) == c.missing.end();
      EXPECT_EQ(Platform().BindSymbol(dll.module, f) != nullptr, expected) << c.dll << " " << f;
    }
  }
}

// Settings and call log in a folder of their own, named through the
// environment variable the DLLs read.
class SimToolSession : public ::testing::Test {
 protected:
  // Writing settings with no extra lines points the log at this test's folder and empties it, so
  // each test sees only its own calls.
  void SetUp() override {
    WriteSettings("");
    ASSERT_NE(dll.module, nullptr);
  }
  // Cleared so that no later test or process inherits this test's settings file.
  void TearDown() override { Platform().SetEnv("PD_SIM_TOOL_SETTINGS", ""); }
  void WriteSettings(const std::string& extra) {
    // The log line always comes first, then any extra lines; clearing the log after a rewrite
    // makes Calls show only the calls made under the new settings.
    Platform().SetEnv("PD_SIM_TOOL_SETTINGS", dir.WriteFile("sim.ini", "log=" + log.Path() + "\n" + extra));
    log.Clear();
  }
  std::vector<std::string> Calls() const { return log.Lines(); }
  // Opens a session with flags 0 and reports, but does not stop on, a failing status.
  void* Open(const char* chip) {
    void* h = nullptr;
    EXPECT_EQ(dll.Get<decltype(&DBTInitialize)>("DBTInitialize")(chip, 0, nullptr, &h), 0) << chip;
    return h;
  }

  // Members initialise in declaration order: log takes its path from dir, so dir must be declared
  // before it.
  TTempDir dir;
  TSimToolLog log{dir.Path() + "calls.log"};
  TSimDll dll{"ICD3API"};
};

// Memory code 0x80 gives the device id space: four bytes at 0xFF0000 on this chip.
TEST_F(SimToolSession, RecordsEveryCallWithItsArguments) {
  void* h = Open("dsPIC30F4011");
  ASSERT_NE(h, nullptr);
  uint32_t start = 0, size = 0;
  uint8_t b1 = 0, b2 = 0;
  ASSERT_EQ(dll.Get<decltype(&DBTGetMemoryParameters)>("DBTGetMemoryParameters")(h, 0x80, &start, &size, &b1, &b2), 0);
  EXPECT_EQ(start, 0xFF0000u);
  EXPECT_EQ(size, 4u);
  uint8_t id[4] = {};
  uint32_t done = 0;
  ASSERT_EQ(dll.Get<decltype(&DBTReadMemory)>("DBTReadMemory")(h, 0x10000080, start, 4, id, &done), 0);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(id[0], 0x01);
  EXPECT_EQ(id[1], 0x01);
  // The failing read is still logged, with its status after the arrow.
  EXPECT_EQ(dll.Get<decltype(&DBTReadMemory)>("DBTReadMemory")(h, 0x10000040, 0, 4, id, &done),
            static_cast<int32_t>(0x81000002));
  dll.Get<decltype(&DBTUninitialize)>("DBTUninitialize")(h);
  char handle[16];
  // The log writes the handle as upper-case hex of the pointer's value cast to unsigned, so the
  // expected lines build it the same way.
  std::snprintf(handle, sizeof handle, "0x%X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(h)));
  const std::string H = handle;
  // Each log line is the function name, then its arguments (strings quoted, numbers in hex,
  // pointers as "ptr" or "null"), then "->" and the status.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "DBTInitialize \"dsPIC30F4011\" 0x0 null ptr -> 0x0",
                         "DBTGetMemoryParameters " + H + " 0x80 ptr ptr ptr ptr -> 0x0",
                         "DBTReadMemory " + H + " 0x10000080 0xFF0000 0x4 ptr ptr -> 0x0",
                         "DBTReadMemory " + H + " 0x10000040 0x0 0x4 ptr ptr -> 0x81000002",
                         "DBTUninitialize " + H + " -> 0x0",
                     }));
  // The handle is gone.
  EXPECT_EQ(dll.Get<decltype(&DBTStep)>("DBTStep")(h), static_cast<int32_t>(0x82000003));
}

// Without settings an unknown chip name is refused; chip= makes any requested name open that chip,
// program_size= overrides the program memory size, and fail= makes the nth call of a function
// return the given code.
TEST_F(SimToolSession, SettingsChooseTheChipAndScriptFailures) {
  auto init = dll.Get<decltype(&DBTInitialize)>("DBTInitialize");
  void* h = nullptr;
  EXPECT_EQ(init("PIC99X1", 0, nullptr, &h), static_cast<int32_t>(0x82000006));
  WriteSettings("chip=PIC18F452\nprogram_size=0x200000\nfail=DBTReadMemory 2 0x82000001\nfail=DBTInitialize 2 0x82000012\n");
  // The first DBTInitialize under these settings, so the scripted failure on the second does not
  // apply yet.
  ASSERT_EQ(init("PIC99X1", 0, nullptr, &h), 0);
  uint32_t start = 1, size = 0;
  ASSERT_EQ(dll.Get<decltype(&DBTGetMemoryParameters)>("DBTGetMemoryParameters")(h, 1, &start, &size, nullptr, nullptr), 0);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(size, 0x200000u);
  auto read = dll.Get<decltype(&DBTReadMemory)>("DBTReadMemory");
  uint8_t bytes[2];
  uint32_t done = 0;
  // Reads one, two and three under this script: only the second returns the scripted code.
  EXPECT_EQ(read(h, 0x10000001, 0, 2, bytes, &done), 0);
  EXPECT_EQ(read(h, 0x10000001, 0, 2, bytes, &done), static_cast<int32_t>(0x82000001));
  EXPECT_EQ(read(h, 0x10000001, 0, 2, bytes, &done), 0);
  // Settings read again, unchanged: the counts go on.
  void* second = nullptr;
  EXPECT_EQ(init("PIC99X1", 0, nullptr, &second), static_cast<int32_t>(0x82000012));
  // A second session before the first ended finds the tool busy.
  EXPECT_EQ(init("PIC18F452", 0, nullptr, &second), static_cast<int32_t>(0x8200002A));
  EXPECT_EQ(second, nullptr);
  ASSERT_EQ(dll.Get<decltype(&DBTUninitialize)>("DBTUninitialize")(h), 0);
  // A firmware update needs no handle place.
  EXPECT_EQ(init("PIC18F452", 2, nullptr, nullptr), 0);
}

// DBTLoadFile with flags 0 programs the file; with 0x20000000 it only loads it for PGMVerify.
// PGMBlankCheck and PGMVerify return 0 for blank or matching and 1 otherwise.
TEST_F(SimToolSession, ProgramsVerifiesErasesAndChecksBlank) {
  void* h = Open("PIC18F452");
  const std::string hex = dir.WriteFile("a.hex",
                                        ":020000040000FA\r\n:0400000012345678E8\r\n"
                                        ":020000040030CA\r\n:01000100F20C\r\n:00000001FF\r\n");
  auto load = dll.Get<decltype(&DBTLoadFile)>("DBTLoadFile");
  auto verify = dll.Get<decltype(&PGMVerify)>("PGMVerify");
  auto blank = dll.Get<decltype(&PGMBlankCheck)>("PGMBlankCheck");
  ASSERT_EQ(load(h, 0, hex.c_str()), 0);
  uint8_t program[5] = {};
  // SimToolReadSpace reads the simulated chip directly, without a handle; space 0 is program
  // memory, and the fifth byte is still erased.
  ASSERT_EQ(dll.Get<decltype(&SimToolReadSpace)>("SimToolReadSpace")(0, 0, 5, program), 0);
  EXPECT_EQ(std::vector<uint8_t>(program, program + 5), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0xFF}));
  EXPECT_EQ(blank(h, 0), 1);
  ASSERT_EQ(load(h, 0x20000000, hex.c_str()), 0);
  EXPECT_EQ(verify(h, 0), 0);
  const uint8_t other = 0x13;
  // Changing one program byte behind the tool's back makes the loaded image differ, so verify
  // answers 1.
  ASSERT_EQ(dll.Get<decltype(&SimToolWriteSpace)>("SimToolWriteSpace")(0, 0, 1, &other), 0);
  EXPECT_EQ(verify(h, 0), 1);
  EXPECT_EQ(dll.Get<decltype(&PGMErase)>("PGMErase")(h, 0), 0);
  EXPECT_EQ(blank(h, 0), 0);

  // Each kind of bad file gets its own code: a wrong checksum, a malformed record, no end record,
  // and data at an address with no memory.
  struct Case {
    std::string text;
    uint32_t code;
  } cases[] = {
      {":0100000055AB\n:00000001FF\n", 0x8200000E},
      {":01000000555AA\n:00000001FF\n", 0x8200000D},
      {":0100000055AA\n", 0x8200000F},
      {":020000040001F9\n:0100000055AA\n:00000001FF\n", 0x82000010},  // 0x10000: no memory there
  };
  for (const Case& c : cases) {
    const std::string path = dir.WriteFile("bad.hex", c.text);
    EXPECT_EQ(static_cast<uint32_t>(load(h, 0, path.c_str())), c.code) << c.text;
  }
  EXPECT_EQ(static_cast<uint32_t>(load(h, 0, (dir.Path() + "none.hex").c_str())), 0x8200000Cu);
  // Blank after the erase above, so none of the failed loads wrote any bytes.
  EXPECT_EQ(blank(h, 0), 0);  // no failed load touched the chip
}

// Globals because the halt callback is a plain function pointer with no context; atomics because
// the tool's thread writes them while the test thread polls.
std::atomic<int> g_haltCalls{0};
std::atomic<void*> g_haltHandle{nullptr};
std::atomic<int32_t> g_haltCode{0};
std::atomic<bool> g_haltOnOtherThread{false};
std::thread::id g_testThread;

// The count is bumped last, so a test that sees the new count also sees the handle, code and
// thread it belongs to.
int32_t SIM_CDECL OnHalt(void* handle, int32_t code) {
  g_haltHandle = handle;
  g_haltCode = code;
  g_haltOnOtherThread = std::this_thread::get_id() != g_testThread;
  ++g_haltCalls;
  return 0;
}

// With a folder of chip images each DBTInitialize takes the chip's memories
// from its image (whoever wrote it last: another process, the other family's
// simulator), with fresh RAM, and every change to them is written back.
TEST_F(SimToolSession, AChipInAFolderKeepsItsMemoriesAndStartsWithFreshRam) {
  // With PD_SIM_CHIP_DIR set, the chip's image lives in that folder as "<chip>.chip".
  const std::filesystem::path chips = dir / "chips";
  Platform().SetEnv("PD_SIM_CHIP_DIR", chips.string());
  auto write = dll.Get<decltype(&DBTWriteMemory)>("DBTWriteMemory");
  auto read = dll.Get<decltype(&DBTReadMemory)>("DBTReadMemory");
  auto close = dll.Get<decltype(&DBTUninitialize)>("DBTUninitialize");
  uint32_t done = 0;
  void* h = Open("PIC18F452");
  const uint8_t program[] = {0xAB, 0xCD}, ram[] = {7}, eeprom[] = {0x5A};
  // Memory codes used here: 0x1 program, 0x2 RAM, 0x8 EEPROM; the EEPROM byte goes to offset 3.
  ASSERT_EQ(write(h, 0x1, 0, 2, program, &done), 0);
  ASSERT_EQ(write(h, 0x2, 0x10, 1, ram, &done), 0);
  ASSERT_EQ(write(h, 0x8, 0xF00003, 1, eeprom, &done), 0);
  close(h);
  std::string image;
  ASSERT_TRUE(NativePlatform().ReadWholeFile((chips / "PIC18F452.chip").string(), image));
  // The image is written when the session closes: the two program bytes follow the space line,
  // then the rest stays at FF.
  ASSERT_EQ(image.rfind("pd-sim-chip-image 2\nchip PIC18F452\nspace program 32768\nABCDFFFF", 0), 0u) << image;

  // Another writer changes the image between sessions: the next one sees it.
  image.replace(image.find("ABCD"), 4, "1234");
  dir.WriteFile("chips/PIC18F452.chip", image);
  h = Open("PIC18F452");
  uint8_t bytes[2] = {};
  ASSERT_EQ(read(h, 0x10000001, 0, 2, bytes, &done), 0);
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(bytes[1], 0x34);
  ASSERT_EQ(read(h, 0x10000002, 0x10, 1, bytes, &done), 0);
  EXPECT_EQ(bytes[0], 0);  // RAM starts afresh
  ASSERT_EQ(read(h, 0x10000008, 0xF00003, 1, bytes, &done), 0);
  EXPECT_EQ(bytes[0], 0x5A);
  // An erase persists.
  ASSERT_EQ(dll.Get<decltype(&PGMErase)>("PGMErase")(h, 0), 0);
  close(h);
  h = Open("PIC18F452");
  EXPECT_EQ(dll.Get<decltype(&PGMBlankCheck)>("PGMBlankCheck")(h, 0), 0);
  close(h);
  Platform().SetEnv("PD_SIM_CHIP_DIR", "");
}

// The id locations (memory code 0x40) as the tool has them: programmed from
// a HEX file, read back, verified, written, erased and kept in the chip's
// image; a chip without them has no memory parameters for them.
TEST_F(SimToolSession, IdLocationsAreProgrammedReadBackVerifiedAndKept) {
  const std::filesystem::path chips = dir / "chips";
  Platform().SetEnv("PD_SIM_CHIP_DIR", chips.string());
  auto load = dll.Get<decltype(&DBTLoadFile)>("DBTLoadFile");
  auto verify = dll.Get<decltype(&PGMVerify)>("PGMVerify");
  auto params = dll.Get<decltype(&DBTGetMemoryParameters)>("DBTGetMemoryParameters");
  auto read = dll.Get<decltype(&DBTReadMemory)>("DBTReadMemory");
  auto write = dll.Get<decltype(&DBTWriteMemory)>("DBTWriteMemory");
  auto close = dll.Get<decltype(&DBTUninitialize)>("DBTUninitialize");
  const std::string hex = dir.WriteFile("id.hex", ":020000040020DA\r\n:080000000102030405060708D4\r\n"
                                                  ":020000040000FA\r\n:0100000012ED\r\n:00000001FF\r\n");
  const std::string otherId = dir.WriteFile("id9.hex", ":020000040020DA\r\n:080000000102030405060709D3\r\n"
                                                       ":020000040000FA\r\n:0100000012ED\r\n:00000001FF\r\n");
  void* h = Open("PIC18F452");
  ASSERT_EQ(load(h, 0, hex.c_str()), 0);
  uint32_t start = 0, size = 0, done = 0;
  uint8_t unit = 0, erased = 0;
  // Code 0x40 on this chip: eight id locations at 0x200000, one byte per unit, erased to 0xFF.
  ASSERT_EQ(params(h, 0x40, &start, &size, &unit, &erased), 0);
  EXPECT_EQ(start, 0x200000u);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(unit, 1);
  EXPECT_EQ(erased, 0xFF);
  std::vector<uint8_t> ids(8);
  ASSERT_EQ(read(h, 0x10000040, start, 8, ids.data(), &done), 0);
  EXPECT_EQ(done, 8u);
  EXPECT_EQ(ids, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // The second file differs only in the last id byte, so verify against it answers 1 and against
  // the first 0.
  ASSERT_EQ(load(h, 0x20000000, otherId.c_str()), 0);
  EXPECT_EQ(verify(h, 0), 1) << "an id location differs";
  ASSERT_EQ(load(h, 0x20000000, hex.c_str()), 0);
  EXPECT_EQ(verify(h, 0), 0);
  const uint8_t serial[] = {0xAA, 0xBB};
  // The write replaces the last two id locations, which the image then shows as 010203040506AABB.
  ASSERT_EQ(write(h, 0x40, 0x200006, 2, serial, &done), 0);
  close(h);
  std::string image;
  ASSERT_TRUE(NativePlatform().ReadWholeFile((chips / "PIC18F452.chip").string(), image));
  EXPECT_NE(image.find("\nspace idloc 8\n010203040506AABB\nend\n"), std::string::npos) << image;

  // The next session (another process, the other family) reads them back.
  h = Open("PIC18F452");
  ASSERT_EQ(read(h, 0x10000040, 0x200000, 8, ids.data(), &done), 0);
  EXPECT_EQ(ids, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0xAA, 0xBB}));
  // PGMErase clears the id locations along with the other memories.
  ASSERT_EQ(dll.Get<decltype(&PGMErase)>("PGMErase")(h, 0), 0);
  ASSERT_EQ(read(h, 0x10000040, 0x200000, 8, ids.data(), &done), 0);
  EXPECT_EQ(ids, std::vector<uint8_t>(8, 0xFF));
  close(h);

  // A mid-range chip's four id words; a chip without id locations.
  h = Open("PIC16F877A");
  ASSERT_EQ(params(h, 0x40, &start, &size, &unit, &erased), 0);
  EXPECT_EQ(start, 0x2000u);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(unit, 2);
  close(h);
  h = Open("PIC18F24J10");
  // A chip without id locations fails both the parameter query and a read with the same code as a
  // missing EEPROM.
  EXPECT_EQ(params(h, 0x40, &start, &size, &unit, &erased), static_cast<int32_t>(0x81000002));
  EXPECT_EQ(read(h, 0x10000040, 0x200000, 1, ids.data(), &done), static_cast<int32_t>(0x81000002));
  close(h);
  Platform().SetEnv("PD_SIM_CHIP_DIR", "");
}

// run_delay_ms slows runs so the breakpoint halt comes after DBTRun returns; its code is
// 0x02000003, and the PC is left at the breakpoint.
TEST_F(SimToolSession, RunHaltsAtABreakpointThroughTheCallback) {
  g_testThread = std::this_thread::get_id();
  WriteSettings("run_delay_ms=5\n");
  void* h = Open("PIC18F4550");
  ASSERT_EQ(dll.Get<decltype(&DBTSetOnHaltCallback)>("DBTSetOnHaltCallback")(h, &OnHalt), 0);
  ASSERT_EQ(dll.Get<decltype(&DBTSetBreakpoint)>("DBTSetBreakpoint")(h, 0x200), 0);
  ASSERT_EQ(dll.Get<decltype(&DBTRun)>("DBTRun")(h, 1), 0);
  // Polls for up to ten seconds rather than waiting on a signal, since the callback gives none.
  for (int i = 0; i < 1000 && g_haltCalls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(g_haltCalls, 1);
  EXPECT_EQ(g_haltHandle, h);
  EXPECT_EQ(g_haltCode, 0x02000003);
  EXPECT_TRUE(g_haltOnOtherThread);
  uint32_t pc = 0;
  ASSERT_EQ(dll.Get<decltype(&DBTGetPC)>("DBTGetPC")(h, &pc), 0);
  EXPECT_EQ(pc, 0x200u);

  // Without a breakpoint the run goes on until halted; DBTHalt's halt is
  // reported too, from the tool's thread, once the call returned.
  ASSERT_EQ(dll.Get<decltype(&DBTClearBreakpoint)>("DBTClearBreakpoint")(h, 0x200), 0);
  ASSERT_EQ(dll.Get<decltype(&DBTRun)>("DBTRun")(h, 1), 0);
  // Steps are refused with the running code until the run is halted.
  EXPECT_EQ(dll.Get<decltype(&DBTStep)>("DBTStep")(h), static_cast<int32_t>(0x82000016));
  ASSERT_EQ(dll.Get<decltype(&DBTHalt)>("DBTHalt")(h, 0), 0);
  for (int i = 0; i < 1000 && g_haltCalls == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(g_haltCalls, 2);
  EXPECT_EQ(g_haltCode, 0x02000002);
  EXPECT_TRUE(g_haltOnOtherThread);
  // A step's halt is reported before DBTStep returns.
  ASSERT_EQ(dll.Get<decltype(&DBTStep)>("DBTStep")(h), 0);
  EXPECT_EQ(g_haltCalls, 3);
  EXPECT_EQ(g_haltCode, 0x02000001);
  ASSERT_EQ(dll.Get<decltype(&DBTGetPC)>("DBTGetPC")(h, &pc), 0);
  EXPECT_EQ(pc, 0x202u);
  // Cleared before DBTUninitialize, so OnHalt is not called during the close.
  ASSERT_EQ(dll.Get<decltype(&DBTSetOnHaltCallback)>("DBTSetOnHaltCallback")(h, nullptr), 0);
  ASSERT_EQ(dll.Get<decltype(&DBTUninitialize)>("DBTUninitialize")(h), 0);
  const auto calls = Calls();
  char expected[64];
  // The log prints the halt code without leading zeros, unlike the status codes compared in tests.
  std::snprintf(expected, sizeof expected, "halt callback 0x%X 0x2000003",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(h)));
  EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end());
}

// The strict tool: what a running target, a programmer-only session, a
// firmware update and a misspelt chip get, and the scripted halt codes.
TEST_F(SimToolSession, RunningTargetTakesOnlyHaltResetAndUninitialise) {
  // Strict by default: while running, every call in this list answers 0x82000016, and only
  // DBTHalt, DBTReset and DBTUninitialize act on the target.
  WriteSettings("run_delay_ms=5\n");
  void* h = Open("PIC18F4550");
  ASSERT_EQ(dll.Get<decltype(&DBTRun)>("DBTRun")(h, 1), 0);  // no breakpoint: runs until halted
  const int32_t running = static_cast<int32_t>(0x82000016);
  uint32_t pc = 0, start = 0, size = 0, done = 0;
  uint8_t bytes[2] = {};
  EXPECT_EQ(dll.Get<decltype(&DBTGetPC)>("DBTGetPC")(h, &pc), running);
  EXPECT_EQ(dll.Get<decltype(&DBTSetPC)>("DBTSetPC")(h, 4), running);
  EXPECT_EQ(dll.Get<decltype(&DBTReadMemory)>("DBTReadMemory")(h, 0x10000001, 0, 2, bytes, &done), running);
  EXPECT_EQ(dll.Get<decltype(&DBTWriteMemory)>("DBTWriteMemory")(h, 2, 0, 2, bytes, &done), running);
  EXPECT_EQ(dll.Get<decltype(&DBTGetMemoryParameters)>("DBTGetMemoryParameters")(h, 1, &start, &size, nullptr, nullptr),
            running);
  EXPECT_EQ(dll.Get<decltype(&DBTSetBreakpoint)>("DBTSetBreakpoint")(h, 0x20), running);
  EXPECT_EQ(dll.Get<decltype(&PGMErase)>("PGMErase")(h, 0), running);
  EXPECT_EQ(dll.Get<decltype(&PGMVerify)>("PGMVerify")(h, 0), running);
  EXPECT_EQ(dll.Get<decltype(&SimToolRunning)>("SimToolRunning")(), 1);
  // Reset ends the run, as SimToolRunning then shows.
  EXPECT_EQ(dll.Get<decltype(&DBTReset)>("DBTReset")(h, 1), 0);
  EXPECT_EQ(dll.Get<decltype(&SimToolRunning)>("SimToolRunning")(), 0);
  ASSERT_EQ(dll.Get<decltype(&DBTRun)>("DBTRun")(h, 1), 0);
  EXPECT_EQ(dll.Get<decltype(&DBTHalt)>("DBTHalt")(h, 0), 0);
  EXPECT_EQ(dll.Get<decltype(&DBTGetPC)>("DBTGetPC")(h, &pc), 0);
  ASSERT_EQ(dll.Get<decltype(&DBTRun)>("DBTRun")(h, 1), 0);
  EXPECT_EQ(dll.Get<decltype(&DBTUninitialize)>("DBTUninitialize")(h), 0);  // stops the run
  EXPECT_EQ(dll.Get<decltype(&SimToolRunning)>("SimToolRunning")(), 0);

  // Asked for by name, a running target answers.
  WriteSettings("run_delay_ms=5\nlenient=running\n");
  h = Open("PIC18F4550");
  ASSERT_EQ(dll.Get<decltype(&DBTRun)>("DBTRun")(h, 1), 0);
  EXPECT_EQ(dll.Get<decltype(&DBTGetPC)>("DBTGetPC")(h, &pc), 0);
  EXPECT_EQ(dll.Get<decltype(&DBTUninitialize)>("DBTUninitialize")(h), 0);
}

// Chip names must match the tool's own spelling, letter case included; unknown names leave the
// handle place untouched.
TEST_F(SimToolSession, InitialiseFlagsAndChipNamesAreTheToolsOwn) {
  auto init = dll.Get<decltype(&DBTInitialize)>("DBTInitialize");
  auto uninit = dll.Get<decltype(&DBTUninitialize)>("DBTUninitialize");
  void* h = nullptr;
  const int32_t unknown = static_cast<int32_t>(0x82000006);
  // The device database spells the 16-bit parts "dsPIC".
  EXPECT_EQ(init("DSPIC30F4011", 0, nullptr, &h), unknown);
  EXPECT_EQ(init("pic18f452", 0, nullptr, &h), unknown);
  EXPECT_EQ(init("PIC18F999", 0, nullptr, &h), unknown);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(init("dsPIC30F4011", 0, nullptr, &h), 0);
  ASSERT_EQ(uninit(h), 0);
  // A firmware update opens no session: nothing answers its handle, and the
  // tool is free for the next one.
  EXPECT_EQ(init("dsPIC30F4011", 2, nullptr, nullptr), 0);
  // h still holds the session closed above; the firmware update set nothing in its place, so the
  // call is refused as for any ended handle.
  EXPECT_EQ(dll.Get<decltype(&DBTStep)>("DBTStep")(h), static_cast<int32_t>(0x82000003));
  // A programmer-only session neither runs nor takes breakpoints or a halt
  // callback; programming works.
  ASSERT_EQ(init("PIC18F452", 4, nullptr, &h), 0);
  // Flags 4 open a programmer-only session: running, breakpoints and the halt callback are refused
  // as unsupported, while erase still works.
  const int32_t unsupported = static_cast<int32_t>(0x82000011);
  EXPECT_EQ(dll.Get<decltype(&DBTRun)>("DBTRun")(h, 1), unsupported);
  EXPECT_EQ(dll.Get<decltype(&DBTSetOnHaltCallback)>("DBTSetOnHaltCallback")(h, &OnHalt), unsupported);
  EXPECT_EQ(dll.Get<decltype(&DBTSetBreakpoint)>("DBTSetBreakpoint")(h, 0x20), unsupported);
  EXPECT_EQ(dll.Get<decltype(&PGMErase)>("PGMErase")(h, 0), 0);
  ASSERT_EQ(uninit(h), 0);
  // Asked for by name, a name in any letter case is taken.
  WriteSettings("lenient=names\n");
  ASSERT_EQ(init("DSPIC30F4011", 0, nullptr, &h), 0);
  ASSERT_EQ(uninit(h), 0);
}

// A chip without EEPROM refuses memory code 0x8 for both parameters and reads, while program
// memory reports its 16 KiB.
TEST_F(SimToolSession, ChipWithoutEepromHasNoMemoryParametersForIt) {
  void* h = Open("PIC18F24J10");
  uint32_t start = 0, size = 0;
  auto params = dll.Get<decltype(&DBTGetMemoryParameters)>("DBTGetMemoryParameters");
  EXPECT_EQ(params(h, 0x8, &start, &size, nullptr, nullptr), static_cast<int32_t>(0x81000002));
  ASSERT_EQ(params(h, 0x1, &start, &size, nullptr, nullptr), 0);
  EXPECT_EQ(size, 16u * 1024);
  uint8_t b = 0;
  uint32_t done = 0;
  EXPECT_EQ(dll.Get<decltype(&DBTReadMemory)>("DBTReadMemory")(h, 0x10000008, 0, 1, &b, &done),
            static_cast<int32_t>(0x81000002));
  dll.Get<decltype(&DBTUninitialize)>("DBTUninitialize")(h);
}

// Each list is used in order, one entry per call, and once it is used up the real answer comes
// back: halts= gives the first two run halts, verify= the first two verifies, blankcheck= the
// first blank check, and inside= makes DBTHalt call back before it returns.
TEST_F(SimToolSession, SettingsScriptHaltCodesAndCheckAnswers) {
  g_testThread = std::this_thread::get_id();
  // Reset because the counter is global and keeps the count from earlier tests.
  g_haltCalls = 0;
  WriteSettings("run_delay_ms=1\nhalts=0x2000004,0\nverify=-5,0x82000001\nblankcheck=1\ninside=DBTHalt\n");
  void* h = Open("PIC18F4550");
  ASSERT_EQ(dll.Get<decltype(&DBTSetOnHaltCallback)>("DBTSetOnHaltCallback")(h, &OnHalt), 0);
  ASSERT_EQ(dll.Get<decltype(&DBTSetBreakpoint)>("DBTSetBreakpoint")(h, 0x40), 0);
  // The scripted 0 is reported as 0; the third halt, past the list, carries the real breakpoint
  // code.
  for (int32_t expected : {0x02000004, 0, 0x02000003}) {
    const int before = g_haltCalls;
    ASSERT_EQ(dll.Get<decltype(&DBTRun)>("DBTRun")(h, 1), 0);
    for (int i = 0; i < 1000 && g_haltCalls == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(g_haltCalls, before + 1);
    EXPECT_EQ(g_haltCode, expected);
    EXPECT_TRUE(g_haltOnOtherThread);
  }
  // DBTHalt asked to report inside the call: the callback came before it returned.
  ASSERT_EQ(dll.Get<decltype(&DBTClearBreakpoint)>("DBTClearBreakpoint")(h, 0x40), 0);
  ASSERT_EQ(dll.Get<decltype(&DBTRun)>("DBTRun")(h, 1), 0);
  const int before = g_haltCalls;
  ASSERT_EQ(dll.Get<decltype(&DBTHalt)>("DBTHalt")(h, 0), 0);
  EXPECT_EQ(g_haltCalls, before + 1);
  EXPECT_EQ(g_haltCode, 0x02000002);
  auto verify = dll.Get<decltype(&PGMVerify)>("PGMVerify");
  EXPECT_EQ(verify(h, 0), -5);
  EXPECT_EQ(verify(h, 0), static_cast<int32_t>(0x82000001));
  EXPECT_EQ(verify(h, 0), static_cast<int32_t>(0x82000001));  // nothing loaded for verify: the real answer
  // The scripted 1 first, then the real answer: the chip was never programmed, so it is blank.
  EXPECT_EQ(dll.Get<decltype(&PGMBlankCheck)>("PGMBlankCheck")(h, 0), 1);
  EXPECT_EQ(dll.Get<decltype(&PGMBlankCheck)>("PGMBlankCheck")(h, 0), 0);
  dll.Get<decltype(&DBTUninitialize)>("DBTUninitialize")(h);
}

}  // namespace
