// Session and identity: establishing and ending the session, the target's
// description, name and identification, the chip list, host callbacks.
#include <cstring>
#include <string>

#include "api/command.h"
#include "api/debug_log.h"
#include "api/export_frame.h"
#include "api/export_support.h"
#include "api/exports_impl.h"
#include "api/host_callbacks.h"
#include "device/ide_settings.h"
#include "device/tool_family.h"
#include "files/chip_list.h"
#include "files/install_dirs.h"
#include "files/serial_port.h"
#include "platform/errors.h"
#include "platform/shortstring.h"

namespace {

// The host's target settings record.
constexpr size_t kRecordDescriptor = 4;
constexpr size_t kRecordFlags = 10;
constexpr size_t kRecordMode = 12;
// The host's device-id record.
constexpr size_t kIdRecordId = 4;
constexpr size_t kIdRecordText = 8;

}  // namespace

namespace impl {

bool DBG_ESTABLISH_COMMUNICATION1(void* settingsPath, void* e, uint32_t m) {
  TDebugLog::LogLine("ESTABLISH COMMUNICATION");
  const std::string path = ReadShortString(settingsPath);
  bool answer = false;
  // Every error from here on is discarded; the answer keeps its value.
  try {
    TGuardClaim claim("DBG_ESTABLISH_COMMUNICATION", e, m);
    if (!claim) return false;
    IIcd& icd = GetToolInterface();
    {
      TLumSuiteSettingsIni settings(path, icd.GetToolName());
      answer = icd.EstablishCommunication(static_cast<TiUnknownImp*>(&settings));
      ReportText(icd.GetLastErrorText(), e, m);
    }
    // The family's preparation runs after the guard is released: its
    // dialogs may run re-entrant exports.
    claim.Release();
    if (TSessionPreparation prepare = ToolFamily().prepareSession)
      if (!prepare(path, TErrorBufferRef(e, m))) answer = false;
  } catch (...) {
  }
  TDebugLog::LogLine("DONE->ESTABLISH COMMUNICATION");
  return answer;
}

bool DBG_ESTABLISH_COMMUNICATION(void* settingsPath, void* e, uint32_t m) {
  return DBG_ESTABLISH_COMMUNICATION1(settingsPath, e, m);
}

bool DBG_DISCONNECT(void* e, uint32_t m) {
  return RunCommand({.guard = "DBG_DISCONNECT", .session = TSessionCheck::None, .catchErrors = true}, e, m,
                    [&](TErrorBufferRef) {
                      IIcd& icd = GetToolInterface();
                      icd.Disconnect();
                      ReportText(icd.GetLastErrorText(), e, m);
                      return true;
                    });
}

bool DBG_RESET(void* e, uint32_t m) {
  // The exit line's spacing is kept as hosts and logs expect it.
  return RunCommand({.entry = "DBG_RESET", .guard = "DBG_RESET", .exit = "DONE -> DBG_RESET"}, e, m,
                    [](TErrorBufferRef b) { return GetToolInterface().Reset(b); });
}

bool DBG_ICD_RESET(void* e, uint32_t m) { return RunCommand({.guard = "DBG_ICD_RESET"}, e, m, Accept); }
bool DBG_TEST_COMM(void* e, uint32_t m) { return RunCommand({.guard = "DBG_TEST_COMM"}, e, m, Accept); }

bool DBG_GET_TARGET_NAME(void* name, int32_t nameMax, void* e, uint32_t m) {
  // Written before anything else, also when the command is refused.
  ReportText("???", name, static_cast<uint32_t>(nameMax));
  return RunCommand(
      {.entry = "DBG_GET_TARGET_NAME", .guard = "DBG_GET_TARGET_NAME", .exit = "DONE->DBG_GET_TARGET_NAME"}, e, m,
      [&](TErrorBufferRef) {
        ReportText(GetToolInterface().GetTargetName(), name, static_cast<uint32_t>(nameMax));
        return true;
      });
}

bool DBG_READ_DEVICE_ID(void* record) {
  TDebugLog::LogLine("DBG_READ_DEVICE_ID");
  bool answer = false;
  if (CommunicationUp()) {
    auto* r = static_cast<uint8_t*>(record);
    if (r) r[kIdRecordText] = 0;
    IIcd& icd = GetToolInterface();
    uint16_t id = 0;
    // The tool interface writes into a buffer of its own whose text is not
    // passed on.
    unsigned char privateBuffer[256] = {};
    TErrorBufferRef b(privateBuffer, 255);
    try {
      answer = icd.ReadDeviceId(id, b);
      if (r) {
        StoreOut<uint32_t>(r + kIdRecordId, id);
        WriteShortString(r + kIdRecordText, icd.GetLastErrorText());
      }
    } catch (...) {
      // The export has no error buffer: an error raised on the way (a
      // connection that fails, say) leaves its message in the record's text,
      // where the host reads why, and then goes on to the export's frame.
      if (r) WriteShortString(r + kIdRecordText, CurrentErrorMessage());
      throw;
    }
  }
  TDebugLog::LogLine("DONE->READ_DEVICE_ID");
  return answer;
}

bool DBG_SET_TARGET_MODE(void* record, void* e, uint32_t m) {
  TDebugLog::LogLine("DBG_SET_TARGET_MODE");
  const auto* r = static_cast<const uint8_t*>(record);
  uint32_t descriptorAddress = 0;
  if (r) std::memcpy(&descriptorAddress, r + kRecordDescriptor, sizeof descriptorAddress);
  if (descriptorAddress != 0) {
    IIcd& icd = GetToolInterface();
    TTargetSettingsMemory settings(icd.GetToolName());
    settings.SetDescriptor(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(descriptorAddress)));
    settings.SetTargetFlags(r[kRecordFlags]);
    settings.SetTargetModeByte(r[kRecordMode]);
    if (IsNativeRevision() && icd.IsCommunicationEstablished()) {
      // A fresh session for the new target.
      icd.Disconnect();
      icd.EstablishCommunication(static_cast<TiUnknownImp*>(&settings));
    } else {
      icd.ApplyTargetSettings(static_cast<TiUnknownImp*>(&settings));
    }
    ReportText(icd.GetLastErrorText(), e, m);
  }
  TDebugLog::LogLine("END -> DBG_SET_TARGET_MODE");
  return true;
}

bool DBG_UPDATE_FIRMWARE(void* fileName, void* e, uint32_t m) {
  const std::string file = ReadShortString(fileName);
  return RunCommand({.guard = "DBG_UPDATE_FIRMWARE", .session = TSessionCheck::None}, e, m, [&](TErrorBufferRef b) {
    IIcd& icd = GetToolInterface();
    bool answer = icd.UpdateFirmware(file, b);
    ReportText(icd.GetLastErrorText(), e, m);
    return answer;
  });
}

bool DBG_IS_PORT_AVALIBLE(int32_t port) { return IsPortAvailable(port); }

bool DBG_SET_DIRECTORY() {
  SetChipListFile(ChipListFile());
  return true;
}

bool DBG_SET_WARNING_CALLBACK(void* callback, void* e, uint32_t m) {
  return RunCommand({.guard = "DBG_SET_WARNING_CALLBACK", .session = TSessionCheck::None}, e, m, [&](TErrorBufferRef) {
    HostCallbacks().warning = callback;
    return true;
  });
}

bool DBG_SET_TARGET_ERROR_CALLBACK(void* callback, void* e, uint32_t m) {
  return RunCommand({.guard = "DBG_SET_TARGET_ERROR_CALLBACK", .session = TSessionCheck::None}, e, m,
                    [&](TErrorBufferRef) {
                      HostCallbacks().targetError = callback;
                      return true;
                    });
}

bool DBG_RAVEN_SET_TARGET(uint8_t powerMode, uint16_t voltage, void* e, uint32_t m) {
  return RunCommand({.guard = "DBG_RAVEN_SET_TARGET", .needs = &TToolCapabilities::setsTargetVoltage}, e, m,
                    [&](TErrorBufferRef b) {
                      // Only power mode 7 lets the tool power the target.
                      int32_t hundredths = powerMode == 7 ? voltage : 0;
                      return GetToolInterface().SetTargetVoltage(hundredths, b);
                    });
}

}  // namespace impl
