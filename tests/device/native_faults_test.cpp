// Fault injection on linux through the portable layers of a native build: the
// native tool interface around the ICD 3 device, whose API class binds the
// simulated ICD3API.dll (an ELF shared object here) for real. Every one of the
// 19 tool API functions is made to fail with a result code, in the operation
// that reaches it, and to be missing from the DLL. Each case checks what the
// tool interface answers, the error it raises or the device's error text it
// reports, the program counter and halt reason of a run, the verification
// results, an upload's file, and that the case reached the function (the
// simulated DLL's call log). The same faults under wine, through the
// exports of the real DLL, are in tests/win32/fault_injection_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chiplistgen/chip_list_generator.h"
#include "device/ide_settings.h"
#include "device/native_mp_device.h"
#include "device/tool_interface_impl.h"
#include "native_test_devices.h"
#include "files/chip_list.h"
#include "platform/diagnostic_log.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "sim_tool_log.h"
#include "test_support.h"

namespace {

using V = std::vector<std::string>;

std::string SimToolDir() {
  std::string dir = PD_SIM_TOOL_DIR;
  for (char& c : dir)
    if (c == '/') c = '\\';
  return dir + "\\";
}

// The library's own folder is where it looks for the tool DLL the second time.
class TNativeHost : public devtest::TClockHost {
 public:
  std::string ownFolder = SimToolDir();
  std::string ThisModulePath() override { return ownFolder + "ntb_t3.dll"; }
};

V& LogLines() {
  static V lines;
  return lines;
}
void CollectLine(std::string_view text) { LogLines().emplace_back(text); }

// What a case's operation gives besides its answer.
struct TIo {
  uint32_t pc = 0xEEEEEEEE;
  uint8_t reason = 0xEE;
  TMemoryOutFile upload;
};

struct TOperation {
  const char* name;
  std::function<bool(IIcd&, TIo&, const std::string& hexFile)> call;
};

constexpr uint32_t kRam = 0x820, kEeprom = 0x7FFC02, kRom = 0x80, kBreak = 0x100;

const std::vector<TOperation>& Operations() {
  static const std::vector<TOperation> operations = {
      {"DownloadToTarget", [](IIcd& i, TIo&, const std::string& f) { return i.DownloadToTarget(f, 0, {}); }},
      {"VerifyHexFile", [](IIcd& i, TIo&, const std::string& f) { return i.VerifyHexFile(f, {}); }},
      {"VerifyBlank", [](IIcd& i, TIo&, const std::string&) { return i.VerifyBlank({}); }},
      {"EraseChip", [](IIcd& i, TIo&, const std::string&) { return i.EraseChip({}); }},
      {"UploadFromTarget", [](IIcd& i, TIo& io, const std::string&) { return i.UploadFromTarget(io.upload, {}); }},
      {"SetBreakpoint", [](IIcd& i, TIo&, const std::string&) { return i.SetBreakpoint(kBreak, {}); }},
      {"ClearBreakpoint", [](IIcd& i, TIo&, const std::string&) { return i.ClearBreakpoint(kBreak, {}); }},
      {"Go", [](IIcd& i, TIo& io, const std::string&) { return i.Go(io.pc, io.reason, {}); }},
      {"Run", [](IIcd& i, TIo&, const std::string&) { return i.Run({}); }},
      {"Halt", [](IIcd& i, TIo&, const std::string&) { return i.Halt({}); }},
      {"Step", [](IIcd& i, TIo&, const std::string&) { return i.Step({}); }},
      {"GetPc",
       [](IIcd& i, TIo& io, const std::string&) {
         io.pc = static_cast<uint32_t>(i.GetPc({}));
         return io.pc != 0xFFFFFFFFu;
       }},
      {"Reset", [](IIcd& i, TIo&, const std::string&) { return i.Reset({}); }},
      {"WriteRam",
       [](IIcd& i, TIo&, const std::string&) {
         const uint8_t data[2] = {0x12, 0x34};
         return i.WriteRam(kRam, 2, data, {});
       }},
      {"ReadRam",
       [](IIcd& i, TIo&, const std::string&) {
         uint8_t data[2];
         return i.ReadRam(kRam, 2, data, {});
       }},
      {"WriteEeprom",
       [](IIcd& i, TIo&, const std::string&) {
         const uint8_t data = 0xAB;
         return i.WriteEeprom(kEeprom, 1, &data, {});
       }},
      {"ReadEeprom",
       [](IIcd& i, TIo&, const std::string&) {
         uint8_t data;
         return i.ReadEeprom(kEeprom, 1, &data, {});
       }},
      {"ModifyEeprom",
       [](IIcd& i, TIo&, const std::string&) {
         const uint8_t data = 0xCD;
         return i.ModifyEeprom(kEeprom, 1, &data, {});
       }},
      {"ReadRom",
       [](IIcd& i, TIo&, const std::string&) {
         uint8_t data[4];
         return i.ReadRom(kRom, 2, data, {});
       }},
      {"WriteRom",
       [](IIcd& i, TIo&, const std::string&) {
         const uint8_t data[4] = {0x5A, 0x5A, 0x5A, 0x5A};
         return i.WriteRom(kRom, 2, data, {});
       }},
      {"ModifyRom",
       [](IIcd& i, TIo&, const std::string&) {
         const uint8_t data[4] = {0x5A, 0x5A, 0x5A, 0x5A};
         return i.ModifyRom(kRom, 2, data, {});
       }},
      {"ReadDeviceId",
       [](IIcd& i, TIo&, const std::string&) {
         uint16_t id = 0;
         return i.ReadDeviceId(id, {});
       }},
      {"UpdateFirmware", [](IIcd& i, TIo&, const std::string&) { return i.UpdateFirmware("firmware.hex", {}); }},
      {"Disconnect", [](IIcd& i, TIo&, const std::string&) { return i.Disconnect(); }},
  };
  return operations;
}

const TOperation& Operation(const std::string& name) {
  for (const TOperation& o : Operations())
    if (o.name == name) return o;
  ADD_FAILURE() << "no operation " << name;
  return Operations().front();
}

const char* const kFailed = "The operation failed";

// A function failing on its n-th call, the operation that reaches it, the
// operations before it (without the fault reaching them), and what the tool
// interface answers and reports.
struct TFault {
  const char* function;
  int call;
  uint32_t code;
  const char* operation;
  V prepare;
  bool answer;
  std::string text;                      // the device's error text afterwards ("" for "Success")
  std::optional<std::string> raised = {};  // the error the operation raises instead of answering
  std::optional<uint32_t> pc = {};
  std::optional<uint8_t> reason = {};
  bool reached = true;                   // whether the operation calls the function at all
};

const std::vector<TFault>& Faults() {
  static const std::vector<TFault> faults = {
      {"DBTInitialize", 1, 0x82000012, "ReadRam", {}, false, "Connecting to the ICD puck failed",
       "unable to open device: Connecting to the ICD puck failed"},
      {"DBTInitialize", 2, 0x82000013, "UpdateFirmware", {}, false, "Programming the ICD failed"},
      // Its result is not used: the session ends all the same.
      {"DBTUninitialize", 1, 0x82000003, "Disconnect", {"ReadRam"}, true, ""},
      {"DBTLoadFile", 1, 0x8200000E, "DownloadToTarget", {}, false,
       "A line checksum in the file did not calculate correctly"},
      {"DBTLoadFile", 1, 0x8200000D, "VerifyHexFile", {}, false, "The format of the file appears to be wrong"},
      {"DBTRun", 1, 0x82000016, "Run", {}, false, "The requested operation failed because the target is running"},
      // The run's error is the one reported, not the program counter read's
      // success after it; the reason is not written.
      {"DBTRun", 1, 0x82000001, "Go", {"Reset", "SetBreakpoint"}, false, kFailed, {}, 0u, 0xEE},
      {"DBTStep", 1, 0x82000016, "Step", {}, false, "The requested operation failed because the target is running"},
      {"DBTHalt", 1, 0x82000003, "Halt", {}, false, "The HTOOL is invalid"},
      {"DBTReset", 1, 0x82000001, "Reset", {}, false, kFailed},
      {"DBTGetPC", 1, 0x82000001, "GetPc", {}, false, kFailed},
      // The target ran to its breakpoint; the program counter is unknown.
      {"DBTGetPC", 1, 0x82000001, "Go", {"Reset", "SetBreakpoint"}, true, kFailed, {}, 0xFFFFFFFFu, 2},
      // No operation sets the program counter.
      {"DBTSetPC", 1, 0x82000001, "ReadRam", {}, true, "", {}, {}, {}, false},
      {"DBTSetBreakpoint", 1, 0x82000020, "SetBreakpoint", {}, false, "There are no breakpoints available"},
      {"DBTClearBreakpoint", 1, 0x82000001, "ClearBreakpoint", {"SetBreakpoint"}, false, kFailed},
      {"DBTReadMemory", 1, 0x8200002B, "ReadRam", {}, false, "Error Code: 8200002B"},
      {"DBTReadMemory", 1, 0x82000001, "ReadEeprom", {}, false, kFailed},
      {"DBTReadMemory", 1, 0x82000001, "ReadRom", {}, false, kFailed},
      // The second region (EEPROM) cannot be read: no end record.
      {"DBTReadMemory", 2, 0x82000001, "UploadFromTarget", {}, false, kFailed},
      {"DBTReadMemory", 1, 0x82000001, "ReadDeviceId", {}, false, kFailed},
      {"DBTWriteMemory", 1, 0x82000004, "WriteRam", {}, false, "A memory allocation failed"},
      {"DBTWriteMemory", 1, 0x82000001, "WriteEeprom", {}, false, kFailed},
      {"DBTWriteMemory", 1, 0x82000001, "ModifyEeprom", {}, false, kFailed},
      {"DBTWriteMemory", 1, 0x82000001, "WriteRom", {}, false, kFailed},
      {"DBTWriteMemory", 1, 0x82000001, "ModifyRom", {}, false, kFailed},
      // A region the tool gives no place for is left out of the file.
      {"DBTGetMemoryParameters", 1, 0x81000002, "UploadFromTarget", {}, true, ""},
      // Without the id area's place the read misses the area.
      {"DBTGetMemoryParameters", 1, 0x81000002, "ReadDeviceId", {}, false, kFailed},
      // A tool that cannot report halts is closed again: no half-open session.
      {"DBTSetOnHaltCallback", 1, 0x82000001, "ReadRam", {}, false, kFailed, "unable to open device: The operation failed"},
      // Its result on the way out is not used: the session ends all the same.
      {"DBTSetOnHaltCallback", 2, 0x82000001, "Disconnect", {"ReadRam"}, true, ""},
      // Bound, never called.
      {"DBTGetSymbolAddress", 1, 0x82000001, "ReadRam", {}, true, "", {}, {}, {}, false},
      {"PGMErase", 1, 0x82000013, "EraseChip", {}, false, "Programming the ICD failed"},
      // A check the tool could not make raises the tool's error and records
      // no difference.
      {"PGMBlankCheck", 1, 0x82000001, "VerifyBlank", {}, false, kFailed, kFailed},
      {"PGMVerify", 1, 0x82000001, "VerifyHexFile", {}, false, kFailed, kFailed},
  };
  return faults;
}

class NativeFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetPlatform(&host_);
    host_.recordSleeps = false;
    previousSink_ = SetDiagnosticLineSink(&CollectLine);
    LogLines().clear();
    chiplistgen::Record dspic;
    dspic.Name = "DSPIC30F4011";
    dspic.Family = 6;
    const std::vector<uint8_t> list = chiplistgen::Build({dspic});
    SetChipListFile(dir_.WriteFile("devices5.dat", std::string(list.begin(), list.end())));
    hexFile_ = dir_.WriteFile("p.hex", ":020000040000FA\r\n:0400000012345678E8\r\n:00000001FF\r\n");
    Settings("");
  }
  void TearDown() override {
    icd_.reset();
    NativePlatform().SetEnv("PD_SIM_TOOL_SETTINGS", "");
    ResetChipListReader();
    SetDiagnosticLineSink(previousSink_);
    SetPlatform(previous_);
    devtest::TakeEvents();
  }
  // Read by the next DBTInitialize; a new text counts the calls afresh.
  void Settings(const std::string& text) {
    NativePlatform().SetEnv("PD_SIM_TOOL_SETTINGS", dir_.WriteFile("sim.ini", "log=" + log_.Path() + "\nrun_delay_ms=5\n" + text));
    log_.Clear();
  }
  // A fresh tool interface around a fresh ICD 3 device, for the chip.
  IIcd& Make() {
    icd_.reset();
    icd_ = std::make_unique<TmpToolInterface>(
        std::make_unique<devtest::TIcd3Device>(&devtest::TRecordingSettings::Create), kNativeCapabilities);
    uint8_t block[kTargetDescriptorSize] = {0};
    const std::string chip = "DSPIC30F4011";
    block[0] = static_cast<uint8_t>(chip.size());
    std::memcpy(block + 1, chip.data(), chip.size());
    TTargetSettingsMemory target("MPLAB ICD3");
    target.SetDescriptor(block);
    icd_->ApplyTargetSettings(static_cast<TiUnknownImp*>(&target));
    return *icd_;
  }
  bool Reached(const std::string& function) const {
    for (const std::string& line : log_.Lines())
      if (line.rfind(function + " ", 0) == 0) return true;
    return false;
  }

  TTempDir dir_;
  TSimToolLog log_{dir_.Path() + "calls.log"};
  TNativeHost host_;
  IPlatform* previous_ = nullptr;
  TDiagnosticLineSink previousSink_ = nullptr;
  std::string hexFile_;
  std::unique_ptr<TmpToolInterface> icd_;
};

TEST_F(NativeFaultsTest, EveryToolFunctionFailing) {
  std::set<std::string> covered;
  int n = 0;
  for (const TFault& f : Faults()) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", f.code);
    SCOPED_TRACE(std::string(f.function) + " call " + std::to_string(f.call) + " answering " + code + " in " +
                 f.operation);
    Settings(std::string("fail=") + f.function + " " + std::to_string(f.call) + " " + code + "\n; case " +
             std::to_string(++n) + "\n");
    IIcd& icd = Make();
    EXPECT_TRUE(icd.EstablishCommunication(nullptr));
    for (const std::string& p : f.prepare) {
      TIo io;
      EXPECT_TRUE(Operation(p).call(icd, io, hexFile_)) << "preparing with " << p;
    }
    TIo io;
    std::optional<std::string> raised;
    bool answer = !f.answer;
    try {
      answer = Operation(f.operation).call(icd, io, hexFile_);
    } catch (const std::exception& e) {
      raised = e.what();
    }
    if (f.raised) {
      EXPECT_EQ(raised, f.raised);
      if (f.raised->rfind("unable to open device", 0) == 0) {
        EXPECT_FALSE(icd.IsCommunicationEstablished()) << "a failed connection ends the session";
      }
    } else {
      EXPECT_EQ(raised, std::nullopt);
      EXPECT_EQ(answer, f.answer);
    }
    EXPECT_EQ(icd.GetLastErrorText(), f.text);
    if (f.pc) {
      EXPECT_EQ(io.pc, *f.pc);
    }
    if (f.reason) {
      EXPECT_EQ(io.reason, *f.reason);
    }
    const std::string operation = f.operation;
    if (operation == "UploadFromTarget") {
      EXPECT_EQ(io.upload.text.find(":00000001FF") != std::string::npos, f.answer)
          << "an end record exactly when the upload succeeds";
    }
    if (operation == "VerifyHexFile" || operation == "VerifyBlank") {
      EXPECT_EQ(icd.GetVerificationResults(), f.raised ? V{} : V{VerifyFailureLine()});
    }
    EXPECT_EQ(Reached(f.function), f.reached) << (f.reached ? "the operation did not reach it" : "called by nothing");
    covered.insert(f.function);
    icd.Disconnect();
  }
  EXPECT_EQ(covered.size(), 19u) << "every tool function";
}

TEST_F(NativeFaultsTest, EveryToolFunctionMissing) {
  for (const std::string function : kSimToolFunctions) {
    SCOPED_TRACE("without " + function);
    // The variant alone in the library's folder under the tool DLL's name.
    const std::string own = dir_.MakeDir("without_" + function);
    ASSERT_TRUE(NativePlatform().CopyFileTo(SimToolDir() + "simtool_without_" + function + ".dll",
                                            own + "ICD3API.dll", false));
    host_.ownFolder = own;
    Settings("");
    LogLines().clear();
    IIcd& icd = Make();
    uint8_t data[2];
    try {
      icd.ReadRam(kRam, 2, data, {});
      ADD_FAILURE() << "connected without " << function;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "unable to open device: The MPLAB API for this device failed to load");
    }
    EXPECT_EQ(log_.Lines(), V{}) << "no tool call";
    EXPECT_NE(std::find(LogLines().begin(), LogLines().end(),
                        "Done Loading Dll " + function + " Was not found ICD3API.dll"),
              LogLines().end())
        << ::testing::PrintToString(LogLines());
    icd_.reset();
  }
}

}  // namespace
