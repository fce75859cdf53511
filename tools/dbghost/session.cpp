// One dbghost run against a driver.
#include "session.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "exit_codes.h"

namespace dbghost {
namespace {

std::string Hex(uint32_t v, int digits = 4) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%0*X", digits, v);
  return s;
}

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

}  // namespace

// The progress of one operation, to the display and as phase records.
class TSession::TPhase : public IProgressSink {
 public:
  TPhase(TSession& s, const char* name) : s_(s), name_(name), start_(s.Now()) { s_.progress_.Begin(); }
  ~TPhase() override { s_.progress_.End(); }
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
};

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
    for (size_t j = i; j < i + 16 && j < bytes.size(); ++j) {
      char b[4];
      std::snprintf(b, sizeof b, " %02X", bytes[j]);
      s += b;
    }
    s += "\n";
  }
  return s;
}

bool TSession::IsConnectionFailure(const std::string& text) {
  // The native drivers wrap every failed connection in "unable to open
  // device: "; the MPLAB X drivers fail to find or start their Java runtime
  // or MPLAB X with these texts.
  return StartsWithNoCase(text, "unable to open device") || StartsWithNoCase(text, "Unable to locate") ||
         StartsWithNoCase(text, "Faild to load jvm.dll");
}

TSession::TOutcome TSession::FromAnswer(const TAnswer& a) const {
  if (a.ok) return {};
  return {IsConnectionFailure(a.error) ? kExitUnreachable : kExitFailed, a.error, ""};
}

int TSession::Report(const std::string& what, const std::string& command, int line, const TOutcome& o) {
  if (o.code != kExitOk) {
    err_ << "dbghost: " << what << ": " << (o.text.empty() ? "failed, the driver gave no text" : o.text) << "\n"
         << o.detail;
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
    }
  }
  TJsonRecord r("command");
  r.Number("run", run_).Text("command", command);
  if (line > 0)
    r.Number("line", line);
  else
    r.Null("line");
  r.Flag("ok", o.code == kExitOk).Number("exitCode", o.code).Text("text", o.text).Text("detail", o.detail);
  Emit(r);
  return o.code;
}

TSession::TOutcome TSession::CheckDeviceId(const std::string& chip) {
  TOutcome o;
  idChecked_ = true;
  // The MPLAB X drivers answer the target description's id, not the chip's:
  // there is nothing to compare.
  if (!setup_.chips || driver_.IsJavaBridge()) return o;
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
// left no failure line in the verification results.
TSession::TOutcome TSession::CheckResults(int code, const std::string& what) {
  TOutcome o;
  std::string lines = driver_.VerificationResults();
  while (!lines.empty() && (lines.back() == '\n' || lines.back() == '\r')) lines.pop_back();
  if (lines.empty()) return o;
  o.code = code;
  o.text = what + " (verification results: " + lines + ")";
  return o;
}

std::string TSession::ExplainVerifyDifference(const std::string& file) {
  if (driver_.IsJavaBridge()) return "the MPLAB X drivers cannot read the chip back: no detail\n";
  const auto image = images_.find(file);
  if (setup_.scratchFolder.empty() || image == images_.end()) return "";
  const std::string path = setup_.scratchFolder + "dbghost-readback.hex";
  TAnswer a;
  {
    TPhase phase(*this, "readback");
    a = driver_.Upload(path, phase);
  }
  THexImage chip;
  THexRead read = a.ok ? ReadHexFile(path, chip) : THexRead{false, a.error};
  std::remove(path.c_str());
  if (!read.ok) return "the chip could not be read back to explain the difference: " + read.error + "\n";
  const TImageDifference d = CompareImages(image->second, chip);
  std::string s;
  if (d.differing == 0) {
    s = "the read-back matches " + file + " in the " + std::to_string(d.compared) + " bytes read back";
  } else {
    s = std::to_string(d.differing) + " of " + std::to_string(d.compared) + " bytes read back differ; the first at " +
        Hex(d.firstAddress, 6) + ": " + Hex(d.expected, 2) + " in the file, " + Hex(d.actual, 2) + " on the chip";
    if (d.onlyClearedBits)
      s += "\nevery difference is a bit the file sets that reads as 0: the chip was programmed without an erase "
           "(erase, then program)";
  }
  if (d.notReadBack) s += "\n" + std::to_string(d.notReadBack) + " bytes of the file are not in the read-back";
  return s + "\n";
}

TSession::TOutcome TSession::Execute(const TCommand& c) {
  TAnswer a;
  TOutcome o;
  auto withProgress = [&](const char* phase, auto operation) {
    TPhase p(*this, phase);
    return operation(p);
  };
  auto verified = [&](const std::string& file) {
    o = CheckResults(kExitVerify, "the chip differs from " + file);
    verify_ = o.code == kExitOk ? "match" : "differ";
    if (o.code == kExitOk)
      out_ << "verified " << file << "\n";
    else
      o.detail = ExplainVerifyDifference(file);
    return o;
  };
  switch (c.kind) {
    case TCommandKind::Program:
      if (c.plan) return o;  // planned before the session: nothing to write
      a = withProgress("download", [&](IProgressSink& p) { return driver_.Download(c.file, p); });
      if (!a.ok) return FromAnswer(a);
      if (images_.count(c.file)) checksum_ = Hex(ImageCrc32(images_[c.file]), 8);
      out_ << "programmed " << c.file << "\n";
      // The MPLAB X tools check what they program themselves.
      if (driver_.IsJavaBridge()) {
        verify_ = "by-tool";
        return o;
      }
      [[fallthrough]];
    case TCommandKind::Verify:
      a = withProgress("verify", [&](IProgressSink& p) { return driver_.Verify(c.file, p); });
      if (!a.ok) {
        verify_ = "failed";
        return FromAnswer(a);
      }
      return verified(c.file);
    case TCommandKind::Erase:
      a = driver_.Erase();
      if (a.ok) out_ << "erased\n";
      return FromAnswer(a);
    case TCommandKind::Blank:
      a = withProgress("blank", [&](IProgressSink& p) { return driver_.BlankCheck(p); });
      if (!a.ok) return FromAnswer(a);
      o = CheckResults(kExitNotBlank, "the chip is not blank");
      if (o.code == kExitOk) out_ << "blank\n";
      return o;
    case TCommandKind::Read:
      a = withProgress("upload", [&](IProgressSink& p) { return driver_.Upload(c.file, p); });
      if (a.ok) out_ << "read back to " << c.file << "\n";
      return FromAnswer(a);
    case TCommandKind::Run:
      a = driver_.Run();
      if (a.ok) out_ << "running\n";
      return FromAnswer(a);
    case TCommandKind::Halt:
      a = driver_.Halt();
      if (a.ok) out_ << "halted\n";
      return FromAnswer(a);
    case TCommandKind::Step: {
      uint32_t pc = 0;
      a = driver_.Step(pc);
      if (a.ok) out_ << "pc " << Hex(pc) << "\n";
      return FromAnswer(a);
    }
    case TCommandKind::Reset:
      a = driver_.Reset();
      if (a.ok) out_ << "reset\n";
      return FromAnswer(a);
    case TCommandKind::Go: {
      uint32_t pc = 0;
      uint8_t reason = 0;
      a = driver_.Go(pc, reason);
      if (a.ok) out_ << "halted at " << Hex(pc) << " (" << ReasonText(reason) << ")\n";
      return FromAnswer(a);
    }
    case TCommandKind::Break:
      a = driver_.SetBreak(c.address);
      if (a.ok) {
        breakpoints_.insert(c.address);
        out_ << "breakpoint at " << Hex(c.address) << "\n";
      }
      return FromAnswer(a);
    case TCommandKind::Unbreak:
      if (!c.all) {
        a = driver_.ClearBreak(c.address);
        if (a.ok) {
          breakpoints_.erase(c.address);
          out_ << "cleared breakpoint at " << Hex(c.address) << "\n";
        }
        return FromAnswer(a);
      }
      while (!breakpoints_.empty()) {
        const uint32_t address = *breakpoints_.begin();
        a = driver_.ClearBreak(address);
        if (!a.ok) return FromAnswer(a);
        breakpoints_.erase(address);
        out_ << "cleared breakpoint at " << Hex(address) << "\n";
      }
      return o;
    case TCommandKind::Dump: {
      std::vector<uint8_t> bytes;
      a = driver_.Read(c.memory, c.address, c.count, bytes);
      if (a.ok) out_ << HexDump(c.address, bytes);
      return FromAnswer(a);
    }
    case TCommandKind::Write:
      a = driver_.Write(c.memory, c.address, c.bytes);
      if (a.ok) out_ << "wrote " << c.bytes.size() << " bytes to " << MemoryName(c.memory) << " at " << Hex(c.address) << "\n";
      return FromAnswer(a);
    case TCommandKind::Info:
      out_ << InfoText(driver_);
      return o;
    case TCommandKind::Script:
    case TCommandKind::Doctor:
      break;
  }
  return {kExitFailed, "not a session command", ""};
}

int TSession::RunOnce(const TOptions& options, const std::vector<TScriptStep>& steps, bool fromScript, int run) {
  run_ = run;
  breakpoints_.clear();
  idRead_ = idChecked_ = expectedKnown_ = false;
  checksum_.clear();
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
  if (checksum_.empty())
    chip.Null("checksum");
  else
    chip.Text("checksum", checksum_);
  chip.Text("verify", verify_).Number("durationMs", Now() - start).Number("exitCode", code);
  Emit(chip);
  return code;
}

int TSession::Run(const TOptions& options, const TSessionSetup& setup) {
  setup_ = setup;
  const TCommand& command = options.command;
  if (!command.NeedsSession()) {
    if (command.kind != TCommandKind::Info) {
      err_ << "dbghost: " << command.text << " runs without a session\n";
      return kExitUsage;
    }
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
    if (!in) {
      err_ << "dbghost: cannot read the script " << command.file << "\n";
      return kExitUsage;
    }
    std::stringstream text;
    text << in.rdbuf();
    TScript script = ReadScript(text.str());
    if (!script.ok) {
      err_ << "dbghost: " << command.file << " " << script.error << "\n";
      return kExitUsage;
    }
    steps = script.steps;
  } else {
    steps.push_back({0, command});
  }
  if (options.chip.empty()) {
    err_ << "dbghost: " << command.text << " needs the target chip (--chip)\n";
    return kExitUsage;
  }

  // Every HEX file is read, and every program planned, before anything is
  // written: a file that cannot be used, or that reaches outside the chip's
  // memories, stops the run here.
  images_.clear();
  for (const TScriptStep& step : steps) {
    const TCommand& c = step.command;
    if (c.kind != TCommandKind::Program && c.kind != TCommandKind::Verify) continue;
    const std::string where = fromScript ? command.file + " line " + std::to_string(step.line) + ": " : "";
    THexImage& image = images_[c.file];
    THexRead read = ReadHexFile(c.file, image);
    if (!read.ok) {
      err_ << "dbghost: " << where << read.error << "\n";
      return kExitUsage;
    }
    if (c.kind != TCommandKind::Program) continue;
    const TPlan plan = MakePlan(c.file, options.chip, image, driver_.IsJavaBridge());
    if (c.plan || options.simulate || !plan.Writable()) out_ << PlanText(plan);
    Emit(PlanRecord(plan));
    if (!plan.Writable()) {
      err_ << "dbghost: " << where << c.file << " reaches outside " << options.chip
           << "'s memories; nothing was written\n";
      return kExitUsage;
    }
  }
  if (!fromScript && command.plan) return kExitOk;

  int first = kExitOk, passed = 0;
  for (int run = 1; run <= options.repeat; ++run) {
    if (options.repeat > 1) out_ << "run " << run << " of " << options.repeat << "\n";
    const int code = RunOnce(options, steps, fromScript, run);
    if (code == kExitOk) ++passed;
    else if (first == kExitOk) first = code;
  }
  if (options.repeat > 1) {
    const int failed = options.repeat - passed;
    out_ << "runs: " << options.repeat << ", passed: " << passed << ", failed: " << failed << "\n";
    Emit(TJsonRecord("summary")
             .Number("runs", options.repeat)
             .Number("passed", passed)
             .Number("failed", failed)
             .Number("exitCode", first));
  }
  return first;
}

}  // namespace dbghost
