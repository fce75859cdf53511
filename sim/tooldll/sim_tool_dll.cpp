// A simulated MPLAB 8 tool API DLL over the simulated PIC target. It exports
// the tool's 19 functions (C calling convention, the real names and argument
// orders), records every call with its arguments in a call log, one line
// each, and takes its behaviour from a small settings file:
//
//   chip=PIC18F452            the chip simulated whatever DBTInitialize names
//   program_size=0x200000     program memory size in bytes (default: the chip's)
//   fail=DBTReadMemory 3 0x82000001   that function's 3rd call answers the code
//   short=DBTReadMemory 2     that call of a memory function succeeds but
//                             reports one byte fewer done than asked
//   empty=DBTGetMemoryParameters 2   that call succeeds but reports a region
//                             of size 0, as for a memory the chip lacks
//   run_delay_ms=20           how long a run takes to reach its breakpoint
//   hold=PGMVerify C:\t\go     every call of that function first waits (at
//                             most 30 s) until the file named exists: a test
//                             holds a call until something else happened
//   log=/path/calls.log       the call log (appended; none when not set)
//   halts=0x2000004,0          the halt code each run reports, one per run in
//                             turn (a breakpoint's code once they are used up)
//   inside=DBTHalt            that call delivers its halt callback before it
//                             returns (DBTStep always does)
//   late=DBTHalt              that call's halt is reported only when the next
//                             call comes in, before that call is carried out
//   verify=-5 2               PGMVerify's answers from its 1st call on, in
//   blankcheck=0x82000001     turn (PGMBlankCheck likewise), in place of the
//                             real comparison; the real one once used up
//   lenient=running           a running target answers every call, not only
//                             halt, reset and uninitialise
//   lenient=names             a chip name is matched without regard to case
//
// Strict as the tools are: halts are reported through the halt callback on
// the tool's own thread (a run's halt, and DBTHalt's after it returned; the
// next call into the tool waits until the notices before it were delivered);
// a running target refuses every call but DBTHalt, DBTReset and
// DBTUninitialize with "target is running"; a programmer-only session (flag
// 4) refuses runs, breakpoints and the halt callback; a firmware update
// (flag 2) opens no session; a second DBTInitialize before DBTUninitialize
// finds the tool busy; the chip name must be spelt as the tool's device
// database spells it; a memory the chip lacks has no memory parameters.
//
// With a folder of chip images (PD_SIM_CHIP_DIR, sim_chip_image.h) the chip's
// program memory, EEPROM and configuration come from its image at each
// DBTInitialize, RAM starts afresh, and every change to them is written back.
//
// The file is named by the environment variable PD_SIM_TOOL_SETTINGS, or is
// "simtool.ini" beside the DLL. It is read again by every DBTInitialize; when
// its text changed, the call counts start again from zero.
//
// Which functions the DLL lacks is fixed when it is linked (variants built
// from this same source with a shorter export list): a running DLL cannot hide
// one of its own exports from the loader.
#include <cstdint>
#include <cstdio>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <thread>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim_chip_image.h"
#include "sim_target.h"
#include "sim_tool_api.h"

namespace {

// Result codes of the tool API.
constexpr int32_t kOk = 0;
constexpr int32_t kHaltInstruction = 0x02000001;
constexpr int32_t kHaltRequested = 0x02000002;
constexpr int32_t kHaltBreakpoint = 0x02000003;
constexpr int32_t kMemoryParameter = static_cast<int32_t>(0x81000002);
constexpr int32_t kFailed = static_cast<int32_t>(0x82000001);
constexpr int32_t kBadHandle = static_cast<int32_t>(0x82000003);
constexpr int32_t kDeviceDatabase = static_cast<int32_t>(0x82000006);
constexpr int32_t kFileRead = static_cast<int32_t>(0x8200000C);
constexpr int32_t kFileFormat = static_cast<int32_t>(0x8200000D);
constexpr int32_t kFileChecksum = static_cast<int32_t>(0x8200000E);
constexpr int32_t kFileEnd = static_cast<int32_t>(0x8200000F);
constexpr int32_t kFileLoad = static_cast<int32_t>(0x82000010);
constexpr int32_t kTargetRunning = static_cast<int32_t>(0x82000016);
constexpr int32_t kNoBreakpoints = static_cast<int32_t>(0x82000020);
constexpr int32_t kNotSupported = static_cast<int32_t>(0x82000011);  // not in a programmer-only session
constexpr int32_t kToolBusy = static_cast<int32_t>(0x8200002A);      // the tool's port is taken

constexpr uint32_t kReadFlag = 0x10000000;
constexpr uint32_t kLoadForVerify = 0x20000000;
constexpr uint32_t kFirmwareUpdate = 2;
constexpr uint32_t kProgrammerOnly = 4;

struct TFailure {
  std::string function;
  uint32_t call = 0;
  int32_t code = 0;
};

struct TSettings {
  std::string chip;
  uint32_t programSize = 0;
  uint32_t runDelayMs = 20;
  std::string log;
  std::vector<TFailure> failures;
  std::vector<TFailure> shortCalls;  // code unused
  std::vector<TFailure> emptyCalls;  // code unused
  std::map<std::string, std::string> holds;  // function -> file it waits for
  std::vector<int32_t> halts;                 // per run
  std::set<std::string> inside;               // calls that deliver their halt before returning
  std::set<std::string> late;                 // calls whose halt is reported when the next call comes
  std::vector<int32_t> verifyAnswers, blankCheckAnswers;
  std::set<std::string> lenient;
};

std::vector<int32_t> Codes(const std::string& text) {
  std::vector<int32_t> codes;
  std::string word;
  std::istringstream words(text);
  while (std::getline(words, word, ',')) {
    std::istringstream inner(word);
    std::string w;
    while (inner >> w) codes.push_back(static_cast<int32_t>(static_cast<uint32_t>(std::stoll(w, nullptr, 0))));
  }
  return codes;
}

uint32_t Number(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 0)); }

TSettings ParseSettings(const std::string& text) {
  TSettings s;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || line[0] == ';' || eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    try {
      if (key == "chip") s.chip = value;
      else if (key == "program_size") s.programSize = Number(value);
      else if (key == "run_delay_ms") s.runDelayMs = Number(value);
      else if (key == "log") s.log = value;
      else if (key == "halts") s.halts = Codes(value);
      else if (key == "inside") s.inside.insert(value);
      else if (key == "late") s.late.insert(value);
      else if (key == "verify") s.verifyAnswers = Codes(value);
      else if (key == "blankcheck") s.blankCheckAnswers = Codes(value);
      else if (key == "lenient") s.lenient.insert(value);
      else if (key == "fail") {
        std::istringstream words(value);
        std::string call, code;
        TFailure f;
        if (words >> f.function >> call >> code) {
          f.call = Number(call);
          f.code = static_cast<int32_t>(Number(code));
          s.failures.push_back(f);
        }
      } else if (key == "hold") {
        const size_t blank = value.find(' ');
        if (blank != std::string::npos) s.holds[value.substr(0, blank)] = value.substr(blank + 1);
      } else if (key == "short" || key == "empty") {
        std::istringstream words(value);
        std::string call;
        TFailure f;
        if (words >> f.function >> call) {
          f.call = Number(call);
          (key == "short" ? s.shortCalls : s.emptyCalls).push_back(f);
        }
      }
    } catch (const std::exception&) {
      // A value that is not a number leaves the setting at its default.
    }
  }
  return s;
}

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

std::string Ptr(const void* p) { return p ? "ptr" : "null"; }
std::string Str(const char* s) { return s ? "\"" + std::string(s) + "\"" : "null"; }

class TSimTool {
 public:
  std::mutex mutex;
  // The call log has a lock of its own: the halt callback records from the
  // run's thread while a call holding `mutex` may be waiting for that thread.
  std::mutex logMutex;
  std::string logPath;
  TSettings settings;
  std::string settingsText;
  std::map<std::string, uint32_t> calls;
  std::unique_ptr<TSimTarget> target;
  TSimChip chip{};
  uint32_t handle = 0;  // the open tool handle; 0 when none
  uint32_t handlesIssued = 0;
  SimHaltCallback haltCallback = nullptr;
  TSimHexImage verifyImage;
  bool verifyLoaded = false;
  uint32_t sessionFlags = 0;
  uint32_t runs = 0;           // runs of this settings text, for `halts`
  std::atomic<int32_t> runHaltCode{kHaltBreakpoint};  // what the current run's halt reports

  // The tool's own thread, which reports halts through the halt callback in
  // the order they happened. Its queue has a lock of its own: a call holding
  // `mutex` posts to it, and DBTUninitialize joins the thread.
  struct TNotice {
    uint32_t handle;
    int32_t code;
    SimHaltCallback callback;
    bool ready;  // false while the call that posted it has not returned
  };
  std::mutex noticeMutex;
  std::condition_variable noticeWake;
  std::deque<TNotice> notices;
  std::deque<TNotice> held;  // reported once the next call comes in
  uint64_t posted = 0, delivered = 0;
  bool noticeStop = false;
  std::thread noticeThread;

  // Queues a halt for the callback; the ticket to wait for its delivery.
  // From a call's body: reported once the call was recorded and returns.
  uint64_t PostHalt(int32_t code) { return PostHalt(code, handle, haltCallback, false); }
  void CallEnded() {
    std::lock_guard lock(noticeMutex);
    for (TNotice& n : notices) n.ready = true;
    noticeWake.notify_all();
  }
  void HoldHalt(int32_t code) {
    std::lock_guard lock(noticeMutex);
    held.push_back({handle, code, haltCallback, true});
  }
  void ReleaseHeld() {
    std::deque<TNotice> late;
    {
      std::lock_guard lock(noticeMutex);
      late.swap(held);
    }
    for (const TNotice& n : late) PostHalt(n.code, n.handle, n.callback);
  }
  uint64_t PostHalt(int32_t code, uint32_t forHandle, SimHaltCallback callback, bool ready = true) {
    std::lock_guard lock(noticeMutex);
    if (!noticeThread.joinable()) {
      noticeStop = false;
      noticeThread = std::thread([this] { DeliverHalts(); });
    }
    notices.push_back({forHandle, code, callback, ready});
    noticeWake.notify_all();
    return ++posted;
  }
  void AwaitDelivery(uint64_t ticket) {
    std::unique_lock lock(noticeMutex);
    noticeWake.wait(lock, [&] { return delivered >= ticket; });
  }
  void AwaitAllDelivered() {
    uint64_t ticket;
    {
      std::lock_guard lock(noticeMutex);
      ticket = posted;
    }
    AwaitDelivery(ticket);
  }
  void DeliverHalts() {
    std::unique_lock lock(noticeMutex);
    for (;;) {
      noticeWake.wait(lock, [&] { return noticeStop || (!notices.empty() && notices.front().ready); });
      if (notices.empty()) return;
      const TNotice n = notices.front();
      notices.pop_front();
      lock.unlock();
      if (n.callback) {
        Record("halt callback " + Hex(n.handle) + " " + Hex(static_cast<uint32_t>(n.code)));
        n.callback(reinterpret_cast<void*>(static_cast<uintptr_t>(n.handle)), n.code);
      }
      lock.lock();
      ++delivered;
      noticeWake.notify_all();
    }
  }
  // Ends the tool's thread once every halt posted was reported (`mutex` may
  // be held: the thread never takes it).
  void StopNotices() {
    {
      std::lock_guard lock(noticeMutex);
      noticeStop = true;
      for (TNotice& n : notices) n.ready = true;
      noticeWake.notify_all();
    }
    if (noticeThread.joinable() && noticeThread.get_id() != std::this_thread::get_id()) noticeThread.join();
    std::lock_guard lock(noticeMutex);
    delivered = posted;
    noticeWake.notify_all();
  }
  ~TSimTool() {
#if defined(_WIN32)
    // At process exit the thread is gone already, and a join under the
    // loader lock would never return.
    if (noticeThread.joinable()) noticeThread.detach();
#else
    StopNotices();
#endif
  }
  // The halts already reported are delivered, then the tool's thread ends;
  // no halt of the session is reported afterwards. `mutex` held.
  void EndSession() {
    if (target) {
      target->SetHaltCallback(nullptr);
      target->Halt();
    }
    StopNotices();
    {
      std::lock_guard lock(noticeMutex);
      held.clear();
    }
    haltCallback = nullptr;
    handle = 0;
    sessionFlags = 0;
  }
  bool Lenient(const char* behaviour) const { return settings.lenient.count(behaviour) != 0; }
  bool Refused(int32_t& code) const {
    if (target && target->IsRunning() && !Lenient("running")) {
      code = kTargetRunning;
      return true;
    }
    return false;
  }
  bool ProgrammerOnly() const { return (sessionFlags & kProgrammerOnly) != 0; }

  // Whether the text changed.
  bool LoadSettings() {
    IPlatform& p = NativePlatform();
    std::string path;
    if (!p.GetEnv("PD_SIM_TOOL_SETTINGS", path) || path.empty()) {
      std::string module = p.ThisModulePath();
      size_t slash = module.find_last_of("\\/");
      path = (slash == std::string::npos ? std::string() : module.substr(0, slash + 1)) + "simtool.ini";
    }
    std::string text;
    if (!p.ReadWholeFile(path, text)) text.clear();
    const bool changed = text != settingsText;
    if (changed) calls.clear(), runs = 0;
    settingsText = text;
    settings = ParseSettings(text);
    std::lock_guard lock(logMutex);
    logPath = settings.log;
    return changed;
  }

  // Counts a call; the scripted failure code when this is the call that fails.
  bool ScriptedFailure(const char* function, int32_t& code) {
    const uint32_t n = ++calls[function];
    for (const TFailure& f : settings.failures)
      if (f.function == function && f.call == n) {
        code = f.code;
        return true;
      }
    return false;
  }

  // Whether the call just counted is to report a short transfer.
  bool ShortCall(const char* function) { return CallListed(settings.shortCalls, function); }
  // Whether the call just counted is to report an empty region.
  bool EmptyCall(const char* function) { return CallListed(settings.emptyCalls, function); }
  bool CallListed(const std::vector<TFailure>& listed, const char* function) {
    for (const TFailure& f : listed)
      if (f.function == function && f.call == calls[function]) return true;
    return false;
  }

  void Record(const std::string& line) {
    std::lock_guard lock(logMutex);
    if (logPath.empty()) return;
    if (FILE* f = std::fopen(NativePlatform().NativePath(logPath).c_str(), "ab")) {
      std::fputs((line + "\n").c_str(), f);
      std::fclose(f);
    }
  }

  bool Valid(void* h) const { return target && handle != 0 && reinterpret_cast<uintptr_t>(h) == handle; }
};

TSimTool& Tool() {
  static TSimTool tool;
  return tool;
}

int32_t FromStatus(TSimStatus s) {
  switch (s) {
    case TSimStatus::Ok: return kOk;
    case TSimStatus::Running: return kTargetRunning;
    case TSimStatus::NoBreakpoint: return kNoBreakpoints;
    case TSimStatus::OutOfRange: return kFailed;
  }
  return kFailed;
}

int32_t FromHexError(THexLoadError e) {
  switch (e) {
    case THexLoadError::None: return kOk;
    case THexLoadError::Open: return kFileRead;
    case THexLoadError::Format: return kFileFormat;
    case THexLoadError::Checksum: return kFileChecksum;
    case THexLoadError::UnexpectedEnd: return kFileEnd;
  }
  return kFileLoad;
}

// Data EEPROM addresses come from the IDE in 16 bits: an address below the
// space is taken as the low 16 bits of an address inside it.
uint32_t EepromAddress(const TSimChip& chip, uint32_t address) {
  const uint32_t start = chip.Region(TSimSpace::Eeprom).Start;
  return address < start ? (start & ~0xFFFFu) | (address & 0xFFFFu) : address;
}

// The memory space of a memory code (read flag removed); false for codes
// the simulated chip has no memory for.
bool SpaceOf(uint32_t code, TSimSpace& space) {
  switch (code & ~kReadFlag) {
    case 0x1: space = TSimSpace::Program; return true;
    case 0x2: space = TSimSpace::Data; return true;
    case 0x8: space = TSimSpace::Eeprom; return true;
    case 0x20: space = TSimSpace::Config; return true;
    case 0x40: space = TSimSpace::IdLocations; return true;
    case 0x80: space = TSimSpace::DeviceId; return true;
    default: return false;
  }
}

// One call: counts it, answers a scripted failure or runs the body under the
// tool's lock, and records the call with its result.
// A held function waits for its file before it takes the tool's lock.
void WaitIfHeld(TSimTool& t, const char* function) {
  std::string file;
  {
    std::lock_guard lock(t.mutex);
    auto hold = t.settings.holds.find(function);
    if (hold == t.settings.holds.end()) return;
    file = hold->second;
  }
  IPlatform& p = NativePlatform();
  for (int i = 0; i < 3000 && !p.FileExists(file); ++i) p.SleepMs(10);
}

template <typename Body>
int32_t Call(const char* function, const std::string& arguments, bool needsHandle, void* h, Body body) {
  TSimTool& t = Tool();
  WaitIfHeld(t, function);
  // The tool takes its next command once the halts before it were reported.
  {
    std::lock_guard lock(t.mutex);
    t.ReleaseHeld();
  }
  t.AwaitAllDelivered();
  std::unique_lock lock(t.mutex);
  int32_t result;
  if (!t.ScriptedFailure(function, result)) result = needsHandle && !t.Valid(h) ? kBadHandle : body(t);
  t.Record(std::string(function) + (arguments.empty() ? "" : " " + arguments) + " -> " + Hex(static_cast<uint32_t>(result)));
  t.CallEnded();
  return result;
}

std::string H(void* h) { return Hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h))); }

// DBTReadMemory and DBTWriteMemory: the space of the code, the bytes moved by
// `transfer`, and the count done (one short when the settings ask for it).
template <typename Transfer>
int32_t MemoryCall(const char* function, void* h, uint32_t code, uint32_t start, uint32_t count, const void* buffer,
                   uint32_t* done, Transfer transfer) {
  return Call(function, H(h) + " " + Hex(code) + " " + Hex(start) + " " + Hex(count) + " " + Ptr(buffer) + " " + Ptr(done),
              true, h, [&](TSimTool& t) -> int32_t {
                TSimSpace space;
                if (done) *done = 0;
                int32_t refused;
                if (t.Refused(refused)) return refused;
                if (!SpaceOf(code, space) || t.chip.Region(space).Size == 0) return kMemoryParameter;
                if (count && !buffer) return kFailed;
                const uint32_t at = space == TSimSpace::Eeprom ? EepromAddress(t.chip, start) : start;
                const int32_t r = FromStatus(transfer(*t.target, space, at));
                if (r == kOk && done) *done = t.ShortCall(function) && count ? count - 1 : count;
                return r;
              });
}

}  // namespace

extern "C" {

int32_t SIM_CDECL DBTInitialize(const char* chipName, uint32_t flags, void* reserved, void** handle) {
  {
    TSimTool& t = Tool();
    std::lock_guard lock(t.mutex);
    // A settings text of its own is a tool plugged in afresh: a session the
    // one before left open is gone with it.
    if (t.LoadSettings() && t.handle != 0) t.EndSession();
  }
  return Call("DBTInitialize", Str(chipName) + " " + Hex(flags) + " " + Ptr(reserved) + " " + Ptr(handle), false,
              nullptr, [&](TSimTool& t) -> int32_t {
                // One session at a time: the tool's port is taken until the
                // session that holds it is uninitialised.
                if (t.handle != 0) return kToolBusy;
                if (flags & kFirmwareUpdate) return kOk;  // a firmware update opens no session
                if (!handle) return kFailed;
                // The chip of the settings is taken whatever the name; else the
                // name must be the device database's, spelt as it spells it.
                const std::string name = t.settings.chip.empty() ? (chipName ? chipName : "") : t.settings.chip;
                const TSimChip* chip = FindSimChip(name);
                if (!chip || (t.settings.chip.empty() && chip->Name != name && !t.Lenient("names")))
                  return kDeviceDatabase;
                TSimChip wanted = *chip;
                if (t.settings.programSize) wanted.Regions[static_cast<int>(TSimSpace::Program)].Size = t.settings.programSize;
                // The target keeps its memories from one session to the next
                // while the chip stays the same; a persisting chip starts each
                // session from its image, with fresh RAM.
                const bool persists = !SimChipFolder().empty();
                if (persists || !t.target || t.chip.Name != wanted.Name ||
                    t.chip.Region(TSimSpace::Program).Size != wanted.Region(TSimSpace::Program).Size) {
                  t.target.reset();
                  t.chip = wanted;
                  t.target = std::make_unique<TSimTarget>(t.chip);
                  LoadSimChip(*t.target);
                }
                t.target->Halt();
                t.target->SetRunDelay(std::chrono::milliseconds(t.settings.runDelayMs));
                t.sessionFlags = flags;
                t.handle = 0x1000 + ++t.handlesIssued;
                *handle = reinterpret_cast<void*>(static_cast<uintptr_t>(t.handle));
                return kOk;
              });
}

int32_t SIM_CDECL DBTUninitialize(void* h) {
  return Call("DBTUninitialize", H(h), true, h, [&](TSimTool& t) {
    // As a tool ends the threads of its session: a run in progress is
    // stopped and its thread joined before the call returns.
    t.EndSession();
    return kOk;
  });
}

int32_t SIM_CDECL DBTLoadFile(void* h, uint32_t flags, const char* path) {
  return Call("DBTLoadFile", H(h) + " " + Hex(flags) + " " + Str(path), true, h, [&](TSimTool& t) -> int32_t {
    int32_t refused;
    if (t.Refused(refused)) return refused;
    if (!path) return kFileRead;
    TSimHexImage image;
    THexLoadResult r = LoadIntelHexFile(NativePlatform().NativePath(path), image);
    if (r.Error != THexLoadError::None) return FromHexError(r.Error);
    if (flags & kLoadForVerify) {
      t.verifyImage = std::move(image);
      t.verifyLoaded = true;
      return kOk;
    }
    // Programming erases the chip first, as the tool does.
    if (t.target->IsRunning()) return kTargetRunning;
    TSimTarget probe(t.chip);
    if (probe.Program(image) != TSimStatus::Ok) return kFileLoad;
    t.target->Erase();
    const int32_t programmed = t.target->Program(image) == TSimStatus::Ok ? kOk : kFileLoad;
    return SaveSimChip(*t.target) ? programmed : kFailed;
  });
}

int32_t SIM_CDECL DBTRun(void* h, uint32_t mode) {
  return Call("DBTRun", H(h) + " " + Hex(mode), true, h, [&](TSimTool& t) -> int32_t {
    if (t.ProgrammerOnly()) return kNotSupported;
    const int32_t r = FromStatus(t.target->Run());
    if (r == kOk) {
      ++t.runs;
      t.runHaltCode = t.runs <= t.settings.halts.size() ? t.settings.halts[t.runs - 1] : kHaltBreakpoint;
    }
    return r;
  });
}

// A step ends in a halt the tool reports from its own thread before the call
// returns; DBTHalt's comes after it returned, or before when the settings say.
int32_t SIM_CDECL DBTStep(void* h) {
  uint64_t ticket = 0;
  const int32_t r = Call("DBTStep", H(h), true, h, [&](TSimTool& t) -> int32_t {
    const int32_t s = FromStatus(t.target->Step());
    if (s == kOk && t.haltCallback) ticket = t.PostHalt(kHaltInstruction);
    return s;
  });
  if (ticket) Tool().AwaitDelivery(ticket);
  return r;
}

int32_t SIM_CDECL DBTHalt(void* h, uint32_t mode) {
  uint64_t ticket = 0;
  const int32_t r = Call("DBTHalt", H(h) + " " + Hex(mode), true, h, [&](TSimTool& t) -> int32_t {
    const bool wasRunning = t.target->IsRunning();
    const int32_t s = FromStatus(t.target->Halt());
    if (s == kOk && wasRunning && t.haltCallback) {
      if (t.settings.late.count("DBTHalt")) {
        t.HoldHalt(kHaltRequested);
      } else {
        const uint64_t posted = t.PostHalt(kHaltRequested);
        if (t.settings.inside.count("DBTHalt")) ticket = posted;
      }
    }
    return s;
  });
  if (ticket) Tool().AwaitDelivery(ticket);
  return r;
}

int32_t SIM_CDECL DBTReset(void* h, uint32_t mode) {
  return Call("DBTReset", H(h) + " " + Hex(mode), true, h, [&](TSimTool& t) { return FromStatus(t.target->Reset()); });
}

int32_t SIM_CDECL DBTGetPC(void* h, uint32_t* pc) {
  return Call("DBTGetPC", H(h) + " " + Ptr(pc), true, h, [&](TSimTool& t) -> int32_t {
    int32_t refused;
    if (t.Refused(refused)) return refused;
    if (!pc) return kFailed;
    *pc = t.target->Pc();
    return kOk;
  });
}

int32_t SIM_CDECL DBTSetPC(void* h, uint32_t pc) {
  return Call("DBTSetPC", H(h) + " " + Hex(pc), true, h, [&](TSimTool& t) -> int32_t {
    int32_t refused;
    return t.Refused(refused) ? refused : FromStatus(t.target->SetPc(pc));
  });
}

int32_t SIM_CDECL DBTSetBreakpoint(void* h, uint32_t address) {
  return Call("DBTSetBreakpoint", H(h) + " " + Hex(address), true, h,
              [&](TSimTool& t) -> int32_t {
                int32_t refused;
                if (t.ProgrammerOnly()) return kNotSupported;
                return t.Refused(refused) ? refused : FromStatus(t.target->SetBreakpoint(address));
              });
}

int32_t SIM_CDECL DBTClearBreakpoint(void* h, uint32_t address) {
  return Call("DBTClearBreakpoint", H(h) + " " + Hex(address), true, h,
              [&](TSimTool& t) -> int32_t {
                int32_t refused;
                if (t.ProgrammerOnly()) return kNotSupported;
                return t.Refused(refused) ? refused : FromStatus(t.target->ClearBreakpoint(address));
              });
}

int32_t SIM_CDECL DBTReadMemory(void* h, uint32_t code, uint32_t start, uint32_t count, uint8_t* buffer, uint32_t* done) {
  return MemoryCall("DBTReadMemory", h, code, start, count, buffer, done,
                    [&](TSimTarget& target, TSimSpace space, uint32_t at) { return target.Read(space, at, count, buffer); });
}

int32_t SIM_CDECL DBTWriteMemory(void* h, uint32_t code, uint32_t start, uint32_t count, const uint8_t* buffer, uint32_t* done) {
  return MemoryCall("DBTWriteMemory", h, code, start, count, buffer, done,
                    [&](TSimTarget& target, TSimSpace space, uint32_t at) {
                      const TSimStatus s = target.Write(space, at, buffer, count);
                      if (s != TSimStatus::Ok || space == TSimSpace::Data) return s;
                      return SaveSimChip(target) ? s : TSimStatus::OutOfRange;
                    });
}

int32_t SIM_CDECL DBTGetMemoryParameters(void* h, uint32_t code, uint32_t* start, uint32_t* size, uint8_t* wordBytes,
                               uint8_t* erased) {
  return Call("DBTGetMemoryParameters", H(h) + " " + Hex(code) + " " + Ptr(start) + " " + Ptr(size) + " " + Ptr(wordBytes) + " " + Ptr(erased),
              true, h, [&](TSimTool& t) -> int32_t {
                TSimSpace space;
                int32_t refused;
                if (t.Refused(refused)) return refused;
                if (!SpaceOf(code, space) || !start || !size || t.chip.Region(space).Size == 0) return kMemoryParameter;
                *start = t.chip.Region(space).Start;
                *size = t.EmptyCall("DBTGetMemoryParameters") ? 0 : t.chip.Region(space).Size;
                // The two byte outputs: bytes per address unit, and the
                // erased value of the space.
                if (wordBytes) *wordBytes = static_cast<uint8_t>(t.chip.BytesPerAddress(space));
                if (erased) *erased = space == TSimSpace::Data || space == TSimSpace::DeviceId ? 0x00 : 0xFF;
                return kOk;
              });
}

int32_t SIM_CDECL DBTSetOnHaltCallback(void* h, SimHaltCallback callback) {
  return Call("DBTSetOnHaltCallback", H(h) + " " + Ptr(reinterpret_cast<void*>(callback)), true, h,
              [&](TSimTool& t) -> int32_t {
                // Removing the callback is always taken; registering one
                // needs a debug session and a halted target.
                int32_t refused;
                if (callback && t.ProgrammerOnly()) return kNotSupported;
                if (callback && t.Refused(refused)) return refused;
                t.haltCallback = callback;
                if (!callback) {
                  t.target->SetHaltCallback(nullptr);
                  return kOk;
                }
                // Called on the target's run thread, without the tool's lock:
                // the halt goes to the tool's thread, with the run's code.
                // (It must not take that lock: DBTHalt holds it while it waits
                // for the run's thread to end.)
                const uint32_t handle = t.handle;
                t.target->SetHaltCallback([handle, callback](TSimHaltReason) {
                  TSimTool& tool = Tool();
                  tool.PostHalt(tool.runHaltCode.load(), handle, callback);
                });
                return kOk;
              });
}

int32_t SIM_CDECL DBTGetSymbolAddress(void* h, const char* symbol, uint32_t* address) {
  return Call("DBTGetSymbolAddress", H(h) + " " + Str(symbol) + " " + Ptr(address), true, h,
              [&](TSimTool&) { return static_cast<int32_t>(0x82000014); });  // no debugging symbols
}

int32_t SIM_CDECL PGMErase(void* h, uint32_t reserved) {
  return Call("PGMErase", H(h) + " " + Hex(reserved), true, h, [&](TSimTool& t) -> int32_t {
    int32_t refused;
    if (t.Refused(refused)) return refused;
    const TSimStatus s = t.target->Erase();
    if (s != TSimStatus::Ok) return FromStatus(s);
    return SaveSimChip(*t.target) ? kOk : kFailed;
  });
}

int32_t SIM_CDECL PGMBlankCheck(void* h, uint32_t reserved) {
  return Call("PGMBlankCheck", H(h) + " " + Hex(reserved), true, h,
              [&](TSimTool& t) -> int32_t {
                int32_t refused;
                if (t.Refused(refused)) return refused;
                const auto& answers = t.settings.blankCheckAnswers;
                const uint32_t n = t.calls["PGMBlankCheck"];
                if (n <= answers.size()) return answers[n - 1];
                return t.target->IsBlank() ? 0 : 1;
              });
}

int32_t SIM_CDECL PGMVerify(void* h, uint32_t reserved) {
  return Call("PGMVerify", H(h) + " " + Hex(reserved), true, h, [&](TSimTool& t) -> int32_t {
    int32_t refused;
    if (t.Refused(refused)) return refused;
    const auto& answers = t.settings.verifyAnswers;
    const uint32_t n = t.calls["PGMVerify"];
    if (n <= answers.size()) return answers[n - 1];
    if (!t.verifyLoaded) return kFailed;
    return t.target->Matches(t.verifyImage) ? 0 : 1;
  });
}

// --- not part of the tool API: the tests' view of the simulated target ------

int32_t SIM_CDECL SimToolReadSpace(int32_t space, uint32_t offset, uint32_t count, uint8_t* out) {
  TSimTool& t = Tool();
  std::lock_guard lock(t.mutex);
  if (!t.target || space < 0 || space >= SimSpaceCount) return -1;
  const TSimSpace s = static_cast<TSimSpace>(space);
  const TSimRegion& r = t.chip.Region(s);
  const uint32_t unit = t.chip.BytesPerAddress(s);
  if (offset % unit != 0) return -1;
  return t.target->Read(s, r.Start + offset / unit, count, out) == TSimStatus::Ok ? 0 : -1;
}

int32_t SIM_CDECL SimToolWriteSpace(int32_t space, uint32_t offset, uint32_t count, const uint8_t* bytes) {
  TSimTool& t = Tool();
  std::lock_guard lock(t.mutex);
  if (!t.target || space < 0 || space >= SimSpaceCount) return -1;
  const TSimSpace s = static_cast<TSimSpace>(space);
  const uint32_t unit = t.chip.BytesPerAddress(s);
  if (offset % unit != 0) return -1;
  return t.target->Write(s, t.chip.Region(s).Start + offset / unit, bytes, count) == TSimStatus::Ok ? 0 : -1;
}

int32_t SIM_CDECL SimToolRunning(void) {
  TSimTool& t = Tool();
  std::lock_guard lock(t.mutex);
  return t.target && t.target->IsRunning() ? 1 : 0;
}

uint32_t SIM_CDECL SimToolSpaceSize(int32_t space) {
  TSimTool& t = Tool();
  std::lock_guard lock(t.mutex);
  if (!t.target || space < 0 || space >= SimSpaceCount) return 0;
  return t.chip.Regions[space].Size;
}

}  // extern "C"
