#include "device/native_mp_device.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/hex_writer.h"
#include "platform/application_info.h"
#include "platform/errors.h"
#include "platform/library_events.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace native {

namespace {

constexpr uint32_t kFlagProgrammerOnly = 4;
constexpr uint32_t kFlagFirmwareUpdate = 2;
constexpr uint32_t kLoadForVerify = 0x20000000;

// What the tools also answer for a blank check or verify that passed.
constexpr int32_t kCheckPassedToo = -5;

}  // namespace

extern "C" int32_t TOOLCALL NativeHaltCallback(TToolHandle handle, int32_t haltCode) {
  if (TrefList* list = RefList())
    // Only native devices are listed. No virtual call and no dynamic_cast:
    // the device may be in its destructor on the host's thread (it leaves
    // the list there).
    list->WithDevice(handle,
                     [haltCode](TrefListed& listed) { static_cast<TgenericMpDevice&>(listed).NoteToolHalt(haltCode); });
  return 0;
}

TgenericMpDevice::TgenericMpDevice(std::string toolName, TNativeToolApiClass apiClass,
                                   TdeviceSettingsClass settingsClass)
    : TmpDeviceBase(std::move(toolName), settingsClass), apiClass_(apiClass) {
  RefListEnsure().Add(this);
}

TgenericMpDevice::~TgenericMpDevice() {
  try {
    if (IsConnected() && LibraryUnloading()) {
      // Under the loader lock no thread can end, and a tool ends its own in
      // DBTUninitialize: only the halt callback is cleared, so that no halt
      // the tool reports later reaches this library once it is gone. The
      // session stays open in the tool DLL, which stays loaded until the
      // process ends; it is recorded, so that a later load of this library
      // can close it.
      Note(ToolApi().DBTSetOnHaltCallback(ToolHandle(), static_cast<THaltCallbackProc>(nullptr)));
      ToolApi().RecordSessionLeftOpen(ToolHandle());
    } else if (IsConnected()) {
      Disconnect();
      TeardownSettleWait(1000);
    }
  } catch (...) {
    // Nothing may escape the teardown.
  }
  if (TrefList* list = RefList()) list->Remove(this);
  api_.reset();
}

INativeToolApi& TgenericMpDevice::ToolApi() {
  if (!api_) api_ = apiClass_();
  return *api_;
}

int32_t TgenericMpDevice::Note(int32_t result) {
  SetLastError(result);
  return result;
}

void TgenericMpDevice::NoteHalt(int32_t code) {
  if (code != 0) haltReason_.store(static_cast<uint32_t>(code), std::memory_order_relaxed);
  haltSeen_.store(true, std::memory_order_release);
}

void TgenericMpDevice::NoteToolHalt(int32_t code) {
  if (code == kHaltRequested && !haltRequested_.load(std::memory_order_acquire)) return;
  NoteHalt(code);
}

uint32_t TgenericMpDevice::MemoryCode(uint8_t space) {
  static const uint32_t codes[8] = {ToolMemEeprom, ToolMemData, ToolMemProgram, ToolMemProgram,
                                    ToolMemConfig, 0x40,        0x20000,        ToolMemDeviceId};
  return space < 8 ? codes[space] : 0;
}

bool TgenericMpDevice::Connect(const std::string& chipName, TErrorBufferRef) {
  if (IsConnected()) Disconnect();
  PrepareSettings(chipName);
  INativeToolApi& api = ToolApi();
  if (!api.Loaded()) api.ReloadToolLibrary();
  if (!api.Loaded()) {
    SetLastError(ToolResultNotLoaded);
    return false;
  }
  if (targetMode_ == 1) connectionFlags_ |= kFlagProgrammerOnly;
  // The name buffer: a length byte, the name with one NUL appended, zeros
  // after it; the tool's device database spells the 16-bit cores "dsPIC".
  // The tool reads the name up to its NUL, so the NUL always fits: a name
  // is cut to the 254 characters that leave room for it.
  std::memset(nameBuffer_, 0, sizeof nameBuffer_);
  const size_t length = std::min(chipName.size(), sizeof nameBuffer_ - 2);
  nameBuffer_[0] = static_cast<char>(length + 1);
  std::memcpy(nameBuffer_ + 1, chipName.data(), length);  // the NUL after it is from the zeroing
  chipName_ = chipName.substr(0, length) + '\0';
  if (char* ds = std::strstr(nameBuffer_ + 1, "DS")) ds[0] = 'd', ds[1] = 's';
  TToolHandle handle = nullptr;
  const int32_t result = InitializeTool(connectionFlags_, &handle);
  if (result < 0) {
    SetToolHandle(nullptr);
    return false;
  }
  SetToolHandle(handle);
  if (targetMode_ == 1) return true;
  if (Note(api.DBTSetOnHaltCallback(handle, &NativeHaltCallback)) >= 0) return true;
  // Without the halt callback no run would ever be seen to stop: the tool is
  // closed again, so that no later command finds a session that half exists.
  const int32_t failure = LastError();
  api.DBTUninitialize(handle);
  SetToolHandle(nullptr);
  SetLastError(failure);
  return false;
}

bool TgenericMpDevice::Disconnect() {
  TToolHandle handle = ToolHandle();
  if (!handle) return true;
  INativeToolApi& api = ToolApi();
  Note(api.DBTSetOnHaltCallback(handle, static_cast<THaltCallbackProc>(nullptr)));
  api.DBTUninitialize(handle);
  SetToolHandle(nullptr);
  SetLastError(0);
  return true;
}

bool TgenericMpDevice::DownloadHexFile(const std::string& fileName, uint8_t, TErrorBufferRef) {
  hexFileName_ = fileName + '\0';
  downloadResult_ = Note(ToolApi().DBTLoadFile(ToolHandle(), 0u, hexFileName_.c_str())) >= 0;
  return downloadResult_;
}

bool TgenericMpDevice::Halt() {
  TToolHandle handle = ToolHandle();
  if (!handle) return false;
  haltRequested_.store(true, std::memory_order_release);
  NoteHalt(kHaltRequested);
  if (targetMode_ == 1) return true;
  return Note(ToolApi().DBTHalt(handle, 0u)) >= 0;
}

bool TgenericMpDevice::Run() {
  if (targetMode_ == 1) {
    NoteHalt(0);
    return true;
  }
  haltRequested_.store(false, std::memory_order_release);
  const bool started = Note(ToolApi().DBTRun(ToolHandle(), 1u)) >= 0;
  haltSeen_.store(started, std::memory_order_release);
  return started;
}

bool TgenericMpDevice::RunUntilHalt(uint8_t& reason) {
  haltRequested_.store(false, std::memory_order_release);
  haltSeen_.store(false, std::memory_order_relaxed);
  haltReason_.store(kHaltBreakpoint, std::memory_order_relaxed);
  if (Note(ToolApi().DBTRun(ToolHandle(), 1u)) < 0) {
    haltSeen_.store(true, std::memory_order_relaxed);
    return false;
  }
  // The halt comes from the DLL's callback (or from Halt, called by an
  // export the host runs while it processes its messages here). A host that
  // is closing gets its message loop back: the wait ends, and the reason is
  // the one stored (a breakpoint unless the callback told otherwise).
  while (!HaltSeen() && ApplicationInfo().IdleUnlessTerminating()) Platform().SleepMs(100);
  switch (HaltReason()) {
    case kHaltRequested: reason = kReasonHaltCalled; break;
    case kHaltBreakpoint: reason = kReasonStopped; break;
    case kHaltOther: reason = kReasonOther; break;
    default: reason = 0; break;
  }
  return true;
}

bool TgenericMpDevice::Step() { return Note(ToolApi().DBTStep(ToolHandle())) >= 0; }

bool TgenericMpDevice::Reset(TErrorBufferRef e) {
  if (!IsConnected()) Connect(GetTargetName(), e);
  return Note(ToolApi().DBTReset(ToolHandle(), 1u)) >= 0;
}

bool TgenericMpDevice::GetPc(int32_t& pc) {
  uint32_t value = 0;
  const int32_t result = Note(ToolApi().DBTGetPC(ToolHandle(), &value));
  pc = static_cast<int32_t>(value);
  return result >= 0;
}

bool TgenericMpDevice::SetPc(int32_t pc) {
  return Note(ToolApi().DBTSetPC(ToolHandle(), static_cast<uint32_t>(pc))) >= 0;
}

bool TgenericMpDevice::SetBreakpoint(int32_t address, TErrorBufferRef) {
  if (Note(ToolApi().DBTSetBreakpoint(ToolHandle(), static_cast<uint32_t>(address))) < 0) return false;
  breakpoints_.Add(address);
  return true;
}

bool TgenericMpDevice::ClearBreakpoint(int32_t address, TErrorBufferRef) {
  INativeToolApi& api = ToolApi();
  api.EnsureLoaded();
  if (address == -1) {
    size_t i = 0;
    while (i < breakpoints_.Count()) {
      if (Note(api.DBTClearBreakpoint(ToolHandle(), static_cast<uint32_t>(breakpoints_[i]))) >= 0)
        breakpoints_.Delete(i);
      else
        ++i;
    }
    return breakpoints_.Count() == 0;
  }
  if (Note(api.DBTClearBreakpoint(ToolHandle(), static_cast<uint32_t>(address))) < 0) return false;
  breakpoints_.Remove(address);
  return true;
}

uint32_t TgenericMpDevice::TranslateAddress(uint32_t address, uint8_t space) {
  if (space != kSpaceIdArea && space != kSpaceConfig) return address;
  uint32_t start = 0, size = 0;
  uint8_t byte1 = 0, byte2 = 0;
  Note(ToolApi().DBTGetMemoryParameters(ToolHandle(), MemoryCode(space), &start, &size, &byte1, &byte2));
  return space == kSpaceIdArea ? address + start : address;
}

bool TgenericMpDevice::ReadMemory(uint32_t address, uint32_t count, uint8_t* destination, uint32_t& done,
                                  uint8_t space) {
  done = 0;
  if (Note(ToolApi().DBTReadMemory(ToolHandle(), MemoryCode(space) | ToolMemReadFlag, address, count, destination,
             &done)) < 0)
    return false;
  if (done >= count) return true;
  // The tool answered success but gave fewer bytes than asked: the rest of
  // the destination is not the target's, so the read fails, with a text of
  // its own since the tool reported none.
  shortRead_ = {done, count};
  SetLastError(kErrorShortRead);
  return false;
}

bool TgenericMpDevice::WriteMemory(uint32_t address, uint32_t count, const uint8_t* source, uint32_t& done,
                                   uint8_t space) {
  done = 0;
  return Note(ToolApi().DBTWriteMemory(ToolHandle(), MemoryCode(space), address, count, source, &done)) >= 0;
}

bool TgenericMpDevice::ReadMemoryToHex(THexFileWriter& writer, uint8_t space, const uint8_t*) {
  uint32_t start = 0, size = 0;
  uint8_t byte1 = 0, byte2 = 0;
  // A region the tool gives no place or bytes for is one the chip lacks
  // (a chip without data EEPROM, say): it is left out of the file and the
  // upload goes on with the next region.
  if (Note(ToolApi().DBTGetMemoryParameters(ToolHandle(), MemoryCode(space), &start, &size, &byte1, &byte2)) < 0 ||
      size == 0)
    return true;
  std::vector<uint8_t> bytes(size);
  uint32_t done = 0;
  // A region that cannot be read, or comes back short, is not put in the
  // file as if read.
  if (!ReadMemory(start, size, bytes.data(), done, space)) return false;
  const int kind = space == kSpaceEeprom ? hmkEeprom : space == kSpaceConfig ? hmkConfig : hmkProgram;
  writer.WriteBlock(static_cast<int32_t>(start), kind, bytes);
  writer.Flush();
  return true;
}

bool TgenericMpDevice::UpdateFirmware(const std::string&, TErrorBufferRef) {
  if (IsConnected()) Disconnect();
  // A firmware update asks for no handle.
  return InitializeTool(kFlagFirmwareUpdate, nullptr) >= 0;
}

int32_t TgenericMpDevice::InitializeTool(uint32_t flags, TToolHandle* handle) {
  INativeToolApi& api = ToolApi();
  const char* name = nameBuffer_ + 1;
  int32_t result = Note(api.DBTInitialize(name, flags, initReserved_, handle));
  // A tool busy with the session an earlier load of this library left open
  // (it was unloaded connected) is this process's own: that session is
  // closed and the tool initialised once more. A busy tool with no such
  // session recorded -- another program's, or another client's in this
  // process -- is reported as it is.
  if (result == ToolResultBusy) {
    if (TToolHandle left = api.SessionLeftOpen()) {
      api.ForgetSessionLeftOpen();
      api.DBTUninitialize(left);
      result = Note(api.DBTInitialize(name, flags, initReserved_, handle));
    }
  }
  return result;
}

bool TgenericMpDevice::Erase() { return Note(ToolApi().PGMErase(ToolHandle(), 0u)) >= 0; }

bool TgenericMpDevice::VerifyHexFile(const std::string& fileName) {
  const std::string name = fileName + '\0' + '\0';
  if (Note(ToolApi().DBTLoadFile(ToolHandle(), kLoadForVerify, name.c_str())) < 0) return false;
  return CheckAnswer(ToolApi().PGMVerify(ToolHandle(), 0));
}

bool TgenericMpDevice::BlankCheck() {
  return CheckAnswer(ToolApi().PGMBlankCheck(ToolHandle(), 0));
}

bool TgenericMpDevice::CheckAnswer(int32_t result) {
  if (result == 1) return false;
  if (result >= 0 || result == kCheckPassedToo) return true;
  // The check was not made: neither a pass nor a difference. The tool's
  // code becomes the last error and its text is raised, for the command
  // to report.
  SetLastError(result);
  throw EDriverError(GetLastErrorText());
}

std::string TgenericMpDevice::GetLastErrorText() {
  if (lastError_ == kErrorShortRead)
    return "Only " + std::to_string(shortRead_.done) + " of " + std::to_string(shortRead_.asked) +
           " bytes could be read from the target";
  return Trim(ToolApi().GetErrorText(lastError_));
}

std::string TgenericMpDevice::GetToolName() { return ToolApi().GetToolName(); }

}  // namespace native
