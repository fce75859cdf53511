// What a dbghost run concludes beyond the driver's answers: the exit codes of
// a difference, a wrong device id, data after erase and a failed connection,
// each with its explanation; the plan that stops a program before anything
// is written; repeated runs; and every --json record checked against the
// schema by an independent validator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "exit_codes.h"
#include "hex_records.h"
#include "schema_check.h"
#include "scratch_folder.h"
#include "scripted_driver.h"
#include "session.h"

namespace dbghost {
namespace {

using V = std::vector<std::string>;

// A chip list of three chips.
class TCatalog : public IChipCatalog {
 public:
  bool Find(const std::string& chip, TChipFacts& facts) override {
    for (const auto& [name, f] : chips_)
      if (name == chip) {
        facts = f;
        return true;
      }
    return false;
  }
  std::vector<std::string> ChipsWithId(uint16_t id) override {
    std::vector<std::string> found;
    for (const auto& [name, f] : chips_)
      if (SameDevice(id, f)) found.push_back(name);
    return found;
  }

 private:
  std::vector<std::pair<std::string, TChipFacts>> chips_ = {
      {"PIC18F4550", {0x1200, 3}}, {"PIC18F452", {0x0420, 3}}, {"dsPIC30F4011", {0x0101, 6}}};
};

const char* const kResultsLine = "FFFF FF FF\tFFFF FF FF\tFFFF FF FF\tFFFF FF FF\tFFFF FF FF\tFFFF FF FF\tFFFF FF FF\t\r\n";

// Holds everything one run needs: a scripted driver, the chip list, a scratch folder, captured
// streams and a fake clock. Members are built in declaration order, so report must stay below
// json, progress below bar and now, and hex below folder, because each uses the earlier member
// while it is built.
struct TRun {
  TScriptedDriver driver;
  TCatalog catalog;
  TScratchFolder folder;
  // out and err collect the session's text, bar takes the progress view's output, and json takes
  // one report record per line.
  std::ostringstream out, err, bar, json;
  // Fake milliseconds. clockMs adds 5 on every read, so two reads in a row differ by 5. That gives
  // the durationMs of 5 expected in each chip record of the repeat test.
  uint32_t now = 0;
  TJsonReport report{json};
  // Quiet progress that reads now without advancing it, so drawing progress does not shift the
  // durations the session measures.
  TProgressView progress{bar, TProgressMode::Quiet, [this] { return now; }};
  TSessionSetup setup;
  // The doctor's answer. The entry marked true is printed as a "doctor:" problem when the tool is
  // unreachable. Cases that pop_back keep only the false entry, and the doctor then says the
  // machine has what the driver needs.
  std::vector<TFinding> findings = {{false, "ICD3API.dll loads from the driver's folder"},
                                    {true, "ICD3API.dll lacks PGMVerify: the driver cannot use it"}};
  // Two program-memory bytes, 0x12 0x34 at 0, and one EEPROM byte.
  std::string hex = folder.Write("a.hex", HexRecord(0, 0, {0x12, 0x34}) + HexRecord(4, 0, {0x00, 0xF0}) +
                                              HexRecord(0, 0, {0x5A}) + HexRecord(1, 0, {}));

  // Points setup at this object's own members through pointers and this-capturing lambdas. A
  // copied or moved TRun would still point at the original, so each test builds its TRun in place.
  TRun() {
    setup.settingsFile = "C:\\dbghost\\dbghost.ini";
    setup.driverPath = "C:\\dist\\ntb_t3.dll";
    setup.scratchFolder = folder.Path();
    setup.chips = &catalog;
    // Called when the session asks, not copied here, so an arrange step may still change findings
    // before Run.
    setup.doctor = [this] { return findings; };
    setup.json = &report;
    // Returns the advanced value: the first read gives 5, the second gives 10.
    setup.clockMs = [this] { return now += 5; };
  }
  // Copied into the options on each Run, so a case must set it before calling Run.
  bool log = false;
  // Parses the words and always targets PIC18F4550. A parse error fails the test but does not stop
  // the run. Each call builds a new TSession, but the driver, the streams and the JSON report
  // carry over between calls on the same TRun.
  int Run(V words, int repeat = 1, bool simulate = false) {
    TOptions o;
    o.log = log;
    TCommandParse p = ParseCommand(words);
    EXPECT_TRUE(p.ok) << p.error;
    o.command = p.command;
    o.chip = "PIC18F4550";
    o.repeat = repeat;
    o.simulate = simulate;
    TSession session(driver, out, err, progress);
    return session.Run(o, setup);
  }
  // Splits the report at newlines, one entry per JSON record.
  V JsonLines() const {
    V lines;
    std::istringstream in(json.str());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

// Frames the expected driver calls: Establish with the settings file and SetTargetMode first,
// Disconnect last. For example, Session({"Erase"}) gives four calls.
V Session(V middle) {
  V all = {"Establish C:\\dbghost\\dbghost.ini", "SetTargetMode PIC18F4550"};
  all.insert(all.end(), middle.begin(), middle.end());
  all.push_back("Disconnect");
  return all;
}

// Each exit code from the driver's answers, with the texts that explain it.
TEST(SessionResults, ExitCodes) {
  // arrange changes the fresh run before it starts. words receives the run so a case can name
  // r.hex. err is the exact text expected on stderr.
  struct TCase {
    const char* name;
    std::function<void(TRun&)> arrange;
    std::function<V(const TRun&)> words;
    int code;
    std::function<std::string(const TRun&)> err;
  };
  // Cases are checked in order, each on its own TRun, and the case name tags any failure.
  const TCase cases[] = {
      {"verify differs, the chip was programmed over old data",
       [](TRun& r) {
         // The file holds 0x12 0x34 in program memory and 0x5A in EEPROM. 0x34 is 0011 0100 and
         // 0x30 is 0011 0000, so only bit 2, set in the file, reads as 0. That gives the erase
         // hint. Three file bytes are in the read-back, hence "1 of 3". The extra 0xFF at address
         // 2 is in no file record.
         r.driver.verificationResults = kResultsLine;
         // What the chip reads back: one bit of 0x34 lost, EEPROM right.
         r.driver.uploadText = HexRecord(0, 0, {0x12, 0x30, 0xFF}) + HexRecord(4, 0, {0x00, 0xF0}) +
                               HexRecord(0, 0, {0x5A}) + HexRecord(1, 0, {});
       },
       [](const TRun& r) { return V{"verify", r.hex}; }, kExitVerify,
       [](const TRun& r) {
         return "dbghost: verify " + r.hex + ": the chip differs from " + r.hex +
                ": the tool's verify found a difference\n"
                "1 of 3 bytes read back differ; the first at 0x000001: 0x34 in the file, 0x30 on the chip\n"
                "every difference is a bit the file sets that reads as 0: the chip was programmed without an erase "
                "(erase, then program)\n";
       }},
      {"verify differs with bits set that the file clears",
       [](TRun& r) {
         r.driver.verificationResults = kResultsLine;
         // 0x13 has bit 0 set where 0x12 has it clear, so no erase hint is given. The read-back
         // has no EEPROM record, so only the 2 program bytes are compared and the EEPROM byte is
         // reported as missing from the read-back.
         r.driver.uploadText = HexRecord(0, 0, {0x13, 0x34}) + HexRecord(1, 0, {});
       },
       [](const TRun& r) { return V{"verify", r.hex}; }, kExitVerify,
       [](const TRun& r) {
         return "dbghost: verify " + r.hex + ": the chip differs from " + r.hex +
                ": the tool's verify found a difference\n" +
                "1 of 2 bytes read back differ; the first at 0x000000: 0x12 in the file, 0x13 on the chip\n"
                "1 bytes of the file are not in the read-back\n";
       }},
      {"another chip's id", [](TRun& r) { r.driver.deviceId = 0x0424; }, [](const TRun&) { return V{"erase"}; },
       kExitDeviceId,
       [](const TRun&) {
         // The read id 0x0424 is named as PIC18F452's, although the list holds 0x0420 for that
         // part. So the lookup behind this text does not require exact equality.
         return std::string(
             "dbghost: erase: the chip's device id 0x0424 is not PIC18F4550's\n"
             "device id 0x0424 read, the chip list names 0x1200 for PIC18F4550\n"
             "0x0424 is the id of PIC18F452: the wrong part is selected (--chip) or fitted\n");
       }},
      {"an id of all ones", [](TRun& r) { r.driver.deviceId = 0xFFFF; }, [](const TRun&) { return V{"blank"}; },
       kExitDeviceId,
       [](const TRun&) {
         // An all-ones id gets the wiring and power advice instead of any chip name from the list.
         return std::string(
             "dbghost: blank: the chip's device id 0xFFFF is not PIC18F4550's\n"
             "device id 0xFFFF read, the chip list names 0x1200 for PIC18F4550\n"
             "the id reads as all ones: no chip answers; check the wiring to the target and the target's power\n");
       }},
      // Read back: the bytes that are not erased, counted in program memory
      // and EEPROM (the configuration is never 0xFF), the first named.
      {"data after erase",
       [](TRun& r) {
         // Intel HEX type 4 records set the upper 16 address bits. 0x5A at 0x11 and 0x00 at 0x12
         // are not erased, and 0x07 lands at 0xF00003. That makes 3 bytes, the first being 0x5A at
         // 0x000011. The 0x22 at 0x300000 is left out of the count.
         r.driver.verificationResults = kResultsLine;
         r.driver.uploadText = HexRecord(0, 0x10, {0xFF, 0x5A, 0x00}) + HexRecord(4, 0, {0x00, 0xF0}) +
                               HexRecord(0, 3, {0x07}) + HexRecord(4, 0, {0x00, 0x30}) + HexRecord(0, 0, {0x22}) +
                               HexRecord(1, 0, {});
       },
       [](const TRun&) { return V{"blank"}; }, kExitNotBlank,
       [](const TRun&) {
         return std::string(
             "dbghost: blank: the chip is not blank: the tool's blank check found data\n"
             "3 bytes of program memory and data EEPROM are not erased; the first at 0x000011 (HEX file address): "
             "0x5A\n");
       }},
      // With --log the driver's raw result lines are shown too.
      {"data after erase, logged",
       [](TRun& r) {
         // Every byte read back is 0xFF, so no address is named. The exit code still follows the
         // driver's results line. Seven groups of 11 characters make 77, so the expectation keeps
         // the line without its trailing "\r\n".
         r.driver.verificationResults = kResultsLine;
         r.driver.uploadText = HexRecord(0, 0, {0xFF, 0xFF}) + HexRecord(1, 0, {});
         r.log = true;
       },
       [](const TRun&) { return V{"blank"}; }, kExitNotBlank,
       [](const TRun&) {
         return "dbghost: blank: the chip is not blank: the tool's blank check found data\n"
                "the read-back holds no data in program memory or data EEPROM\n"
                "the driver's verification results: " + std::string(kResultsLine).substr(0, 77) + "\n";
       }},
      {"the tool does not open",
       [](TRun& r) { r.driver.failures["Erase"] = "unable to open device: ICD3 not found"; },
       [](const TRun&) { return V{"erase"}; }, kExitUnreachable,
       [](const TRun&) {
         // The doctor's problem is printed first, and the cable and power advice is made
         // conditional on fixing it.
         return std::string(
             "dbghost: erase: unable to open device: ICD3 not found\n"
             "doctor: ICD3API.dll lacks PGMVerify: the driver cannot use it\n"
             "doctor: once that is put right, and if the tool still cannot be reached, check the tool's cable, the "
             "tool's power and the target's power\n");
       }},
      {"the device id cannot be read, the machine is fine",
       [](TRun& r) {
         // An empty failure text: the session supplies its own explanation. With only the passing
         // finding left, the doctor clears the machine.
         r.driver.failures["ReadDeviceId"] = "";
         r.findings.pop_back();
       },
       [](const TRun&) { return V{"erase"}; }, kExitUnreachable,
       [](const TRun&) {
         return std::string(
             "dbghost: erase: the device id could not be read: the tool or the target does not answer\n"
             "doctor: this machine has what the driver needs; check the tool's cable, the tool's power and the "
             "target's power\n");
       }},
      // The MPLAB X drivers' text names another product: wrapped in what to install.
      {"no MPLAB X beside the host",
       [](TRun& r) {
         // With the bridge driver an Establish failure is reported as "establishing communication"
         // rather than under the command. The driver's own words are quoted after the install
         // advice.
         r.driver.javaBridge = true;
         r.driver.failures["Establish"] = "Unable to locate \"C:\\bench\\DLL\\MPLABX\". Please reinstall VEX Benchkit";
         r.findings.pop_back();
       },
       [](const TRun&) { return V{"erase"}; }, kExitUnreachable,
       [](const TRun&) {
         return std::string(
             "dbghost: establishing communication: MPLAB X is not where the driver looks for it, "
             "C:\\bench\\DLL\\MPLABX: install MPLAB X and a 32-bit Java runtime, and run dbghost.exe from the host "
             "IDE's folder, whose DLL\\MPLABX folder holds MDBCore.jar (dbghost --driver <dll> doctor shows what is "
             "found); the driver said: Unable to locate \"C:\\bench\\DLL\\MPLABX\". Please reinstall VEX Benchkit\n"
             "doctor: this machine has what the driver needs; check the tool's cable, the tool's power and the "
             "target's power\n");
       }},
      {"the driver answers false", [](TRun& r) { r.driver.failures["Erase"] = "Erase failed"; },
       [](const TRun&) { return V{"erase"}; }, kExitFailed,
       [](const TRun&) { return std::string("dbghost: erase: Erase failed\n"); }},
  };
  // A fresh TRun per case keeps driver calls, findings and streams from leaking between cases.
  for (const TCase& c : cases) {
    TRun r;
    c.arrange(r);
    // words is built after arrange, and stderr is read only after Run returns.
    EXPECT_EQ(r.Run(c.words(r)), c.code) << c.name;
    EXPECT_EQ(r.err.str(), c.err(r)) << c.name;
  }
}

// program runs a whole flow and then explains the difference from a read-back of the chip.
TEST(SessionResults, DriverCallsOfAnExplainedDifference) {
  TRun r;
  r.driver.verificationResults = kResultsLine;
  r.driver.uploadText = HexRecord(0, 0, {0x12, 0x30}) + HexRecord(1, 0, {});
  EXPECT_EQ(r.Run({"program", r.hex}), kExitVerify);
  // Two framing calls come first, then ReadDeviceId, Download, Verify, VerificationResults and
  // Upload, then Disconnect. That is 8 calls, with Upload at index 6.
  ASSERT_EQ(r.driver.calls.size(), 8u);
  // The read-back name carries a generated part, so it is taken from the recorded call rather than
  // predicted.
  const std::string readBack = r.driver.calls[6].substr(std::string("Upload ").size());
  EXPECT_EQ(readBack.rfind(r.folder.Path() + "dbghost-readback-", 0), 0u) << readBack;
  EXPECT_EQ(r.driver.calls, Session({"ReadDeviceId", "Download " + r.hex, "Verify " + r.hex, "VerificationResults",
                                     "Upload " + readBack}));
  // The read-back file is deleted once it has been compared.
  EXPECT_FALSE(std::ifstream(readBack).good()) << "the read-back is removed";

  // The MPLAB X drivers cannot verify on their own: refused before the
  // session, with what to use instead.
  TRun java;
  // The bridge driver's verify is refused as a usage error, with no driver call at all.
  java.driver.javaBridge = true;
  java.driver.verificationResults = kResultsLine;
  EXPECT_EQ(java.Run({"verify", java.hex}), kExitUsage);
  EXPECT_EQ(java.driver.calls, V{});
  EXPECT_NE(java.err.str().find("program verifies by itself"), std::string::npos) << java.err.str();
}

// Runs side by side share the scratch folder: each read-back has a name of
// its own (the process's tag and a number no file there has), so no run
// reads or removes another's file.
TEST(SessionResults, EachReadBackHasAFileOfItsOwn) {
  // Both runs share one scratch folder. The file written here must survive both runs unread and
  // unremoved.
  TScratchFolder shared;
  // Another run's read-back, under the name every run once used.
  const std::string other = shared.Write("dbghost-readback.hex", "another run's read-back");
  std::vector<std::string> paths;
  for (int i = 0; i < 2; ++i) {
    // The same tag 4711 on both runs, so only the numeric part of the name can keep their files
    // apart.
    TRun r;
    r.setup.scratchFolder = shared.Path();
    r.setup.scratchTag = "4711";
    r.driver.verificationResults = kResultsLine;
    r.driver.uploadText = HexRecord(0, 0, {0x12, 0x30}) + HexRecord(1, 0, {});
    EXPECT_EQ(r.Run({"verify", r.hex}), kExitVerify);
    EXPECT_NE(r.err.str().find("1 of 2 bytes read back differ"), std::string::npos) << r.err.str();
    // verify has no Download, so Upload is call 5: Establish, SetTargetMode, ReadDeviceId, Verify,
    // VerificationResults, Upload.
    const std::string upload = r.driver.calls.at(5);
    ASSERT_EQ(upload.rfind("Upload " + shared.Path() + "dbghost-readback-4711-", 0), 0u) << upload;
    // 7 is the length of "Upload ", so what remains is the read-back path.
    paths.push_back(upload.substr(7));
  }
  // Same folder and same tag, yet the two names differ.
  EXPECT_NE(paths[0], paths[1]);
  std::ifstream in(other);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "another run's read-back");
}

// A tool error during a verify or blank check: the driver answers false with
// the tool's text and leaves no failure line. That is a failed command (1),
// or an unreachable tool (7) when the text says so; never a difference (4)
// or data found (6). A step whose program counter cannot be read fails.
TEST(SessionResults, ToolErrorsAreFailuresNotFindings) {
  // failing names the driver call made to fail, and text is what the driver answers with.
  struct TCase {
    const char* failing;
    const char* text;
    std::function<V(const TRun&)> words;
    int code;
    const char* verify;  // the chip record's verify field
  };
  // A program run reaches the same Verify call, so a failing Verify there is checked as well.
  const TCase cases[] = {
      {"Verify", "The operation failed", [](const TRun& r) { return V{"verify", r.hex}; }, kExitFailed, "failed"},
      {"Verify", "Connecting to the ICD puck failed", [](const TRun& r) { return V{"program", r.hex}; },
       kExitUnreachable, "failed"},
      {"BlankCheck", "The operation failed", [](const TRun&) { return V{"blank"}; }, kExitFailed, "not-run"},
      {"BlankCheck",
       "Could not open requested communications resource (port). The device driver (.SYS file) may be missing or "
       "corrupted, or the hardware may not be powered.",
       [](const TRun&) { return V{"blank"}; }, kExitUnreachable, "not-run"},
      {"BlankCheck", "No more communications resources are available", [](const TRun&) { return V{"blank"}; },
       kExitUnreachable, "not-run"},
  };
  for (const TCase& c : cases) {
    TRun r;
    // Leaves only the passing finding, so every unreachable case ends with the machine-is-fine
    // advice.
    r.findings.pop_back();
    r.driver.failures[c.failing] = c.text;
    const V words = c.words(r);
    EXPECT_EQ(r.Run(words), c.code) << c.failing << ": " << c.text;
    // Builds the expected prefix from the words, for example "dbghost: verify <hex>: " or
    // "dbghost: blank: ".
    std::string err = "dbghost: " + words[0] + (words.size() > 1 ? " " + words[1] : "") + ": " + c.text + "\n";
    if (c.code == kExitUnreachable)
      err += "doctor: this machine has what the driver needs; check the tool's cable, the tool's power and the "
             "target's power\n";
    EXPECT_EQ(r.err.str(), err);
    // The chip record shows "failed" when Verify failed and "not-run" when BlankCheck failed,
    // never a difference.
    EXPECT_NE(r.json.str().find(std::string("\"verify\":\"") + c.verify + "\""), std::string::npos) << r.json.str();
  }

  TRun step;
  // 0xFFFFFFFD + 2 = 0xFFFFFFFF. An all-ones answer counts as unread, so the step fails and
  // nothing is written to out.
  step.driver.pc = 0xFFFFFFFD;  // the scripted step answers pc + 2
  EXPECT_EQ(step.Run({"step"}), kExitFailed);
  EXPECT_EQ(step.out.str(), "");
  EXPECT_EQ(step.err.str(),
            "dbghost: step: the step ran, but the driver could not read the program counter (it answered "
            "0xFFFFFFFF)\n");
}

// The driver takes the settings file's path as a short string: a longer one
// is refused before the session.
TEST(SessionResults, ALongSettingsPathIsRefused) {
  TRun r;
  // "C:\" is 3 bytes, the a's are 260 and "\dbghost.ini" is 12, giving the 275 in the message.
  // That exceeds the 255 the driver takes.
  r.setup.settingsFile = "C:\\" + std::string(260, 'a') + "\\dbghost.ini";
  EXPECT_EQ(r.Run({"erase"}), kExitUsage);
  EXPECT_TRUE(r.driver.calls.empty());
  EXPECT_EQ(r.err.str(), "dbghost: the settings file path " + r.setup.settingsFile +
                             " is 275 bytes long: the driver takes at most 255\n");
}

TEST(SessionResults, TheIdIsCheckedOnceBeforeTheFirstCommandOnTheChip) {
  TScratchFolder folder;
  // 0x10 reaches the driver as SetBreak 16. The break is sent before the id is read, and the id is
  // not read again before blank.
  const std::string script = folder.Write("s.txt", "break 0x10\nerase\nblank\n");
  TRun r;
  // 0x1203 is accepted where the list names 0x1200, so the run passes.
  r.driver.deviceId = 0x1203;  // revision 3 of the part
  EXPECT_EQ(r.Run({"script", script}), kExitOk) << r.err.str();
  EXPECT_EQ(r.driver.calls,
            Session({"SetBreak 16", "ReadDeviceId", "Erase", "BlankCheck", "VerificationResults"}));

  TRun unlisted;  // a chip the chip list does not name: nothing to compare, nothing read
  // Without a chip list there is no expected id, so ReadDeviceId is never called.
  unlisted.setup.chips = nullptr;
  EXPECT_EQ(unlisted.Run({"erase"}), kExitOk);
  EXPECT_EQ(unlisted.driver.calls, Session({"Erase"}));
}

TEST(SessionResults, PlanComesBeforeAnythingIsWritten) {
  TRun plan;
  // --plan makes no driver call. Output is compared only up to the crc32 line. The EEPROM byte
  // sits at 0xF00000 because of the type 4 record 0x00F0.
  EXPECT_EQ(plan.Run({"program", "--plan", plan.hex}), kExitOk);
  EXPECT_TRUE(plan.driver.calls.empty());
  EXPECT_EQ(plan.out.str().substr(0, plan.out.str().find("  crc32")),
            "plan for " + plan.hex + " on PIC18F4550:\n"
            "  program  2 bytes: 0x000000-0x000001\n"
            "  eeprom   1 bytes: 0xF00000-0xF00000\n");

  TRun outside;
  // The type 4 record 0x0040 puts the data byte at 0x400000, outside every memory. The plan is
  // still printed to out, while err explains the refusal.
  const std::string far = outside.folder.Write("far.hex", HexRecord(4, 0, {0x00, 0x40}) + HexRecord(0, 0, {1}) +
                                                              HexRecord(1, 0, {}));
  EXPECT_EQ(outside.Run({"program", far}), kExitUsage);
  EXPECT_TRUE(outside.driver.calls.empty());
  EXPECT_NE(outside.out.str().find("  OUTSIDE  0x400000-0x400000 is in none of PIC18F4550's memories\n"),
            std::string::npos);
  EXPECT_EQ(outside.err.str(), "dbghost: " + far + " reaches outside PIC18F4550's memories; nothing was written\n");

  TScratchFolder folder;
  const std::string script = folder.Write("s.txt", "erase\nprogram " + far + "\n");
  TRun inScript;
  EXPECT_EQ(inScript.Run({"script", script}), kExitUsage);
  EXPECT_TRUE(inScript.driver.calls.empty());
  EXPECT_EQ(inScript.err.str(),
            "dbghost: " + script + " line 2: " + far + " reaches outside PIC18F4550's memories; nothing was written\n");

  TRun broken;
  const std::string bad = broken.folder.Write("bad.hex", ":0100000001FF\n");
  EXPECT_EQ(broken.Run({"program", bad}), kExitUsage);
  EXPECT_EQ(broken.err.str(), "dbghost: " + bad + " line 1: checksum error\n");
  EXPECT_TRUE(broken.driver.calls.empty());

  // Under --simulate every program shows its plan first.
  TRun simulated;
  // The third argument is simulate. Output must begin with the plan.
  EXPECT_EQ(simulated.Run({"program", simulated.hex}, 1, true), kExitOk);
  EXPECT_EQ(simulated.out.str().rfind("plan for " + simulated.hex, 0), 0u) << simulated.out.str();
}

TEST(SessionResults, RepeatRunsSessionsAndSumsThemUp) {
  TRun r;
  // One id per run. 0x1200 passes, 0x0424 fails before Erase, and 0x1201 passes. The run as a
  // whole returns the device-id code, which appears as exitCode 5.
  r.driver.deviceIds = {0x1200, 0x0424, 0x1201};  // the second board carries another part
  EXPECT_EQ(r.Run({"erase"}, 3), kExitDeviceId);
  EXPECT_EQ(r.out.str(),
            "run 1 of 3\nerased\nrun 2 of 3\nrun 3 of 3\nerased\nruns: 3, passed: 2, failed: 1\n");
  V expected;
  // Each run has its own full session, framing included, so three sessions follow one another.
  for (const V& run : {V{"ReadDeviceId", "Erase"}, V{"ReadDeviceId"}, V{"ReadDeviceId", "Erase"}})
    for (const std::string& c : Session(run)) expected.push_back(c);
  EXPECT_EQ(r.driver.calls, expected);
  V chips;
  // Only chip and summary records are kept. 4608 is 0x1200, 1060 is 0x0424 and 4609 is 0x1201.
  for (const std::string& l : r.JsonLines())
    if (l.find("\"record\":\"chip\"") != std::string::npos || l.find("\"record\":\"summary\"") != std::string::npos)
      chips.push_back(l);
  EXPECT_EQ(chips,
            (V{"{\"schema\":2,\"record\":\"chip\",\"run\":1,\"chip\":\"PIC18F4550\",\"deviceId\":4608,"
               "\"deviceIdExpected\":4608,\"checksum\":null,\"verify\":\"not-run\",\"durationMs\":5,\"exitCode\":0}",
               "{\"schema\":2,\"record\":\"chip\",\"run\":2,\"chip\":\"PIC18F4550\",\"deviceId\":1060,"
               "\"deviceIdExpected\":4608,\"checksum\":null,\"verify\":\"not-run\",\"durationMs\":5,\"exitCode\":5}",
               "{\"schema\":2,\"record\":\"chip\",\"run\":3,\"chip\":\"PIC18F4550\",\"deviceId\":4609,"
               "\"deviceIdExpected\":4608,\"checksum\":null,\"verify\":\"not-run\",\"durationMs\":5,\"exitCode\":0}",
               "{\"schema\":2,\"record\":\"summary\",\"runs\":3,\"passed\":2,\"failed\":1,\"exitCode\":5}"}));
}

#ifndef _WIN32
// The schema check (on linux, where the validator runs).
TEST(SessionResults, EveryJsonRecordFollowsTheSchema) {
  TScratchFolder folder;
  TRun r;
  // Progress reports the driver sends, so progress records appear in the JSON.
  r.driver.progressToReport = {{255, "Connecting"}, {40, "Downloading"}, {100, "Downloading"}};
  r.driver.verificationResults = kResultsLine;
  r.driver.uploadText = HexRecord(0, 0, {0x12, 0x30}) + HexRecord(1, 0, {});
  // A script run twice that erases, plans and then programs. The read-back differs, so the run
  // ends with the verify code.
  const std::string script = folder.Write("line.txt", "erase\nprogram --plan " + r.hex + "\nprogram " + r.hex + "\n");
  EXPECT_EQ(r.Run({"script", script}, 2), kExitVerify);
  TRun info;
  // An info run whose driver offers one option, so an info record is written.
  info.driver.options = {"Power;B;;1;Power the target"};
  EXPECT_EQ(info.Run({"info"}), kExitOk);
  TRun failing;
  // A bridge driver failing at Establish adds the records of an unreachable run.
  failing.driver.failures["Establish"] = "Unable to locate Java installation. Please install 32-bit JRE.";
  failing.driver.javaBridge = true;
  EXPECT_EQ(failing.Run({"program", failing.hex}), kExitUnreachable);
  // A byte at the top of the 32-bit space: its range ends at 2^32.
  TRun top;
  // The type 4 record 0xFFFF and address 0xFFFF put the byte at 0xFFFFFFFF. Its end, 4294967296,
  // is 2^32, one past the largest 32-bit value, and must be written without wrapping to 0.
  const std::string topHex = top.folder.Write("top.hex", HexRecord(4, 0, {0xFF, 0xFF}) + HexRecord(0, 0xFFFF, {1}) +
                                                             HexRecord(1, 0, {}));
  EXPECT_EQ(top.Run({"program", topHex}), kExitUsage);
  EXPECT_NE(top.json.str().find("\"outside\":[{\"start\":4294967295,\"end\":4294967296}]"), std::string::npos)
      << top.json.str();
  // A run the user stopped.
  TRun stopped;
  // The same stop object goes to setup and driver. The driver triggers it during Download, and the
  // run returns the stopped code.
  TUserStop stop;
  stopped.setup.stop = &stop;
  stopped.driver.stop = &stop;
  stopped.driver.stopDuring = "Download";
  EXPECT_EQ(stopped.Run({"program", stopped.hex}, 2), kExitStopped);

  // All five reports are validated together, so each record kind has to appear somewhere.
  const std::string all =
      r.json.str() + info.json.str() + failing.json.str() + top.json.str() + stopped.json.str();
  for (const char* kind : {"plan", "start", "progress", "command", "chip", "summary", "info"})
    EXPECT_NE(all.find(std::string("\"record\":\"") + kind + "\""), std::string::npos) << kind;
  EXPECT_NE(all.find("\"command\":\"program " + r.hex + "\",\"line\":3,\"ok\":false,\"exitCode\":4"),
            std::string::npos);
  // Expects 0 from the validator for the whole stream of records.
  EXPECT_EQ(ValidateRecords(all), 0) << all;

  // The check can fail: a record with a field the schema does not have, and
  // one with a wrong type.
  EXPECT_EQ(ValidateRecords("{\"schema\":2,\"record\":\"summary\",\"runs\":1,\"passed\":1,\"failed\":0,\"exitCode\":0,"
                     "\"extra\":1}\n"),
            1);
  EXPECT_EQ(ValidateRecords("{\"schema\":2,\"record\":\"summary\",\"runs\":1,\"passed\":\"1\",\"failed\":0,\"exitCode\":0}\n"),
            1);
  // Schema version 1 is refused, just like the unknown field and the string count above it.
  EXPECT_EQ(ValidateRecords("{\"schema\":1,\"record\":\"summary\",\"runs\":1,\"passed\":1,\"failed\":0,\"exitCode\":0}\n"),
            1);
}
#endif

}  // namespace
}  // namespace dbghost
