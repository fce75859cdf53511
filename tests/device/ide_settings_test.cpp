// The host's settings file and target descriptor as the tool interface sees
// them, each object asked for its interfaces by identifier.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/debug_options.h"
#include "device/ide_settings.h"
#include "platform/errors.h"
#include "test_support.h"

namespace {

// Ask returns the pointer from QueryInterface, cast to the requested interface, only when the call
// reports kSOk; otherwise it returns null.
template <class I, class T>
I* Ask(T& object, const TGUID& iid) {
  void* intf = nullptr;
  return object.QueryInterface(iid, &intf) == kSOk ? static_cast<I*>(intf) : nullptr;
}

// The list is built from option texts, so its starting values are those the unchanged case
// expects: the chip, "USB", "1" and "FALSE".
TDebugOptions DeviceOptions() {
  TDebugOptions list;
  OptionsClear(list);
  const char* texts[] = {"Processor;SR;;PIC16F877A;The target microcontroller part number",
                         "Port Type;L;USB,Serial;USB;Connection", "Port Number;I;;1;COM port",
                         "External Power;B;;FALSE;Tool powers the target"};
  for (const char* t : texts) {
    TdebugOption o;
    ParseOptionText(t, o);
    OptionsAdd(list, o);
  }
  return list;
}

std::vector<std::string> Values(const TDebugOptions& list) {
  std::vector<std::string> v;
  // Values are read by index up to count, in list order.
  for (int32_t i = 0; i < list.count; ++i) v.push_back(OptionsGetValue(list, i));
  return v;
}

// The debug settings are reached through the suite's own ISuiteSettings. A missing interface
// throws rather than being dereferenced.
IDebugSettings& DebugSettingsOf(TLumSuiteSettingsIni& suiteObject) {
  ISuiteSettings* suite = Ask<ISuiteSettings>(suiteObject, IID_ISuiteSettings);
  if (!suite) throw std::runtime_error("no ISuiteSettings");
  return *suite->GetDebugSettings();
}

// The section name is the tool name trimmed, with each blank turned into an underscore. Keys are
// matched to option names without regard to case, and the value is everything after the first '='.
// A later line overrides an earlier one, and keys with no matching option are ignored. "[MPLAB
// ICD2]", written with a blank, is not the section looked for.
TEST(TDebugSettingsFile, LoadOptionValuesFromTheToolSection) {
  struct Case {
    const char* label;
    std::string file;  // empty: no file
    std::string tool;
    std::vector<std::string> values;
  };
  const std::vector<std::string> unchanged = {"PIC16F877A", "USB", "1", "FALSE"};
  const std::vector<Case> cases = {
      {"keys matched without regard to case",
       "[MPLABX_PICKIT_4]\r\nport type=Serial\r\nPort Number=3\r\n", "MPLABX PICKIT 4",
       {"PIC16F877A", "Serial", "3", "FALSE"}},
      {"unknown key changes nothing", "[MPLABX_PICKIT_4]\r\nBaud=9600\r\n", "MPLABX PICKIT 4", unchanged},
      {"tool name trimmed before blanks become underscores",
       "[MPLAB_ICD2]\r\nExternal Power=TRUE\r\nProcessor=PIC18F452\r\n", "  MPLAB ICD2 ",
       {"PIC18F452", "USB", "1", "TRUE"}},
      {"value is the text after the first =", "[MPLAB_ICD2]\r\nPort Type=a=b\r\n", "MPLAB ICD2",
       {"PIC16F877A", "a=b", "1", "FALSE"}},
      {"a later line wins", "[MPLAB_ICD2]\r\nPort Number=2\r\nport number=4\r\n", "MPLAB ICD2",
       {"PIC16F877A", "USB", "4", "FALSE"}},
      {"other sections are not read", "[MPLAB ICD2]\r\nPort Number=2\r\n[Other]\r\nPort Number=5\r\n", "MPLAB ICD2",
       unchanged},
      {"missing file", "", "MPLAB ICD2", unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TTempDir tmp;
    // An empty file text means a path that is never written, to test a missing file.
    const std::string path = c.file.empty() ? tmp.Path() + "absent.ini" : tmp.WriteFile("host.ini", c.file);
    TLumSuiteSettingsIni suite(path, c.tool);
    TDebugOptions options = DeviceOptions();
    DebugSettingsOf(suite).LoadOptionValues(options);
    EXPECT_EQ(Values(options), c.values);
  }
}

// The device name lives under Target.Information as Device.Name and is empty when the file is
// missing. SetDeviceName writes the file at once, and reading matches section and key without
// regard to case.
TEST(TDebugSettingsFile, DeviceNameIsReadAndWrittenInTargetInformation) {
  TTempDir tmp;
  const std::string path = tmp.Path() + "host.ini";
  {
    TLumSuiteSettingsIni suite(path, "MPLABX PICKIT 4");
    IDebugSettings& settings = DebugSettingsOf(suite);
    EXPECT_EQ(settings.GetDeviceName(), "") << "missing file";
    settings.SetDeviceName("PIC16F877A");
    EXPECT_EQ(ReadFileText(path), "[Target.Information]\r\nDevice.Name=PIC16F877A\r\n") << "written at once";
  }
  tmp.WriteFile("host.ini", "[target.information]\r\ndevice.name=PIC18F4550\r\n");
  TLumSuiteSettingsIni again(path, "MPLABX PICKIT 4");
  EXPECT_EQ(DebugSettingsOf(again).GetDeviceName(), "PIC18F4550");
}

// SectionName replaces each blank one for one and trims nothing, so " a  b " gives "_a__b_". The
// trimming seen when loading happens before this step.
TEST(TDebugSettingsFile, SectionNameReplacesEveryBlank) {
  TTempDir tmp;
  TLumSuiteSettingsIni suite(tmp.Path() + "host.ini", "x");
  IDebugSettings& settings = DebugSettingsOf(suite);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MPLABX PICKIT 4", "MPLABX_PICKIT_4"}, {"MPLAB ICD2", "MPLAB_ICD2"}, {" a  b ", "_a__b_"}, {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(settings.SectionName(in), out) << in;
}

TEST(TTargetSettingsMemory, CarriesDescriptorFlagsAndModeByte) {
  TTargetSettingsMemory target("MPLABX PICKIT 4");
  ITargetSettings* settings = Ask<ITargetSettings>(target, IID_ITargetSettings);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->GetTargetFlags(), 0);

  std::vector<uint8_t> descriptor(kTargetDescriptorSize);
  // The pattern i * 7 + 1, kept to 8 bits, gives neighbouring bytes different values, so a shifted
  // or partial copy would not match.
  for (size_t i = 0; i < descriptor.size(); ++i) descriptor[i] = static_cast<uint8_t>(i * 7 + 1);
  target.SetDescriptor(descriptor.data());
  target.SetTargetFlags(0x5A);
  target.SetTargetModeByte(2);

  // The buffer is one byte longer than the descriptor and pre-filled with 0xEE, so a copy that ran
  // past the descriptor size would change the last byte.
  std::vector<uint8_t> copy(kTargetDescriptorSize + 1, 0xEE);
  settings->CopyDescriptor(copy.data());
  EXPECT_EQ(std::vector<uint8_t>(copy.begin(), copy.end() - 1), descriptor);
  EXPECT_EQ(copy.back(), 0xEE) << "exactly 4096 bytes copied";
  EXPECT_EQ(settings->GetTargetFlags(), 0x5A);
  EXPECT_EQ(settings->GetTargetModeByte(), 2);
}

// Each object offers exactly its own interfaces (and IUnknown).
TEST(IdeSettingsInterfaces, EachObjectAnswersOnlyItsOwnIdentifiers) {
  TTempDir tmp;
  TLumSuiteSettingsIni suite(tmp.Path() + "host.ini", "MPLAB ICD2");
  TTargetSettingsMemory target("MPLAB ICD2");
  IDebugSettings& debug = DebugSettingsOf(suite);
  struct Case {
    const char* label;
    IUnknownIntf* object;
    bool suite, debug, target;
  };
  // Each row states which of the three identifiers that object must answer besides IUnknown.
  const std::vector<Case> cases = {
      {"suite settings", static_cast<TiUnknownImp*>(&suite), true, false, false},
      {"debug settings", &debug, false, true, false},
      {"target settings", static_cast<TiUnknownImp*>(&target), false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_NE(Ask<IUnknownIntf>(*c.object, IID_IUnknown), nullptr);
    EXPECT_EQ(Ask<ISuiteSettings>(*c.object, IID_ISuiteSettings) != nullptr, c.suite);
    EXPECT_EQ(Ask<IDebugSettings>(*c.object, IID_IDebugSettings) != nullptr, c.debug);
    EXPECT_EQ(Ask<ITargetSettings>(*c.object, IID_ITargetSettings) != nullptr, c.target);
  }
  // The debug settings found through the interface are the suite's own.
  IDebugSettings* again = Ask<IDebugSettings>(debug, IID_IDebugSettings);
  ASSERT_NE(again, nullptr);
  // The pointer must be the very same object, not a second one offering the same interface.
  EXPECT_EQ(again, &debug);
}

}  // namespace
