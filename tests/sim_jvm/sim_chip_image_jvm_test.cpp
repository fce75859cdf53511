// The chip image shared by both simulator families: what the Java HostGate
// simulator (in a real JVM started by the library) keeps of a chip, the C++
// simulated target reads, byte for byte and text for text, and the other way
// round. Both find the folder through PD_SIM_CHIP_DIR, set before the JVM
// starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "javabridge/discovery.h"
#include "javabridge/jvm_start.h"
#include "javabridge/mdb_bridge.h"
#include "javabridge/mdb_log.h"
#include "jvm_test_support.h"
#include "platform/host_fake.h"
#include "sim_chip_image.h"
#include "test_files.h"

using namespace javabridge;
namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class SharedChipImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new jbtest::TTempDir("simchips");
    settings_ = new jbtest::TTempDir("simchiplog");
    setenv(SimChipFolderVariable, folder_->Dir().c_str(), 1);
    auto* host = new THostFake(NativePlatform());  // stays: the JVM outlives the test
    SetPlatform(host);
    MdbLog().SetFolderSource([] { return settings_->Win() + "\\"; });
    MplabxPaths() = {jbtest::FakeMplabxDir() + "\\host\\DLL\\MPLABX", jbtest::FakeLibFolder(), jbtest::LibJvmPath()};
    unsigned char buffer[256] = {0};
    ASSERT_TRUE(JvmRuntime().StartJvm({buffer, 255}));
    ASSERT_TRUE(MdbBridge().BindHostGate());
  }
  void SetUp() override {
    for (const auto& e : fs::directory_iterator(folder_->Dir())) fs::remove(e.path());
  }
  static std::string Send(const std::string& command) { return MdbBridge().SendCommand(command); }
  static jbtest::TTempDir* folder_;
  static jbtest::TTempDir* settings_;
};
jbtest::TTempDir* SharedChipImage::folder_ = nullptr;
jbtest::TTempDir* SharedChipImage::settings_ = nullptr;

TEST_F(SharedChipImage, WhatJavaProgramsTheCppTargetReads) {
  ASSERT_EQ(Send("Device PIC18F4550"), "true ");
  ASSERT_EQ(Send("Hwtool pickit4"), "true ");
  ASSERT_EQ(Send("Program \"" + jbtest::WinForm(PD_MDB_CASES_HEX) + "\""), "true ");
  ASSERT_EQ(Send("Write /e 4 165"), "true ");
  ASSERT_EQ(Send("Write /r 16 7"), "true ");
  ASSERT_EQ(Send("Disconnect"), "true ");

  const fs::path file = folder_->Dir() / "PIC18F4550.chip";
  ASSERT_TRUE(fs::exists(file));
  TSimTarget target(*FindSimChip("PIC18F4550"));
  ASSERT_TRUE(LoadSimChip(target));
  TSimHexImage image;
  ASSERT_EQ(LoadIntelHexFile(PD_MDB_CASES_HEX, image).Error, THexLoadError::None);
  EXPECT_TRUE(target.Matches(image));
  EXPECT_FALSE(target.IsBlank());
  EXPECT_EQ(target.Contents(TSimSpace::Eeprom)[4], 165);
  EXPECT_EQ(target.Contents(TSimSpace::Data)[16], 0);  // RAM is not kept
  EXPECT_EQ(SimChipImageText(target), ReadText(file));  // the same text from both writers

  // RAM starts afresh when the chip is selected again; what was programmed stays.
  ASSERT_EQ(Send("Device PIC18F4550"), "true ");
  ASSERT_EQ(Send("Hwtool pickit4"), "true ");
  EXPECT_EQ(Send("Read 16 1 4"), "true 0");
  EXPECT_EQ(Send("Read 4 1 3"), "true 165");
  EXPECT_EQ(Send("Read 0 2 0"), "true 170 85");
  ASSERT_EQ(Send("Disconnect"), "true ");
}

TEST_F(SharedChipImage, WhatTheCppTargetKeepsJavaReadsAndJavaErasesIt) {
  {
    TSimTarget target(*FindSimChip("dsPIC30F4011"));
    const uint8_t program[] = {1, 2, 3, 4}, eeprom[] = {9, 8}, config[] = {0x5A};
    ASSERT_EQ(target.Write(TSimSpace::Program, 0, program, 4), TSimStatus::Ok);
    ASSERT_EQ(target.Write(TSimSpace::Eeprom, 0x7FFC00, eeprom, 2), TSimStatus::Ok);
    ASSERT_EQ(target.Write(TSimSpace::Config, 0xF80000, config, 1), TSimStatus::Ok);
    ASSERT_TRUE(SaveSimChip(target));
  }
  // Any spelling of the name selects the chip and its image.
  ASSERT_EQ(Send("Device DSPIC30F4011"), "true ");
  ASSERT_EQ(Send("Hwtool icd4"), "true ");
  EXPECT_EQ(Send("Read 0 4 0"), "true 1 2 3 4");
  EXPECT_EQ(Send("Read 0 2 3"), "true 9 8");
  EXPECT_EQ(Send("Read 0 1 1"), "true 90");
  ASSERT_EQ(Send("Erase"), "true ");
  ASSERT_EQ(Send("Disconnect"), "true ");

  TSimTarget erased(*FindSimChip("dsPIC30F4011"));
  ASSERT_TRUE(LoadSimChip(erased));
  EXPECT_TRUE(erased.IsBlank());
}

// The id locations travel both ways: what Java programs into them the C++
// target reads, and what the C++ target keeps Java reads back ("Read" memory
// code 2) and erases. A version 1 image (no id locations) is read by Java as
// well, its id locations erased.
TEST_F(SharedChipImage, IdLocationsTravelBothWaysAndAVersion1ImageIsRead) {
  ASSERT_EQ(Send("Device PIC16F877A"), "true ");
  ASSERT_EQ(Send("Hwtool icd3"), "true ");
  ASSERT_EQ(Send("Program \"" + jbtest::WinForm(PD_MDB_CASES_HEX16) + "\""), "true ");
  ASSERT_EQ(Send("Disconnect"), "true ");
  TSimTarget pic16(*FindSimChip("PIC16F877A"));
  ASSERT_TRUE(LoadSimChip(pic16));
  EXPECT_EQ(pic16.Contents(TSimSpace::IdLocations), (std::vector<uint8_t>{1, 0, 2, 0, 3, 0, 4, 0}));
  TSimHexImage image;
  ASSERT_EQ(LoadIntelHexFile(PD_MDB_CASES_HEX16, image).Error, THexLoadError::None);
  EXPECT_TRUE(pic16.Matches(image));
  EXPECT_EQ(SimChipImageText(pic16), ReadText(folder_->Dir() / "PIC16F877A.chip"));

  {
    TSimTarget target(*FindSimChip("PIC18F4550"));
    const uint8_t ids[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    ASSERT_EQ(target.Write(TSimSpace::IdLocations, 0x200000, ids, 8), TSimStatus::Ok);
    ASSERT_TRUE(SaveSimChip(target));
  }
  ASSERT_EQ(Send("Device PIC18F4550"), "true ");
  ASSERT_EQ(Send("Hwtool pickit4"), "true ");
  EXPECT_EQ(Send("Read 2097152 8 2"), "true 16 32 48 64 80 96 112 128");
  ASSERT_EQ(Send("Erase"), "true ");
  ASSERT_EQ(Send("Disconnect"), "true ");
  TSimTarget erased(*FindSimChip("PIC18F4550"));
  ASSERT_TRUE(LoadSimChip(erased));
  EXPECT_TRUE(erased.IsBlank());

  // A version 1 image of the program memory's first bytes.
  std::string v1 = SimChipImageText(erased);
  v1.replace(0, v1.find('\n'), "pd-sim-chip-image 1");
  v1.replace(v1.find("space idloc"), std::string::npos, "end\n");
  v1.replace(v1.find("\nFFFF") + 1, 4, "ABCD");
  std::ofstream(folder_->Dir() / "PIC18F4550.chip", std::ios::binary) << v1;
  ASSERT_EQ(Send("Device PIC18F4550"), "true ");
  ASSERT_EQ(Send("Hwtool pickit4"), "true ");
  EXPECT_EQ(Send("Read 0 3 0"), "true 171 205 255");
  EXPECT_EQ(Send("Read 2097152 2 2"), "true 255 255");
  ASSERT_EQ(Send("Disconnect"), "true ");
}

TEST_F(SharedChipImage, AnUnknownDeviceIsRefusedAndKeepsNothing) {
  EXPECT_EQ(Send("Device FOO"), "false Unknown device FOO");
  EXPECT_TRUE(fs::is_empty(folder_->Dir()));
}

}  // namespace
