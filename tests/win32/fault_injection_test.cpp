// Fault injection under wine, with the real driver DLLs. Every MDB command a
// Java-bridge session sends (as the stand-in jvm.dll records them) is made to
// raise a Java exception and, separately, to answer "false"; every one of the
// 19 tool API functions is made to fail with a result code and to be missing
// from the simulated tool DLL. Each time the export that reaches the fault is
// driven the way the IDE calls it: it returns (a watchdog ends the program
// with the case's name if it does not), answers as the driver documents it,
// leaves the command guard free, writes the expected text into the host's
// error buffer, and writes nothing beyond the outputs it documents (canary
// bytes around every host buffer).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_buffers.h"
#include "host_driver.h"
#include "jbr_standin_host.h"
#include "ntb_host.h"
#include "progress_probe.h"
#include "test_watchdog.h"

namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;
constexpr uint32_t X = 0xDEADBEEF;
const uint32_t kProgress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&HostProgressProbe));

// --- the case being run: a watchdog for hangs, a filter for crashes ---------

std::mutex g_caseLock;
std::condition_variable g_caseChanged;
std::string g_case;  // empty: no case running
uint64_t g_caseSerial = 0;

void ReportCaseAndEnd(const char* what) {
  std::fprintf(stderr, "\n*** %s in case: %s\n", what, g_case.c_str());
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
  char text[64];
  std::snprintf(text, sizeof text, "exception 0x%08lX", info->ExceptionRecord->ExceptionCode);
  ReportCaseAndEnd(text);
  return EXCEPTION_EXECUTE_HANDLER;
}

// A case that has not returned after this long hangs.
constexpr auto kCaseLimit = std::chrono::seconds(20);

class TCaseScope {
 public:
  explicit TCaseScope(const std::string& name) {
    static std::thread watchdog = [] {
      SetUnhandledExceptionFilter(&OnCrash);
      std::thread t([] {
        std::unique_lock<std::mutex> l(g_caseLock);
        for (;;) {
          const uint64_t serial = g_caseSerial;
          if (g_case.empty()) {
            g_caseChanged.wait(l);
            continue;
          }
          if (!g_caseChanged.wait_for(l, kCaseLimit, [&] { return g_caseSerial != serial; })) ReportCaseAndEnd("hang");
        }
      });
      t.detach();
      return std::thread();
    }();
    std::lock_guard<std::mutex> l(g_caseLock);
    g_case = name;
    ++g_caseSerial;
    g_caseChanged.notify_all();
  }
  ~TCaseScope() {
    std::lock_guard<std::mutex> l(g_caseLock);
    g_case.clear();
    ++g_caseSerial;
    g_caseChanged.notify_all();
  }
};

// --- host memory with canaries -------------------------------------------------

// `size` bytes the host hands an export, filled with 0xEE, between canary
// bytes the export must never touch.
class TGuardedArea {
 public:
  static constexpr size_t kCanary = 16;
  static constexpr uint8_t kFill = 0xEE, kCanaryByte = 0xC5;
  explicit TGuardedArea(size_t size) : bytes_(size + 2 * kCanary, kCanaryByte), size_(size) {
    std::memset(Data(), kFill, size);
  }
  uint8_t* Data() { return bytes_.data() + kCanary; }
  const uint8_t* Data() const { return bytes_.data() + kCanary; }
  uint32_t Ptr() { return P(Data()); }
  size_t Size() const { return size_; }
  bool CanariesIntact() const {
    for (size_t i = 0; i < kCanary; ++i)
      if (bytes_[i] != kCanaryByte || bytes_[kCanary + size_ + i] != kCanaryByte) return false;
    return true;
  }
  bool Untouched() const {
    for (size_t i = 0; i < size_; ++i)
      if (Data()[i] != kFill) return false;
    return true;
  }
  uint32_t Word() const {
    uint32_t v;
    std::memcpy(&v, Data(), 4);
    return v;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t size_;
};

// What the error buffer holds: untouched, or a short string and nothing
// written past it.
std::string Describe(const TGuardedArea& e) {
  if (e.Untouched()) return "(untouched)";
  const uint8_t n = e.Data()[0];
  std::string text(reinterpret_cast<const char*>(e.Data() + 1), n);
  for (size_t i = 1u + n; i < e.Size(); ++i)
    if (e.Data()[i] != TGuardedArea::kFill) return "\"" + text + "\" and bytes written past it";
  return "\"" + text + "\"";
}

// --- the export calls both families share --------------------------------------

// Addresses and files of a family's simulated chip.
struct TTarget {
  uint32_t ram, eeprom, rom, breakAt;
  std::string hexFile, uploadFile;
};

// The host's buffers of one call.
struct THostIo {
  explicit THostIo(size_t dataSize) : data(dataSize) {}
  TGuardedArea e{256}, data, pc{4}, flags{1}, reason{1}, record{264};
};

struct TStep {
  const char* name;
  size_t dataSize;  // the host buffer the export reads or fills
  std::function<bool(THostDriver&, THostIo&, const TTarget&)> call;
};

bool BoolE(THostDriver& d, const char* name, std::vector<uint32_t> args, THostIo& io) {
  args.push_back(io.e.Ptr());
  args.push_back(255);
  return d.Bool(name, args);
}

// One row per export a fault can reach, called as the IDE calls it.
const std::vector<TStep>& Steps() {
  static const std::vector<TStep> steps = {
      {"DBG_DOWNLOAD_TO_TARGET", 0,
       [](THostDriver& d, THostIo& io, const TTarget& t) {
         THostText hex(t.hexFile);
         return BoolE(d, "DBG_DOWNLOAD_TO_TARGET", {hex.Ptr(), X, kProgress}, io);
       }},
      {"DBG_VERIFY_HEX_FILE", 0,
       [](THostDriver& d, THostIo& io, const TTarget& t) {
         THostText hex(t.hexFile);
         return BoolE(d, "DBG_VERIFY_HEX_FILE", {hex.Ptr(), kProgress}, io);
       }},
      {"DBG_VERIFY_BLANK", 0,
       [](THostDriver& d, THostIo& io, const TTarget&) { return BoolE(d, "DBG_VERIFY_BLANK", {X, X, kProgress}, io); }},
      {"DBG_ERASE_CHIP", 0,
       [](THostDriver& d, THostIo& io, const TTarget&) { return BoolE(d, "DBG_ERASE_CHIP", {X}, io); }},
      {"DBG_UPLOAD_FROM_TARGET", 0,
       [](THostDriver& d, THostIo& io, const TTarget& t) {
         THostText file(t.uploadFile);
         return BoolE(d, "DBG_UPLOAD_FROM_TARGET", {file.Ptr(), kProgress}, io);
       }},
      {"DBG_SET_BREAK", 0,
       [](THostDriver& d, THostIo& io, const TTarget& t) { return BoolE(d, "DBG_SET_BREAK", {t.breakAt}, io); }},
      {"DBG_SET_BREAK (no breakpoint free)", 0,
       [](THostDriver& d, THostIo& io, const TTarget& t) { return BoolE(d, "DBG_SET_BREAK", {t.breakAt + 0x100}, io); }},
      {"DBG_CLEAR_BREAK", 0,
       [](THostDriver& d, THostIo& io, const TTarget& t) { return BoolE(d, "DBG_CLEAR_BREAK", {t.breakAt}, io); }},
      {"DBG_GO", 0,
       [](THostDriver& d, THostIo& io, const TTarget&) {
         io.flags.Data()[0] = 7;
         return BoolE(d, "DBG_GO", {io.pc.Ptr(), io.flags.Ptr(), io.reason.Ptr()}, io);
       }},
      {"DBG_RUN", 0, [](THostDriver& d, THostIo& io, const TTarget&) { return BoolE(d, "DBG_RUN", {}, io); }},
      {"DBG_HALT", 0, [](THostDriver& d, THostIo& io, const TTarget&) { return BoolE(d, "DBG_HALT", {}, io); }},
      {"DBG_STEP", 0,
       [](THostDriver& d, THostIo& io, const TTarget&) {
         return BoolE(d, "DBG_STEP", {io.pc.Ptr(), io.flags.Ptr(), X}, io);
       }},
      {"DBG_WRITE_RAM", 2,
       [](THostDriver& d, THostIo& io, const TTarget& t) {
         io.data.Data()[0] = 0x12, io.data.Data()[1] = 0x34;
         return BoolE(d, "DBG_WRITE_RAM", {t.ram, 2, io.data.Ptr()}, io);
       }},
      {"DBG_READ_RAM", 2,
       [](THostDriver& d, THostIo& io, const TTarget& t) {
         return BoolE(d, "DBG_READ_RAM", {t.ram, 2, io.data.Ptr()}, io);
       }},
      {"DBG_WRITE_EEPROM", 1,
       [](THostDriver& d, THostIo& io, const TTarget& t) {
         io.data.Data()[0] = 0xAB;
         return BoolE(d, "DBG_WRITE_EEPROM", {X, t.eeprom, 1, io.data.Ptr()}, io);
       }},
      {"DBG_READ_EEPROM", 1,
       [](THostDriver& d, THostIo& io, const TTarget& t) {
         return BoolE(d, "DBG_READ_EEPROM", {X, t.eeprom, 1, io.data.Ptr()}, io);
       }},
      {"DBG_MODIFY_EEPROM", 1,
       [](THostDriver& d, THostIo& io, const TTarget& t) {
         io.data.Data()[0] = 0xCD;
         return BoolE(d, "DBG_MODIFY_EEPROM", {t.eeprom, 1, io.data.Ptr()}, io);
       }},
      // Program memory counts words of two bytes.
      {"DBG_READ_ROM", 4,
       [](THostDriver& d, THostIo& io, const TTarget& t) {
         return BoolE(d, "DBG_READ_ROM", {X, t.rom, 2, io.data.Ptr()}, io);
       }},
      {"DBG_WRITE_ROM", 4,
       [](THostDriver& d, THostIo& io, const TTarget& t) {
         std::memset(io.data.Data(), 0x5A, 4);
         return BoolE(d, "DBG_WRITE_ROM", {X, t.rom, 2, io.data.Ptr()}, io);
       }},
      {"DBG_MODIFY_ROM", 4,
       [](THostDriver& d, THostIo& io, const TTarget& t) {
         std::memset(io.data.Data(), 0x5A, 4);
         return BoolE(d, "DBG_MODIFY_ROM", {t.rom, 2, io.data.Ptr()}, io);
       }},
      {"DBG_READ_DEVICE_ID", 0,
       [](THostDriver& d, THostIo& io, const TTarget&) { return d.Bool("DBG_READ_DEVICE_ID", {X, io.record.Ptr()}); }},
      {"DBG_UPDATE_FIRMWARE", 0,
       [](THostDriver& d, THostIo& io, const TTarget&) {
         THostText file("firmware.hex");
         return BoolE(d, "DBG_UPDATE_FIRMWARE", {file.Ptr(), X}, io);
       }},
      {"DBG_RESET", 0, [](THostDriver& d, THostIo& io, const TTarget&) { return BoolE(d, "DBG_RESET", {}, io); }},
      {"DBG_DISCONNECT", 0,
       [](THostDriver& d, THostIo& io, const TTarget&) { return BoolE(d, "DBG_DISCONNECT", {}, io); }},
  };
  return steps;
}

const TStep& Step(const std::string& name) {
  for (const TStep& s : Steps())
    if (s.name == name) return s;
  ADD_FAILURE() << "no step " << name;
  return Steps().front();
}

// What a case expects of the export: its answer, the error buffer's text
// (none: untouched), and optionally the program counter, the halt reason and
// the text of the device-id record.
struct TExpect {
  bool answer = false;
  std::optional<std::string> text = {};
  std::optional<uint32_t> pc = {};
  std::optional<uint8_t> reason = {};
  std::optional<std::string> record = {};
};

// Runs one step and checks everything the host can see.
void Drive(THostDriver& d, const TStep& step, const TTarget& target, const TExpect& expect) {
  THostIo io(step.dataSize);
  const bool answer = step.call(d, io, target);
  EXPECT_EQ(answer, expect.answer);
  if (expect.text) {
    EXPECT_EQ(Describe(io.e), "\"" + *expect.text + "\"");
  } else {
    EXPECT_TRUE(io.e.Untouched()) << Describe(io.e);
  }
  if (expect.pc) {
    EXPECT_EQ(io.pc.Word(), *expect.pc);
  }
  if (expect.reason) {
    EXPECT_EQ(io.reason.Data()[0], *expect.reason);
  }
  if (expect.record) {
    EXPECT_EQ(ReadShortString(io.record.Data() + 8), *expect.record);
  }
  for (const TGuardedArea* a : {&io.e, &io.data, &io.pc, &io.flags, &io.reason, &io.record})
    EXPECT_TRUE(a->CanariesIntact()) << "written past a host buffer of " << a->Size() << " bytes";
  EXPECT_FALSE(d.Bool("DBG_LOCK", {})) << "the command guard is still claimed";
}

// =============================================================================
// Java-bridge: every MDB command raising a Java exception or answering false
// =============================================================================

// A step of the Java-bridge session and what it needs first: a target
// voltage whose change makes the step connect again (so the connection's
// commands are sent under the fault), stand-in settings, and steps that
// bring the simulated target where the step expects it (run without faults).
struct TJbrStep {
  const char* step;
  int voltage;  // hundredths of a volt to switch to before the step; -1: none
  V before, after;
  V prepare;
  bool answer;  // without a fault
  std::optional<std::string> text;
};

// The session, in the order the IDE drives it.
const std::vector<TJbrStep>& JbrSession() {
  static const std::vector<TJbrStep> session = {
      {"DBG_DOWNLOAD_TO_TARGET", 330, {}, {}, {}, true, {}},
      {"DBG_SET_BREAK", 0, {}, {}, {}, true, {}},
      {"DBG_SET_BREAK (no breakpoint free)",
       -1,
       {"breakpoints 1"},
       {"breakpoints -1"},
       {"DBG_SET_BREAK"},
       false,
       "The target chip does not support more than 1 breakpoints"},
      {"DBG_ERASE_CHIP", -1, {}, {}, {}, true, {}},
      {"DBG_GO", -1, {}, {}, {"DBG_SET_BREAK"}, true, {}},
      {"DBG_RUN", -1, {}, {}, {}, true, {}},
      {"DBG_HALT", -1, {}, {}, {}, true, {}},
      {"DBG_STEP", -1, {}, {}, {}, true, {}},
      {"DBG_WRITE_RAM", -1, {}, {}, {}, true, {}},
      {"DBG_READ_RAM", -1, {}, {}, {}, true, {}},
      {"DBG_WRITE_EEPROM", -1, {}, {}, {}, true, {}},
      {"DBG_READ_EEPROM", -1, {}, {}, {}, true, {}},
      {"DBG_MODIFY_EEPROM", -1, {}, {}, {}, true, {}},
      {"DBG_READ_ROM", -1, {}, {}, {}, true, {}},
      {"DBG_CLEAR_BREAK", -1, {}, {}, {"DBG_SET_BREAK"}, true, {}},
      {"DBG_RESET", -1, {}, {}, {}, true, {}},
      {"DBG_DISCONNECT", -1, {}, {}, {}, true, ""},
  };
  return session;
}

// The command a fault is scripted for: its words up to the first that holds
// a value (a number, a path, an address), so that "Write /r 32 4660" and
// "Write /e 5 171" are two commands and "Read 32 2 4" one.
std::string CommandKey(const std::string& command) {
  std::string key;
  size_t at = 0;
  while (at < command.size()) {
    size_t end = command.find(' ', at);
    if (end == std::string::npos) end = command.size();
    const std::string word = command.substr(at, end - at);
    if (word.find_first_of("0123456789\"*") != std::string::npos) break;
    key += (key.empty() ? "" : " ") + word;
    at = end + 1;
  }
  return key.empty() ? command : key;
}

TEST(CommandKey, KeepsTheWordsBeforeTheFirstValue) {
  EXPECT_EQ(CommandKey("Write /r 32 4660"), "Write /r");
  EXPECT_EQ(CommandKey("Read 32 2 4"), "Read");
  EXPECT_EQ(CommandKey("Reset false"), "Reset false");
  EXPECT_EQ(CommandKey("set voltagevalue 3.3"), "set voltagevalue");
  EXPECT_EQ(CommandKey("Hwtool pickit4"), "Hwtool");
  EXPECT_EQ(CommandKey("log \"C:\\x\\vexJBRlog.txt\""), "log");
  EXPECT_EQ(CommandKey("Break *256"), "Break");
  EXPECT_EQ(CommandKey("GetPC"), "GetPC");
}

// Commands whose answer the driver does not use: a fault in them changes
// nothing the host sees.
const std::set<std::string> kRepliesIgnored = {"log", "Reset false", "Disconnect"};

class JbrFaults : public TJbrStandinTest {
 protected:
  TTarget Target() const { return {0x20, 5, 0x100, 0x100, hexFile_, root_ + "upload.hex"}; }

  // Runs a session step with its preparation; the MDB commands the step
  // itself sent.
  V RunStep(THostDriver& d, const TJbrStep& s, const std::string& fault, const TExpect& expect) {
    Standin().Control("unscript");
    for (const std::string& c : s.before) Standin().Control(c);
    // A fresh connection to a halted target (a voltage change makes the
    // next command connect again), then the step's own preparation.
    TError e;
    for (int v : {100, 0}) EXPECT_TRUE(d.BoolE("DBG_RAVEN_SET_TARGET", {7, static_cast<uint32_t>(v)}, e)) << e.Text();
    EXPECT_TRUE(d.BoolE("DBG_HALT", {}, e)) << e.Text();
    for (const std::string& p : s.prepare) {
      THostIo io(Step(p).dataSize);
      Step(p).call(d, io, Target());
    }
    if (!fault.empty()) Standin().Control(fault);
    if (s.voltage >= 0) {
      // Through another value, so that the step connects again.
      for (int v : {s.voltage + 100, s.voltage})
        EXPECT_TRUE(d.BoolE("DBG_RAVEN_SET_TARGET", {7, static_cast<uint32_t>(v)}, e)) << e.Text();
    }
    Standin().TakeRecorded();
    Drive(d, Step(s.step), Target(), expect);
    V sent = Standin().TakeRecorded();
    Standin().Control("unscript");
    for (const std::string& c : s.after) Standin().Control(c);
    return sent;
  }

  // What the export answers when `key` fails in `s`, as the driver
  // documents it.
  TExpect Expected(const TJbrStep& s, const std::string& key, bool thrown) {
    const std::string step = s.step;
    if (kRepliesIgnored.count(key)) return {s.answer, s.text};
    if (key == "Program")
      return {false, std::string("Error Occured while Programming") + (thrown ? "" : " : false")};
    if (key == "Break")
      return {false, "Failed to set ROM breakpoint at " +
                         std::string(step == "DBG_SET_BREAK" ? "00000100" : "00000200") +
                         ". Please contact VEX, Inc. for support."};
    if (key == "SBP") return {false, "The target chip does not support more than -1 breakpoints"};
    if (key == "DeleteA") return {false, "Failed to remove ROM breakpoint at 00000100"};
    if (key == "Write /r") return {false, "Failed to write RAM at 00000020"};
    if (key == "Write /e") return {false, "Failed to write EEPROM at 00000005"};
    // A program counter that cannot be read ends the wait as a stop and is
    // reported as -1.
    if (key == "GetPC" && step == "DBG_GO") return {true, {}, 0xFFFFFFFFu, 1};
    if (key == "GetPC" && step == "DBG_STEP") return {true, {}, 0xFFFFFFFFu};
    return {false, {}};
  }
};

TEST_F(JbrFaults, EveryMdbCommandThrowingOrAnsweringFalse) {
  testwatchdog::SetTestTimeLimit(std::chrono::seconds(90));  // about 12 s here; each case has its own watchdog too
  THostDriver d(JbrDriverPath("jbr_t1"));
  ASSERT_TRUE(d.Loaded());
  Open(d);

  // The session without faults: which step sends which command.
  std::vector<std::pair<std::string, const TJbrStep*>> cases;
  std::set<std::pair<std::string, std::string>> seen;
  for (const TJbrStep& s : JbrSession()) {
    SCOPED_TRACE(s.step);
    TCaseScope scope(std::string("no fault, ") + s.step);
    for (const std::string& command : RunStep(d, s, "", {s.answer, s.text}))
      if (seen.insert({CommandKey(command), s.step}).second) cases.push_back({CommandKey(command), &s});
  }
  std::set<std::string> commands;
  for (const auto& c : cases) commands.insert(c.first);
  // The vocabulary of a session (a check that the session reaches it, not
  // the list the cases are taken from).
  for (const char* c : {"log", "Device", "set poweroptions.powerenable true", "set voltagevalue",
                        "set poweroptions.powerenable false", "Hwtool", "Program", "Erase", "Break", "SBP", "Run",
                        "GetPC", "Halt", "stepi", "Write /r", "Read", "Write /e", "DeleteA", "Reset true",
                        "Reset false", "Disconnect"})
    EXPECT_TRUE(commands.count(c)) << c;

  const std::string mdbLog = logFolder_ + "vexJBRlogv.txt";
  int n = 0;
  for (const auto& [key, s] : cases) {
    for (bool thrown : {true, false}) {
      const std::string message = "Injected fault " + std::to_string(++n);
      const std::string what = key + (thrown ? " throws" : " answers false") + " in " + s->step;
      SCOPED_TRACE(what);
      TCaseScope scope(what);
      const std::string fault =
          (thrown ? "throw \"" : "reply \"") + key + "\" " + (thrown ? message : std::string("false"));
      V sent = RunStep(d, *s, fault, Expected(*s, key, thrown));
      bool reached = false;
      for (const std::string& c : sent) reached = reached || CommandKey(c) == key;
      EXPECT_TRUE(reached) << "the step did not send the command";
      if (thrown) {
        EXPECT_NE(ReadAll(mdbLog).find("JNI exception: java.lang.IllegalStateException\r\n" + message + "\r\n"),
                  std::string::npos)
            << "the exception is not in the MDB log";
      }
    }
  }
  std::printf("%d Java-bridge fault cases over %zu commands\n", n, commands.size());
}

// More bytes than one MDB write carries: refused without a command, and the
// host reads why.
TEST_F(JbrFaults, WriteOfMoreBytesThanOneCommandCarries) {
  THostDriver d(JbrDriverPath("jbr_t1"));
  ASSERT_TRUE(d.Loaded());
  Open(d);
  TError e;
  uint8_t warm[1];
  ASSERT_TRUE(d.BoolE("DBG_READ_RAM", {0x20, 1, P(warm)}, e)) << e.Text();  // connected
  Standin().TakeRecorded();
  uint8_t data[5] = {1, 2, 3, 4, 5};
  const struct {
    const char* name;
    std::vector<uint32_t> args;
    const char* text;
  } cases[] = {
      {"DBG_WRITE_RAM", {0x20, 5, P(data)}, "Failed to write RAM at 00000020: at most 4 bytes are written at a time"},
      {"DBG_WRITE_EEPROM", {X, 5, 5, P(data)},
       "Failed to write EEPROM at 00000005: at most 4 bytes are written at a time"},
      {"DBG_MODIFY_EEPROM", {5, 5, P(data)},
       "Failed to write EEPROM at 00000005: at most 4 bytes are written at a time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TError refused;
    EXPECT_FALSE(d.BoolE(c.name, c.args, refused));
    EXPECT_EQ(refused.Text(), c.text);
    EXPECT_EQ(Standin().TakeRecorded(), V{}) << "no command sent";
    EXPECT_FALSE(d.Bool("DBG_LOCK", {}));
  }
}

// =============================================================================
// Native: every tool API function failing or missing
// =============================================================================

constexpr const char* kNativeBuild = "ntb_t3";
constexpr const char* kNativeToolDll = "ICD3API.dll";
const std::string kVerifyFailureLine = [] {
  std::string line;
  for (int i = 0; i < 7; ++i) line += "FFFF FF FF\t";
  return line;
}();

// A function failing on its n-th call after the connection, and the export
// that reaches it.
struct TToolFault {
  const char* function;
  int call;
  uint32_t code;
  const char* step;
  V prepare;  // steps before, without the fault reaching them
  TExpect expect;
  // Whether the host still finds a session afterwards (DBG_TEST_COMM).
  std::optional<bool> sessionAfter = {};
  // The tool calls of the case, when checked; {H} is the handle the case's
  // connection was given.
  V calls = {};
};

// Result-code texts of the tool API.
const char* const kOperationFailed = "The operation failed";

const std::vector<TToolFault>& ToolFaults() {
  static const std::vector<TToolFault> faults = {
      // Nothing was opened, so nothing is closed.
      {"DBTInitialize", 1, 0x82000012, "DBG_READ_RAM", {},
       {false, "unable to open device: Connecting to the ICD puck failed"}, false,
       {"DBTInitialize \"dsPIC30F4011\" 0x0 null ptr -> 0x82000012"}},
      {"DBTInitialize", 2, 0x82000013, "DBG_UPDATE_FIRMWARE", {}, {false, "Programming the ICD failed"}},
      // Its result is not used: the session ends all the same.
      {"DBTUninitialize", 1, 0x82000003, "DBG_DISCONNECT", {"DBG_READ_RAM"}, {true, ""}},
      {"DBTLoadFile", 1, 0x8200000E, "DBG_DOWNLOAD_TO_TARGET", {},
       {false, "A line checksum in the file did not calculate correctly"}},
      // Verify answers true; the failure shows in the verification results.
      {"DBTLoadFile", 1, 0x8200000D, "DBG_VERIFY_HEX_FILE", {}, {true, {}}},
      {"DBTRun", 1, 0x82000016, "DBG_RUN", {}, {false, "The requested operation failed because the target is running"}},
      {"DBTRun", 1, 0x82000001, "DBG_GO", {"DBG_SET_BREAK"}, {false, kOperationFailed, {}, 0}},
      {"DBTStep", 1, 0x82000016, "DBG_STEP", {}, {false, {}}},
      {"DBTHalt", 1, 0x82000003, "DBG_HALT", {}, {false, {}}},
      {"DBTReset", 1, 0x82000001, "DBG_RESET", {}, {false, {}}},
      {"DBTGetPC", 1, 0x82000001, "DBG_STEP", {}, {true, {}, 0xFFFFFFFFu}},
      // The target ran to its breakpoint; the program counter is unknown.
      {"DBTGetPC", 1, 0x82000001, "DBG_GO", {"DBG_SET_BREAK"}, {true, kOperationFailed, 0xFFFFFFFFu, 1}},
      // No export sets the program counter.
      {"DBTSetPC", 1, 0x82000001, "DBG_READ_RAM", {}, {true, ""}},
      {"DBTSetBreakpoint", 1, 0x82000020, "DBG_SET_BREAK", {}, {false, "There are no breakpoints available"}},
      {"DBTClearBreakpoint", 1, 0x82000001, "DBG_CLEAR_BREAK", {"DBG_SET_BREAK"}, {false, kOperationFailed}},
      {"DBTReadMemory", 1, 0x8200002B, "DBG_READ_RAM", {}, {false, "Error Code: 8200002B"}},
      {"DBTReadMemory", 1, 0x82000001, "DBG_READ_EEPROM", {}, {false, kOperationFailed}},
      {"DBTReadMemory", 1, 0x82000001, "DBG_READ_ROM", {}, {false, kOperationFailed}},
      {"DBTReadMemory", 2, 0x82000001, "DBG_UPLOAD_FROM_TARGET", {}, {false, kOperationFailed}},
      {"DBTReadMemory", 1, 0x82000001, "DBG_READ_DEVICE_ID", {}, {false, {}, {}, {}, kOperationFailed}},
      // The export has no error buffer: the record's text says why.
      {"DBTInitialize", 1, 0x82000012, "DBG_READ_DEVICE_ID", {},
       {false, {}, {}, {}, "unable to open device: Connecting to the ICD puck failed"}, false},
      {"DBTWriteMemory", 1, 0x82000004, "DBG_WRITE_RAM", {}, {false, "A memory allocation failed"}},
      {"DBTWriteMemory", 1, 0x82000001, "DBG_WRITE_EEPROM", {}, {false, kOperationFailed}},
      {"DBTWriteMemory", 1, 0x82000001, "DBG_MODIFY_EEPROM", {}, {false, kOperationFailed}},
      {"DBTWriteMemory", 1, 0x82000001, "DBG_WRITE_ROM", {}, {false, kOperationFailed}},
      {"DBTWriteMemory", 1, 0x82000001, "DBG_MODIFY_ROM", {}, {false, kOperationFailed}},
      // A region the tool gives no place for is left out of the file.
      {"DBTGetMemoryParameters", 1, 0x81000002, "DBG_UPLOAD_FROM_TARGET", {}, {true, {}}},
      {"DBTGetMemoryParameters", 1, 0x81000002, "DBG_READ_DEVICE_ID", {}, {false, {}, {}, {}, kOperationFailed}},
      // A tool that cannot report halts is closed again: no half-open session.
      {"DBTSetOnHaltCallback", 1, 0x82000001, "DBG_READ_RAM", {},
       {false, "unable to open device: The operation failed"}, false,
       {"DBTInitialize \"dsPIC30F4011\" 0x0 null ptr -> 0x0", "DBTSetOnHaltCallback {H} ptr -> 0x82000001",
        "DBTUninitialize {H} -> 0x0"}},
      // Its result on the way out is not used: the session ends all the same.
      {"DBTSetOnHaltCallback", 2, 0x82000001, "DBG_DISCONNECT", {"DBG_READ_RAM"}, {true, ""}},
      // Bound, never called.
      {"DBTGetSymbolAddress", 1, 0x82000001, "DBG_READ_RAM", {}, {true, ""}},
      {"PGMErase", 1, 0x82000013, "DBG_ERASE_CHIP", {}, {false, "Programming the ICD failed"}},
      // A blank check or verify the tool could not make: its text, and no
      // difference in the results.
      {"PGMBlankCheck", 1, 0x82000001, "DBG_VERIFY_BLANK", {}, {false, kOperationFailed}},
      {"PGMVerify", 1, 0x82000001, "DBG_VERIFY_HEX_FILE", {}, {false, kOperationFailed}},
  };
  return faults;
}

// The verification results text the host fetches.
std::string VerificationResults(THostDriver& d) {
  uint8_t results[128];
  int32_t length = -1;
  EXPECT_TRUE(d.Bool("DBG_GET_VERIFICATION_RESULTS", {P(results), sizeof results, P(&length), X}));
  return std::string(reinterpret_cast<char*>(results), static_cast<size_t>(std::clamp(length, 0, 128)));
}

class NativeFaults : public ::testing::Test {
 protected:
  TTarget Target() const { return {0x820, 0x7FFC02, 0x80, 0x100, PD_TEST_HEX, host_.dir + "\\upload.hex"}; }
  std::string DriverPath() const { return std::string(PD_DIST_DIR) + "\\" + kNativeBuild + ".dll"; }
  bool CallsOf(const std::string& function) {
    for (const std::string& line : host_.Log().Lines())
      if (line.rfind(function + " ", 0) == 0) return true;
    return false;
  }
  void TearDown() override { FreeLingeringToolDll(kNativeToolDll); }
  TNativeHost host_{"ntb_faults"};
};

TEST_F(NativeFaults, EveryToolFunctionFailing) {
  testwatchdog::SetTestTimeLimit(std::chrono::seconds(60));  // each case has its own watchdog too
  FreeLingeringToolDll(kNativeToolDll);
  SetDllDirectoryA((std::string(PD_DIST_DIR) + "\\sim").c_str());
  THostDriver d(DriverPath());
  ASSERT_TRUE(d.Loaded());
  host_.Establish(d);
  host_.SetTargetMode(d, "DSPIC30F4011", 0x0101);
  std::set<std::string> covered;
  int n = 0;
  for (const TToolFault& f : ToolFaults()) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", f.code);
    const std::string what = std::string(f.function) + " call " + std::to_string(f.call) + " answering " + code +
                             " in " + f.step;
    SCOPED_TRACE(what);
    TCaseScope scope(what);
    // Read again by the connection the case makes; a new text starts the
    // call counts afresh.
    host_.Settings("fail=" + std::string(f.function) + " " + std::to_string(f.call) + " " + code + "\r\n; case " +
                   std::to_string(++n) + "\r\n");
    host_.Establish(d);
    for (const std::string& p : f.prepare) {
      THostIo io(Step(p).dataSize);
      Step(p).call(d, io, Target());
    }
    const std::string step = f.step;
    // An earlier upload in the file the failing one is asked to write.
    const std::string earlier = ":0400000001020304F2\r\n:00000001FF\r\n";
    if (step == "DBG_UPLOAD_FROM_TARGET") WriteTestText(Target().uploadFile, earlier);
    Drive(d, Step(f.step), Target(), f.expect);
    if (step == "DBG_UPLOAD_FROM_TARGET") {
      if (f.expect.answer) {
        const std::string written = ReadAll(Target().uploadFile);
        EXPECT_NE(written, earlier) << "a successful upload replaces the earlier one";
        EXPECT_NE(written.find(":00000001FF"), std::string::npos)
            << "a successful upload ends with the end record";
      } else {
        EXPECT_EQ(ReadAll(Target().uploadFile), earlier) << "the earlier upload is kept whole";
      }
      for (const auto& entry : fs::directory_iterator(host_.dir))
        EXPECT_EQ(entry.path().filename().string().rfind("upload.hex.", 0), std::string::npos)
            << "a new file left beside it: " << entry.path();
    }
    if (f.sessionAfter) {
      TError e;
      EXPECT_EQ(d.BoolE("DBG_TEST_COMM", {}, e), *f.sessionAfter);
    }
    if (!f.calls.empty()) {
      const V lines = host_.Log().Lines();
      // The handle: the second word of the first line that names one.
      std::string handle = "(none)";
      for (const std::string& line : lines)
        if (line.rfind("DBTInitialize ", 0) != 0) {
          const size_t at = line.find(' ') + 1;
          handle = line.substr(at, line.find(' ', at) - at);
          break;
        }
      V expected;
      for (std::string c : f.calls) {
        for (size_t at; (at = c.find("{H}")) != std::string::npos;) c.replace(at, 3, handle);
        expected.push_back(c);
      }
      EXPECT_EQ(lines, expected);
    }
    if (step == "DBG_VERIFY_HEX_FILE" || step == "DBG_VERIFY_BLANK") {
      // A check that answered is a difference; one that failed left none.
      EXPECT_EQ(VerificationResults(d), f.expect.answer ? kVerifyFailureLine + "\r\n" : "");
    }
    if (f.expect.answer && f.expect.text && f.expect.text->empty() && step != "DBG_DISCONNECT") {
      EXPECT_FALSE(CallsOf(f.function)) << "called by no export";
    } else {
      EXPECT_TRUE(CallsOf(f.function)) << "the export did not reach it";
    }
    covered.insert(f.function);
    // The next case starts from a closed session.
    TError e;
    d.BoolE("DBG_DISCONNECT", {}, e);
  }
  EXPECT_EQ(covered.size(), 19u) << "every tool function";
}

// What the host sees of each answer of the tool's blank check and verify: 1
// is a difference (true, the failure line), 0 and -5 a pass (true, no line),
// any other negative result the tool's error (false, its text, no line).
TEST_F(NativeFaults, CheckResultsReachTheHost) {
  FreeLingeringToolDll(kNativeToolDll);
  SetDllDirectoryA((std::string(PD_DIST_DIR) + "\\sim").c_str());
  THostDriver d(DriverPath());
  ASSERT_TRUE(d.Loaded());
  host_.Establish(d);
  host_.SetTargetMode(d, "DSPIC30F4011", 0x0101);
  const struct {
    uint32_t code;
    TExpect expect;
    bool differs;
  } cases[] = {
      {0x0, {true, {}}, false},
      {0xFFFFFFFB, {true, {}}, false},
      {0x1, {true, {}}, true},
      {0x82000001, {false, kOperationFailed}, false},
      {0xFFFFFFFF, {false, "The ICD does not support this command."}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (const auto& [function, step] :
         {std::pair{"PGMVerify", "DBG_VERIFY_HEX_FILE"}, {"PGMBlankCheck", "DBG_VERIFY_BLANK"}}) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08X", c.code);
      const std::string what = std::string(function) + " answering " + code;
      SCOPED_TRACE(what);
      TCaseScope scope(what);
      host_.Settings(std::string("fail=") + function + " 1 " + code + "\r\n; case " + std::to_string(++n) + "\r\n");
      host_.Establish(d);
      Drive(d, Step(step), Target(), c.expect);
      EXPECT_EQ(VerificationResults(d), c.differs ? kVerifyFailureLine + "\r\n" : "");
      EXPECT_TRUE(CallsOf(function));
      TError e;
      d.BoolE("DBG_DISCONNECT", {}, e);
    }
  }
}

// A read whose bytes-done falls short fails with a text saying so; an upload
// leaves out a region the tool reports no bytes or no place for, and fails
// on a region that comes back short.
TEST_F(NativeFaults, ShortReadsAndRegionsTheChipLacks) {
  FreeLingeringToolDll(kNativeToolDll);
  SetDllDirectoryA((std::string(PD_DIST_DIR) + "\\sim").c_str());
  THostDriver d(DriverPath());
  ASSERT_TRUE(d.Loaded());
  host_.Establish(d);
  host_.SetTargetMode(d, "DSPIC30F4011", 0x0101);
  // The extended address record before the data EEPROM's bytes in a
  // dsPIC30F4011 upload.
  const std::string eepromRecord = ":0200000400FFFB\r\n";
  const struct {
    const char* settings;
    const char* step;
    TExpect expect;
    bool eepromInFile;  // uploads that succeed
  } cases[] = {
      {"short=DBTReadMemory 1", "DBG_READ_RAM", {false, "Only 1 of 2 bytes could be read from the target"}, false},
      {"short=DBTReadMemory 1", "DBG_READ_EEPROM", {false, "Only 0 of 1 bytes could be read from the target"}, false},
      {"short=DBTReadMemory 1", "DBG_READ_ROM", {false, "Only 3 of 4 bytes could be read from the target"}, false},
      {"", "DBG_UPLOAD_FROM_TARGET", {true, {}}, true},
      {"short=DBTReadMemory 2", "DBG_UPLOAD_FROM_TARGET",
       {false, "Only 2047 of 2048 bytes could be read from the target"}, false},
      {"empty=DBTGetMemoryParameters 2", "DBG_UPLOAD_FROM_TARGET", {true, {}}, false},
      {"fail=DBTGetMemoryParameters 2 0x81000002", "DBG_UPLOAD_FROM_TARGET", {true, {}}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string what = std::string(c.settings) + " in " + c.step;
    SCOPED_TRACE(what);
    TCaseScope scope(what);
    host_.Settings(std::string(c.settings) + "\r\n; case " + std::to_string(++n) + "\r\n");
    host_.Establish(d);
    // What an earlier case left in the upload file: a failed upload keeps it.
    const bool upload = std::string(c.step) == "DBG_UPLOAD_FROM_TARGET";
    const std::string before = upload && fs::exists(Target().uploadFile) ? ReadAll(Target().uploadFile) : "";
    Drive(d, Step(c.step), Target(), c.expect);
    if (upload) {
      const std::string file = ReadAll(Target().uploadFile);
      if (!c.expect.answer) {
        EXPECT_EQ(file, before) << "a failed upload keeps the file that was there";
      }
      if (c.expect.answer) {
        EXPECT_NE(file.find(":00000001FF"), std::string::npos) << "an end record";
        EXPECT_EQ(file.find(eepromRecord) != std::string::npos, c.eepromInFile) << "the data EEPROM's bytes";
        EXPECT_NE(file.find(":0200000401F0"), std::string::npos) << "the configuration bytes after it";
      }
    }
    TError e;
    d.BoolE("DBG_DISCONNECT", {}, e);
  }
}

// The ICD 2 driver over a tool DLL without PGMErase and PGMBlankCheck: its
// erase and blank check over a program memory the tool gives no range for
// fail with the tool's text, and the blank check leaves no difference.
TEST_F(NativeFaults, Icd2EmulationsWithoutAProgramRange) {
  FreeLingeringToolDll("ICD2API.dll");
  const std::string own = host_.dir + "\\icd2_emulations";
  fs::create_directories(own);
  fs::copy_file(std::string(PD_DIST_DIR) + "\\ntb_t1.dll", own + "\\ntb_t1.dll", fs::copy_options::overwrite_existing);
  fs::copy_file(std::string(PD_DIST_DIR) + "\\sim\\simtool_without_PGMErase_PGMBlankCheck.dll", own + "\\ICD2API.dll",
                fs::copy_options::overwrite_existing);
  {
    THostDriver d(own + "\\ntb_t1.dll");
    ASSERT_TRUE(d.Loaded());
    host_.Establish(d);
    host_.SetTargetMode(d, "DSPIC30F4011", 0x0101);
    const struct {
      const char* settings;
      const char* text;
    } ranges[] = {
        {"fail=DBTGetMemoryParameters 1 0x82000003", "The HTOOL is invalid"},
        {"empty=DBTGetMemoryParameters 1", "The request to the database for a memory parameter failed"},
    };
    int n = 0;
    for (const auto& r : ranges) {
      for (const char* step : {"DBG_ERASE_CHIP", "DBG_VERIFY_BLANK"}) {
        const std::string what = std::string(r.settings) + " in " + step;
        SCOPED_TRACE(what);
        TCaseScope scope(what);
        host_.Settings(std::string(r.settings) + "\r\n; case " + std::to_string(++n) + "\r\n");
        host_.Establish(d);
        Drive(d, Step(step), Target(), {false, r.text});
        EXPECT_FALSE(CallsOf("DBTWriteMemory") || CallsOf("DBTReadMemory")) << "no memory touched";
        if (std::string(step) == "DBG_VERIFY_BLANK") {
          EXPECT_EQ(VerificationResults(d), "");
        }
        TError e;
        d.BoolE("DBG_DISCONNECT", {}, e);
      }
    }
  }
  FreeLingeringToolDll("ICD2API.dll");
}

TEST_F(NativeFaults, EveryToolFunctionMissing) {
  testwatchdog::SetTestTimeLimit(std::chrono::seconds(60));  // each case has its own watchdog too
  for (const std::string function : kSimToolFunctions) {
    const std::string what = "without " + function;
    SCOPED_TRACE(what);
    TCaseScope scope(what);
    // The driver alone in a folder with the variant beside it under the
    // tool DLL's name: each case loads its own copy of both, in a process
    // that holds no tool DLL from an earlier case.
    FreeLingeringToolDll(kNativeToolDll);
    const std::string own = host_.dir + "\\without_" + function;
    fs::create_directories(own);
    fs::copy_file(DriverPath(), own + "\\" + kNativeBuild + ".dll", fs::copy_options::overwrite_existing);
    fs::copy_file(std::string(PD_DIST_DIR) + "\\sim\\simtool_without_" + function + ".dll",
                  own + "\\" + kNativeToolDll, fs::copy_options::overwrite_existing);
    THostDriver d(own + "\\" + kNativeBuild + ".dll");
    ASSERT_TRUE(d.Loaded());
    host_.Establish(d);
    host_.SetTargetMode(d, "DSPIC30F4011", 0x0101);
    // Every export that needs the tool connects first, and fails there; each
    // attempt loads the variant again and releases it when it cannot be bound.
    const std::string driverLog = host_.settingsDir + "mplabTools.log";
    DeleteFileA(driverLog.c_str());
    EXPECT_TRUE(d.Call("DBG_STARTLOG", {}).Bool());
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (attempt > 0) host_.Establish(d);  // a failed connection ended the session
      Drive(d, Step("DBG_READ_RAM"), Target(),
            {false, "unable to open device: The MPLAB API for this device failed to load"});
      EXPECT_EQ(GetModuleHandleA(kNativeToolDll), nullptr) << "the variant is released after attempt " << attempt;
    }
    EXPECT_TRUE(d.Call("DBG_FINISHLOG", {}).Bool());
    EXPECT_EQ(host_.Log().Lines(), V{}) << "no tool call";
    // The variant of this case was found and refused for the function it lacks.
    const std::string refused = "Done Loading Dll " + function + " Was not found " + kNativeToolDll + "\r\n";
    const std::string logText = ReadAll(driverLog);
    size_t seen = 0;
    for (size_t at = logText.find(refused); at != std::string::npos; at = logText.find(refused, at + 1)) ++seen;
    EXPECT_EQ(seen, 3u) << logText;
  }
}

}  // namespace
