/*
 * Adapts each IIcd request to calls of one owned IDebugDevice, letting the TToolCapabilities
 * record in can_ decide what differs between tools. Operations that touch the target first call
 * EnsureConnected, which connects lazily with chipName_. EstablishCommunication only disconnects
 * and takes the host's settings, so the next operation does the connecting. Operations whose
 * failure the host reads from the error buffer end in Reported. Downloads, erases and checks clear
 * the verification results, and a failed check adds one failure line.
 */
#include "device/tool_interface_impl.h"

#include <cstring>

#include "files/hex_writer.h"
#include "device/callback_handler.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/text.h"

// Seven copies of one tab-ended field, so the line itself ends in a tab; VerifyBlank and
// VerifyHexFile store it as their only result line when the device's check fails.
std::string VerifyFailureLine() {
  std::string line;
  for (int i = 0; i < 7; ++i) line += "FFFF FF FF\t";
  return line;
}

TmpToolInterface::TmpToolInterface(std::unique_ptr<IDebugDevice> device, const TToolCapabilities& capabilities)
    : device_(std::move(device)), can_(capabilities) {}

TmpToolInterface::~TmpToolInterface() {
  verificationResults_.clear();
  device_.reset();
}

void* TmpToolInterface::FindInterface(const TGUID& iid) {
  if (iid == IID_IIcd) return static_cast<IIcd*>(this);
  return TiUnknownImp::FindInterface(iid);
}

// Returns at once while the device is still usable. Otherwise it clears communication_ and
// connects under a "Connecting" status, which is popped whether the connect succeeds or throws.
// The outer catch also catches the EDriverError raised for a failed connection and raises it again
// wrapped. A tool that does not raise connection failures answers false instead.
bool TmpToolInterface::EnsureConnected(TErrorBufferRef e) {
  // A device that counts as connected while its back-end lives (the JVM)
  // needs the tool selected again after a new target supply, or after a
  // disconnect released the tool.
  if (device_->IsConnected() &&
      (!can_.reselectsAfterSupplyChange || (!device_->VoltageChanged() && !device_->ToolReleased())))
    return true;
  communication_ = false;
  // The prompt starts with the tool's default chip, and its answer is kept as typed, so it appears
  // only while no name is known; ApplyTargetSettings normally fills the name first.
  if (chipName_.empty()) {
    std::string answer(can_.defaultChip);
    Platform().InputQuery("Enter Device", "Enter Device", answer);
    chipName_ = answer;
  }
  try {
    if (progressHandler_) progressHandler_->PushStatus("Connecting");
    bool connected = false;
    try {
      connected = device_->Connect(chipName_, e);
    } catch (...) {
      if (progressHandler_) progressHandler_->PopStatus();
      throw;
    }
    if (progressHandler_) progressHandler_->PopStatus();
    if (!connected && can_.raisesConnectionFailures) throw EDriverError(device_->GetLastErrorText());
    return connected;
  } catch (...) {
    throw EDriverError("unable to open device: " + CurrentErrorMessage());
  }
}

bool TmpToolInterface::UploadFromTarget(IOutFile& stream, TErrorBufferRef e) {
  if (!can_.readsBackProgramMemory) return false;
  EnsureConnected(e);
  THexFileWriter writer(stream, chipName_);
  // The first region that cannot be read ends the upload with the device's
  // error, and the file gets no end record: a reader sees it is incomplete.
  for (uint8_t space : {kSpaceProgramIcd, kSpaceEeprom, kSpaceConfig})
    if (!device_->ReadMemoryToHex(writer, space, descriptor_.data())) return false;
  writer.Finish();
  writer.Flush();
  return true;
}

bool TmpToolInterface::ReadDeviceId(uint16_t& id, TErrorBufferRef e) {
  // Without a device-id read, the id comes from the descriptor's two little-endian bytes at
  // kDescriptorDeviceId, and the answer is the connection's result.
  if (!can_.readsDeviceId) {
    const bool connected = EnsureConnected(e);
    id = DescriptorId();
    return connected;
  }
  EnsureConnected(e);
  uint8_t bytes[2] = {0xFF, 0xFF};
  const bool read = ReadIdMemory(0, 2, bytes, e);
  // Little-endian: bytes 0x45, 0x12 give 0x1245. An id whose low 12 bits are all ones, such as
  // 0xFFFF or 0x3FFF, is replaced by the descriptor's id, while the answer stays the read's.
  id = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  if (read && (id & 0x0FFF) == 0x0FFF) id = DescriptorId();
  return read;
}

bool TmpToolInterface::EstablishCommunication(IUnknownIntf* settings) {
  // The connection is left to the next operation, whose EnsureConnected finds the device
  // disconnected; communication_ keeps IsCommunicationEstablished true meanwhile.
  if (device_->IsConnected()) device_->Disconnect();
  ApplyTargetSettings(settings);
  communication_ = true;
  return true;
}

bool TmpToolInterface::Disconnect() {
  const bool answer = device_->Disconnect();
  communication_ = false;
  return answer;
}

bool TmpToolInterface::WriteSpace(uint32_t address, uint32_t count, const uint8_t* data, uint8_t space,
                                  TErrorBufferRef e) {
  uint32_t done = 0;
  const bool answer = device_->WriteMemory(address, count, data, done, space);
  // Without the capability a partial write fails: an answer of true with 32 of 64 bytes done gives
  // false. A tool that explains refused writes answers with the device's result alone.
  if (!can_.explainsRefusedWrites) return answer && done == count;
  // The device takes no error buffer for a write: the host learns here why
  // its write was refused.
  if (!answer) {
    std::string text = "Failed to write " + std::string(space == kSpaceEeprom ? "EEPROM" : "RAM") + " at " +
                       Hex8(address);
    if (count > kJavaBridgeWriteLimit)
      text += ": at most " + std::to_string(kJavaBridgeWriteLimit) + " bytes are written at a time";
    e.Report(text);
  }
  return answer;
}

bool TmpToolInterface::ModifyRom(uint32_t address, uint32_t count, const uint8_t* data, TErrorBufferRef e) {
  EnsureConnected(e);
  // The connect comes before the capability check, so even a tool that cannot write program memory
  // connects. count is in words: 8 words write 16 bytes.
  if (!can_.writesProgramMemory) return false;
  return Reported(WriteSpace(address, 2 * count, data, kSpaceProgramIcd, e), e);
}

bool TmpToolInterface::UpdateFirmware(const std::string& fileName, TErrorBufferRef e) {
  if (!can_.updatesFirmware) return true;
  EnsureConnected(e);
  return device_->UpdateFirmware(fileName, e);
}

bool TmpToolInterface::IsCommunicationEstablished() { return communication_ || device_->IsConnected(); }

bool TmpToolInterface::ClearBreakpoint(int32_t address, TErrorBufferRef e) {
  // A tool that raises connection failures has already thrown on a failed connect, so false here
  // means a tool that does not raise and did not connect.
  if (!EnsureConnected(e) && !can_.raisesConnectionFailures) return false;
  return Reported(device_->ClearBreakpoint(address, e), e);
}

bool TmpToolInterface::DownloadToTarget(const std::string& fileName, uint8_t option, TErrorBufferRef e) {
  verificationResults_.clear();
  if (!EnsureConnected(e) && !can_.raisesConnectionFailures) return false;
  return Reported(device_->DownloadHexFile(fileName, option, e), e);
}

bool TmpToolInterface::Halt(TErrorBufferRef e) {
  EnsureConnected(e);
  return device_->Halt();
}

bool TmpToolInterface::RunToHalt(TErrorBufferRef e) {
  EnsureConnected(e);
  uint8_t reason = 0;
  device_->RunUntilHalt(reason);
  return true;
}

bool TmpToolInterface::Run(TErrorBufferRef e) {
  EnsureConnected(e);
  return Reported(device_->Run(), e);
}

bool TmpToolInterface::Reset(TErrorBufferRef e) {
  if (!EnsureConnected(e) && !can_.raisesConnectionFailures) return false;
  return device_->Reset(e);
}

bool TmpToolInterface::Go(uint32_t& pc, uint8_t& reason, TErrorBufferRef e) {
  EnsureConnected(e);
  // The device writes the reason byte only when it has one.
  const bool answer = device_->RunUntilHalt(reason);
  // The program counter is read whatever the run answered; a run that failed
  // keeps its own error for the host's text, not the read's.
  const int32_t runError = device_->LastError();
  // runError is taken before GetPc because the read can set its own error; after a successful run,
  // the read's error is the one left.
  int32_t counter = 0;
  const bool read = device_->GetPc(counter);
  if (!answer) device_->SetLastError(runError);
  // A read that failed gives no value: -1 marks the counter unknown. (The
  // Java-bridge device answers false for a counter of 0, which is a value:
  // its record does not ask for the mark.)
  if (!read && can_.marksUnreadPcUnknown) counter = -1;
  pc = static_cast<uint32_t>(counter);
  return Reported(answer, e);
}

bool TmpToolInterface::Step(TErrorBufferRef e) {
  if (!EnsureConnected(e) && !can_.raisesConnectionFailures) return false;
  return device_->Step();
}

bool TmpToolInterface::SetBreakpoint(int32_t address, TErrorBufferRef e) {
  if (!EnsureConnected(e) && !can_.raisesConnectionFailures) return false;
  return Reported(device_->SetBreakpoint(address, e), e);
}

std::string TmpToolInterface::GetTargetName() { return device_->GetTargetName(); }

int32_t TmpToolInterface::GetPc(TErrorBufferRef e) {
  EnsureConnected(e);
  int32_t pc = 0;
  // Gives -1 for a failed read on every tool, unlike Go, which marks the counter only where the
  // capability asks for it.
  return device_->GetPc(pc) ? pc : -1;
}

bool TmpToolInterface::ReadIdMemory(uint32_t address, uint32_t count, uint8_t* buffer, TErrorBufferRef e) {
  EnsureConnected(e);
  // Zeroing first makes bytes the device leaves unfilled read as 0. The address is translated for
  // the ID area, and the result does not go through Reported.
  std::memset(buffer, 0, count);
  const uint32_t translated = device_->TranslateAddress(address, kSpaceIdArea);
  uint32_t done = 0;
  return device_->ReadMemory(translated, count, buffer, done, kSpaceIdArea);
}

bool TmpToolInterface::ReadRam(uint32_t address, uint32_t count, uint8_t* buffer, TErrorBufferRef e) {
  EnsureConnected(e);
  uint32_t done = 0;
  return Reported(device_->ReadMemory(address, count, buffer, done, kSpaceData), e);
}

bool TmpToolInterface::ReadRom(uint32_t address, uint32_t wordCount, uint8_t* buffer, TErrorBufferRef e) {
  EnsureConnected(e);
  uint32_t done = 0;
  // wordCount counts two-byte program words: 4 words read 8 bytes.
  return Reported(device_->ReadMemory(address, 2 * wordCount, buffer, done, kSpaceProgramIcd), e);
}

bool TmpToolInterface::ReadEeprom(uint32_t address, uint32_t count, uint8_t* buffer, TErrorBufferRef e) {
  EnsureConnected(e);
  uint32_t done = 0;
  return Reported(device_->ReadMemory(address, count, buffer, done, kSpaceEeprom), e);
}

bool TmpToolInterface::ModifyEeprom(uint32_t address, uint32_t count, const uint8_t* data, TErrorBufferRef e) {
  EnsureConnected(e);
  return Reported(WriteEeprom(address, count, data, e), e);
}

bool TmpToolInterface::WriteRam(uint32_t address, uint32_t count, const uint8_t* data, TErrorBufferRef e) {
  EnsureConnected(e);
  return Reported(WriteSpace(address, count, data, kSpaceData, e), e);
}

bool TmpToolInterface::WriteRom(uint32_t address, uint32_t count, const uint8_t* data, TErrorBufferRef e) {
  if (!can_.writesProgramMemory) return false;
  EnsureConnected(e);
  // Program memory counts in words of two bytes, as the reads do.
  return Reported(WriteSpace(address, 2 * count, data, kSpaceProgramIcd, e), e);
}

bool TmpToolInterface::WriteEeprom(uint32_t address, uint32_t count, const uint8_t* data, TErrorBufferRef e) {
  EnsureConnected(e);
  return Reported(WriteSpace(address, count, data, kSpaceEeprom, e), e);
}

bool TmpToolInterface::ReadStack(int32_t first, int32_t second, TErrorBufferRef e) {
  EnsureConnected(e);
  return Reported(device_->NotSupported(first, second), e);
}

bool TmpToolInterface::EraseChip(TErrorBufferRef e) {
  verificationResults_.clear();
  EnsureConnected(e);
  return Reported(device_->Erase(), e);
}

void TmpToolInterface::ReportLastError(TErrorBufferRef e) {
  if (can_.reportsDeviceErrorText) e.Report(GetLastErrorText());
}

bool TmpToolInterface::Reported(bool answer, TErrorBufferRef e) {
  ReportLastError(e);
  return answer;
}

std::string TmpToolInterface::GetLastErrorText() {
  std::string text = device_->GetLastErrorText();
  return SameText(text, "Success") ? std::string() : text;
}

bool TmpToolInterface::VerifyBlank(TErrorBufferRef e) {
  if (!can_.blankChecks) return true;
  EnsureConnected(e);
  verificationResults_.clear();
  const bool answer = device_->BlankCheck();
  if (!answer) verificationResults_.push_back(VerifyFailureLine());
  return answer;
}

bool TmpToolInterface::VerifyHexFile(const std::string& fileName, TErrorBufferRef e) {
  EnsureConnected(e);
  // The results are cleared only after the connect, so a failed connect leaves the previous lines
  // in place.
  verificationResults_.clear();
  const bool answer = device_->VerifyHexFile(fileName);
  if (!answer) verificationResults_.push_back(VerifyFailureLine());
  return answer;
}

void TmpToolInterface::GetOptions(TDebugOptions& options) { device_->GetOptions(options); }

void TmpToolInterface::SetOptions(const TDebugOptions& options) { device_->SetOptions(options); }

void TmpToolInterface::ApplyTargetSettings(IUnknownIntf* settings) {
  if (!settings) return;
  void* found = nullptr;
  // The descriptor's name is length-prefixed at byte 0: a length byte of 6 takes the next six
  // characters. Modes 0 and 1 go to the device and any larger byte sends 0, while targetMode_
  // keeps the byte as given.
  if (settings->QueryInterface(IID_ITargetSettings, &found) == kSOk && found) {
    ITargetSettings& target = *static_cast<ITargetSettings*>(found);
    target.CopyDescriptor(descriptor_.data());
    chipName_.assign(reinterpret_cast<const char*>(descriptor_.data() + 1), descriptor_[0]);
    targetMode_ = target.GetTargetModeByte();
    device_->SetTargetMode(targetMode_ <= 1 ? targetMode_ : 0);
  }
  found = nullptr;
  // The debug settings load their values into the device's current options before these go back;
  // their device name is used only when chipName_ is still empty.
  if (settings->QueryInterface(IID_ISuiteSettings, &found) == kSOk && found) {
    ISuiteSettings& suite = *static_cast<ISuiteSettings*>(found);
    TDebugOptions options;
    device_->GetOptions(options);
    IDebugSettings* debug = suite.GetDebugSettings();
    debug->LoadOptionValues(options);
    device_->SetOptions(options);
    if (chipName_.empty()) chipName_ = debug->GetDeviceName();
  }
}

std::string TmpToolInterface::GetToolName() { return device_->GetToolName(); }

void TmpToolInterface::SetProgressHandler(TCallbackHandler* handler) {
  progressHandler_ = handler;
  device_->SetProgressHandler(handler);
}

bool TmpToolInterface::SetTargetVoltage(int32_t hundredths, TErrorBufferRef e) {
  if (!can_.setsTargetVoltage) return false;
  return device_->SetVoltage(hundredths);
}
