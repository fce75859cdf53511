// A driver DLL called through its exports the host's way.
#include "win32/dll_driver.h"

#include <atomic>
#include <cstring>

#include "doctor.h"
#include "files/chip_list.h"
#include "files/install_dirs.h"
#include "host_call.h"
#include "host_exports.h"
#include "platform/hostcall.h"
#include "platform/shortstring.h"

namespace dbghost {
namespace {

uint32_t P(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// A text argument: a short string in a buffer of the host's. A longer text
// is never cut (that would name another file): the call is refused.
struct THostText {
  unsigned char bytes[256] = {};
  bool fits;
  explicit THostText(const std::string& s) : fits(s.size() <= 255) {
    if (fits) WriteShortString(bytes, s);
  }
};

TAnswer TooLong(const std::string& text) {
  return {false, "'" + text + "' is " + std::to_string(text.size()) +
                     " bytes long: the driver takes at most 255 bytes; nothing was sent to it"};
}

// The progress callback the DLL calls (the host's convention, three register
// arguments) and where it forwards to.
std::atomic<IProgressSink*> g_progress{nullptr};
void HOSTCALL OnProgress(uint32_t progress, uint32_t /*zero*/, const void* text) {
  if (IProgressSink* sink = g_progress.load()) sink->Progress(static_cast<uint8_t>(progress & 0xFF), ReadShortString(text));
}

struct TProgressScope {
  explicit TProgressScope(IProgressSink& s) { g_progress = &s; }
  ~TProgressScope() { g_progress = nullptr; }
};

// Ctrl-C during Go: the console handler only raises the flag; a timer on the
// host's thread, whose messages the driver processes while it waits, sends
// DBG_STOP, as a host IDE does from its window.
std::atomic<bool> g_stopWanted{false};
std::atomic<const TUserStop*> g_userStop{nullptr};
bool g_userStopSent = false;  // for the Go under way
TDllDriver* g_going = nullptr;
void* g_stopExport = nullptr;

void CALLBACK StopTimer(HWND, UINT, UINT_PTR, DWORD) {
  const TUserStop* user = g_userStop.load();
  const bool byUser = user && user->Raised() && !g_userStopSent;
  if (!g_stopWanted.exchange(false) && !byUser) return;
  if (!g_stopExport) return;
  if (byUser) g_userStopSent = true;
  unsigned char error[256] = {};
  exports::TExportCall stop = exports::DBG_STOP();
  stop.slots[stop.errorSlot] = P(error);
  stop.slots[stop.errorSlot + 1] = 255;
  HostCall(g_stopExport, stop.slots);
}

bool HasExportTable(HMODULE m) {
  auto* base = reinterpret_cast<const unsigned char*>(m);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  return nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress != 0;
}

// Why LoadLibrary refused a file, in words that do not depend on the
// system's language and carry no message placeholders ("%1").
std::string LoadFailureText(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "not found";
    case ERROR_MOD_NOT_FOUND:
      return "not found, or a DLL it needs is missing";
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ERROR_INVALID_EXE_SIGNATURE:
      return "not a 32-bit Windows DLL (the drivers are 32-bit DLLs)";
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_DLL_INIT_FAILED:
      return "the DLL failed to start";
    default:
      break;
  }
  char text[512] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                 MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
  // A system text with an insert, such as "%1 is not a valid Win32 application.", is not used.
  if (t.empty() || t.find('%') != std::string::npos) return "Windows error " + std::to_string(code);
  return t + " (Windows error " + std::to_string(code) + ")";
}

}  // namespace

std::unique_ptr<TDllDriver> TDllDriver::Load(const std::string& path, std::string& error) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = "cannot load " + path + ": not found";
    return nullptr;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    error = "cannot load " + path + ": it is a folder, not a driver DLL";
    return nullptr;
  }
  HMODULE m = LoadLibraryA(path.c_str());
  if (!m) {
    error = "cannot load " + path + ": " + LoadFailureText(GetLastError());
    return nullptr;
  }
  std::unique_ptr<TDllDriver> d(new TDllDriver(m));
  if (!HasExportTable(m) || !d->Has("DBG_NAME") || !d->Has("DBG_ESTABLISH_COMMUNICATION1") ||
      !BuildByName(d->Name())) {
    error = path + " is not a PIC debugger driver";
    return nullptr;
  }
  return d;
}

TDllDriver::~TDllDriver() { FreeLibrary(module_); }

bool TDllDriver::Has(const char* name) const { return GetProcAddress(module_, name) != nullptr; }

uint32_t TDllDriver::Call(const exports::TExportCall& call) {
  const void* fn = reinterpret_cast<const void*>(GetProcAddress(module_, call.name));
  if (!fn) return 0;
  return HostCall(fn, call.slots).eax;
}

TAnswer TDllDriver::CallE(exports::TExportCall call) {
  unsigned char error[256] = {};
  TAnswer a;
  if (!Has(call.name)) {
    a.error = std::string("this driver has no ") + call.name;
    return a;
  }
  if (call.errorSlot >= 0) {
    call.slots[call.errorSlot] = P(error);
    call.slots[call.errorSlot + 1] = 255;
  }
  a.ok = (Call(call) & 0xFF) != 0;
  if (!a.ok) a.error = ReadShortString(error);
  return a;
}

std::string TDllDriver::Name() {
  unsigned char text[256] = {};
  Call(exports::DBG_NAME(text));
  return ReadShortString(text);
}

std::string TDllDriver::Version() {
  unsigned char text[256] = {};
  Call(exports::DBG_DLL_VERSION(text));
  return ReadShortString(text);
}

int TDllDriver::ExportCount() {
  auto* base = reinterpret_cast<const unsigned char*>(module_);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  return static_cast<int>(reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress)->NumberOfNames);
}

bool TDllDriver::IsJavaBridge() {
  const TBuildIdentity* b = BuildByName(Name());
  return b && b->IsJavaBridge();
}

std::vector<std::string> TDllDriver::Options() {
  // 256 slots of 256 bytes, one option text each.
  std::vector<unsigned char> block(65536, 0);
  int32_t count = 0;
  std::vector<std::string> texts;
  if ((Call(exports::DBG_GET_OPTIONS(block.data(), &count)) & 0xFF) == 0) return texts;
  for (int32_t i = 0; i < count && i < 256; ++i) texts.push_back(ReadShortString(block.data() + 256 * i));
  return texts;
}

void TDllDriver::StartLog() { Call(exports::DBG_STARTLOG()); }
void TDllDriver::FinishLog() { Call(exports::DBG_FINISHLOG()); }

TAnswer TDllDriver::Establish(const std::string& settingsFile) {
  THostText path(settingsFile);
  if (!path.fits) return TooLong(settingsFile);
  TAnswer a = CallE(exports::DBG_ESTABLISH_COMMUNICATION1(path.bytes));
  // As the IDE does next: the driver takes up the host's chip list.
  if (a.ok) Call(exports::DBG_SET_DIRECTORY());
  return a;
}

TAnswer TDllDriver::SetTargetMode(const std::string& chip) {
  // The target descriptor stays valid for the whole session.
  // The IDE hands over the chip's record of its chip list; without one, the
  // name alone.
  static TChipRecord descriptor;
  ResetChipListReader();
  SetChipListFile(ChipListFile());
  if (!FindChipRecord(chip, descriptor)) {
    // The name field holds 32 characters; a longer name is never cut.
    if (chip.size() > ChipRecordField::NameMax)
      return {false, "the chip name '" + chip + "' is longer than the 32 characters the target description holds"};
    descriptor.fill(0);
    WriteShortString(descriptor.data(), chip);
  }
  unsigned char record[16] = {};
  const uint32_t address = P(descriptor.data());
  std::memcpy(record + 4, &address, 4);
  TAnswer a = CallE(exports::DBG_SET_TARGET_MODE(record));
  if (!a.error.empty()) a.ok = false;  // the export answers true and reports a failure in its text
  return a;
}

TAnswer TDllDriver::Disconnect() { return CallE(exports::DBG_DISCONNECT()); }

TAnswer TDllDriver::ReadDeviceId(uint16_t& id) {
  // The record: 4 bytes not touched, the id zero-extended to 32 bits, then
  // the driver's last error text as a short string.
  unsigned char record[264] = {};
  TAnswer a;
  if (!Has("DBG_READ_DEVICE_ID")) {
    a.error = "this driver has no DBG_READ_DEVICE_ID";
    return a;
  }
  a.ok = (Call(exports::DBG_READ_DEVICE_ID(record)) & 0xFF) != 0;
  uint32_t value = 0;
  std::memcpy(&value, record + 4, 4);
  id = static_cast<uint16_t>(value);
  a.error = ReadShortString(record + 8);
  return a;
}

std::string TDllDriver::VerificationResults() {
  uint32_t length = 0;
  if ((Call(exports::DBG_GET_VERIFICATION_RESULTS(nullptr, 0, &length)) & 0xFF) == 0 || length == 0) return "";
  std::string text(length, '\0');
  Call(exports::DBG_GET_VERIFICATION_RESULTS(text.data(), length, &length));
  return text;
}

TAnswer TDllDriver::Download(const std::string& hexFile, IProgressSink& progress) {
  THostText file(hexFile);
  if (!file.fits) return TooLong(hexFile);
  TProgressScope scope(progress);
  return CallE(exports::DBG_DOWNLOAD_TO_TARGET(file.bytes, reinterpret_cast<const void*>(&OnProgress)));
}

TAnswer TDllDriver::Verify(const std::string& hexFile, IProgressSink& progress) {
  THostText file(hexFile);
  if (!file.fits) return TooLong(hexFile);
  TProgressScope scope(progress);
  return CallE(exports::DBG_VERIFY_HEX_FILE(file.bytes, reinterpret_cast<const void*>(&OnProgress)));
}

TAnswer TDllDriver::Erase() { return CallE(exports::DBG_ERASE_CHIP()); }

TAnswer TDllDriver::BlankCheck(IProgressSink& progress) {
  TProgressScope scope(progress);
  return CallE(exports::DBG_VERIFY_BLANK(reinterpret_cast<const void*>(&OnProgress)));
}

TAnswer TDllDriver::Upload(const std::string& hexFile, IProgressSink& progress) {
  THostText file(hexFile);
  if (!file.fits) return TooLong(hexFile);
  TProgressScope scope(progress);
  return CallE(exports::DBG_UPLOAD_FROM_TARGET(file.bytes, reinterpret_cast<const void*>(&OnProgress)));
}

TAnswer TDllDriver::Run() { return CallE(exports::DBG_RUN()); }
TAnswer TDllDriver::Halt() { return CallE(exports::DBG_HALT()); }
TAnswer TDllDriver::Reset() { return CallE(exports::DBG_RESET()); }

TAnswer TDllDriver::Step(uint32_t& pc) {
  uint8_t flags = 0;
  return CallE(exports::DBG_STEP(&pc, &flags));
}

TAnswer TDllDriver::Go(uint32_t& pc, uint8_t& reason) {
  uint8_t flags = 0;
  g_stopWanted = false;
  g_userStopSent = false;
  g_stopExport = reinterpret_cast<void*>(GetProcAddress(module_, "DBG_STOP"));
  g_going = this;
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, &StopTimer);
  TAnswer a = CallE(exports::DBG_GO(&pc, &flags, &reason));
  KillTimer(nullptr, timer);
  g_going = nullptr;
  return a;
}

void TDllDriver::RequestStop() {
  if (g_going) g_stopWanted = true;
}

void TDllDriver::SetUserStop(const TUserStop* stop) { g_userStop = stop; }

TAnswer TDllDriver::SetBreak(uint32_t address) { return CallE(exports::DBG_SET_BREAK(address)); }
TAnswer TDllDriver::ClearBreak(uint32_t address) { return CallE(exports::DBG_CLEAR_BREAK(address)); }

TAnswer TDllDriver::Read(TMemory memory, uint32_t address, uint32_t count, std::vector<uint8_t>& bytes) {
  switch (memory) {
    case TMemory::Ram:
      bytes.assign(count, 0);
      return CallE(exports::DBG_READ_RAM(address, count, bytes.data()));
    case TMemory::Eeprom:
      bytes.assign(count, 0);
      return CallE(exports::DBG_READ_EEPROM(address, count, bytes.data()));
    case TMemory::Rom: {
      // Program memory is read in words of two bytes.
      const uint32_t words = (count + 1) / 2;
      bytes.assign(2 * words, 0);
      TAnswer a = CallE(exports::DBG_READ_ROM(address, words, bytes.data()));
      bytes.resize(count);
      return a;
    }
  }
  return {};
}

TAnswer TDllDriver::Write(TMemory memory, uint32_t address, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> data = bytes;  // the exports take a writable pointer
  const uint32_t count = static_cast<uint32_t>(data.size());
  switch (memory) {
    case TMemory::Ram: return CallE(exports::DBG_WRITE_RAM(address, count, data.data()));
    case TMemory::Eeprom: return CallE(exports::DBG_WRITE_EEPROM(address, count, data.data()));
    case TMemory::Rom: return CallE(exports::DBG_WRITE_ROM(address, count / 2, data.data()));
  }
  return {};
}

}  // namespace dbghost
