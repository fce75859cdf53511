// Every export that takes a host buffer or pointer, called the host's way:
// each text buffer with the maximum lengths a host may pass (0, 1, 255, 256,
// 300) and fill bytes around it that show any write, and each pointer null in
// turn. All ten DLLs without a session; a native build in a session with its
// simulated tool DLL and a Java-bridge build in a session with the stand-in
// jvm.dll, where paths give texts longer than 255 characters.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chiplistgen/chip_list_generator.h"
#include "common_dir.h"
#include "fake_mplabx.h"
#include "host_buffers.h"
#include "host_driver.h"
#include "platform/inifile.h"
#include "progress_probe.h"
#include "sim_tool_log.h"
#include "standin_control.h"
#include "test_watchdog.h"

namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;

const std::string kDist = PD_DIST_DIR;
constexpr uint32_t X = 0xDEADBEEF;
constexpr uint32_t kLimits[] = {0, 1, 255, 256, 300};
const std::string kNoData = "No data to write: the data pointer is null";
const std::string kNotSupported = "Current ICD type does not support this operation";

// The progress callback and every host callback the exports keep.
uint32_t HostCallback() { return P(reinterpret_cast<const void*>(&HostProgressProbe)); }

// A buffer handed to an export, with bytes before it. Every byte starts with
// a fill that depends on its place, so a write shows wherever it lands.
class TGuardedBuffer {
 public:
  static constexpr size_t kBefore = 64;
  explicit TGuardedBuffer(size_t size) : bytes_(size ? kBefore + size : 0) {
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = Fill(i);
  }
  uint8_t* Data() { return bytes_.data() + kBefore; }
  const uint8_t* Data() const { return bytes_.data() + kBefore; }
  size_t Size() const { return bytes_.empty() ? 0 : bytes_.size() - kBefore; }
  uint32_t Ptr() { return P(Data()); }
  // The first place at or after `from` that no longer holds its fill; Size() when none.
  size_t FirstWrittenFrom(size_t from) const {
    for (size_t i = from; i < Size(); ++i)
      if (Data()[i] != Fill(kBefore + i)) return i;
    return Size();
  }
  bool BeforeIntact() const {
    for (size_t i = 0; i < std::min(kBefore, bytes_.size()); ++i)
      if (bytes_[i] != Fill(i)) return false;
    return true;
  }
  bool Untouched() const { return BeforeIntact() && FirstWrittenFrom(0) == Size(); }
  std::string ShortText() const { return std::string(reinterpret_cast<const char*>(Data() + 1), Data()[0]); }
  bool operator==(const TGuardedBuffer& other) const { return bytes_ == other.bytes_; }

 private:
  static uint8_t Fill(size_t i) { return static_cast<uint8_t>(0xA5 ^ (i * 0x3B)); }
  std::vector<uint8_t> bytes_;
};

// What a kind of argument gets: pointers a buffer (the option block, 65536
// bytes, is the largest an export writes through one), the others none.
size_t BufferSize(char kind) {
  if (kind == 'o') return 65536 + 1024;
  return std::strchr("SETBfdr", kind) ? 1024 : 0;
}

// The most an export may write through each of its out pointers (o and f,
// in order): bytes, plus bytes per unit of its count (its last value).
struct TOutSize {
  size_t bytes, perCount;
};
const std::map<std::string, std::vector<TOutSize>> kOutSizes = {
    {"DBG_DLL_VERSION", {{6, 0}}},
    {"DBG_GET_DEVICE_INFO", {{4, 0}}},
    {"DBG_GET_OPTIONS", {{65536, 0}, {4, 0}}},
    {"DBG_GET_SUPPORTED_TARGETS", {{2, 0}, {1, 0}}},
    {"DBG_GET_VERIFICATION_RESULTS", {{4, 0}}},
    {"DBG_GO", {{4, 0}, {1, 0}, {1, 0}}},
    {"DBG_GO1", {{4, 0}, {1, 0}, {1, 0}}},
    {"DBG_GO2", {{4, 0}, {1, 0}}},
    {"DBG_NAME", {{256, 0}}},
    {"DBG_READ_DEVICE_ID", {{264, 0}}},
    {"DBG_READ_EEPROM", {{0, 1}}},
    {"DBG_READ_RAM", {{0, 1}}},
    {"DBG_READ_RAM2", {{0, 1}}},
    {"DBG_READ_REVISION", {{1, 0}}},
    {"DBG_READ_ROM", {{0, 2}}},  // words of two bytes
    {"DBG_READ_VDD", {{8, 0}}},
    {"DBG_STEP", {{4, 0}, {1, 0}}},
    {"DBG_STEP2", {{4, 0}}},
    {"DBG_VALID_RAM", {{0, 1}}},
    {"DBG_VALID_RAM2", {{0, 1}}},
};

bool IsPointer(char kind) { return std::strchr("SETBofdrcp", kind) != nullptr; }
bool IsInput(char kind) { return std::strchr("Sdr", kind) != nullptr; }

// One export as a case: the values of its v slots in order (2 where none is
// given), the text of its S slot, what runs before each of its calls, and
// the whole text its error buffer gets when that is known.
struct TRow {
  std::string name;
  std::vector<uint32_t> values = {};
  std::string text = {};
  std::function<void()> before = {};
  std::string fullText = {};
};

// How one call differs from the reference call: a pointer null, a length
// slot with another maximum, or the S slot's text empty.
struct TVariant {
  int nullSlot = -1;
  int limitSlot = -1;
  uint32_t limit = 0;
  bool emptyText = false;
};

// What one call left: its answer, every argument's buffer, the tool's calls.
struct TOutcome {
  int answer = -1;  // AL of a Boolean result
  std::vector<TGuardedBuffer> buffers;
  V toolCalls;
};

std::string Describe(const TGuardedBuffer& got, const TGuardedBuffer& expected) {
  for (size_t i = 0; i < got.Size() && i < expected.Size(); ++i)
    if (got.Data()[i] != expected.Data()[i]) return "first difference at byte " + std::to_string(i);
  return got.BeforeIntact() ? "sizes differ" : "bytes before the buffer written";
}

// Calls the exports of one loaded DLL by their host shape and checks each
// row: the reference call, every maximum length, every null pointer.
class TExportProbe {
 public:
  // Without a session there is no tool to watch.
  TExportProbe(THostDll& dll, const uint8_t* descriptor, std::function<V()> takeToolCalls = nullptr)
      : dll_(dll),
        descriptor_(descriptor),
        takeToolCalls_(std::move(takeToolCalls)),
        session_(takeToolCalls_ != nullptr) {}

  TOutcome Run(const TRow& row, const TVariant& variant) {
    const THostExport& shape = kAllExports.at(row.name);
    TOutcome out;
    out.buffers.reserve(shape.ArgumentCount());
    std::vector<uint32_t> args;
    size_t value = 0;
    for (size_t i = 0; i < shape.ArgumentCount(); ++i) {
      const char kind = shape.args[i];
      out.buffers.emplace_back(BufferSize(kind));
      TGuardedBuffer& buffer = out.buffers.back();
      uint32_t arg = buffer.Size() ? buffer.Ptr() : X;
      switch (kind) {
        case 'v':
          arg = value < row.values.size() ? row.values[value] : 2;
          ++value;
          break;
        case 'M':
        case 'N': arg = 255; break;
        case 'Z': arg = 1024; break;
        case 'c':
        case 'p': arg = HostCallback(); break;
        case 'S': WriteShortString(buffer.Data(), variant.emptyText ? "" : row.text); break;
        case 'r': {
          // The host's target settings record: mode 0, the descriptor's address.
          std::memset(buffer.Data(), 0, 16);
          const uint32_t address = P(descriptor_);
          std::memcpy(buffer.Data() + 4, &address, 4);
          break;
        }
        default: break;
      }
      if (static_cast<int>(i) == variant.limitSlot) arg = variant.limit;
      if (static_cast<int>(i) == variant.nullSlot) arg = 0;
      args.push_back(arg);
    }
    const std::vector<TGuardedBuffer> given = out.buffers;
    if (row.before) row.before();
    if (takeToolCalls_) takeToolCalls_();
    const THostCallResult r = dll_.Call(row.name, args);
    if (takeToolCalls_) out.toolCalls = takeToolCalls_();
    if (shape.result == 'b') out.answer = r.Al();
    EXPECT_FALSE(dll_.Bool("DBG_LOCK", {})) << "the guard is left claimed";
    const size_t count = row.values.empty() ? 2 : row.values.back();
    size_t outSlot = 0;
    for (size_t i = 0; i < out.buffers.size(); ++i) {
      EXPECT_TRUE(out.buffers[i].BeforeIntact()) << "bytes before argument " << i << " written";
      if (IsInput(shape.args[i])) {
        EXPECT_TRUE(out.buffers[i] == given[i]) << "argument " << i << " is the host's input";
      }
      if (shape.args[i] != 'o' && shape.args[i] != 'f') continue;
      const TOutSize size = kOutSizes.at(row.name).at(outSlot++);
      const size_t room = size.bytes + size.perCount * count;
      EXPECT_EQ(out.buffers[i].FirstWrittenFrom(room), out.buffers[i].Size())
          << "argument " << i << " written past its " << room << " bytes";
    }
    return out;
  }

  void Check(const TRow& row) {
    SCOPED_TRACE(row.name);
    const std::string kinds = kAllExports.at(row.name).args;
    const TOutcome reference = Run(row, {});
    for (size_t i = 0; i + 1 < kinds.size(); ++i) {
      const std::string pair = kinds.substr(i, 2);
      if (pair == "EM" || pair == "TN") CheckShortStringLimits(row, reference, static_cast<int>(i));
      if (pair == "BZ") CheckByteLimits(row, reference, static_cast<int>(i));
    }
    for (size_t i = 0; i < kinds.size(); ++i)
      if (IsPointer(kinds[i])) CheckNull(row, reference, static_cast<int>(i));
  }

 private:
  // Every buffer but `skip` as in `expected`.
  static void ExpectOthersAsIn(const TRow& row, const TOutcome& got, const TOutcome& expected, int skip) {
    const char* kinds = kAllExports.at(row.name).args;
    for (size_t i = 0; i < got.buffers.size(); ++i) {
      if (static_cast<int>(i) == skip || got.buffers[i] == expected.buffers[i]) continue;
      ADD_FAILURE() << "argument " << i << ": " << Describe(got.buffers[i], expected.buffers[i])
                    << (std::strchr("ET", kinds[i]) ? " \"" + got.buffers[i].ShortText() + "\" instead of \"" +
                                                          expected.buffers[i].ShortText() + "\""
                                                    : "");
    }
  }

  // A short string with a maximum length: the length byte and at most
  // (maximum AND 255) characters, the start of the whole text; nothing after.
  void CheckShortStringLimits(const TRow& row, const TOutcome& reference, int slot) {
    const TGuardedBuffer& whole = reference.buffers[slot];
    if (!row.fullText.empty() && kAllExports.at(row.name).args[slot] == 'E') {
      EXPECT_EQ(whole.ShortText(), row.fullText.substr(0, 255));
    }
    for (uint32_t limit : kLimits) {
      SCOPED_TRACE("maximum length " + std::to_string(limit) + " for argument " + std::to_string(slot));
      const TOutcome got = Run(row, {.limitSlot = slot + 1, .limit = limit});
      EXPECT_EQ(got.answer, reference.answer);
      const TGuardedBuffer& text = got.buffers[slot];
      const size_t room = limit & 255;
      EXPECT_EQ(text.FirstWrittenFrom(1 + room), text.Size())
          << "written past the length byte and " << room << " characters";
      if (whole.Untouched()) {
        EXPECT_TRUE(text.Untouched()) << "written although the whole text is not";
      } else {
        EXPECT_LE(text.Data()[0], room);
        const size_t n = std::min<size_t>(whole.Data()[0], room);
        EXPECT_EQ(text.ShortText(), whole.ShortText().substr(0, n));
        EXPECT_EQ(text.FirstWrittenFrom(1 + text.Data()[0]), text.Size()) << "written after the text";
      }
      ExpectOthersAsIn(row, got, reference, slot);
    }
  }

  // A byte buffer with its size: at most that many bytes, the start of what
  // the reference call got.
  void CheckByteLimits(const TRow& row, const TOutcome& reference, int slot) {
    const TGuardedBuffer& whole = reference.buffers[slot];
    for (uint32_t limit : kLimits) {
      SCOPED_TRACE("size " + std::to_string(limit) + " for argument " + std::to_string(slot));
      const TOutcome got = Run(row, {.limitSlot = slot + 1, .limit = limit});
      EXPECT_EQ(got.answer, reference.answer);
      const TGuardedBuffer& bytes = got.buffers[slot];
      EXPECT_EQ(bytes.FirstWrittenFrom(limit), bytes.Size()) << "written past its size";
      EXPECT_TRUE(std::equal(bytes.Data(), bytes.Data() + limit, whole.Data()));
      ExpectOthersAsIn(row, got, reference, slot);
    }
  }

  void CheckNull(const TRow& row, const TOutcome& reference, int slot) {
    const std::string kinds = kAllExports.at(row.name).args;
    const char kind = kinds[slot];
    SCOPED_TRACE(std::string("argument ") + std::to_string(slot) + " (" + kind + ") null");
    const TOutcome got = Run(row, {.nullSlot = slot});
    switch (kind) {
      case 'S': {
        // A null text reads as the empty text.
        const TOutcome empty = row.text.empty() ? reference : Run(row, {.emptyText = true});
        EXPECT_EQ(got.answer, empty.answer);
        ExpectOthersAsIn(row, got, empty, slot);
        EXPECT_EQ(got.toolCalls, empty.toolCalls);
        break;
      }
      case 'd': {
        // No data with a count: false and the text, memory and tool untouched.
        // A command that stops before its data (no session, or a tool that
        // cannot do it) answers as it does with data.
        EXPECT_EQ(got.answer, 0);
        const TGuardedBuffer& text = reference.buffers[kinds.find('E')];
        if (!session_ || (!text.Untouched() && text.ShortText() == kNotSupported)) {
          ExpectOthersAsIn(row, got, reference, slot);
        } else {
          EXPECT_EQ(got.buffers[kinds.find('E')].ShortText(), kNoData);
          EXPECT_EQ(got.toolCalls, V{});
        }
        break;
      }
      case 'r':
        // No record: nothing to apply and nothing reported.
        EXPECT_EQ(got.answer, reference.answer);
        for (size_t i = 0; i < got.buffers.size(); ++i) {
          if (static_cast<int>(i) != slot) {
            EXPECT_TRUE(got.buffers[i].Untouched()) << "argument " << i;
          }
        }
        break;
      default:
        // Nothing goes through the null pointer; everything else as with it.
        EXPECT_EQ(got.answer, reference.answer);
        ExpectOthersAsIn(row, got, reference, slot);
        EXPECT_EQ(got.toolCalls, reference.toolCalls);
        break;
    }
  }

  THostDll& dll_;
  const uint8_t* descriptor_;
  std::function<V()> takeToolCalls_;
  bool session_;
};

// The host's 4096-byte target descriptor: the chip name and its device id.
struct TDescriptor {
  uint8_t bytes[4096] = {};
  TDescriptor(const std::string& chip, uint16_t id) {
    WriteShortString(bytes, chip);
    bytes[130] = static_cast<uint8_t>(id);
    bytes[131] = static_cast<uint8_t>(id >> 8);
  }
};

// An export with its error buffer, as a step before a row's calls.
std::function<void()> Step(THostDll& dll, std::string name, std::vector<uint32_t> args = {}) {
  return [&dll, name, args] {
    TError e;
    std::vector<uint32_t> all = args;
    all.push_back(e.Ptr());
    all.push_back(255);
    dll.Call(name, all);
  };
}

void SetTargetMode(THostDll& dll, const TDescriptor& descriptor) {
  uint8_t record[16] = {};
  const uint32_t address = P(descriptor.bytes);
  std::memcpy(record + 4, &address, 4);
  TError e;
  EXPECT_TRUE(dll.Bool("DBG_SET_TARGET_MODE", {P(record), e.Ptr(), 255})) << e.Text();
}

// The host opening a session: its settings file, its chip list, the target.
void OpenSession(THostDll& dll, const std::string& settingsFile, const TDescriptor& target) {
  THostText settings(settingsFile);
  TError e;
  EXPECT_TRUE(dll.Bool("DBG_ESTABLISH_COMMUNICATION1", {settings.Ptr(), e.Ptr(), 255})) << e.Text();
  dll.Call("DBG_SET_DIRECTORY", {});
  SetTargetMode(dll, target);
}

std::string ExeFolder() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path().string() + "\\";
}

std::string TempFolder(const std::string& name) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  return std::string(temp) + name + "_" + std::to_string(GetCurrentProcessId()) + "\\";
}

// --- without a session ---------------------------------------------------------

// The device settings go to the program's own application-data folder
// (tests/support/win32_test_folders.cpp).
class NoSession : public ::testing::TestWithParam<const char*> {};

// Each export in a freshly loaded DLL, so no case depends on the ones before;
// told its target first, so nothing asks the user for a chip name.
TEST_P(NoSession, EveryBufferAndPointerOfEveryExport) {
  testwatchdog::SetTestTimeLimit(std::chrono::seconds(30));  // a few seconds per build here
  const TDescriptor descriptor("PIC18F452", 0x0424);
  for (const auto& [name, shape] : kAllExports) {
    if (!std::any_of(shape.args, shape.args + shape.ArgumentCount(), IsPointer)) continue;
    THostDll dll(kDist + "\\" + GetParam() + ".dll");
    ASSERT_NE(dll.Module(), nullptr);
    if (!dll.Has(name)) continue;
    SetTargetMode(dll, descriptor);
    TExportProbe(dll, descriptor.bytes).Check({name});
  }
}

INSTANTIATE_TEST_SUITE_P(TenBuilds, NoSession,
                         ::testing::Values("jbr_t0", "jbr_t1", "jbr_t2", "jbr_t3", "jbr_t4", "jbr_t5", "jbr_t6",
                                           "ntb_t1", "ntb_t2", "ntb_t3"),
                         [](const auto& info) { return std::string(info.param); });

// --- in a session ----------------------------------------------------------------

// Where a session's target keeps its memories.
struct TTargetPlaces {
  uint32_t ram, eeprom, rom;
};

// Exports that answer, once there is a session, that the tool cannot.
const char* const kToolCannot[] = {"DBG_TEST_COMM",
                                   "DBG_ICD_RESET",
                                   "DBG_GET_DEVICE_ID",
                                   "DBG_RAVEN_BUTTON_PRESSED",
                                   "DBG_TEST_PRODUCTION",
                                   "DBG_READ_CONFIGURATION",
                                   "DBG_READ_HSTACK",
                                   "DBG_RAVEN_DEACTIVATE",
                                   "DBG_RAVEN_SET_STATUS",
                                   "DBG_RAVEN_PRODUCTION",
                                   "DBG_RAVEN_BUTTON_CONTROL",
                                   "DBG_RAVEN_PRODUCTION_TEST",
                                   "DBG_START_BOOTLOADER",
                                   "DBG_SET_BREAK_MODE",
                                   "DBG_SET_ERASE_MODE",
                                   "DBG_SET_BURN_MODE",
                                   "DBG_CALIBRATE_TARGET",
                                   "DBG_SET_PROGRAMMING_VOLTAGE",
                                   "DBG_TEST_ICD",
                                   "DBG_MCLR_VDD"};

// The exports whose answers depend on a session, in an order that keeps it:
// programming before the checks of the chip, a reset before each go and
// step, the session's end last.
std::vector<TRow> SessionRows(THostDll& dll, const TTargetPlaces& t, const std::string& hexFile,
                              const std::string& uploadFile, const std::function<void()>& reopen) {
  const auto reset = Step(dll, "DBG_RESET"), halt = Step(dll, "DBG_HALT"),
             setBreak = Step(dll, "DBG_SET_BREAK", {0x200}), run = Step(dll, "DBG_RUN");
  std::vector<TRow> rows = {
      {"DBG_ERASE_CHIP"},
      {"DBG_DOWNLOAD_TO_TARGET", {}, hexFile},
      {"DBG_DOWNLOAD_TO_TARGET1", {1}, hexFile},
      {"DBG_VERIFY_HEX_FILE", {}, hexFile},
      {"DBG_VERIFY_BLANK"},
      // After the blank check of a programmed chip: its failure line.
      {"DBG_GET_VERIFICATION_RESULTS", {}, "", Step(dll, "DBG_VERIFY_BLANK", {X, X, 0})},
      {"DBG_UPLOAD_FROM_TARGET", {}, uploadFile},
      {"DBG_GET_TARGET_NAME"},
      {"DBG_READ_DEVICE_ID"},
      {"DBG_GET_OPTIONS"},
      {"DBG_READ_RAM", {t.ram, 2}},
      {"DBG_READ_RAM2", {t.ram, 2}},
      {"DBG_WRITE_RAM", {t.ram, 2}},
      {"DBG_WRITE_RAM2", {t.ram, 2}},
      {"DBG_VALID_RAM", {2}},
      {"DBG_VALID_RAM2", {2}},
      {"DBG_READ_EEPROM", {t.eeprom, 1}},
      {"DBG_WRITE_EEPROM", {t.eeprom, 1}},
      {"DBG_MODIFY_EEPROM", {t.eeprom & 0xFFFF, 1}},
      {"DBG_READ_ROM", {t.rom, 4}},
      {"DBG_WRITE_ROM", {t.rom, 4}},
      {"DBG_MODIFY_ROM", {t.rom, 4}},
      {"DBG_SET_BREAK", {0x200}},
      {"DBG_SET_BREAK1", {0x200}},
      {"DBG_CLEAR_BREAK", {0x200}, "", setBreak},
      {"DBG_CLEAR_BREAK1", {0x200}, "", setBreak},
      {"DBG_STEP", {}, "", reset},
      {"DBG_STEP2", {}, "", reset},
      {"DBG_GO", {}, "", reset},
      {"DBG_GO1", {}, "", reset},
      {"DBG_GO2", {}, "", reset},
      {"DBG_RUN", {}, "", halt},
      // Each halt finds the target running (the tool reports only the halt
      // of a running target).
      {"DBG_HALT", {}, "", run},
      {"DBG_STOP"},
      {"DBG_RESET"},
      {"DBG_READ_STACK", {0, 0}},
      {"DBG_RAVEN_SET_TARGET", {7, 500}},
      {"DBG_RAVEN_SET_TARGET", {0, 0}},
      // Updating the firmware leaves the tool connected otherwise.
      {"DBG_UPDATE_FIRMWARE", {}, hexFile, reopen},
      {"DBG_SET_TARGET_MODE"},
      {"DBG_DISCONNECT", {}, "", reopen},
  };
  for (const char* name : kToolCannot) rows.insert(rows.end() - 1, TRow{name});
  return rows;
}

void CheckRows(THostDll& dll, TExportProbe& probe, const std::vector<TRow>& rows) {
  for (const TRow& row : rows)
    if (dll.Has(row.name)) probe.Check(row);
}

// What both sessions share: the device settings in a folder of the test's
// own, the target, and how the host opens a session.
class SessionTest : public ::testing::Test {
 protected:
  explicit SessionTest(const TDescriptor& target) : descriptor_(target) {}
  virtual void Open(THostDll& dll) = 0;
  // The session open, with the breakpoint where each go ends.
  void Start(THostDll& dll) {
    ASSERT_NE(dll.Module(), nullptr);
    Open(dll);
    TError e;
    ASSERT_TRUE(dll.Bool("DBG_SET_BREAK", {0x100, e.Ptr(), 255})) << e.Text();
  }

  std::unique_ptr<TCommonDir> commonDir_;
  const TDescriptor descriptor_;
};

// ntb_t3 driving the simulated ICD3API.dll of dist/sim: the host's settings
// file, the chip list where the driver looks for it, the device settings in
// a folder of the test's own.
class NativeSession : public SessionTest {
 protected:
  NativeSession() : SessionTest({"DSPIC30F4011", 0x0101}) {}
  void SetUp() override {
    dir_ = ExeFolder() + "robust_ntb";
    fs::remove_all(dir_);
    // The device settings go to its "microchip" folder.
    fs::create_directories(dir_ + "\\appdata\\microchip");
    // The driver's settings folder is the application-data folder followed
    // by the install folder without its drive; the chip list goes there.
    const std::string install = fs::path(ExeFolder()).parent_path().parent_path().string() + "\\";
    char appData[MAX_PATH];
    appData_.assign(appData, GetEnvironmentVariableA("APPDATA", appData, MAX_PATH));
    SetEnvironmentVariableA("APPDATA", (dir_ + "\\appdata").c_str());
    const std::string settingsDir = dir_ + "\\appdata\\" + install.substr(3);
    fs::create_directories(settingsDir);
    chiplistgen::Record chip;
    chip.Name = "DSPIC30F4011";
    chip.Family = 6;
    chip.DeviceId = 0x0101;
    const std::vector<uint8_t> list = chiplistgen::Build({chip});
    std::ofstream(settingsDir + "devices5.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(list.data()), static_cast<std::streamsize>(list.size()));
    std::ofstream(dir_ + "\\host.ini") << "[Target.Information]\r\nDevice.Name=DSPIC30F4011\r\n";
    // Each export's tool calls are taken as soon as it returns: the tool is
    // asked by name to report a requested halt before DBTHalt returns, not
    // at a moment of its own after it.
    std::ofstream(dir_ + "\\sim.ini") << "log=" << Log().Path() << "\r\nrun_delay_ms=20\r\ninside=DBTHalt\r\n";
    SetEnvironmentVariableA("PD_SIM_TOOL_SETTINGS", (dir_ + "\\sim.ini").c_str());
    SetDllDirectoryA((kDist + "\\sim").c_str());
  }
  void TearDown() override {
    commonDir_.reset();
    SetEnvironmentVariableA("APPDATA", appData_.c_str());
    SetEnvironmentVariableA("PD_SIM_TOOL_SETTINGS", nullptr);
    SetDllDirectoryA(nullptr);
  }
  TSimToolLog Log() const { return TSimToolLog(dir_ + "\\calls.log"); }
  // The simulated DLL's calls since the last time, its tool handle written
  // "H": every connection gets a new one.
  V TakeToolCalls() const {
    V lines = Log().Lines();
    Log().Clear();
    for (std::string& line : lines) {
      const size_t at = line.rfind("halt callback ", 0) == 0 ? 14 : line.find(' ') + 1;
      if (line.rfind("DBTInitialize ", 0) == 0 || at == 0) continue;
      line.replace(at, line.find(' ', at) - at, "H");
    }
    return lines;
  }
  void Open(THostDll& dll) override { OpenSession(dll, dir_ + "\\host.ini", descriptor_); }

  std::string dir_, appData_;
};

TEST_F(NativeSession, EveryBufferAndPointerInASession) {
  testwatchdog::SetTestTimeLimit(std::chrono::seconds(60));  // about 10 s here
  THostDll dll(kDist + "\\ntb_t3.dll");
  ASSERT_NO_FATAL_FAILURE(Start(dll));
  TExportProbe probe(dll, descriptor_.bytes, [this] { return TakeToolCalls(); });
  std::vector<TRow> rows =
      SessionRows(dll, {0x820, 0x7FFC02, 0x80}, PD_TEST_HEX, dir_ + "\\upload.hex", [&] { Open(dll); });
  // A new session from the host's settings file.
  const std::string settings = dir_ + "\\host.ini";
  rows.insert(rows.end() - 1,
              {{"DBG_ESTABLISH_COMMUNICATION1", {}, settings}, {"DBG_ESTABLISH_COMMUNICATION", {}, settings}});
  // The tool failing a read with its longest text: the first read of each
  // connection fails (a changed settings file starts the count again).
  int round = 0;
  TRow toolFails{"DBG_READ_RAM", {0x820, 2}, "", [&] {
                   std::ofstream(dir_ + "\\sim.ini")
                       << "log=" << Log().Path() << "\r\nfail=DBTReadMemory 1 0x83000002\r\n# round " << ++round;
                   Open(dll);
                 }};
  toolFails.fullText =
      "The detected version of the internal control firmware (DebugExec) of the PMF is older than the revision "
      "expected. Run DBTInitialize with either MPF_ABIDE_DBGEXC or MPF_UPDATE_DBGEXEX; see documentation for more "
      "detail.";
  rows.insert(rows.end() - 1, toolFails);
  CheckRows(dll, probe, rows);
}

// The device settings file cannot be written: the connection fails with a
// text that names its path, longer than a short string.
TEST_F(NativeSession, TextNamingALongPath) {
  // Each failed connection first tries a while to put the settings file in
  // place of the folder that stands there.
  testwatchdog::SetTestTimeLimit(std::chrono::seconds(60));  // about 12 s here
  std::string folder = TempFolder("robust_long") + "device_settings_";
  folder += std::string(225 - folder.size(), 'd');
  const std::string file = folder + "\\ICD3\\ICD3.ini";
  fs::remove_all(folder);
  ASSERT_TRUE(fs::create_directories(file)) << "a folder where the settings file belongs";
  // Without a "microchip" application-data folder the registry's common
  // folder holds the device settings.
  fs::remove_all(dir_ + "\\appdata\\microchip");
  commonDir_ = std::make_unique<TCommonDir>(folder);
  THostDll dll(kDist + "\\ntb_t3.dll");
  ASSERT_NE(dll.Module(), nullptr);
  // The session opens with the file in place (establishing writes it); a
  // failed connection ends it, so each call opens it again.
  TExportProbe probe(dll, descriptor_.bytes);
  TRow row{"DBG_READ_RAM", {0x820, 2}, "", [&] {
             fs::remove_all(file);
             Open(dll);
             fs::remove(file);
             fs::create_directory(file);
           }};
  row.fullText = "unable to open device: Cannot create file \"" + file + "\". ";
  ASSERT_GT(row.fullText.size(), 255u);
  probe.Check(row);
  fs::remove_all(TempFolder("robust_long"));
}

// jbr_t1 against the stand-in jvm.dll: a fake MPLAB X tree whose mplabx.ini
// names it, the host's "DLL\MPLABX" beside this program while the test runs.
class JavaSession : public SessionTest {
 protected:
  JavaSession() : SessionTest({"PIC18F4550", 0x1240}) {}
  void SetUp() override {
    root_ = TempFolder("robust_jbr");
    fs::remove_all(root_);
    ASSERT_TRUE(dbghost::LayOutFakeMplabx(root_, kStandinJvm, tree_));
    fs::create_directories(ExeFolder() + "DLL\\MPLABX");
    std::ofstream(ExeFolder() + "DLL\\MPLABX\\MDBCore.jar");
    TIniFile(tree_.settingsFile).WriteString("Target.Information", "Device.Name", "PIC18F4550");
    ASSERT_NE(Standin().module, nullptr) << kStandinJvm;
    Standin().Control("reset");
    hexFile_ = root_ + "blink.hex";
    std::ofstream(hexFile_, std::ios::binary) << ":04000000AA55CC33FE\r\n:020200001234B6\r\n:00000001FF\r\n";
  }
  void TearDown() override {
    commonDir_.reset();
    std::error_code ec;
    fs::remove_all(ExeFolder() + "DLL", ec);
    fs::remove_all(root_, ec);
  }
  void Open(THostDll& dll) override { OpenSession(dll, tree_.settingsFile, descriptor_); }

  std::string root_, hexFile_;
  dbghost::TFakeMplabx tree_;
};

TEST_F(JavaSession, EveryBufferAndPointerInASession) {
  testwatchdog::SetTestTimeLimit(std::chrono::seconds(90));  // about 15 s here
  THostDll dll(kDist + "\\jbr_t1.dll");
  ASSERT_NO_FATAL_FAILURE(Start(dll));
  TExportProbe probe(dll, descriptor_.bytes, [] { return Standin().TakeRecorded(); });
  // A hex file that is not there, named by a path as long as a short string
  // holds: the tool's answer names it.
  std::string missing = root_ + "missing\\";
  missing += std::string(251 - missing.size(), 'm') + ".hex";
  TRow longText{"DBG_DOWNLOAD_TO_TARGET", {}, missing};
  longText.fullText = "Error Occured while Programming : Cannot open " + missing;
  ASSERT_GT(longText.fullText.size(), 255u);
  std::vector<TRow> rows = SessionRows(dll, {0x20, 5, 0x100}, hexFile_, root_ + "upload.hex", [&] { Open(dll); });
  rows.insert(rows.begin() + 1, longText);
  // Each go halts at its breakpoint at the first look.
  Standin().Control("run-polls 1");
  CheckRows(dll, probe, rows);
  // Last, since the tool keeps refusing: a breakpoint it will not set.
  Open(dll);
  TError e;
  ASSERT_TRUE(dll.Bool("DBG_ERASE_CHIP", {X, e.Ptr(), 255})) << e.Text();  // connected again
  Standin().Control("reply Break false No hardware breakpoint left");
  TRow refused{"DBG_SET_BREAK", {0x300}};
  refused.fullText = "Failed to set ROM breakpoint at 00000300. Please contact VEX, Inc. for support.";
  probe.Check(refused);
}

}  // namespace
