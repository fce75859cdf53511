#include "device/mp_device.h"

#include <algorithm>
#include <cstring>

#include "platform/application_info.h"
#include "platform/library_events.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

// "Read" memory codes; -1: refused, -2: answered true without a transfer.
constexpr int kRefused = -1;
constexpr int kNoTransfer = -2;
int ReadCode(uint8_t space) {
  switch (space) {
    case kSpaceEeprom: return 3;
    case kSpaceData: return 4;
    case kSpaceProgram:
    case kSpaceProgramIcd: return 0;
    case kSpaceConfig: return 1;
    case 5: return 2;
    case kSpaceIdArea: return kNoTransfer;
    default: return kRefused;
  }
}

// "Write" flags; empty: refused.
std::string WriteFlag(uint8_t space) {
  switch (space) {
    case kSpaceEeprom: return "/e";
    case kSpaceData: return "/r";
    case kSpaceProgram:
    case kSpaceProgramIcd: return "/p";
    default: return "";
  }
}

// The text up to its first NUL, as the facade receives a NUL-terminated name.
std::string UpToNul(const std::string& s) { return s.substr(0, s.find('\0')); }

}  // namespace

TgenericMpDevice::TgenericMpDevice(const TToolProfile& profile, TMpToolApiClass apiClass)
    : TgenericMpDevice(profile.toolName, std::move(apiClass), &TGenericDeviceSettings::Create, profile.olderBuild) {}

TgenericMpDevice::TgenericMpDevice(std::string toolName, TMpToolApiClass apiClass, TdeviceSettingsClass settingsClass,
                                   bool olderBuild)
    : TmpDeviceBase(std::move(toolName), settingsClass), apiClass_(std::move(apiClass)), olderBuild_(olderBuild) {}

TgenericMpDevice::~TgenericMpDevice() {
  // While the library unloads, under the loader lock, nothing is sent: an MDB
  // command runs in the JVM, whose threads (and the tool's, which
  // "Disconnect" ends) cannot start or end while the lock is held. The tool
  // stays selected in the JVM, which stays in the process. Otherwise a tool
  // the host disconnected (or never connected) is left alone at once, and an
  // open session is closed and given its second to settle.
  if (LibraryUnloading()) return;
  if (!toolSessionOpen_ || !RuntimeExists()) return;
  try {
    Disconnect();
    TeardownSettleWait(1000);
  } catch (...) {
    // Nothing may escape the teardown.
  }
}

IMpToolApi& TgenericMpDevice::EnsureApi() {
  if (!api_) api_ = CreateToolApi();
  api_->EnsurePrepared();
  return *api_;
}

void TgenericMpDevice::RequireRuntime(const char* operation) {
  if (olderBuild_ && !RuntimeExists())
    throw EAssertionFailed(std::string("Assertion failed: ") + operation + " needs the Java runtime");
}

bool TgenericMpDevice::IsConnected() { return RuntimeExists(); }

bool TgenericMpDevice::Connect(const std::string& chipName, TErrorBufferRef e) {
  if (RuntimeExists()) Disconnect();
  PrepareSettings(chipName);
  IMpToolApi& api = EnsureApi();
  if (!api.Prepared()) {
    SetLastError(kErrorApiNotLoaded);
    return false;
  }
  chipName_ = chipName.substr(0, 255);
  // Programmer only in target mode 1; a debug connection after a programming
  // session must not keep the bit.
  if (targetMode_ == 1)
    connectionFlags_ |= 1u;
  else
    connectionFlags_ &= ~1u;
  toolSessionOpen_ = true;  // even a failed attempt may have left the tool half selected
  return api.Connect(chipName_, static_cast<uint8_t>(connectionFlags_ & 0xFF), e);
}

bool TgenericMpDevice::Disconnect() {
  if (RuntimeExists()) {
    EnsureApi().Disconnect();
    SetLastError(0);
  }
  toolSessionOpen_ = false;
  return true;
}

bool TgenericMpDevice::DownloadHexFile(const std::string& fileName, uint8_t, TErrorBufferRef e) {
  RequireRuntime("DownloadHexFile");
  hexFileName_ = fileName + '\0';
  IMpToolApi& api = EnsureApi();
  downloadResult_ = api.ProgramHexFile(UpToNul(hexFileName_), e);
  return downloadResult_;
}

bool TgenericMpDevice::Halt() {
  IMpToolApi& api = EnsureApi();
  if (!RuntimeExists()) return false;
  haltSeen_ = true;
  haltReason_ = kHaltRequested;
  if (targetMode_ == 1) return true;
  return api.Halt();
}

bool TgenericMpDevice::Run() {
  RequireRuntime("Run");
  IMpToolApi& api = EnsureApi();
  if (targetMode_ == 1) {
    haltSeen_ = true;
    return true;
  }
  haltSeen_ = api.Run();
  return haltSeen_;
}

bool TgenericMpDevice::RunUntilHalt(uint8_t& reason) {
  RequireRuntime("RunUntilHalt");
  haltSeen_ = false;
  haltReason_ = kHaltBreakpoint;
  IMpToolApi& api = EnsureApi();
  if (!api.Run()) {
    reason = kReasonStopped;
    return false;
  }
  for (;;) {
    if (haltSeen_) {  // Halt was called while the host processed its messages
      SettleWait(100);
      reason = kReasonHaltCalled;
      return true;
    }
    if (api.ReadPC() != kPcRunning) {  // stopped, or the read failed
      SettleWait(100);
      reason = kReasonStopped;
      haltSeen_ = true;
      return true;
    }
    // A host that is closing gets its message loop back; the target is
    // reported as stopped by itself, as the native wait reports it.
    if (!ApplicationInfo().IdleUnlessTerminating()) break;
    Platform().SleepMs(100);
  }
  reason = kReasonStopped;
  return true;
}

bool TgenericMpDevice::Step() {
  RequireRuntime("Step");
  return EnsureApi().StepInstruction();
}

bool TgenericMpDevice::Reset(TErrorBufferRef e) {
  IMpToolApi& api = EnsureApi();
  if (!IsConnected()) Connect(chipName_, e);
  return api.ResetTarget();
}

bool TgenericMpDevice::GetPc(int32_t& pc) {
  RequireRuntime("GetPc");
  pc = EnsureApi().ReadPC();
  return pc != 0;
}

bool TgenericMpDevice::SetPc(int32_t) { return NotSupported(0, 0); }

bool TgenericMpDevice::SetBreakpoint(int32_t address, TErrorBufferRef e) {
  RequireRuntime("SetBreakpoint");
  if (!EnsureApi().SetBreakpoint(static_cast<uint32_t>(address), e)) return false;
  breakpoints_.Add(address);
  return true;
}

bool TgenericMpDevice::ClearBreakpoint(int32_t address, TErrorBufferRef e) {
  RequireRuntime("ClearBreakpoint");
  IMpToolApi& api = EnsureApi();
  if (address == -1) {
    size_t i = 0;
    while (i < breakpoints_.Count()) {
      if (api.ClearBreakpoint(static_cast<uint32_t>(breakpoints_[i]), e))
        breakpoints_.Delete(i);
      else
        ++i;  // stays listed
    }
    return breakpoints_.Count() == 0;
  }
  if (!api.ClearBreakpoint(static_cast<uint32_t>(address), e)) return false;
  breakpoints_.Remove(address);
  return true;
}

uint32_t TgenericMpDevice::TranslateAddress(uint32_t address, uint8_t) {
  RequireRuntime("TranslateAddress");
  return address;
}

bool TgenericMpDevice::ReadMemory(uint32_t address, uint32_t count, uint8_t* destination, uint32_t& done,
                                  uint8_t space) {
  RequireRuntime("ReadMemory");
  IMpToolApi& api = EnsureApi();
  const int code = ReadCode(space);
  if (code == kRefused) return false;
  if (code == kNoTransfer) return true;
  const std::string reply = api.ReadMemory(address, count, code);
  done = static_cast<uint32_t>(reply.size());
  std::memcpy(destination, reply.data(), std::min<size_t>(reply.size(), count));
  return !reply.empty();
}

bool TgenericMpDevice::WriteMemory(uint32_t address, uint32_t count, const uint8_t* source, uint32_t&,
                                   uint8_t space) {
  RequireRuntime("WriteMemory");
  IMpToolApi& api = EnsureApi();
  const std::string flag = WriteFlag(space);
  if (flag.empty()) return false;
  // The bytes travel as one 32-bit value: more than four would be lost.
  if (count > kJavaBridgeWriteLimit) return false;
  uint32_t value = 0;
  for (uint32_t i = 0; i < count; ++i) value = value * 256 + source[i];
  // A write the tool refused is not reported as done.
  return api.WriteMemory(address, count, std::to_string(static_cast<int32_t>(value)), flag);
}

bool TgenericMpDevice::UpdateFirmware(const std::string&, TErrorBufferRef e) {
  RequireRuntime("UpdateFirmware");
  IMpToolApi& api = EnsureApi();
  if (RuntimeExists()) Disconnect();
  return api.Connect("", 0xFF, e);
}

bool TgenericMpDevice::ReadMemoryToHex(THexFileWriter&, uint8_t, const uint8_t*) { return false; }

std::string TgenericMpDevice::GetLastErrorText() { return Trim(EnsureApi().GetErrorText(lastError_)); }

bool TgenericMpDevice::Erase() { return EnsureApi().EraseChip(); }

bool TgenericMpDevice::VerifyHexFile(const std::string& fileName) {
  unsigned char privateBuffer[256] = {0};
  return EnsureApi().ProgramHexFile(UpToNul(fileName + std::string(2, '\0')), {privateBuffer, 255});
}

bool TgenericMpDevice::BlankCheck() { return true; }

std::string TgenericMpDevice::GetToolName() { return EnsureApi().GetToolName(); }

bool TgenericMpDevice::SetVoltage(int32_t hundredths) {
  EnsureApi().SetTargetVoltage(hundredths);
  return true;
}

bool TgenericMpDevice::VoltageChanged() { return EnsureApi().VoltageChangePending(); }

bool TgenericMpDevice::ToolReleased() { return EnsureApi().ToolReleased(); }
