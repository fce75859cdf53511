/*
 * Implements the host-settings objects the tool interface queries. One reads option values and the
 * target device name from the host's ini file, one owns that file and hands out the reader, and
 * one holds the target descriptor in memory. Each class answers its own interface identifier in
 * FindInterface and passes other identifiers to TiUnknownImp.
 */
#include "device/ide_settings.h"

#include <cstring>

#include "platform/errors.h"
#include "platform/text.h"

const TGUID IID_ISuiteSettings = {0x887F1B6E, 0x8552, 0x4783, {0x8F, 0x85, 0x4D, 0xE6, 0xC5, 0xF6, 0xB1, 0xEA}};
const TGUID IID_IDebugSettings = {0x2D092E49, 0x005C, 0x472F, {0xA9, 0xDE, 0x48, 0x5E, 0x65, 0xF9, 0xB8, 0x7F}};
const TGUID IID_ITargetSettings = {0xED231A70, 0x26DF, 0x44A6, {0xB7, 0xFE, 0x01, 0xFC, 0xD6, 0xEF, 0xA4, 0x03}};

namespace {
const char kTargetSection[] = "Target.Information";
const char kDeviceNameKey[] = "Device.Name";
}  // namespace

// --- TDebugSettingsFile -------------------------------------------------------

std::string PD_STDCALL TDebugSettingsFile::GetDeviceName() { return ini_.ReadString(kTargetSection, kDeviceNameKey, ""); }

void PD_STDCALL TDebugSettingsFile::SetDeviceName(const std::string& name) {
  ini_.WriteString(kTargetSection, kDeviceNameKey, name);
}

std::string PD_STDCALL TDebugSettingsFile::SectionName(const std::string& text) {
  std::string r = text;
  for (char& c : r)
    if (c == ' ') c = '_';
  return r;
}

void PD_STDCALL TDebugSettingsFile::LoadOptionValues(TDebugOptions& options) {
  // A tool name " My Tool " gives the section "My_Tool".
  const std::string section = SectionName(Trim(toolName_));
  for (const auto& [key, value] : ini_.ReadSectionValues(section)) {
    const int32_t index = OptionsIndexOf(options, key);
    if (index >= 0) OptionsSetValue(options, index, value);
  }
}

void* TDebugSettingsFile::FindInterface(const TGUID& iid) {
  if (iid == IID_IDebugSettings) return static_cast<IDebugSettings*>(this);
  return TiUnknownImp::FindInterface(iid);
}

// --- TLumSuiteSettings -------------------------------------------------------

void* TLumSuiteSettings::FindInterface(const TGUID& iid) {
  if (iid == IID_ISuiteSettings) return static_cast<ISuiteSettings*>(this);
  return TiUnknownImp::FindInterface(iid);
}

IDebugSettings* TLumSuiteSettings::DebugSettingsOf(IUnknownIntf& owned) {
  void* found = nullptr;
  // Both a failing status and a null result count as missing support.
  if (owned.QueryInterface(IID_IDebugSettings, &found) != kSOk || !found) throw EDriverError("No Support for settings");
  return static_cast<IDebugSettings*>(found);
}

// ini_ is declared before debugSettings_, so it is built first and the reader's reference to it is
// valid from the start.
TLumSuiteSettingsIni::TLumSuiteSettingsIni(const std::string& iniPath, const std::string& toolName)
    : ini_(std::make_unique<TIniFile>(iniPath)),
      debugSettings_(std::make_unique<TDebugSettingsFile>(*ini_, toolName)) {}

TLumSuiteSettingsIni::~TLumSuiteSettingsIni() {
  // The reader holds a reference to the ini file, so it goes first.
  debugSettings_.reset();
  ini_.reset();
}

IDebugSettings* PD_STDCALL TLumSuiteSettingsIni::GetDebugSettings() {
  // TDebugSettingsFile inherits IUnknownIntf twice; the cast picks the TiUnknownImp base so the
  // call binds to one of them.
  return DebugSettingsOf(static_cast<TiUnknownImp&>(*debugSettings_));
}

// --- TTargetSettingsMemory ---------------------------------------------------

void PD_STDCALL TTargetSettingsMemory::CopyDescriptor(uint8_t* destination) {
  // destination must have room for kTargetDescriptorSize bytes.
  std::memcpy(destination, descriptor_.data(), descriptor_.size());
}

void TTargetSettingsMemory::SetDescriptor(const uint8_t* source) {
  // Reads exactly kTargetDescriptorSize bytes from source.
  std::memcpy(descriptor_.data(), source, descriptor_.size());
}

void* TTargetSettingsMemory::FindInterface(const TGUID& iid) {
  if (iid == IID_ITargetSettings) return static_cast<ITargetSettings*>(this);
  return TiUnknownImp::FindInterface(iid);
}
