// The tool interface in both revisions against a scripted device: the lazy
// connection and its dialog, the target settings, the verification results,
// the error text rule, and what each revision does differently.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "builds/build_identity.h"
#include "builds/tool_families.h"
#include "device/callback_handler.h"
#include "device/ide_settings.h"
#include "device/tool_interface_impl.h"
#include "device_test_support.h"
#include "files/hex_writer.h"
#include "platform/hostcall.h"
#include "platform/errors.h"
#include "test_support.h"

using devtest::Events;
using devtest::TakeEvents;
using V = std::vector<std::string>;

namespace {

// The one result line a failed verify or blank check leaves: seven fields of
// "FFFF FF FF", each followed by a tab.
const std::string kVerifyFailureLine =
    "FFFF FF FF\tFFFF FF FF\tFFFF FF FF\tFFFF FF FF\tFFFF FF FF\tFFFF FF FF\tFFFF FF FF\t";

// Shared state and answers of the scripted device; unscripted answers are true.
struct TDeviceScript {
  bool connected = false;
  bool voltageChanged = false;
  bool toolReleased = false;
  std::map<std::string, std::deque<bool>> answers;
  std::string connectThrows;
  std::string lastErrorText = "Success";
  std::string readBytes = "\x12\x34";
  int32_t writeShortBy = 0;  // bytes the device leaves unwritten
  uint8_t reason = 2;
  bool giveReason = true;
  int32_t pc = 0x40;
  std::function<void()> onConnect;
};
TDeviceScript s;

// Each family's record, as its family hands it to the tool interface.
const TToolCapabilities& Capabilities(TIcdRevision revision) {
  return revision == TIcdRevision::JavaBridge ? kJavaBridgeCapabilities : kNativeCapabilities;
}

bool Answer(const std::string& op) {
  auto& q = s.answers[op];
  if (q.empty()) return true;
  bool a = q.front();
  q.pop_front();
  return a;
}

class TScriptedDevice : public TmpDeviceBase {
 public:
  TScriptedDevice() : TmpDeviceBase("PICkit 4", &devtest::TRecordingSettings::Create) {}
  ~TScriptedDevice() override { Events().push_back("device freed"); }
  bool IsConnected() override { return s.connected; }
  bool Connect(const std::string& chip, TErrorBufferRef e) override {
    Events().push_back("Connect " + chip + " " + std::to_string(e.MaxLength()));
    if (s.onConnect) s.onConnect();
    if (!s.connectThrows.empty()) throw EDriverError(s.connectThrows);
    s.connected = Answer("Connect");
    if (s.connected) s.voltageChanged = s.toolReleased = false;
    chipName_ = chip;
    return s.connected;
  }
  bool Disconnect() override {
    s.connected = false;
    return Log("Disconnect");
  }
  bool DownloadHexFile(const std::string& f, uint8_t o, TErrorBufferRef) override {
    return Log("DownloadHexFile " + f + " " + std::to_string(o));
  }
  bool Halt() override { return Log("Halt"); }
  bool Step() override { return Log("Step"); }
  bool Reset(TErrorBufferRef) override { return Log("Reset"); }
  bool GetPc(int32_t& pc) override {
    pc = s.pc;
    return Log("GetPc");
  }
  bool SetPc(int32_t) override { return Log("SetPc"); }
  bool SetBreakpoint(int32_t a, TErrorBufferRef) override { return Log("SetBreakpoint " + std::to_string(a)); }
  bool ClearBreakpoint(int32_t a, TErrorBufferRef) override { return Log("ClearBreakpoint " + std::to_string(a)); }
  uint32_t TranslateAddress(uint32_t address, uint8_t space) override {
    Events().push_back("TranslateAddress " + std::to_string(address) + " " + std::to_string(space));
    return address + 0x1000;
  }
  bool ReadMemory(uint32_t a, uint32_t c, uint8_t* d, uint32_t& done, uint8_t space) override {
    Events().push_back("ReadMemory " + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(space) +
                       " buffer " + (std::all_of(d, d + c, [](uint8_t b) { return b == 0; }) ? "zero" : "set"));
    std::memcpy(d, s.readBytes.data(), std::min<size_t>(c, s.readBytes.size()));
    done = c;
    return Answer("ReadMemory");
  }
  bool WriteMemory(uint32_t a, uint32_t c, const uint8_t*, uint32_t& done, uint8_t space) override {
    Events().push_back("WriteMemory " + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(space));
    done = c - s.writeShortBy;
    return Answer("WriteMemory");
  }
  bool RunUntilHalt(uint8_t& reason) override {
    if (s.giveReason) reason = s.reason;
    return Log("RunUntilHalt");
  }
  bool Run() override { return Log("Run"); }
  bool UpdateFirmware(const std::string& f, TErrorBufferRef) override { return Log("UpdateFirmware " + f); }
  bool ReadMemoryToHex(THexFileWriter& writer, uint8_t space, const uint8_t* descriptor) override {
    const uint8_t byte = space;
    writer.AddBytes(space * 0x10, std::span<const uint8_t>(&byte, 1));
    return Log("ReadMemoryToHex " + std::to_string(space) + " " + std::to_string(descriptor[130]));
  }
  std::string GetLastErrorText() override { return s.lastErrorText; }
  bool Erase() override { return Log("Erase"); }
  bool VerifyHexFile(const std::string& f) override { return Log("VerifyHexFile " + f); }
  bool BlankCheck() override { return Log("BlankCheck"); }
  std::string GetToolName() override { return "MPLABX PICKIT 4"; }
  void SetProgressHandler(TCallbackHandler*) override { Events().push_back("SetProgressHandler"); }
  bool SetVoltage(int32_t h) override {
    s.voltageChanged = true;
    return Log("SetVoltage " + std::to_string(h));
  }
  bool VoltageChanged() override { return s.voltageChanged; }
  bool ToolReleased() override { return s.toolReleased; }
  void SetTargetMode(uint8_t mode) override {
    Events().push_back("SetTargetMode " + std::to_string(mode));
    TmpDeviceBase::SetTargetMode(mode);
  }

 private:
  bool Log(const std::string& what) {
    Events().push_back(what);
    return Answer(what.substr(0, what.find(' ')));
  }
};

class ToolInterfaceTest : public ::testing::TestWithParam<TIcdRevision> {
 protected:
  void SetUp() override {
    s = TDeviceScript{};
    devtest::SettingsState() = {};
    host_.recordSleeps = false;
    SetPlatform(&host_);
    Make(GetParam());
  }
  void TearDown() override {
    icd_.reset();
    SetPlatform(nullptr);
    TakeEvents();
  }
  void Make(TIcdRevision revision) {
    icd_ = std::make_unique<TmpToolInterface>(std::make_unique<TScriptedDevice>(), Capabilities(revision));
    TakeEvents();
  }
  bool JavaBridge() const { return GetParam() == TIcdRevision::JavaBridge; }
  // A descriptor with the chip name and the id 0x1234; settings applied.
  void Descriptor(const std::string& chip, uint8_t mode, uint16_t id = 0x1234) {
    uint8_t block[kTargetDescriptorSize] = {0};
    block[0] = static_cast<uint8_t>(chip.size());
    std::memcpy(block + 1, chip.data(), chip.size());
    block[130] = static_cast<uint8_t>(id & 0xFF);
    block[131] = static_cast<uint8_t>(id >> 8);
    TTargetSettingsMemory target("MPLABX PICKIT 4");
    target.SetDescriptor(block);
    target.SetTargetModeByte(mode);
    icd_->ApplyTargetSettings(static_cast<TiUnknownImp*>(&target));
  }
  // Connected to PIC18F45K22, events taken.
  void Connected() {
    Descriptor("PIC18F45K22", 0);
    uint8_t b[2];
    ASSERT_TRUE(icd_->ReadRam(0, 2, b, {e_, 255}));
    TakeEvents();
  }
  devtest::TClockHost host_;
  std::unique_ptr<TmpToolInterface> icd_;
  unsigned char e_[256] = {0};
};

INSTANTIATE_TEST_SUITE_P(Revisions, ToolInterfaceTest,
                         ::testing::Values(TIcdRevision::JavaBridge, TIcdRevision::Native),
                         [](const auto& info) {
                           return info.param == TIcdRevision::JavaBridge ? "JavaBridge" : "Native";
                         });

TEST_P(ToolInterfaceTest, EstablishCommunicationDoesNotConnectAndTheFirstReadAsksForTheChip) {
  EXPECT_FALSE(icd_->IsCommunicationEstablished());
  EXPECT_TRUE(icd_->EstablishCommunication(nullptr));
  EXPECT_TRUE(icd_->IsCommunicationEstablished());
  EXPECT_EQ(icd_->GetTargetName(), "");
  EXPECT_EQ(TakeEvents(), V{});
  EXPECT_TRUE(host_.shown.empty());

  host_.inputAnswers.push_back("PIC16F1939");
  uint8_t buffer[2] = {0, 0};
  EXPECT_TRUE(icd_->ReadRam(0x20, 2, buffer, {e_, 200}));
  ASSERT_EQ(host_.shown.size(), 1u);
  EXPECT_EQ(host_.shown[0].kind, "input");
  EXPECT_EQ(host_.shown[0].caption, "Enter Device");
  EXPECT_EQ(host_.shown[0].text, "Enter Device");
  EXPECT_EQ(host_.shown[0].preset, JavaBridge() ? "PIC32MX460F512L" : "PIC16F877A");
  EXPECT_EQ(TakeEvents(), (V{"Connect PIC16F1939 200", "ReadMemory 32 2 1 buffer zero"}));
  EXPECT_TRUE(s.connected);

  // Connected: no second dialog, no second connection.
  EXPECT_TRUE(icd_->ReadEeprom(1, 1, buffer, {e_, 255}));
  EXPECT_EQ(TakeEvents(), (V{"ReadMemory 1 1 0 buffer set"}));
  EXPECT_EQ(host_.shown.size(), 1u);
  EXPECT_TRUE(icd_->IsCommunicationEstablished());  // the device is connected
  // The connection attempt cleared the flag: without the device's
  // connection nothing is established.
  s.connected = false;
  EXPECT_FALSE(icd_->IsCommunicationEstablished());
}

TEST_P(ToolInterfaceTest, CancelledDialogKeepsThePreset) {
  uint8_t buffer[1];
  icd_->ReadRam(0, 1, buffer, {e_, 255});
  EXPECT_EQ(icd_->ChipName(), JavaBridge() ? "PIC32MX460F512L" : "PIC16F877A");
}

TEST_P(ToolInterfaceTest, TargetDescriptorGivesNameIdAndMode) {
  struct {
    uint8_t modeByte;
    uint8_t deviceMode;
  } cases[] = {{0, 0}, {1, 1}, {2, 0}, {255, 0}};
  for (auto c : cases) {
    Descriptor("PIC18F45K22", c.modeByte);
    EXPECT_EQ(TakeEvents(), V{"SetTargetMode " + std::to_string(c.deviceMode)});
    EXPECT_EQ(icd_->TargetMode(), c.modeByte);
  }
  EXPECT_EQ(icd_->ChipName(), "PIC18F45K22");
  if (JavaBridge()) {
    uint16_t id = 0;
    EXPECT_TRUE(icd_->ReadDeviceId(id, {e_, 255}));
    EXPECT_EQ(id, 0x1234);
    EXPECT_EQ(TakeEvents(), V{"Connect PIC18F45K22 255"});
    EXPECT_TRUE(host_.shown.empty());
    // The answer is the connection's.
    s.connected = false;
    s.answers["Connect"] = {false};
    EXPECT_FALSE(icd_->ReadDeviceId(id, {e_, 255}));
  }
}

TEST_P(ToolInterfaceTest, SuiteFileSetsTheOptionsAndTheChipWhenNoneIsKnown) {
  TTempDir dir;
  const std::string ini = dir.WriteFile(
      "bench.ini",
      "[Target.Information]\r\nDevice.Name=PIC16F1939\r\n[MPLABX_PICKIT_4]\r\nport type=Serial\r\nPort Number=3\r\n");
  TLumSuiteSettingsIni suite(ini, "MPLABX PICKIT 4");
  EXPECT_TRUE(icd_->EstablishCommunication(static_cast<TiUnknownImp*>(&suite)));
  EXPECT_EQ(TakeEvents(), (V{"settings open /PICkit 4", "settings closed", "settings open /PICkit 4",
                             "SetComPort 3", "SetUseToolPower false", "settings closed"}));
  EXPECT_EQ(icd_->ChipName(), "PIC16F1939");
  TDebugOptions options;
  icd_->GetOptions(options);
  EXPECT_EQ(OptionsGetValue(options, 1), "Serial");
  EXPECT_EQ(OptionsGetValue(options, 2), "3");

  // A chip name from a descriptor stays.
  Make(GetParam());
  Descriptor("PIC18F45K22", 0);
  icd_->ApplyTargetSettings(static_cast<TiUnknownImp*>(&suite));
  EXPECT_EQ(icd_->ChipName(), "PIC18F45K22");
}

// A suite whose debug settings object does not offer IDebugSettings.
class TSuiteWithoutDebugSettings : public TLumSuiteSettings {
 public:
  IDebugSettings* PD_STDCALL GetDebugSettings() override { return DebugSettingsOf(plain_); }

 private:
  TiUnknownImp plain_;
};

// The suite's error leaves EstablishCommunication as raised: the options read
// from the device are not written back and no session is established.
TEST_P(ToolInterfaceTest, SuiteWithoutDebugSettingsRaisesOutOfEstablishCommunication) {
  TSuiteWithoutDebugSettings suite;
  try {
    icd_->EstablishCommunication(static_cast<TiUnknownImp*>(&suite));
    ADD_FAILURE() << "no error raised";
  } catch (const EDriverError& error) {
    EXPECT_STREQ(error.what(), "No Support for settings");
  }
  EXPECT_EQ(TakeEvents(), (V{"settings open /PICkit 4", "settings closed"})) << "the options are only read";
  EXPECT_FALSE(icd_->IsCommunicationEstablished());
  EXPECT_EQ(icd_->ChipName(), "");
}

TEST_P(ToolInterfaceTest, EstablishCommunicationDisconnectsAConnectedDevice) {
  Connected();
  EXPECT_TRUE(icd_->EstablishCommunication(nullptr));
  EXPECT_EQ(TakeEvents(), V{"Disconnect"});
  EXPECT_TRUE(icd_->Disconnect());
  EXPECT_FALSE(icd_->IsCommunicationEstablished());
}

TEST_P(ToolInterfaceTest, LastErrorTextSuccessInAnyCaseIsEmpty) {
  const std::pair<const char*, const char*> cases[] = {
      {"Success", ""}, {"SUCCESS", ""}, {"sUcCeSs", ""}, {"Success.", "Success."},
      {"The ICD does not support this command.", "The ICD does not support this command."}};
  for (auto [device, text] : cases) {
    s.lastErrorText = device;
    EXPECT_EQ(icd_->GetLastErrorText(), text);
  }
}

TEST_P(ToolInterfaceTest, FailedVerifyLeavesOneLineThatAnEraseEmpties) {
  Connected();
  s.answers["VerifyHexFile"] = {false, false};
  EXPECT_FALSE(icd_->VerifyHexFile("a.hex", {e_, 255}));
  EXPECT_FALSE(icd_->VerifyHexFile("a.hex", {e_, 255}));
  ASSERT_EQ(icd_->GetVerificationResults().size(), 1u);
  const std::string& line = icd_->GetVerificationResults()[0];
  EXPECT_EQ(line, kVerifyFailureLine);
  EXPECT_TRUE(icd_->EraseChip({e_, 255}));
  EXPECT_TRUE(icd_->GetVerificationResults().empty());
  s.answers["VerifyHexFile"] = {false};
  icd_->VerifyHexFile("a.hex", {e_, 255});
  EXPECT_TRUE(icd_->DownloadToTarget("a.hex", 3, {e_, 255}));
  EXPECT_TRUE(icd_->GetVerificationResults().empty());
  EXPECT_TRUE(icd_->VerifyHexFile("a.hex", {e_, 255}));
  EXPECT_TRUE(icd_->GetVerificationResults().empty());
  EXPECT_EQ(TakeEvents(), (V{"VerifyHexFile a.hex", "VerifyHexFile a.hex", "Erase", "VerifyHexFile a.hex",
                             "DownloadHexFile a.hex 3", "VerifyHexFile a.hex"}));
}

TEST_P(ToolInterfaceTest, GoGivesReasonAndProgramCounterWhateverTheAnswer) {
  Connected();
  struct {
    bool answer, giveReason;
    uint8_t reason;
    uint8_t expected;
  } cases[] = {{true, true, 1, 1}, {true, true, 2, 2}, {false, false, 0, 9}};
  for (auto c : cases) {
    s.answers["RunUntilHalt"] = {c.answer};
    s.giveReason = c.giveReason;
    s.reason = c.reason;
    s.pc = 0x88;
    uint32_t pc = 0;
    uint8_t reason = 9;
    EXPECT_EQ(icd_->Go(pc, reason, {e_, 255}), c.answer);
    EXPECT_EQ(reason, c.expected);
    EXPECT_EQ(pc, 0x88u);
    EXPECT_EQ(TakeEvents(), (V{"RunUntilHalt", "GetPc"}));
  }
  s.answers["GetPc"] = {false, true};
  EXPECT_EQ(icd_->GetPc({e_, 255}), -1);
  EXPECT_EQ(icd_->GetPc({e_, 255}), 0x88);
}

TEST_P(ToolInterfaceTest, IdMemoryIsZeroedAndTranslated) {
  Connected();
  uint8_t buffer[3] = {7, 7, 7};
  EXPECT_TRUE(icd_->ReadIdMemory(6, 3, buffer, {e_, 255}));
  EXPECT_EQ(TakeEvents(), (V{"TranslateAddress 6 7", "ReadMemory 4102 3 7 buffer zero"}));
}

TEST_P(ToolInterfaceTest, ReadRomAsksForTwoBytesAWordOfSpaceThree) {
  Connected();
  uint8_t buffer[8] = {7, 7, 7, 7, 7, 7, 7, 7};  // not zeroed on the way, unlike the id area
  EXPECT_TRUE(icd_->ReadRom(0x100, 4, buffer, {e_, 255}));
  EXPECT_EQ(TakeEvents(), V{"ReadMemory 256 8 3 buffer set"});
}

TEST_P(ToolInterfaceTest, WritesAndTheirCounts) {
  Connected();
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The native revision wants every byte written; the Java bridge takes the
  // device's answer.
  struct {
    int32_t shortBy;
    bool nativeAnswer;
  } cases[] = {{0, true}, {1, false}};
  for (auto c : cases) {
    s.writeShortBy = c.shortBy;
    EXPECT_EQ(icd_->WriteRam(0x20, 2, data, {e_, 255}), JavaBridge() || c.nativeAnswer);
    EXPECT_EQ(icd_->WriteEeprom(0x5, 1, data, {e_, 255}), JavaBridge() || c.nativeAnswer);
    EXPECT_EQ(icd_->ModifyEeprom(0x6, 1, data, {e_, 255}), JavaBridge() || c.nativeAnswer);
    EXPECT_EQ(icd_->WriteRom(0x100, 3, data, {e_, 255}), !JavaBridge() && c.nativeAnswer);
    EXPECT_EQ(icd_->ModifyRom(0x100, 3, data, {e_, 255}), !JavaBridge() && c.nativeAnswer);
    V expected = {"WriteMemory 32 2 1", "WriteMemory 5 1 0", "WriteMemory 6 1 0"};
    if (!JavaBridge()) expected.insert(expected.end(), {"WriteMemory 256 6 3", "WriteMemory 256 6 3"});
    EXPECT_EQ(TakeEvents(), expected);
  }
}

// A write the Java-bridge device refuses answers false with why in the
// caller's buffer; the native revision writes the device's last error text
// there ("Success" as the empty text).
TEST_P(ToolInterfaceTest, RefusedWriteSaysWhyInTheJavaBridge) {
  Connected();
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const struct {
    const char* what;
    std::function<bool(IIcd&, TErrorBufferRef)> write;
    const char* text;
  } cases[] = {
      {"RAM", [&](IIcd& i, TErrorBufferRef e) { return i.WriteRam(0x20, 2, data, e); },
       "Failed to write RAM at 00000020"},
      {"RAM, five bytes", [&](IIcd& i, TErrorBufferRef e) { return i.WriteRam(0x123, 5, data, e); },
       "Failed to write RAM at 00000123: at most 4 bytes are written at a time"},
      {"EEPROM", [&](IIcd& i, TErrorBufferRef e) { return i.WriteEeprom(5, 1, data, e); },
       "Failed to write EEPROM at 00000005"},
      {"EEPROM modified", [&](IIcd& i, TErrorBufferRef e) { return i.ModifyEeprom(0x10, 4, data, e); },
       "Failed to write EEPROM at 00000010"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(e_, 0xEE, sizeof e_);
    s.answers["WriteMemory"] = {false};
    s.lastErrorText = "The operation failed";
    EXPECT_FALSE(c.write(*icd_, {e_, 255}));
    if (JavaBridge()) {
      EXPECT_EQ(ReadShortString(e_), c.text);
    } else {
      EXPECT_EQ(ReadShortString(e_), "The operation failed") << "the native revision writes its last error text";
    }
    // A write the device takes leaves the buffer alone in the Java bridge;
    // the native revision writes its last error text, empty after success.
    std::memset(e_, 0xEE, sizeof e_);
    s.lastErrorText = "Success";
    EXPECT_TRUE(c.write(*icd_, {e_, 255}));
    if (JavaBridge()) {
      EXPECT_EQ(e_[0], 0xEE);
    } else {
      EXPECT_EQ(e_[0], 0);
    }
  }
}

TEST_P(ToolInterfaceTest, ProgramMemoryAndProgrammerOperationsOfEachRevision) {
  Connected();
  TMemoryOutFile out;
  if (JavaBridge()) {
    EXPECT_FALSE(icd_->UploadFromTarget(out, {e_, 255}));
    EXPECT_TRUE(icd_->VerifyBlank({e_, 255}));
    EXPECT_TRUE(icd_->UpdateFirmware("fw.hex", {e_, 255}));
    EXPECT_EQ(TakeEvents(), V{});
    EXPECT_EQ(out.text, "");
  } else {
    EXPECT_TRUE(icd_->UploadFromTarget(out, {e_, 255}));
    EXPECT_EQ(TakeEvents(), (V{"ReadMemoryToHex 3 52", "ReadMemoryToHex 0 52", "ReadMemoryToHex 4 52"}));
    // One byte from each region, in the order read, then the end record.
    const size_t program = out.text.find(":0100300003CC\r\n"), eeprom = out.text.find(":0100000000FF\r\n"),
                 config = out.text.find(":0100400004BB\r\n");
    EXPECT_LT(program, eeprom) << out.text;
    EXPECT_LT(eeprom, config) << out.text;
    EXPECT_NE(config, std::string::npos) << out.text;
    EXPECT_EQ(out.text.substr(out.text.size() - 13), ":00000001FF\r\n");
    EXPECT_TRUE(icd_->UpdateFirmware("fw.hex", {e_, 255}));
    EXPECT_EQ(TakeEvents(), V{"UpdateFirmware fw.hex"});
    s.answers["BlankCheck"] = {false};
    EXPECT_FALSE(icd_->VerifyBlank({e_, 255}));
    EXPECT_EQ(icd_->GetVerificationResults(), V{kVerifyFailureLine});
    EXPECT_TRUE(icd_->VerifyBlank({e_, 255}));
    EXPECT_TRUE(icd_->GetVerificationResults().empty());
  }
}

// The first region that cannot be read ends the upload: no later region is
// read and the file gets no end record, so a reader sees it is incomplete.
TEST_P(ToolInterfaceTest, UploadStopsAtTheFirstRegionThatFails) {
  if (JavaBridge()) GTEST_SKIP() << "no read-back in the Java-bridge revision";
  Connected();
  for (int failing = 0; failing <= 3; ++failing) {
    std::deque<bool> answers = {true, true, true};
    if (failing < 3) answers[failing] = false;
    s.answers["ReadMemoryToHex"] = answers;
    TMemoryOutFile out;
    EXPECT_EQ(icd_->UploadFromTarget(out, {e_, 255}), failing == 3) << failing;
    EXPECT_EQ(TakeEvents().size(), failing < 3 ? failing + 1u : 3u) << failing;
    EXPECT_EQ(out.text.find(":00000001FF\r\n") != std::string::npos, failing == 3) << failing;
  }
}

TEST_P(ToolInterfaceTest, NativeDeviceIdThroughTheIdArea) {
  if (JavaBridge()) GTEST_SKIP() << "the Java bridge answers the descriptor's id";
  Descriptor("PIC16F877A", 0, 0x0F81);
  struct {
    std::string bytes;
    bool read;
    uint16_t id;
  } cases[] = {{"\xFF\x3F", true, 0x0F81}, {"\x34\x12", true, 0x1234}, {"\xFF\x0F", false, 0x0FFF},
               {"\xFE\x3F", true, 0x3FFE}};
  for (const auto& c : cases) {
    s.readBytes = c.bytes;
    s.answers["ReadMemory"] = {c.read};
    uint16_t id = 0;
    EXPECT_EQ(icd_->ReadDeviceId(id, {e_, 255}), c.read);
    EXPECT_EQ(id, c.id);
  }
}

// An id whose low twelve bits are all ones is no id (an unprogrammed or
// absent chip): the descriptor's id stands for it, whatever the four bits
// above hold. Any one of the twelve bits clear, and the id read is kept.
TEST_P(ToolInterfaceTest, NativeIdTakenAsUnknownOnlyWithAllTwelveLowBitsSet) {
  if (JavaBridge()) GTEST_SKIP() << "the Java bridge answers the descriptor's id";
  Descriptor("PIC16F877A", 0, 0x0E24);
  struct TRow {
    uint16_t read, answered;
  };
  std::vector<TRow> rows = {{0x0FFF, 0x0E24}, {0xFFFF, 0x0E24}};
  for (int bit = 0; bit < 12; ++bit) {
    const uint16_t read = static_cast<uint16_t>(0x0FFF & ~(1u << bit));
    rows.push_back({read, read});
  }
  for (int bit = 12; bit < 16; ++bit) rows.push_back({static_cast<uint16_t>(0x0FFF | (1u << bit)), 0x0E24});
  for (const TRow& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << "read 0x" << r.read);
    s.readBytes = std::string{static_cast<char>(r.read & 0xFF), static_cast<char>(r.read >> 8)};
    uint16_t id = 0;
    EXPECT_TRUE(icd_->ReadDeviceId(id, {e_, 255}));
    EXPECT_EQ(id, r.answered);
  }
}

TEST_P(ToolInterfaceTest, FailedConnection) {
  Descriptor("PIC18F45K22", 0);
  TakeEvents();
  s.answers["Connect"] = {false, false, false};
  s.lastErrorText = "Tool not found";
  uint8_t buffer[2];
  if (JavaBridge()) {
    // The Java bridge answers false; the operations that check the answer
    // stop there, the others still ask the device.
    EXPECT_FALSE(icd_->SetBreakpoint(2, {e_, 255}));
    EXPECT_FALSE(icd_->Step({e_, 255}));
    EXPECT_TRUE(icd_->Halt({e_, 255}));
    EXPECT_EQ(TakeEvents(), (V{"Connect PIC18F45K22 255", "Connect PIC18F45K22 255", "Connect PIC18F45K22 255",
                               "Halt"}));
  } else {
    try {
      icd_->ReadRam(0, 2, buffer, {e_, 255});
      ADD_FAILURE() << "no error raised";
    } catch (const EDriverError& error) {
      EXPECT_STREQ(error.what(), "unable to open device: Tool not found");
    }
    EXPECT_EQ(TakeEvents(), V{"Connect PIC18F45K22 255"});
  }
  // Every error raised on the way is wrapped in both revisions, whatever its
  // type; one without a message of its own reads "Unknown error".
  const std::vector<std::pair<std::function<void()>, std::string>> raised = {
      {[] { throw EDriverError("Java runtime refused"); }, "Java runtime refused"},
      {[] { throw std::out_of_range("index 7 out of range"); }, "index 7 out of range"},
      {[] { throw 42; }, "Unknown error"},
  };
  for (const auto& [raise, message] : raised) {
    SCOPED_TRACE(message);
    s.onConnect = raise;
    try {
      icd_->Run({e_, 255});
      ADD_FAILURE() << "no error raised";
    } catch (const EDriverError& error) {
      EXPECT_EQ(error.what(), "unable to open device: " + message);
    } catch (...) {
      ADD_FAILURE() << "the error left unwrapped";
    }
  }
  s.onConnect = nullptr;
}

TEST_P(ToolInterfaceTest, NewTargetVoltageMakesTheNextOperationReconnect) {
  Connected();
  EXPECT_EQ(icd_->SetTargetVoltage(330, {e_, 255}), JavaBridge());
  uint8_t buffer[1] = {1};
  icd_->ReadRam(0, 1, buffer, {e_, 255});
  icd_->ReadRam(0, 1, buffer, {e_, 255});
  if (JavaBridge())
    EXPECT_EQ(TakeEvents(), (V{"SetVoltage 330", "Connect PIC18F45K22 255", "ReadMemory 0 1 1 buffer set",
                               "ReadMemory 0 1 1 buffer set"}));
  else
    EXPECT_EQ(TakeEvents(), (V{"ReadMemory 0 1 1 buffer set", "ReadMemory 0 1 1 buffer set"}));
}

// A Java-bridge device still counts as connected after a disconnect released
// its tool (the JVM stays): the next operation connects again, once. The
// native revision goes by IsConnected alone.
TEST_P(ToolInterfaceTest, AReleasedToolMakesTheNextOperationConnectAgain) {
  Connected();
  s.toolReleased = true;
  uint8_t buffer[1] = {1};
  icd_->ReadRam(0, 1, buffer, {e_, 255});
  icd_->ReadRam(0, 1, buffer, {e_, 255});
  if (JavaBridge())
    EXPECT_EQ(TakeEvents(),
              (V{"Connect PIC18F45K22 255", "ReadMemory 0 1 1 buffer set", "ReadMemory 0 1 1 buffer set"}));
  else
    EXPECT_EQ(TakeEvents(), (V{"ReadMemory 0 1 1 buffer set", "ReadMemory 0 1 1 buffer set"}));
}

TEST_P(ToolInterfaceTest, ThinOperations) {
  Connected();
  EXPECT_TRUE(icd_->ClearBreakpoint(-1, {e_, 255}));
  EXPECT_TRUE(icd_->Reset({e_, 255}));
  EXPECT_TRUE(icd_->Run({e_, 255}));
  s.answers["RunUntilHalt"] = {false};
  EXPECT_TRUE(icd_->RunToHalt({e_, 255}));
  EXPECT_FALSE(icd_->ReadStack(1, 2, {e_, 255}));
  EXPECT_EQ(icd_->GetToolName(), "MPLABX PICKIT 4");
  icd_->SetProgressHandler(nullptr);
  EXPECT_EQ(TakeEvents(), (V{"ClearBreakpoint -1", "Reset", "Run", "RunUntilHalt", "SetProgressHandler"}));
  void* found = nullptr;
  EXPECT_EQ(icd_->QueryInterface(IID_IIcd, &found), kSOk);
  EXPECT_EQ(found, static_cast<IIcd*>(icd_.get()));
}

TEST_P(ToolInterfaceTest, TheDeviceIsFreedWithTheToolInterface) {
  icd_.reset();
  EXPECT_EQ(TakeEvents(), V{"device freed"});
}

// The texts the progress thread hands to the host, in order.
struct TProgressSeen {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> texts;
  // Waits until a text beginning with `prefix` arrives after the first
  // `from` texts; its index, or -1 when none came (generous limit: the
  // thread reports about once a millisecond here).
  int WaitFor(const std::string& prefix, size_t from) {
    std::unique_lock<std::mutex> guard(lock);
    int found = -1;
    changed.wait_for(guard, std::chrono::seconds(20), [&] {
      for (size_t i = from; i < texts.size(); ++i)
        if (texts[i].rfind(prefix, 0) == 0) return (found = static_cast<int>(i)) >= 0;
      return false;
    });
    return found;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return texts.size();
  }
} g_progress;

void HOSTCALL RecordProgress(uint32_t, uint32_t, const void* text) {
  const auto* t = static_cast<const unsigned char*>(text);
  {
    std::lock_guard<std::mutex> guard(g_progress.lock);
    g_progress.texts.emplace_back(reinterpret_cast<const char*>(t + 1), t[0]);
  }
  g_progress.changed.notify_all();
}

// The progress thread's pause is short here, so its reports follow quickly.
class TQuickHost : public THostFake {
 public:
  TQuickHost() : THostFake(NativePlatform()) {}
  void SleepMs(uint32_t) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
};

TEST(ToolInterfaceProgress, ConnectingIsShownWhileTheDeviceConnectsAndRemovedAfterwards) {
  for (TIcdRevision revision : {TIcdRevision::JavaBridge, TIcdRevision::Native}) {
    s = TDeviceScript{};
    TQuickHost host;
    SetPlatform(&host);
    {
      TmpToolInterface icd(std::make_unique<TScriptedDevice>(), Capabilities(revision));
      host.inputAnswers.push_back("PIC18F45K22");
      {
        TCallbackHandler handler(&RecordProgress, "Reading");
        handler.Start();
        icd.SetProgressHandler(&handler);
        // While the device connects, the newest status is "Connecting".
        size_t from = g_progress.Count();
        int connecting = -1;
        s.onConnect = [&] { connecting = g_progress.WaitFor("Connecting", from); };
        uint8_t buffer[1];
        EXPECT_TRUE(icd.ReadRam(0, 1, buffer, {}));
        EXPECT_GE(connecting, 0);
        // Afterwards the handler's own text is back on top.
        EXPECT_GE(g_progress.WaitFor("Reading", g_progress.Count()), 0);

        // A connection that raises is taken off the stack as well.
        s.connected = false;
        s.connectThrows = "lost";
        from = g_progress.Count();
        connecting = -1;
        EXPECT_THROW(icd.Run({}), EDriverError);
        EXPECT_GE(connecting, 0);
        EXPECT_GE(g_progress.WaitFor("Reading", g_progress.Count()), 0);
        icd.ClearProgressHandler();
      }
      // The handler is gone: a connection must not reach it any more.
      s.connectThrows.clear();
      s.onConnect = nullptr;
      EXPECT_TRUE(icd.Run({}));
    }
    SetPlatform(nullptr);
    TakeEvents();
  }
}

// The factories, registered as a deliverable does. The real device settings
// of the native device go to an application-data folder of the test's own,
// never to the registry's common folder or the root of the file system.
class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hadAppData_ = NativePlatform().GetEnv("APPDATA", appData_);
    appDir_.MakeDir("AppData\\microchip");
    NativePlatform().SetEnv("APPDATA", appDir_.Path() + "AppData");
    SetPlatform(&host_);
    host_.recordSleeps = false;
  }
  void TearDown() override {
    FreeToolInterface();
    SelectBuild(kBuildJbrT1);
    SetPlatform(nullptr);
    TakeEvents();
    NativePlatform().SetEnv("APPDATA", hadAppData_ ? appData_ : std::string());
  }
  devtest::TClockHost host_;
  TTempDir appDir_{"factory"};
  std::string appData_;
  bool hadAppData_ = false;
};

// Once the library unloads, no export can make a new tool interface (which
// nothing would free). Closing is for good, so it runs in a child process.
TEST_F(FactoryTest, NoToolInterfaceIsMadeOnceTheLibraryUnloads) {
  SelectBuild(kBuildNtbT2);
  SetToolFamily(NativeToolFamily());
  GetToolInterface();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CloseToolInterface();
        bool made = ToolInterfaceExists();
        try {
          GetToolInterface();
          made = true;
        } catch (const EDriverError& e) {
          std::fprintf(stderr, "%s", e.what());
        }
        std::exit(made ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "The library is being unloaded");
}

TEST_F(FactoryTest, NativeFamilyWithoutItsToolDllFailsToConnect) {
  SelectBuild(kBuildNtbT2);
  SetToolFamily(NativeToolFamily());
  IIcd& icd = GetToolInterface();
  EXPECT_EQ(&GetToolInterface(), &icd);
  EXPECT_EQ(icd.GetToolName(), kBuildNtbT2.displayName);
  EXPECT_EQ(icd.GetLastErrorText(), "");
  host_.inputAnswers.push_back("PIC18F4520");
  uint8_t buffer[2];
  try {
    icd.ReadRam(0, 2, buffer, {});
    ADD_FAILURE() << "no error raised";
  } catch (const EDriverError& error) {
    EXPECT_STREQ(error.what(), "unable to open device: The MPLAB API for this device failed to load");
  }
  EXPECT_EQ(host_.shown.at(0).preset, "PIC16F877A");
  EXPECT_EQ(icd.GetLastErrorText(), "The MPLAB API for this device failed to load");
  EXPECT_FALSE(icd.SetTargetVoltage(500, {}));
  TDebugOptions options;
  icd.GetOptions(options);
  EXPECT_EQ(options.count, 3);
}

TEST_F(FactoryTest, JavaBridgeFamilyMakesTheDeviceOfTheRunningBuild) {
  SelectBuild(kBuildJbrT3);
  SetToolFamily(JavaBridgeToolFamily());
  IIcd& icd = GetToolInterface();
  // The facade's name; no connection is made for it.
  EXPECT_EQ(icd.GetToolName(), "MPLABX ICD4");
  EXPECT_EQ(icd.GetTargetName(), "");
  EXPECT_FALSE(icd.IsCommunicationEstablished());
  EXPECT_EQ(icd.GetLastErrorText(), "");
}

}  // namespace
