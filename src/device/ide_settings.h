// The host IDE's settings as the tool interface receives them: the host's
// settings file (suite settings with the tool's stored option values and the
// last target device name) and the target descriptor block. The tool
// interface asks each object which of these interfaces it offers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "device/debug_options.h"
#include "device/iunknown_forward.h"
#include "device/iunknown_imp.h"
#include "common/tool_constants.h"
#include "platform/inifile.h"

// {887F1B6E-8552-4783-8F85-4DE6C5F6B1EA}
extern const TGUID IID_ISuiteSettings;
// {2D092E49-005C-472F-A9DE-485E65F9B87F}
extern const TGUID IID_IDebugSettings;
// {ED231A70-26DF-44A6-B7FE-01FCD6EFA403}
extern const TGUID IID_ITargetSettings;

class IDebugSettings : public IUnknownIntf {
 public:
  virtual std::string PD_STDCALL GetDeviceName() = 0;
  virtual void PD_STDCALL SetDeviceName(const std::string& name) = 0;
  virtual std::string PD_STDCALL SectionName(const std::string& text) = 0;
  virtual void PD_STDCALL LoadOptionValues(TDebugOptions& options) = 0;

 protected:
  ~IDebugSettings() = default;
};

class ISuiteSettings : public IUnknownIntf {
 public:
  virtual IDebugSettings* PD_STDCALL GetDebugSettings() = 0;

 protected:
  ~ISuiteSettings() = default;
};

class ITargetSettings : public IUnknownIntf {
 public:
  virtual void PD_STDCALL CopyDescriptor(uint8_t* destination) = 0;
  virtual uint8_t PD_STDCALL GetTargetFlags() = 0;
  virtual uint8_t PD_STDCALL GetTargetModeByte() = 0;

 protected:
  ~ITargetSettings() = default;
};

// Option values and the target device name in the host's settings file. The
// ini file belongs to the suite settings object that created this one.
class TDebugSettingsFile : public TiUnknownImp, public IDebugSettings {
 public:
  TDebugSettingsFile(TIniFile& ini, const std::string& toolName) : ini_(ini), toolName_(toolName) {}
  PD_IUNKNOWN_FORWARD

  // "Device.Name" of section "Target.Information", empty when absent.
  std::string PD_STDCALL GetDeviceName() override;
  void PD_STDCALL SetDeviceName(const std::string& name) override;
  // The text with every blank replaced by "_".
  std::string PD_STDCALL SectionName(const std::string& text) override;
  // Every line of the tool's section whose key names an option (without
  // regard to case) sets that option's value; other lines are ignored.
  void PD_STDCALL LoadOptionValues(TDebugOptions& options) override;

 protected:
  void* FindInterface(const TGUID& iid) override;

 private:
  TIniFile& ini_;
  std::string toolName_;
};

// Base of the suite settings readers.
class TLumSuiteSettings : public TiUnknownImp, public ISuiteSettings {
 public:
  PD_IUNKNOWN_FORWARD

 protected:
  void* FindInterface(const TGUID& iid) override;
  // The IDebugSettings of the debug settings object a suite owns; raises
  // EDriverError "No Support for settings" when that object does not offer it.
  static IDebugSettings* DebugSettingsOf(IUnknownIntf& owned);
};

// Suite settings read from the host's settings file.
class TLumSuiteSettingsIni : public TLumSuiteSettings {
 public:
  TLumSuiteSettingsIni(const std::string& iniPath, const std::string& toolName);
  ~TLumSuiteSettingsIni() override;
  TLumSuiteSettingsIni(const TLumSuiteSettingsIni&) = delete;
  TLumSuiteSettingsIni& operator=(const TLumSuiteSettingsIni&) = delete;

  // Raises EDriverError "No Support for settings" when the owned debug
  // settings object does not offer IDebugSettings.
  IDebugSettings* PD_STDCALL GetDebugSettings() override;

 private:
  std::unique_ptr<TIniFile> ini_;
  std::unique_ptr<TDebugSettingsFile> debugSettings_;
};

// The host's target descriptor and two host bytes, held for one call of the
// tool interface.
class TTargetSettingsMemory : public TiUnknownImp, public ITargetSettings {
 public:
  explicit TTargetSettingsMemory(const std::string& toolName) {}
  PD_IUNKNOWN_FORWARD

  void PD_STDCALL CopyDescriptor(uint8_t* destination) override;
  uint8_t PD_STDCALL GetTargetFlags() override { return flags_; }
  uint8_t PD_STDCALL GetTargetModeByte() override { return modeByte_; }

  // Filled by the export that creates the object.
  void SetDescriptor(const uint8_t* source);
  void SetTargetFlags(uint8_t flags) { flags_ = flags; }
  void SetTargetModeByte(uint8_t mode) { modeByte_ = mode; }

 protected:
  void* FindInterface(const TGUID& iid) override;

 private:
  std::array<uint8_t, kTargetDescriptorSize> descriptor_{};
  uint8_t flags_ = 0;  // carried for the host, not interpreted
  uint8_t modeByte_ = 0;
};
