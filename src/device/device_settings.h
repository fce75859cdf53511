// Per-tool preferences of the device (serial port, baud rate, tool power,
// automatic connect and download) kept in an ini file of the current user,
// one section per tool, opened for one device operation at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/iunknown_forward.h"
#include "device/iunknown_imp.h"
#include "platform/inifile.h"

// {CFDC20C1-8DE9-47DE-B766-275F9AAD47FE}
extern const TGUID IID_IDeviceSettings;

class IDeviceSettings : public IUnknownIntf {
 public:
  virtual void PD_STDCALL SetComPort(int32_t port) = 0;
  virtual int32_t PD_STDCALL GetComPort() = 0;
  virtual void PD_STDCALL SetBaudRate(int32_t rate) = 0;
  virtual int32_t PD_STDCALL GetBaudRate() = 0;
  virtual bool PD_STDCALL GetUseToolPower() = 0;
  virtual void PD_STDCALL SetUseToolPower(bool use) = 0;
  virtual void PD_STDCALL SetAutoConnect(bool autoConnect) = 0;
  virtual bool PD_STDCALL GetAutoConnect() = 0;
  virtual void PD_STDCALL SetAutoDownload(uint8_t autoDownload) = 0;
  virtual bool PD_STDCALL GetAutoDownload() = 0;

 protected:
  ~IDeviceSettings() = default;
};

// Base of the settings classes a device can be given. The device holds a
// class reference (TdeviceSettingsClass) and creates its settings object
// through it, so a build may substitute another settings class.
class TdeviceSettings : public TiUnknownImp {
 public:
  ~TdeviceSettings() override = default;
};

using TdeviceSettingsClass = std::unique_ptr<TdeviceSettings> (*)(const std::string& chipName,
                                                                   const std::string& toolName);

class TGenericDeviceSettings : public TdeviceSettings, public IDeviceSettings {
 public:
  // The chip name is not used: file and section depend on the tool only.
  TGenericDeviceSettings(const std::string& chipName, const std::string& toolName);
  // Closes the working file and copies it over the per-tool mirror.
  ~TGenericDeviceSettings() override;
  TGenericDeviceSettings(const TGenericDeviceSettings&) = delete;
  TGenericDeviceSettings& operator=(const TGenericDeviceSettings&) = delete;

  // The class reference of this class.
  static std::unique_ptr<TdeviceSettings> Create(const std::string& chipName, const std::string& toolName);

  PD_IUNKNOWN_FORWARD

  void PD_STDCALL SetComPort(int32_t port) override;
  int32_t PD_STDCALL GetComPort() override;
  void PD_STDCALL SetBaudRate(int32_t rate) override;
  int32_t PD_STDCALL GetBaudRate() override;
  bool PD_STDCALL GetUseToolPower() override;
  void PD_STDCALL SetUseToolPower(bool use) override;
  void PD_STDCALL SetAutoConnect(bool autoConnect) override;
  bool PD_STDCALL GetAutoConnect() override;
  void PD_STDCALL SetAutoDownload(uint8_t autoDownload) override;
  bool PD_STDCALL GetAutoDownload() override;

  const std::string& WorkingFile() const { return ini_->FileName(); }
  const std::string& Section() const { return section_; }
  const std::string& MirrorPath() const { return mirrorPath_; }

 protected:
  void* FindInterface(const TGUID& iid) override;

 private:
  std::unique_ptr<TIniFile> ini_;
  std::string section_;
  std::string toolName_;
  std::string mirrorPath_;  // empty when there is none
};
