// program --serial: every board its own serial number. Before anything is
// written the number is taken (the state on the disk), then the firmware
// with the number laid over it is programmed and verified, the number is
// read back and compared, and the board's row goes into the log: pass, fail,
// or stopped. A number is never given twice; a failed board keeps its number.
#include <cstdio>
#include <fstream>

#include "exit_codes.h"
#include "hex_text.h"
#include "platform/platform.h"
#include "serial_job.h"
#include "session.h"

namespace dbghost {


namespace {

std::string HexBytes(const std::vector<uint8_t>& bytes, const char* gap) {
  std::string s;
  for (uint8_t b : bytes) {
    char h[4];
    std::snprintf(h, sizeof h, "%02X", b);
    s += (s.empty() ? "" : gap) + std::string(h);
  }
  return s;
}


}  // namespace

int TSession::PrepareSerial(const TOptions& options, const std::string& hexFile) {
  auto job = std::make_unique<TSerialJob>();
  TSerialConfig& c = job->config;
  job->hexFile = hexFile;
  TSerialConfigRead read = ReadSerialConfig(options.command.serial, c);
  if (!read.ok) return Refuse(TEndReason::Usage, kExitUsage, read.error);
  job->place = PlaceSerial(c, options.chip, images_[hexFile]);
  if (!job->place.ok)
    return Refuse(TEndReason::Usage, kExitUsage,
                  options.command.serial + ": " + job->place.error + "; nothing was written");
  // The ICD 2 neither verifies nor reads the id locations: nothing would
  // show that the number reached the chip.
  if (can_.toolRefusesVerify && !job->place.readBack)
    return Refuse(TEndReason::Usage, kExitUsage,
                  options.command.serial + ": the ICD 2 can neither verify nor read back the " +
                      SerialMemoryName(c.memory) + " locations, so a number there cannot be checked; "
                      "nothing was written");
  // Without a last, the sequence ends at the largest number the encoding
  // holds. Every number the line can give must fit: the list's, or the
  // sequence's last.
  if (c.sequence && !c.lastGiven) c.last = SerialCapacity(c.encoding, c.bytes);
  if (c.sequence && c.last < c.first)
    return Refuse(TEndReason::Usage, kExitUsage,
                  options.command.serial + ": first (" + std::to_string(c.first) + ") does not fit in " +
                      std::to_string(c.bytes) + " bytes as " + SerialEncodingName(c.encoding) +
                      "; nothing was written");
  std::vector<uint8_t> bytes;
  std::string error;
  if (c.sequence) {
    if (c.lastGiven && !EncodeSerial(TSerialValue::FromUint64(c.first + (c.Count() - 1) * c.step), c.encoding,
                                     c.bytes, job->place.family, bytes, error))
      return Refuse(TEndReason::Usage, kExitUsage,
                    options.command.serial + ": last: " + error + "; nothing was written");
  } else {
    for (const TSerialValue& v : c.list)
      if (!EncodeSerial(v, c.encoding, c.bytes, job->place.family, bytes, error))
        return Refuse(TEndReason::Usage, kExitUsage, c.listFile + ": " + error + "; nothing was written");
  }
  uint64_t next = 0;
  if (!TSerialStore::Peek(c, next, error)) return Refuse(TEndReason::Usage, kExitUsage, error);
  std::string value;
  if (next >= c.Count()) {
    value = "none: every number is taken";
  } else if (!EncodeSerial(c.At(next), c.encoding, c.bytes, job->place.family, bytes, error)) {
    value = c.At(next).Decimal() + ", which does not fit: " + error;
  } else {
    value = c.At(next).Decimal() + " (" + HexBytes(bytes, " ") + ")" +
            (options.repeat > 1 || options.line ? " for the first board, then the next in turn" : "");
  }
  out_ << "serial numbers for " << hexFile << " on " << options.chip << ":\n" << SerialPlanText(c, job->place, value);
  if (options.command.plan) return kExitOk;
  if (next >= c.Count())
    return Refuse(TEndReason::Usage, kExitUsage, "the serial numbers are used up; nothing was written");
  std::string station = options.station;
  if (station.empty() && !Platform().GetEnv("COMPUTERNAME", station)) station = "station";
  job->store.onLost = [this, j = job.get()](uint64_t k) {
    std::vector<uint8_t> none;
    err_ << "serial " << j->config.At(k).Decimal() << " was taken by a run that ended without its row: logged lost\n";
    EmitSerial("", k, none, "lost");
  };
  serial_ = std::move(job);
  int code = kExitOk;
  if (!serial_->store.Open(serial_->config, station, error, code)) {
    serial_.reset();
    return Refuse(code == kExitUsage ? TEndReason::Usage : TEndReason::Serial, code,
                  error + "; nothing was written");
  }
  return -1;
}

TSession::TOutcome TSession::ProgramSerial(const TCommand& command) {
  TSerialJob& j = *serial_;
  const TSerialConfig& c = j.config;
  // Nothing is taken once the user has asked to stop.
  if (StopRaised()) return {kExitStopped, "stopped by the user", ""};
  std::string error;
  int code = kExitOk;
  if (!j.store.Reserve(j.k, error, code)) return {code, error, ""};
  j.taken = true;
  const TSerialValue value = c.At(j.k);
  if (!EncodeSerial(value, c.encoding, c.bytes, j.place.family, j.bytes, error)) return {kExitUsage, error, ""};
  out_ << "serial " << value.Decimal() << ": " << SerialMemoryName(c.memory) << " " << Hex(c.address) << " <- "
       << HexBytes(j.bytes, " ") << "\n";

  // The firmware with the number, from a scratch file of this run.
  const THexImage image = OverlaySerial(images_[command.file], j.place, j.bytes);
  const std::string path = ScratchFile("serial");
  if (path.size() > 255)
    return {kExitFailed, "the scratch file " + path + " is longer than the 255 bytes the driver takes", ""};
  if (setup_.stop) setup_.stop->Track(path);
  struct TRemove {
    TSession& s;
    std::string path;
    ~TRemove() {
      // A long line runs many boards: each board's image goes with its file.
      s.images_.erase(path);
      std::remove(path.c_str());
      if (s.setup_.stop) s.setup_.stop->Untrack(path);
    }
  } remove{*this, path};
  {
    std::ofstream out(path, std::ios::binary);
    out << HexFileText(image);
    if (!out.flush()) return {kExitFailed, "cannot write the scratch file " + path, ""};
  }
  images_[path] = image;
  checksum_.reset();
  TAnswer a;
  a = WithPhase("download", [&](IProgressSink& p) { return driver_.Download(path, p); });
  if (!a.ok) return FromAnswer(a);
  checksum_ = ImageCrc32(image);
  out_ << "programmed " << command.file << " with serial " << value.Decimal() << "\n";
  if (can_.verifiesWhileProgramming) {
    verify_ = "by-tool";
  } else if (can_.toolRefusesVerify) {
    // The ICD 2's tool API has no verify: the read-back below is the check.
    out_ << "not verified: the ICD 2 cannot verify; the serial number is read back\n";
  } else {
    a = WithPhase("verify", [&](IProgressSink& p) { return driver_.Verify(path, p); });
    if (!a.ok) {
      verify_ = "failed";
      return FromAnswer(a);
    }
    TOutcome o = CheckResults(kExitVerify, "the chip differs from " + command.file + " with serial " + value.Decimal());
    verify_ = o.code == kExitOk ? "match" : "differ";
    if (o.code != kExitOk) {
      o.detail = ExplainVerifyDifference(path, o) + o.detail;
      return o;
    }
    out_ << "verified " << command.file << " with serial " << value.Decimal() << "\n";
  }
  if (!j.place.readBack) {
    out_ << "serial " << value.Decimal() << " in the " << SerialMemoryName(c.memory)
         << " locations: no driver export reads them back; the tool's verify compared them\n";
    return {};
  }
  // The number as the chip holds it, through the memory read every driver has.
  std::vector<uint8_t> back;
  a = driver_.Read(j.place.readMemory, c.address, static_cast<uint32_t>(j.bytes.size()), back);
  if (!a.ok) return FromAnswer(a);
  if (back != j.bytes)
    return {kExitVerify,
            "the serial number read back differs: " + HexBytes(j.bytes, " ") + " written, " + HexBytes(back, " ") +
                " read at " + SerialMemoryName(c.memory) + " " + Hex(c.address),
            ""};
  out_ << "read back serial " << value.Decimal() << "\n";
  return {};
}

int TSession::RecordSerial(int code, uint32_t start) {
  TSerialJob& j = *serial_;
  if (!j.taken) return code;
  j.taken = false;
  const char* result = code == kExitOk ? "pass" : code == kExitStopped ? "stopped" : "fail";
  TSerialRow row;
  row.utc = j.store.utcNow();
  row.station = j.store.Station();
  row.run = std::to_string(run_);
  row.serial = j.config.At(j.k).Decimal();
  row.bytes = HexBytes(j.bytes, "");
  if (idRead_) {
    char id[8];
    std::snprintf(id, sizeof id, "0x%04X", id_);
    row.deviceId = id;
  }
  if (checksum_) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08X", *checksum_);
    row.crc32 = crc;
  }
  row.result = result;
  row.exitCode = std::to_string(code);
  row.durationMs = std::to_string(Now() - start);
  std::string error;
  if (!j.store.Record(j.k, row, error)) {
    err_ << "dbghost: serial " << row.serial << ": " << error << "\n";
    if (code == kExitOk) code = kExitFailed;
  }
  (code == kExitOk ? j.passed : j.failed)++;
  EmitSerial(std::to_string(run_), j.k, j.bytes, result);
  return code;
}

void TSession::EmitSerial(const std::string& run, uint64_t k, const std::vector<uint8_t>& bytes, const char* result) {
  const TSerialJob& j = *serial_;
  TJsonRecord r("serial");
  if (run.empty())
    r.Null("run");
  else
    r.Raw("run", run);
  std::string list = "[";
  for (uint8_t b : bytes) {
    if (list.size() > 1) list += ',';
    list += std::to_string(b);
  }
  r.Raw("serial", j.config.At(k).Decimal()).Raw("bytes", list + "]");
  r.Text("memory", SerialMemoryName(j.config.memory)).Number("address", j.config.address).Text("result", result);
  Emit(r);
}

std::string TSession::SerialCounts() const {
  return "serial numbers: pass " + std::to_string(serial_->passed) + ", fail " + std::to_string(serial_->failed) +
         ", lost " + std::to_string(serial_->store.LostWritten());
}

}  // namespace dbghost
