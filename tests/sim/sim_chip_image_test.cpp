// A simulated chip's image: the text format, refusal of images that are not
// whole images of the chip, and keeping them in the folder PD_SIM_CHIP_DIR
// names (write a new file, then put it in place).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim_chip_image.h"

namespace {

namespace fs = std::filesystem;

const TSimChip& Chip(const char* name) {
  const TSimChip* chip = FindSimChip(name);
  if (!chip) throw std::runtime_error(name);
  return *chip;
}

void Put(TSimTarget& t, TSimSpace space, uint32_t offset, std::vector<uint8_t> bytes) {
  const TSimChip& c = t.Chip();
  ASSERT_EQ(t.Write(space, c.Region(space).Start + offset / c.BytesPerAddress(space), bytes.data(),
                    static_cast<uint32_t>(bytes.size())),
            TSimStatus::Ok);
}

// A target with something in every space an image keeps, and in RAM.
void Fill(TSimTarget& t, uint8_t seed) {
  Put(t, TSimSpace::Program, 0, {seed, 0x12, 0x34, 0x56});
  Put(t, TSimSpace::Program, t.Chip().Region(TSimSpace::Program).Size - 2, {0x00, seed});
  Put(t, TSimSpace::Eeprom, 2, {0xA5, seed});
  Put(t, TSimSpace::Config, 0, {seed, 0x0F});
  if (t.Chip().Region(TSimSpace::IdLocations).Size) Put(t, TSimSpace::IdLocations, 2, {0xC3, seed});
  Put(t, TSimSpace::Data, 0, {0x77});
}

void ExpectSameNonVolatile(const TSimTarget& a, const TSimTarget& b) {
  for (TSimSpace s : {TSimSpace::Program, TSimSpace::Eeprom, TSimSpace::Config, TSimSpace::DeviceId,
                      TSimSpace::IdLocations})
    EXPECT_EQ(a.Contents(s), b.Contents(s)) << static_cast<int>(s);
}

// A space of an image as the format writes it: its line, then its bytes in
// hex, 32 a line.
std::string SpaceText(const char* name, const std::vector<uint8_t>& bytes) {
  std::string text = std::string("space ") + name + " " + std::to_string(bytes.size()) + "\n";
  char hex[3];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    text += hex;
    if (i % 32 == 31 || i + 1 == bytes.size()) text += "\n";
  }
  return text;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SimChipImage, TextHoldsTheNonVolatileSpacesAndRestoresThemWithFreshRam) {
  for (const char* name : {"PIC18F4550", "dsPIC30F4011", "PIC16F877A"}) {
    TSimTarget written(Chip(name));
    Fill(written, 0x5A);
    const std::string text = SimChipImageText(written);
    std::istringstream lines(text);
    std::string first, second, third;
    std::getline(lines, first);
    std::getline(lines, second);
    std::getline(lines, third);
    EXPECT_EQ(first, "pd-sim-chip-image 2");
    const std::vector<uint8_t> ids = written.Contents(TSimSpace::IdLocations);
    EXPECT_NE(text.find("\n" + SpaceText("idloc", ids) + "end\n"), std::string::npos) << name;
    EXPECT_EQ(second, "chip " + std::string(name));
    EXPECT_EQ(third, "space program " + std::to_string(Chip(name).Region(TSimSpace::Program).Size));
    EXPECT_EQ(text.substr(text.size() - 4), "end\n");

    TSimTarget read(Chip(name));
    ASSERT_TRUE(ApplySimChipImage(text, read)) << name;
    ExpectSameNonVolatile(written, read);
    EXPECT_EQ(read.Contents(TSimSpace::Data), std::vector<uint8_t>(Chip(name).Region(TSimSpace::Data).Size, 0)) << name;
    EXPECT_EQ(SimChipImageText(read), text) << name;
  }
}

TEST(SimChipImage, APartOfAnImageOrAnImageOfAnotherKindIsNotUsed) {
  TSimTarget written(Chip("PIC18F452"));
  Fill(written, 0x11);
  const std::string text = SimChipImageText(written);
  std::vector<std::pair<std::string, std::string>> cases;
  // Every cut a torn write could leave: at each line end and inside lines.
  for (size_t cut = 0; cut + 1 < text.size(); cut += (cut % 2 ? 61 : 3)) cases.push_back({"cut at " + std::to_string(cut), text.substr(0, cut)});
  for (size_t at = text.find('\n'); at + 1 < text.size(); at = text.find('\n', at + 1))
    cases.push_back({"cut after a line at " + std::to_string(at), text.substr(0, at + 1)});
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  cases.push_back({"another version", replaced("pd-sim-chip-image 2", "pd-sim-chip-image 3")});
  cases.push_back({"version 1 with id locations", replaced("pd-sim-chip-image 2", "pd-sim-chip-image 1")});
  cases.push_back({"no id locations", replaced(SpaceText("idloc", written.Contents(TSimSpace::IdLocations)), "")});
  cases.push_back({"another chip", replaced("chip PIC18F452", "chip PIC18F4550")});
  cases.push_back({"another size", replaced("space eeprom 256", "space eeprom 128")});
  cases.push_back({"a space twice", replaced("space config 14", "space eeprom 256")});
  cases.push_back({"not hex", replaced("\n11123456", "\nX1123456")});
  cases.push_back({"no end", replaced("end\n", "")});
  for (const auto& [what, image] : cases) {
    TSimTarget read(Chip("PIC18F452"));
    EXPECT_FALSE(ApplySimChipImage(image, read)) << what;
    EXPECT_TRUE(read.IsBlank()) << what;
  }
}

// An image written before the id locations were kept (version 1: program,
// eeprom and config) is still read: its memories restored, the id locations
// erased.
TEST(SimChipImage, AVersion1ImageIsReadWithTheIdLocationsErased) {
  for (const char* name : {"PIC18F452", "PIC16F877A", "dsPIC30F4011"}) {
    SCOPED_TRACE(name);
    TSimTarget written(Chip(name));
    Fill(written, 0x3C);
    const std::string v1 = "pd-sim-chip-image 1\nchip " + std::string(name) + "\n" +
                           SpaceText("program", written.Contents(TSimSpace::Program)) +
                           SpaceText("eeprom", written.Contents(TSimSpace::Eeprom)) +
                           SpaceText("config", written.Contents(TSimSpace::Config)) + "end\n";
    TSimTarget read(Chip(name));
    Put(read, TSimSpace::IdLocations, 0, std::vector<uint8_t>(read.Chip().Region(TSimSpace::IdLocations).Size, 0x00));
    ASSERT_TRUE(ApplySimChipImage(v1, read));
    for (TSimSpace s : {TSimSpace::Program, TSimSpace::Eeprom, TSimSpace::Config})
      EXPECT_EQ(read.Contents(s), written.Contents(s)) << static_cast<int>(s);
    EXPECT_EQ(read.Contents(TSimSpace::IdLocations),
              std::vector<uint8_t>(read.Chip().Region(TSimSpace::IdLocations).Size, 0xFF));
    // Written again, it is an image of the current version.
    EXPECT_EQ(SimChipImageText(read).rfind("pd-sim-chip-image 2\n", 0), 0u);
  }
}

// The folder of images for one test, named to the simulators by the
// environment variable; unset again afterwards.
class ChipFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("simchip-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    setenv(SimChipFolderVariable, dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv(SimChipFolderVariable);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(ChipFolder, ASavedChipLoadsInAnotherTargetAndNothingPersistsWithoutAFolder) {
  TSimTarget written(Chip("dsPIC30F4011"));
  Fill(written, 0x42);
  ASSERT_TRUE(SaveSimChip(written));
  EXPECT_EQ(ReadText(dir_ / "dsPIC30F4011.chip"), SimChipImageText(written));
  TSimTarget read(Chip("dsPIC30F4011"));
  ASSERT_TRUE(LoadSimChip(read));
  ExpectSameNonVolatile(written, read);
  TSimTarget other(Chip("PIC18F452"));
  EXPECT_FALSE(LoadSimChip(other));  // no image of that chip yet
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  unsetenv(SimChipFolderVariable);
  TSimTarget unkept(Chip("dsPIC30F4011"));
  EXPECT_FALSE(LoadSimChip(unkept));
  EXPECT_TRUE(unkept.IsBlank());
  EXPECT_TRUE(SaveSimChip(other));
  EXPECT_FALSE(fs::exists(dir_ / "PIC18F452.chip"));
}

// A write that fails half way (here: the file size limit reached) leaves the
// image as it was, whole, and no new file behind.
TEST_F(ChipFolder, AWriteThatFailsHalfWayLeavesTheOldImageWhole) {
  TSimTarget first(Chip("PIC18F4550"));
  Fill(first, 0x01);
  ASSERT_TRUE(SaveSimChip(first));
  const std::string old = ReadText(dir_ / "PIC18F4550.chip");

  TSimTarget second(Chip("PIC18F4550"));
  Fill(second, 0x02);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit saved = limit;
  limit.rlim_cur = old.size() / 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool saved2 = SaveSimChip(second);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

  EXPECT_FALSE(saved2);
  EXPECT_EQ(ReadText(dir_ / "PIC18F4550.chip"), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  TSimTarget read(Chip("PIC18F4550"));
  ASSERT_TRUE(LoadSimChip(read));
  ExpectSameNonVolatile(first, read);
}

}  // namespace
