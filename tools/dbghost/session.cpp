// One dbghost run against a driver.
#include "session.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include "hex_text.h"
#include "exit_codes.h"
#include "sim_chips.h"
#include "serial_job.h"

namespace dbghost {
namespace {


const char* ReasonText(uint8_t reason) {
  switch (reason) {
    case 0: return "halt requested";
    case 1: return "breakpoint";
    default: return "other";
  }
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Commands that touch the chip's memories as a whole: the chip's id is
// checked before the first of them.
bool TouchesChip(TCommandKind kind) {
  return kind == TCommandKind::Program || kind == TCommandKind::Verify || kind == TCommandKind::Erase ||
         kind == TCommandKind::Blank || kind == TCommandKind::Read;
}

std::string RangesJson(const std::vector<TRange>& ranges) {
  std::string s = "[";
  for (const TRange& r : ranges)
    s += (s.size() > 1 ? "," : "") + std::string("{\"start\":") + std::to_string(r.start) +
         ",\"end\":" + std::to_string(r.end) + "}";
  return s + "]";
}

TJsonRecord PlanRecord(const TPlan& p) {
  std::string memories = "[";
  for (const TPlannedMemory& m : p.memories)
    memories += (memories.size() > 1 ? "," : "") + std::string("{\"memory\":\"") + MemoryKindName(m.kind) +
                "\",\"bytes\":" + std::to_string(m.bytes) + ",\"ranges\":" + RangesJson(m.ranges) + "}";
  memories += "]";
  TJsonRecord r("plan");
  r.Text("file", p.file).Text("chip", p.chip).Flag("memoriesKnown", p.memoriesKnown).Raw("memories", memories);
  r.Raw("outside", RangesJson(p.outside)).Number("crc32", p.crc32).Text("erase", p.erase).Text("verify", p.verify);
  return r.Flag("writable", p.Writable());
}

const char* const kStoppedText = "stopped by the user";

}  // namespace

// The driver with a safe point before each call that reaches the tool: once
// the user has asked to stop, such a call is refused without reaching the
// driver. Identity, the log and the disconnect always pass, so the session is
// still closed. A go is ended by the stop itself (the driver sends DBG_STOP),
// so a go during which the stop came counts as stopped too.
class TSession::TStopPoints : public IDriver {
 public:
  explicit TStopPoints(IDriver& driver) : d_(driver) {}
  const TUserStop* stop = nullptr;

  bool Raised() const { return stop && stop->Raised(); }
  // Whether the user's stop cut the last step short; asking clears it.
  bool TakeStopped() { return std::exchange(stopped_, false); }

  std::string Name() override { return d_.Name(); }
  std::string Version() override { return d_.Version(); }
  int ExportCount() override { return d_.ExportCount(); }
  bool IsJavaBridge() override { return d_.IsJavaBridge(); }
  std::vector<std::string> Options() override { return d_.Options(); }
  void StartLog() override { d_.StartLog(); }
  void FinishLog() override { d_.FinishLog(); }
  TAnswer Establish(const std::string& f) override { return Guarded([&] { return d_.Establish(f); }); }
  TAnswer SetTargetMode(const std::string& c) override { return Guarded([&] { return d_.SetTargetMode(c); }); }
  TAnswer Disconnect() override { return d_.Disconnect(); }
  TAnswer ReadDeviceId(uint16_t& id) override { return Guarded([&] { return d_.ReadDeviceId(id); }); }
  TAnswer Download(const std::string& f, IProgressSink& p) override {
    return Guarded([&] { return d_.Download(f, p); });
  }
  TAnswer Verify(const std::string& f, IProgressSink& p) override { return Guarded([&] { return d_.Verify(f, p); }); }
  TAnswer Erase() override { return Guarded([&] { return d_.Erase(); }); }
  TAnswer BlankCheck(IProgressSink& p) override { return Guarded([&] { return d_.BlankCheck(p); }); }
  TAnswer Upload(const std::string& f, IProgressSink& p) override { return Guarded([&] { return d_.Upload(f, p); }); }
  std::string VerificationResults() override { return d_.VerificationResults(); }
  TAnswer Run() override { return Guarded([&] { return d_.Run(); }); }
  TAnswer Halt() override { return Guarded([&] { return d_.Halt(); }); }
  TAnswer Step(uint32_t& pc) override { return Guarded([&] { return d_.Step(pc); }); }
  TAnswer Reset() override { return Guarded([&] { return d_.Reset(); }); }
  TAnswer Go(uint32_t& pc, uint8_t& reason) override {
    TAnswer a = Guarded([&] { return d_.Go(pc, reason); });
    if (Raised()) stopped_ = true;
    return a;
  }
  TAnswer SetBreak(uint32_t a) override { return Guarded([&] { return d_.SetBreak(a); }); }
  TAnswer ClearBreak(uint32_t a) override { return Guarded([&] { return d_.ClearBreak(a); }); }
  TAnswer Read(TMemory m, uint32_t a, uint32_t n, std::vector<uint8_t>& bytes) override {
    return Guarded([&] { return d_.Read(m, a, n, bytes); });
  }
  TAnswer Write(TMemory m, uint32_t a, const std::vector<uint8_t>& bytes) override {
    return Guarded([&] { return d_.Write(m, a, bytes); });
  }

 private:
  template <class TCall>
  TAnswer Guarded(TCall call) {
    if (Raised()) {
      stopped_ = true;
      return {false, kStoppedText};
    }
    return call();
  }

  IDriver& d_;
  bool stopped_ = false;
};

TSession::TSession(IDriver& driver, std::ostream& out, std::ostream& err, TProgressView& progress)
    : stopPoints_(std::make_unique<TStopPoints>(driver)), driver_(*stopPoints_), out_(out), err_(err),
      progress_(progress) {}

TSession::~TSession() = default;

// The progress of one operation, to the display and as phase records.
class TSession::TPhase : public IProgressSink {
 public:
  TPhase(TSession& s, const char* name) : s_(s), name_(name), start_(s.Now()) { s_.progress_.Begin(); }
  // The display ends at 100 % when the operation succeeded, or says it failed.
  ~TPhase() override { s_.progress_.End(ok_); }
  void Finish(bool ok) { ok_ = ok; }
  void Progress(uint8_t percent, const std::string& status) override {
    s_.progress_.Progress(percent, status);
    std::lock_guard<std::mutex> l(lock_);
    if (status == lastStatus_ && percent == lastPercent_) return;
    lastStatus_ = status;
    lastPercent_ = percent;
    TJsonRecord r("progress");
    r.Number("run", s_.run_).Text("phase", name_).Text("status", status);
    if (percent <= 100)
      r.Number("percent", percent);
    else
      r.Null("percent");
    s_.Emit(r.Number("elapsedMs", s_.Now() - start_));
  }

 private:
  TSession& s_;
  const char* name_;
  uint32_t start_;
  std::mutex lock_;
  std::string lastStatus_;
  int lastPercent_ = -1;
  bool ok_ = false;
};

TAnswer TSession::WithPhase(const char* name, const std::function<TAnswer(IProgressSink&)>& operation) {
  TPhase p(*this, name);
  return operation(p);
}

std::string TSession::InfoText(IDriver& d) {
  std::ostringstream s;
  s << "name:    " << d.Name() << "\n"
    << "version: " << d.Version() << "\n"
    << "family:  " << (d.IsJavaBridge() ? "MPLAB X (Java bridge)" : "MPLAB 8 tool API") << "\n"
    << "exports: " << d.ExportCount() << "\n";
  std::vector<std::string> options = d.Options();
  s << "options: " << (options.empty() ? "none" : std::to_string(options.size())) << "\n";
  for (const std::string& o : options) s << "  " << o << "\n";
  return s.str();
}

std::string TSession::HexDump(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::string s;
  for (size_t i = 0; i < bytes.size(); i += 16) {
    char head[24];
    std::snprintf(head, sizeof head, "%04X:", static_cast<unsigned>(address + i));
    s += head;
    std::string ascii;
    for (size_t j = i; j < i + 16; ++j) {
      if (j >= bytes.size()) {
        s += "   ";  // the ASCII column stays in its place on a short last line
        continue;
      }
      char b[4];
      std::snprintf(b, sizeof b, " %02X", bytes[j]);
      s += b;
      ascii += bytes[j] >= 0x20 && bytes[j] < 0x7F ? static_cast<char>(bytes[j]) : '.';
    }
    s += "  |" + ascii + "|\n";
  }
  return s;
}

bool TSession::IsConnectionFailure(const std::string& text) {
  // The native drivers wrap every failed connection in "unable to open
  // device: "; the MPLAB X drivers fail to find or start their Java runtime
  // or MPLAB X with these texts.
  // The MPLAB 8 tool API's own texts for a tool it cannot reach through its
  // port come from the tool during any operation.
  for (const char* prefix : {"unable to open device", "Unable to locate", "Faild to load jvm.dll",
                             "Connecting to the ICD puck failed", "Invalid or unrecognized communications resource",
                             "Could not open requested communications resource",
                             "Could not properly initialize requested communication resource",
                             "No more communications resources are available"})
    if (StartsWithNoCase(text, prefix)) return true;
  return false;
}

// The MPLAB X drivers' text for a host without its MPLAB X folder names
// another product to reinstall; it is wrapped in one that says what the
// driver needs and where.
std::string TSession::ExplainConnectionText(const std::string& text) {
  const std::string head = "Unable to locate \"";
  if (!StartsWithNoCase(text, head) || text.find("reinstall") == std::string::npos) return text;
  const size_t end = text.find('"', head.size());
  const std::string folder = end == std::string::npos ? "" : text.substr(head.size(), end - head.size());
  return "MPLAB X is not where the driver looks for it" + (folder.empty() ? "" : ", " + folder) +
         ": install MPLAB X and a 32-bit Java runtime, and run dbghost.exe from the host IDE's folder, whose "
         "DLL\\MPLABX folder holds MDBCore.jar (dbghost --driver <dll> doctor shows what is found); the driver "
         "said: " + text;
}

TSession::TOutcome TSession::FromAnswer(const TAnswer& a) const {
  if (a.ok) return {};
  return {IsConnectionFailure(a.error) ? kExitUnreachable : kExitFailed, a.error, ""};
}

int TSession::Report(const std::string& what, const std::string& command, int line, const TOutcome& outcome) {
  TOutcome o = outcome;
  if (stopPoints_->TakeStopped()) {
    o.code = kExitStopped;
    o.text = kStoppedText;
  }
  if (o.code != kExitOk) {
    err_ << "dbghost: " << what << ": " << (o.text.empty() ? "failed, the driver gave no text" : o.text) << "\n"
         << o.detail;
    // The causes the doctor finds on this machine come first (the first
    // found first), then what no program can see.
    if (o.code == kExitUnreachable && setup_.doctor) {
      std::vector<TFinding> findings = setup_.doctor();
      bool any = false;
      for (const TFinding& f : findings)
        if (f.problem) {
          err_ << "doctor: " << f.text << "\n";
          any = true;
        }
      if (!any)
        err_ << "doctor: this machine has what the driver needs; check the tool's cable, the tool's power and the "
                "target's power\n";
      else
        err_ << "doctor: once that is put right, and if the tool still cannot be reached, check the tool's cable, "
                "the tool's power and the target's power\n";
    }
  }
  TJsonRecord r("command");
  r.Number("run", run_).Text("command", command);
  if (line > 0)
    r.Number("line", line);
  else
    r.Null("line");
  r.Flag("ok", o.code == kExitOk).Number("exitCode", o.code).Text("text", RecordText(o.text));
  r.Text("detail", RecordText(o.detail));
  if (o.hasAddress)
    r.Number("address", o.address);
  else
    r.Null("address");
  Emit(r);
  return o.code;
}

TSession::TOutcome TSession::CheckDeviceId(const std::string& chip) {
  TOutcome o;
  idChecked_ = true;
  // A tool that does not read the device id answers the target
  // description's (the MPLAB X drivers): there is nothing to compare.
  if (!setup_.chips || !can_.readsDeviceId) return o;
  expectedKnown_ = setup_.chips->Find(chip, expected_);
  if (!expectedKnown_) return o;
  uint16_t id = 0;
  TAnswer a = driver_.ReadDeviceId(id);
  if (!a.ok) {
    // Reading the id is the first contact with the tool. The export has no
    // error buffer, so a failed connection often comes without a text.
    o.code = kExitUnreachable;
    o.text = a.error.empty() ? "the device id could not be read: the tool or the target does not answer" : a.error;
    return o;
  }
  idRead_ = true;
  id_ = id;
  if (SameDevice(id, expected_)) return o;
  o.code = kExitDeviceId;
  o.text = "the chip's device id " + IdText(id) + " is not " + chip + "'s";
  o.detail = DeviceIdMismatchText(chip, id, expected_, setup_.chips->ChipsWithId(id));
  return o;
}

// A verify or blank check whose export answered true has passed only when it
// left no failure line in the verification results. The lines carry no
// address: the failure is told in words, the raw lines only with --log.
TSession::TOutcome TSession::CheckResults(int code, const std::string& what) {
  TOutcome o;
  std::string lines = driver_.VerificationResults();
  while (!lines.empty() && (lines.back() == '\n' || lines.back() == '\r')) lines.pop_back();
  if (lines.empty()) return o;
  o.code = code;
  o.text = what;
  if (log_) o.detail = "the driver's verification results: " + lines + "\n";
  return o;
}

// A file name in the scratch folder that no file has: this process's tag and
// a number of its own.
std::string TSession::ScratchFile(const char* kind) const {
  static std::atomic<unsigned> count{0};
  const std::string head = setup_.scratchFolder + "dbghost-" + kind + "-" +
                           (setup_.scratchTag.empty() ? "" : setup_.scratchTag + "-");
  std::string path;
  do path = head + std::to_string(++count) + ".hex";
  while (std::ifstream(path).good());
  return path;
}

// Reads the chip back (native drivers) into `chip` to explain a failure;
// false with the reason why it was not.
bool TSession::ReadBack(const std::string& why, THexImage& chip, std::string& error) {
  if (!can_.readsBackProgramMemory) {
    error = "the MPLAB X drivers cannot read the chip back: no detail";
    return false;
  }
  if (setup_.scratchFolder.empty()) return false;
  if (StopRaised()) {
    error = "the chip was not read back to " + why + ": stopped by the user";
    return false;
  }
  const std::string path = ScratchFile();
  if (path.size() > 255) {
    error = "the chip was not read back to " + why + ": the scratch file " + path +
            " is longer than the 255 bytes the driver takes";
    return false;
  }
  if (setup_.stop) setup_.stop->Track(path);
  TAnswer a;
  {
    TPhase phase(*this, "readback");
    a = driver_.Upload(path, phase);
    phase.Finish(a.ok);
  }
  THexRead read = a.ok ? ReadHexFile(path, chip) : THexRead{false, a.error};
  std::remove(path.c_str());
  if (setup_.stop) setup_.stop->Untrack(path);
  if (!read.ok) error = "the chip could not be read back to " + why + ": " + read.error;
  return read.ok;
}

std::string TSession::ExplainVerifyDifference(const std::string& file, TOutcome& outcome) {
  if (!can_.readsBackProgramMemory) return "the MPLAB X drivers cannot read the chip back: no detail\n";
  const auto image = images_.find(file);
  if (image == images_.end()) return "";
  THexImage chip;
  std::string error;
  if (!ReadBack("explain the difference", chip, error)) return error.empty() ? "" : error + "\n";
  const TImageDifference d = CompareImages(image->second, chip);
  std::string s;
  if (d.differing == 0) {
    s = "the read-back matches " + file + " in the " + std::to_string(d.compared) + " bytes read back";
  } else {
    outcome.hasAddress = true;
    outcome.address = d.firstAddress;
    s = std::to_string(d.differing) + " of " + std::to_string(d.compared) + " bytes read back differ; the first at " +
        Hex(d.firstAddress, 6) + ": " + Hex(d.expected, 2) + " in the file, " + Hex(d.actual, 2) + " on the chip";
    if (d.onlyClearedBits)
      s += "\nevery difference is a bit the file sets that reads as 0: the chip was programmed without an erase "
           "(erase, then program)";
  }
  if (d.notReadBack) s += "\n" + std::to_string(d.notReadBack) + " bytes of the file are not in the read-back";
  return s + "\n";
}

// A blank check that found data: the chip read back, the bytes of program
// memory and data EEPROM that are not erased counted (where dbghost knows
// the chip's memories; a 16-bit core's phantom bytes and the high byte of a
// mid-range EEPROM word are not memory and not counted).
std::string TSession::ExplainNotBlank(TOutcome& outcome) {
  const std::vector<TChipMemory>* memories = ChipMemories(chip_);
  const TSimChip* known = FindSimChip(chip_);
  if (!memories || !known) return "";
  THexImage chip;
  std::string error;
  if (!ReadBack("find the data", chip, error)) return error.empty() ? "" : error + "\n";
  uint32_t count = 0, first = 0;
  uint8_t value = 0;
  for (const auto& [address, byte] : chip) {
    bool counted = false;
    for (const TChipMemory& m : *memories) {
      if (address < m.range.start || address >= m.range.end) continue;
      if (m.kind == TMemoryKind::Program) counted = !(known->Family == 6 && address % 4 == 3);
      if (m.kind == TMemoryKind::Eeprom)
        counted = !(known->Region(TSimSpace::Eeprom).WordHexStart && (address - m.range.start) % 2 == 1) &&
                  !(known->Family == 6 && address % 4 >= 2);
    }
    if (!counted || byte == 0xFF) continue;
    if (count++ == 0) {
      first = address;
      value = byte;
    }
  }
  if (count == 0) return "the read-back holds no data in program memory or data EEPROM\n";
  outcome.hasAddress = true;
  outcome.address = first;
  return std::to_string(count) + " bytes of program memory and data EEPROM are not erased; the first at " +
         Hex(first, 6) + " (HEX file address): " + Hex(value, 2) + "\n";
}

TAnswer TSession::Phased(const char* name, const std::function<TAnswer(IProgressSink&)>& operation) {
  TPhase p(*this, name);
  TAnswer answer = operation(p);
  p.Finish(answer.ok);
  return answer;
}

TSession::TOutcome TSession::Execute(const TCommand& c) {
  if (!c.handler) return {kExitFailed, "not a session command", ""};
  return (this->*c.handler)(c);
}

TSession::TOutcome TSession::DoProgram(const TCommand& c) {
  if (c.plan) return {};  // planned before the session: nothing to write
  if (serial_) return ProgramSerial(c);
  TAnswer a = Phased("download", [&](IProgressSink& p) { return driver_.Download(c.file, p); });
  if (!a.ok) return FromAnswer(a);
  if (images_.count(c.file)) checksum_ = ImageCrc32(images_[c.file]);
  out_ << "programmed " << c.file << "\n";
  // The MPLAB X tools check what they program themselves.
  if (can_.verifiesWhileProgramming) {
    verify_ = "by-tool";
    return {};
  }
  // The ICD 2's tool API has no verify: programming is all there is.
  if (can_.toolRefusesVerify) {
    out_ << "not verified: the ICD 2 cannot verify\n";
    return {};
  }
  return DoVerify(c);
}

TSession::TOutcome TSession::DoVerify(const TCommand& c) {
  const TAnswer a = Phased("verify", [&](IProgressSink& p) { return driver_.Verify(c.file, p); });
  if (!a.ok) {
    verify_ = "failed";
    return FromAnswer(a);
  }
  TOutcome o = CheckResults(kExitVerify, "the chip differs from " + c.file + ": the tool's verify found a difference");
  verify_ = o.code == kExitOk ? "match" : "differ";
  if (o.code == kExitOk)
    out_ << "verified " << c.file << "\n";
  else
    o.detail = ExplainVerifyDifference(c.file, o) + o.detail;
  return o;
}

TSession::TOutcome TSession::DoErase(const TCommand&) {
  const TAnswer a = driver_.Erase();
  if (a.ok) out_ << "erased\n";
  return FromAnswer(a);
}

TSession::TOutcome TSession::DoBlank(const TCommand&) {
  const TAnswer a = Phased("blank", [&](IProgressSink& p) { return driver_.BlankCheck(p); });
  if (!a.ok) return FromAnswer(a);
  TOutcome o = CheckResults(kExitNotBlank, "the chip is not blank: the tool's blank check found data");
  if (o.code == kExitOk)
    out_ << "blank\n";
  else
    o.detail = ExplainNotBlank(o) + o.detail;
  return o;
}

TSession::TOutcome TSession::DoRead(const TCommand& c) {
  const TAnswer a = Phased("upload", [&](IProgressSink& p) { return driver_.Upload(c.file, p); });
  if (!a.ok) return FromAnswer(a);
  // The driver writes program memory, data EEPROM and configuration in that
  // order; the file gets its regions in ascending address order.
  std::string error;
  if (!SortHexFileRegions(c.file, error)) return {kExitFailed, error, ""};
  out_ << "read back to " << c.file << "\n";
  return {};
}

TSession::TOutcome TSession::DoRun(const TCommand&) {
  const TAnswer a = driver_.Run();
  if (a.ok) out_ << "running\n";
  return FromAnswer(a);
}

TSession::TOutcome TSession::DoHalt(const TCommand&) {
  const TAnswer a = driver_.Halt();
  if (a.ok) out_ << "halted\n";
  return FromAnswer(a);
}

TSession::TOutcome TSession::DoStep(const TCommand& c) {
  for (uint32_t i = 0; i < std::max<uint32_t>(c.count, 1); ++i) {
    uint32_t pc = 0;
    const TAnswer a = driver_.Step(pc);
    if (!a.ok) return FromAnswer(a);
    // The driver answers 0xFFFFFFFF when it cannot read the program counter.
    if (pc == 0xFFFFFFFFu)
      return {kExitFailed, "the step ran, but the driver could not read the program counter (it answered 0xFFFFFFFF)",
              ""};
    out_ << "pc " << Hex(pc) << "\n";
  }
  return {};
}

TSession::TOutcome TSession::DoReset(const TCommand&) {
  const TAnswer a = driver_.Reset();
  if (a.ok) out_ << "reset\n";
  return FromAnswer(a);
}

TSession::TOutcome TSession::DoGo(const TCommand&) {
  uint32_t pc = 0;
  uint8_t reason = 0;
  const TAnswer a = driver_.Go(pc, reason);
  if (a.ok) out_ << "halted at " << Hex(pc) << " (" << ReasonText(reason) << ")\n";
  return FromAnswer(a);
}

TSession::TOutcome TSession::DoBreak(const TCommand& c) {
  const TAnswer a = driver_.SetBreak(c.address);
  if (a.ok) {
    breakpoints_.insert(c.address);
    out_ << "breakpoint at " << Hex(c.address) << "\n";
  }
  return FromAnswer(a);
}

TSession::TOutcome TSession::DoUnbreak(const TCommand& c) {
  if (!c.all) {
    if (!breakpoints_.count(c.address)) {
      std::string set;
      for (uint32_t b : breakpoints_) set += (set.empty() ? "" : ", ") + Hex(b);
      return {kExitFailed,
              "there is no breakpoint at " + Hex(c.address) + " (set in this session: " + (set.empty() ? "none" : set) +
                  ")",
              ""};
    }
    const TAnswer a = driver_.ClearBreak(c.address);
    if (a.ok) {
      breakpoints_.erase(c.address);
      out_ << "cleared breakpoint at " << Hex(c.address) << "\n";
    }
    return FromAnswer(a);
  }
  while (!breakpoints_.empty()) {
    const uint32_t address = *breakpoints_.begin();
    const TAnswer a = driver_.ClearBreak(address);
    if (!a.ok) return FromAnswer(a);
    breakpoints_.erase(address);
    out_ << "cleared breakpoint at " << Hex(address) << "\n";
  }
  return {};
}

TSession::TOutcome TSession::DoDump(const TCommand& c) {
  std::vector<uint8_t> bytes;
  const TAnswer a = driver_.Read(c.memory, c.address, c.count, bytes);
  if (a.ok) out_ << HexDump(c.address, bytes);
  return FromAnswer(a);
}

TSession::TOutcome TSession::DoWrite(const TCommand& c) {
  const TAnswer a = driver_.Write(c.memory, c.address, c.bytes);
  if (a.ok)
    out_ << "wrote " << c.bytes.size() << " bytes to " << MemoryName(c.memory) << " at " << Hex(c.address) << "\n";
  return FromAnswer(a);
}

TSession::TOutcome TSession::DoInfo(const TCommand&) {
  out_ << InfoText(driver_);
  return {};
}

int TSession::RunOnce(const TOptions& options, const std::vector<TScriptStep>& steps, bool fromScript, int run) {
  run_ = run;
  breakpoints_.clear();
  idRead_ = idChecked_ = expectedKnown_ = false;
  checksum_.reset();
  verify_ = "not-run";
  const uint32_t start = Now();
  const TCommand& command = options.command;
  Emit(TJsonRecord("start")
           .Number("run", run)
           .Number("runs", options.repeat)
           .Text("driver", setup_.driverPath)
           .Text("build", driver_.Name())
           .Text("version", driver_.Version())
           .Text("family", driver_.IsJavaBridge() ? "mplabx" : "native")
           .Text("chip", options.chip)
           .Text("command", command.text));

  if (options.log) driver_.StartLog();
  int code = Report("establishing communication", "establish", 0, [&] {
    TOutcome o = FromAnswer(driver_.Establish(setup_.settingsFile));
    o.text = ExplainConnectionText(o.text);
    // Without a session the tool cannot be reached, whatever the reason.
    if (o.code == kExitFailed) o.code = kExitUnreachable;
    return o;
  }());
  if (code == kExitOk) {
    code = Report("selecting " + options.chip, "select", 0, FromAnswer(driver_.SetTargetMode(options.chip)));
    for (size_t i = 0; code == kExitOk && i < steps.size(); ++i) {
      const TScriptStep& step = steps[i];
      const std::string where = fromScript ? command.file + " line " + std::to_string(step.line) + ": " +
                                                 step.command.text
                                           : step.command.text;
      // The safe point between two steps.
      if (StopRaised()) {
        code = Report(where, step.command.text, step.line,
                      {kExitStopped, std::string("not run: ") + kStoppedText, ""});
        break;
      }
      if (!idChecked_ && TouchesChip(step.command.kind) && !step.command.plan) {
        TOutcome id = CheckDeviceId(options.chip);
        if (idRead_ || id.code != kExitOk) code = Report(where, "device-id", step.line, id);
        if (code != kExitOk) break;
      }
      if (fromScript) out_ << "> " << step.command.text << "\n";
      code = Report(where, step.command.text, step.line, Execute(step.command));
    }
    const int closed = Report("disconnecting", "disconnect", 0, FromAnswer(driver_.Disconnect()));
    if (code == kExitOk) code = closed;
  }
  if (serial_) code = RecordSerial(code, start);
  if (options.log) {
    driver_.FinishLog();
    const bool written = !setup_.fileExists || setup_.fileExists(setup_.logPath);
    out_ << "log: " << setup_.logPath << (written ? "" : " (the driver did not write it)") << "\n";
  }

  TJsonRecord chip("chip");
  chip.Number("run", run).Text("chip", options.chip);
  if (idRead_)
    chip.Number("deviceId", id_);
  else
    chip.Null("deviceId");
  if (expectedKnown_)
    chip.Number("deviceIdExpected", expected_.deviceId);
  else
    chip.Null("deviceIdExpected");
  // The same type as the plan's crc32.
  if (checksum_)
    chip.Number("checksum", *checksum_);
  else
    chip.Null("checksum");
  chip.Text("verify", verify_).Number("durationMs", Now() - start).Number("exitCode", code);
  Emit(chip);
  return code;
}

int TSession::Refuse(TEndReason reason, int code, const std::string& message) {
  err_ << "dbghost: " << message << "\n";
  Emit(ErrorRecord(reason, code, message));
  return code;
}

int TSession::Run(const TOptions& options, const TSessionSetup& setup) {
  setup_ = setup;
  serial_.reset();
  stopPoints_->stop = setup.stop;
  chip_ = options.chip;
  log_ = options.log;
  can_ = DriverCapabilities(driver_);
  const TCommand& command = options.command;
  if (!command.NeedsSession()) {
    if (command.kind != TCommandKind::Info) return Refuse(TEndReason::Usage, kExitUsage, command.text + " runs without a session");
    out_ << InfoText(driver_);
    std::string options = "[";
    for (const std::string& o : driver_.Options()) options += (options.size() > 1 ? "," : "") + TJsonRecord::Quoted(o);
    Emit(TJsonRecord("info")
             .Text("build", driver_.Name())
             .Text("version", driver_.Version())
             .Text("family", driver_.IsJavaBridge() ? "mplabx" : "native")
             .Number("exports", driver_.ExportCount())
             .Raw("options", options + "]"));
    return kExitOk;
  }

  std::vector<TScriptStep> steps;
  const bool fromScript = command.kind == TCommandKind::Script;
  if (fromScript) {
    std::ifstream in(command.file, std::ios::binary);
    if (!in) return Refuse(TEndReason::Usage, kExitUsage, "cannot read the script " + command.file);
    std::stringstream text;
    text << in.rdbuf();
    TScript script = ReadScript(text.str());
    if (!script.ok) return Refuse(TEndReason::Usage, kExitUsage, command.file + " " + script.error);
    steps = script.steps;
  } else {
    steps.push_back({0, command});
  }
  auto where = [&](const TScriptStep& step) {
    return fromScript ? command.file + " line " + std::to_string(step.line) + ": " : std::string();
  };
  // What the driver's family cannot do is refused before anything connects,
  // with what to use instead.
  for (const TScriptStep& step : steps) {
    const std::string why = CapabilityRefusal(step.command, can_);
    if (!why.empty()) return Refuse(TEndReason::Usage, kExitUsage, where(step) + step.command.text + ": " + why);
  }
  if (options.chip.empty()) return Refuse(TEndReason::Usage, kExitUsage, command.text + " needs the target chip (--chip)");
  // Addresses and counts outside the chip's memories, where dbghost knows them.
  for (const TScriptStep& step : steps) {
    const std::string why = ChipRangeRefusal(step.command, options.chip);
    if (!why.empty()) return Refuse(TEndReason::Usage, kExitUsage, where(step) + step.command.text + ": " + why);
  }

  // Every HEX file is read, and every file to program planned (once, however
  // many lines program it), before anything is written: a file that cannot be
  // used, or that reaches outside the chip's memories, stops the run here.
  images_.clear();
  std::set<std::string> planned;
  for (const TScriptStep& step : steps) {
    const TCommand& c = step.command;
    if (c.kind != TCommandKind::Program && c.kind != TCommandKind::Verify) continue;
    THexImage& image = images_[c.file];
    std::string error;
    image.clear();
    if (!ReadUsableHexFile(c.file, image, error)) return Refuse(TEndReason::Hex, kExitUsage, where(step) + error);
    if (c.kind != TCommandKind::Program || !planned.insert(c.file).second) continue;
    const TPlan plan = MakePlan(c.file, options.chip, image, can_.verifiesWhileProgramming, can_.toolRefusesVerify);
    if (c.plan || options.simulate || !plan.Writable()) out_ << PlanText(plan);
    Emit(PlanRecord(plan));
    if (!plan.Writable())
      return Refuse(TEndReason::Hex, kExitUsage,
                    where(step) + c.file + " reaches outside " + options.chip + "'s memories; nothing was written");
  }
  if (!command.serial.empty()) {
    if (fromScript) {
      err_ << "dbghost: --serial is given on the command line, not in a script\n";
      return kExitUsage;
    }
    const int code = PrepareSerial(options, command.file);
    if (code >= 0) return code;
  }
  if (!fromScript && command.plan) return kExitOk;
  // The driver takes the settings file's path as a short string.
  if (setup_.settingsFile.size() > 255)
    return Refuse(TEndReason::Usage, kExitUsage,
                  "the settings file path " + setup_.settingsFile + " is " +
                      std::to_string(setup_.settingsFile.size()) + " bytes long: the driver takes at most 255");

  // A stop ends the runs: the one it came in is closed, no other starts.
  int first = kExitOk, passed = 0, runs = 0;
  bool stopped = false;
  for (int run = 1; (options.line || run <= options.repeat) && !stopped; ++run) {
    if (options.line && run > 1) {
      // The production line: the next board, or the end.
      err_ << "connect the next board and press Enter (q to quit)\n";
      std::string answer;
      if (!setup_.readLine || !setup_.readLine(answer)) answer = "q";
      while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
      if (!StopRaised() && (answer == "q" || answer == "Q")) break;
    }
    if (StopRaised()) {
      const std::string which =
          options.repeat > 1 ? "run " + std::to_string(run) + " of " + std::to_string(options.repeat) + ": " : "";
      err_ << "dbghost: " << which << "not run: " << kStoppedText << "\n";
      // The runs that did start have their records; the first that never did says so.
      if (runs == 0) Emit(ErrorRecord(TEndReason::Stopped, kExitStopped, which + "not run: " + kStoppedText));
      stopped = true;
      break;
    }
    if (options.repeat > 1) out_ << "run " << run << " of " << options.repeat << "\n";
    if (options.line) out_ << "board " << run << "\n";
    const int code = RunOnce(options, steps, fromScript, run);
    ++runs;
    if (code == kExitOk) ++passed;
    else if (first == kExitOk) first = code;
    stopped = code == kExitStopped;
    if (serial_) err_ << SerialCounts() << "\n";
  }
  if (stopped) first = kExitStopped;
  if (options.repeat > 1 || options.line) {
    const int failed = runs - passed;
    out_ << "runs: " << runs << ", passed: " << passed << ", failed: " << failed << "\n";
    Emit(TJsonRecord("summary")
             .Number("runs", runs)
             .Number("passed", passed)
             .Number("failed", failed)
             .Number("exitCode", first));
  }
  return first;
}

}  // namespace dbghost
