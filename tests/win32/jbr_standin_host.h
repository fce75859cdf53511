// The Java-bridge drivers under wine against the stand-in jvm.dll: a fixture
// that lays out a fresh fake MPLAB X tree for each test with the host's
// "DLL\\MPLABX" beside this program, and opens a session the way the IDE does.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fake_mplabx.h"
#include "files/install_dirs.h"
#include "host_driver.h"
#include "platform/inifile.h"
#include "platform/platform.h"
#include "platform/shortstring.h"
#include "platform/text.h"
#include "standin_control.h"

inline std::string JbrDriverPath(const std::string& id) { return std::string(PD_DIST_DIR) + "\\" + id + ".dll"; }

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh folder for one case, the host's "DLL\MPLABX" beside this program,
// and the fake MPLAB X tree whose mplabx.ini names `jvm`.
class TJbrStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    root_ = std::string(temp) + "jbr_standin_" + std::to_string(GetCurrentProcessId()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
    std::filesystem::remove_all(root_);
    ASSERT_TRUE(dbghost::LayOutFakeMplabx(root_, kStandinJvm, tree_));
    // Discovery looks for "DLL\MPLABX" beside the host executable: this program.
    const std::string hostMplabx = ExtractFilePath(Platform().HostExePath()) + "DLL\\MPLABX";
    std::filesystem::create_directories(hostMplabx);
    std::ofstream(hostMplabx + "\\MDBCore.jar");
    TIniFile(tree_.settingsFile).WriteString("Target.Information", "Device.Name", "PIC18F4550");
    ASSERT_NE(Standin().module, nullptr) << kStandinJvm;
    Standin().Control("reset");
    hexFile_ = root_ + "blink.hex";
    std::ofstream(hexFile_, std::ios::binary) << ":04000000AA55CC33FE\r\n:020200001234B6\r\n:00000001FF\r\n";
    // The MDB logs of the library, in the folder of its error log.
    logFolder_ = ExtractFilePath(ErrorLogPath());
    std::filesystem::create_directories(logFolder_);
    std::filesystem::remove(logFolder_ + "vexJBRlog.txt");
    std::filesystem::remove(logFolder_ + "vexJBRlogv.txt");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Establish and target mode, as the IDE opens a session.
  void Open(THostDriver& dll) {
    THostText settings(tree_.settingsFile);
    TError e;
    ASSERT_TRUE(dll.BoolE("DBG_ESTABLISH_COMMUNICATION1", {settings.Ptr()}, e)) << e.Text();
    std::memset(descriptor_, 0, sizeof descriptor_);
    WriteShortString(descriptor_, "PIC18F4550");
    descriptor_[130] = 0x40;
    descriptor_[131] = 0x12;
    uint8_t record[16] = {};
    const uint32_t address = P(descriptor_);
    std::memcpy(record + 4, &address, 4);
    ASSERT_TRUE(dll.BoolE("DBG_SET_TARGET_MODE", {P(record)}, e));
  }

  std::string root_, hexFile_, logFolder_;
  dbghost::TFakeMplabx tree_;
  uint8_t descriptor_[4096];
};

