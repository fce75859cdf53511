// The folder a native driver runs in under the Windows tests: the
// application-data folder with the host's chip list where the driver looks
// for it, the host's settings file, and the simulated tool DLL's settings
// (PD_SIM_TOOL_SETTINGS) with its call log; and the host's first steps of a
// session (establish, target mode).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chiplistgen/chip_list_generator.h"
#include "host_driver.h"
#include "sim_tool_log.h"

struct TNativeBuild {
  const char* id;
  const char* toolDll;
  const char* toolName;
  bool icd2;
};
inline const TNativeBuild kNativeBuilds[] = {{"ntb_t1", "ICD2API.dll", "MPLAB ICD2", true},
                                             {"ntb_t2", "RealICEAPI.dll", "MPLAB REAL ICE", false},
                                             {"ntb_t3", "ICD3API.dll", "MPLAB ICD3", false}};

inline void WriteTestBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

inline void WriteTestText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A tool DLL that outlived the driver that loaded it (the driver leaves it
// loaded when the host unloads it), freed so that the next case starts in a
// process without it.
inline void FreeLingeringToolDll(const char* name) {
  for (int i = 0; i < 16; ++i) {
    HMODULE m = GetModuleHandleA(name);
    if (!m) return;
    FreeLibrary(m);
  }
}

class TNativeHost {
 public:
  // Lays the folder `dir` out afresh (beside this program) and points the
  // driver and the simulated tool DLL at it.
  explicit TNativeHost(const std::string& folder) {
    namespace fs = std::filesystem;
    char buffer[MAX_PATH];
    GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    fs::path exe(buffer);
    dir = exe.parent_path().string() + "\\" + folder;
    fs::remove_all(dir);
    // The device settings go to the "microchip" folder of the application
    // data, not to the registry's common folder or the drive's root.
    fs::create_directories(dir + "\\appdata\\microchip");
    // The driver's settings folder is the application-data folder followed
    // by the install folder without its drive; the chip list goes there. The
    // install folder is the program's own when it holds a "DLL" folder,
    // else its parent.
    std::string install =
        (fs::is_directory(exe.parent_path() / "dll") ? exe.parent_path() : exe.parent_path().parent_path()).string();
    if (install.back() != '\\') install += '\\';
    char appdata[MAX_PATH] = {};
    hadAppdata_ = GetEnvironmentVariableA("APPDATA", appdata, MAX_PATH) > 0;
    appdata_ = appdata;
    SetEnvironmentVariableA("APPDATA", (dir + "\\appdata").c_str());
    settingsDir = dir + "\\appdata\\" + install.substr(3);
    fs::create_directories(settingsDir);
    chiplistgen::Record pic18, dspic, pic16;
    pic18.Name = "PIC18F452";
    pic18.Family = 3;
    dspic.Name = "DSPIC30F4011";
    dspic.Family = 6;
    dspic.DeviceId = 0x0101;
    // A mid-range chip: its EEPROM's word address in the HEX file.
    pic16.Name = "PIC16F877A";
    pic16.Family = 1;
    pic16.EepromBase = 0x2100;
    pic16.DeviceId = 0x0E20;
    WriteTestBytes(settingsDir + "devices5.dat", chiplistgen::Build({pic18, dspic, pic16}));
    WriteTestText(dir + "\\host.ini", "[Target.Information]\r\nDevice.Name=DSPIC30F4011\r\n");
    SetEnvironmentVariableA("PD_SIM_TOOL_SETTINGS", (dir + "\\sim.ini").c_str());
    Settings("");
  }
  ~TNativeHost() {
    SetEnvironmentVariableA("PD_SIM_TOOL_SETTINGS", nullptr);
    SetEnvironmentVariableA("APPDATA", hadAppdata_ ? appdata_.c_str() : nullptr);
    SetDllDirectoryA(nullptr);
  }
  TNativeHost(const TNativeHost&) = delete;
  TNativeHost& operator=(const TNativeHost&) = delete;

  // The simulated tool DLL's settings: its call log, a short run, and
  // `extra` lines; read again by its next DBTInitialize. The log starts empty.
  void Settings(const std::string& extra) const {
    WriteTestText(dir + "\\sim.ini", "log=" + Log().Path() + "\r\nrun_delay_ms=20\r\n" + extra);
    Log().Clear();
  }
  TSimToolLog Log() const { return TSimToolLog(dir + "\\calls.log"); }

  // The target descriptor (4096 bytes, chip name and device id) and the
  // record that points at it.
  void SetTargetMode(THostDriver& d, const std::string& chip, uint16_t id, uint8_t mode = 0) {
    std::memset(descriptor, 0, sizeof descriptor);
    descriptor[0] = static_cast<uint8_t>(chip.size());
    std::memcpy(descriptor + 1, chip.data(), chip.size());
    descriptor[130] = static_cast<uint8_t>(id);
    descriptor[131] = static_cast<uint8_t>(id >> 8);
    std::memset(record, 0, sizeof record);
    record[0] = mode;
    const uint32_t address = P(descriptor);
    std::memcpy(record + 4, &address, 4);
    TError e;
    EXPECT_TRUE(d.Bool("DBG_SET_TARGET_MODE", {P(record), e.Ptr(), 255})) << e.Text();
  }
  void Establish(THostDriver& d) const {
    THostText path(dir + "\\host.ini");
    TError e;
    ASSERT_TRUE(d.Bool("DBG_ESTABLISH_COMMUNICATION1", {path.Ptr(), e.Ptr(), 255})) << e.Text();
    d.Call("DBG_SET_DIRECTORY", {});  // the host's chip list
  }

  std::string dir;
  std::string settingsDir;  // the driver's settings folder: chip list, diagnostic log
  uint8_t descriptor[4096];
  uint8_t record[16];

 private:
  bool hadAppdata_ = false;
  std::string appdata_;
};
