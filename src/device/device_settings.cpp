/*
 * Keeps one tool's device preferences in an ini section named "MPLAB-" plus the tool name, opened
 * when the object is built and closed when it is destroyed. The constructor picks the working
 * file: a shared file beside a per-tool mirror under the user's application-data folder when that
 * folder exists, otherwise a per-tool file under the IDE's registered common folder. The
 * destructor copies the working file over the mirror, so the mirror is refreshed only once the
 * object goes. Each getter and setter reads or writes one key directly, with no caching.
 */
#include "device/device_settings.h"

#include "common/older_build.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/text.h"

const TGUID IID_IDeviceSettings = {0xCFDC20C1, 0x8DE9, 0x47DE, {0xB7, 0x66, 0x27, 0x5F, 0x9A, 0xAD, 0x47, 0xFE}};

namespace {

// Drops every dash, e.g. "A-B-1" becomes "AB1", for the mirror's file name.
std::string WithoutDashes(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != '-') r += c;
  return r;
}

}  // namespace

TGenericDeviceSettings::TGenericDeviceSettings(const std::string& chipName, const std::string& toolName)
    : section_("MPLAB-" + toolName), toolName_(toolName) {
  IPlatform& p = Platform();
  const std::string candidate =
      IncludeTrailingBackslash(p.AppDataFolder()) + "microchip\\" + WithoutDashes(toolName) + ".ini";
  std::string working;
  const std::string folder = ExtractFilePath(candidate);
  if (p.DirExists(folder)) {
    // The old mirror is removed now, and the destructor writes it anew from the working file.
    p.RemoveFile(candidate);  // a failure here is not reported
    mirrorPath_ = candidate;
    working = folder + "vexSettings.ini";
  } else {
    std::string commonDir;
    if (!p.RegReadString("SOFTWARE\\Microchip\\MPLAB IDE\\", "CommonDir", commonDir)) commonDir.clear();
    // The older build will not settle for a folder at the root of the current
    // drive; the others do.
    if (commonDir.empty() && OlderBuildChecks())
      throw EAssertionFailed("Assertion failed: no folder for the device settings");
    // e.g. tool "X" under common folder C gives the working file C\X\X.ini.
    working = IncludeTrailingBackslash(commonDir) + toolName + "\\" + ChangeFileExt(toolName, ".ini");
  }
  p.CreateDirs(ExtractFilePath(working));  // a failure shows at the first write
  ini_ = std::make_unique<TIniFile>(working);
}

TGenericDeviceSettings::~TGenericDeviceSettings() {
  // The name is taken before the ini object is freed, and freeing it closes the working file
  // before it is read for the copy.
  const std::string working = ini_->FileName();
  ini_.reset();
  if (mirrorPath_.empty()) return;
  // The mirror gets a whole copy or nothing (a failure is not reported): an
  // empty or unreadable working file never replaces a good mirror.
  std::string data;
  if (!ReadSharedFile(working, data) || data.empty()) return;
  ReplaceFileContents(mirrorPath_, data);
}

std::unique_ptr<TdeviceSettings> TGenericDeviceSettings::Create(const std::string& chipName,
                                                                const std::string& toolName) {
  return std::make_unique<TGenericDeviceSettings>(chipName, toolName);
}

void* TGenericDeviceSettings::FindInterface(const TGUID& iid) {
  if (iid == IID_IDeviceSettings) return static_cast<IDeviceSettings*>(this);
  return TdeviceSettings::FindInterface(iid);
}

void PD_STDCALL TGenericDeviceSettings::SetComPort(int32_t port) { ini_->WriteInteger(section_, "ComPort", port); }
int32_t PD_STDCALL TGenericDeviceSettings::GetComPort() { return ini_->ReadInteger(section_, "COMPORT", 0); }
void PD_STDCALL TGenericDeviceSettings::SetBaudRate(int32_t rate) { ini_->WriteInteger(section_, "BaudRate", rate); }
int32_t PD_STDCALL TGenericDeviceSettings::GetBaudRate() { return ini_->ReadInteger(section_, "BaudRate", 0); }
bool PD_STDCALL TGenericDeviceSettings::GetUseToolPower() { return ini_->ReadBool(section_, "UseICDPower", false); }
void PD_STDCALL TGenericDeviceSettings::SetUseToolPower(bool use) { ini_->WriteBool(section_, "UseICDPower", use); }
void PD_STDCALL TGenericDeviceSettings::SetAutoConnect(bool autoConnect) {
  ini_->WriteBool(section_, "AutoConnect", autoConnect);
}
bool PD_STDCALL TGenericDeviceSettings::GetAutoConnect() { return ini_->ReadBool(section_, "AutoConnect", true); }
void PD_STDCALL TGenericDeviceSettings::SetAutoDownload(uint8_t autoDownload) {
  // Only the low seven bits are kept: 0x81 is stored as 1, and 0x80 as 0, which GetAutoDownload
  // reads as false.
  ini_->WriteInteger(section_, "AutoDownload", autoDownload & 0x7F);
}
bool PD_STDCALL TGenericDeviceSettings::GetAutoDownload() { return ini_->ReadInteger(section_, "AutoDownload", 1) > 0; }
