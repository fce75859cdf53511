// The line's record of serial numbers: state file, production log, locks.
#include "serial_store.h"

#include <cstdio>
#include <ctime>
#include <set>

#include "exit_codes.h"
#include "platform/platform.h"

namespace dbghost {

// CollectOrphans counts a row only if it has exactly these ten fields, and takes the serial from
// the fourth.
const char* const kSerialLogHeader = "utc,station,run,serial,bytes,device_id,crc32,result,exit_code,duration_ms";

namespace {

// Byte 0 of the lock file is the turn that serializes every read-modify-write of the state. Bytes
// 1 to kSlots are slots: one per open store, held while it runs. A slot that can be locked has no
// living holder.
constexpr uint32_t kTurnByte = 0;
constexpr uint32_t kSlots = 255;
const char* const kStateHead = "# dbghost serial numbers: position = how many numbers of the sequence or list are taken";

std::string SystemText(uint32_t code) { return Platform().SystemErrorText(code); }

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
#ifdef _WIN32
  gmtime_s(&t, &now);
#else
  gmtime_r(&now, &t);
#endif
  char s[32];
  std::strftime(s, sizeof s, "%Y-%m-%dT%H:%M:%SZ", &t);
  return s;
}

// Only plain decimal digits are accepted: no sign, no spaces, no empty text. Overflow is caught
// when dividing back no longer gives v. For example, 1844674407370955161 followed by the digit 6
// wraps to 0, and 0/10 != v.
bool ParseU64(const std::string& s, uint64_t& v) {
  if (s.empty() || s.size() > 20) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const uint64_t next = v * 10 + static_cast<uint64_t>(c - '0');
    if (next / 10 != v) return false;
    v = next;
  }
  return true;
}

}  // namespace

// The store's turn: byte 0 of the lock file, waited for briefly.
class TSerialStore::TTurn {
 public:
  // The turn is released in the destructor only if the constructor's timed Lock got it.
  explicit TTurn(TFileLock& lock) : lock_(lock), held_(lock.Lock(kTurnByte, kLockWaitMs)) {}
  ~TTurn() {
    if (held_) lock_.Unlock(kTurnByte);
  }
  bool Held() const { return held_; }

 private:
  TFileLock& lock_;
  bool held_;
};

// utcNow is a member, so the time stamp of the rows can be replaced.
TSerialStore::TSerialStore() : utcNow(&UtcNow) {}
TSerialStore::~TSerialStore() = default;

// A field containing a comma, quote, CR or LF is quoted, with its quotes doubled and CR/LF turned
// into spaces, so each row stays one line. For example, a"b becomes "a""b".
std::string TSerialStore::CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    if (i) line += ',';
    if (f.find_first_of(",\"\r\n") == std::string::npos) {
      line += f;
      continue;
    }
    line += '"';
    for (char c : f) line += c == '"' ? std::string("\"\"") : std::string(1, c == '\r' || c == '\n' ? ' ' : c);
    line += '"';
  }
  return line + "\r\n";
}

// Starts with one empty field, so an empty line yields one field. CR and LF outside quotes are
// dropped, which makes it accept the lines CsvLine writes.
std::vector<std::string> TSerialStore::CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += '"', ++i;
      else if (c == '"') quoted = false;
      else fields.back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c != '\r' && c != '\n') {
      fields.back() += c;
    }
  }
  return fields;
}

// A missing state file is not an error: it returns true with `exists` false and `s` reset. Keys
// other than position and taken (such as the `next` line WriteState adds for people) are ignored.
bool TSerialStore::ReadState(TState& s, bool& exists, std::string& error) {
  s = {};
  std::string text;
  exists = Platform().FileExists(config_->state);
  if (!exists) return true;
  if (!ReadSharedFile(config_->state, text)) {
    error = "cannot read the serial state " + config_->state + ": " + SystemText(Platform().LastErrorCode());
    return false;
  }
  bool position = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    const std::string key = line.substr(0, eq), value = eq == std::string::npos ? "" : line.substr(eq + 1);
    if (key == "position") {
      position = ParseU64(value, s.next);
    } else if (key == "taken") {
      // "<position> <slot> <process id> <station>"
      TTaken t;
      // A taken line needs at least two spaces. The station after a third space is optional and
      // may itself contain spaces.
      const size_t a = value.find(' '), b = value.find(' ', a + 1), c = value.find(' ', b + 1);
      uint64_t slot = 0, pid = 0;
      if (a == std::string::npos || b == std::string::npos || !ParseU64(value.substr(0, a), t.k) ||
          !ParseU64(value.substr(a + 1, b - a - 1), slot) ||
          !ParseU64(value.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1), pid)) {
        error = "the serial state " + config_->state + " has a line it cannot read: " + line;
        return false;
      }
      t.slot = static_cast<uint32_t>(slot);
      t.pid = static_cast<uint32_t>(pid);
      t.station = c == std::string::npos ? "" : value.substr(c + 1);
      s.taken.push_back(t);
    }
  }
  // Without a position line, the file is refused rather than read as position 0.
  if (!position) {
    error = "the serial state " + config_->state + " names no position: it is not a state file of dbghost";
    return false;
  }
  return true;
}

bool TSerialStore::WriteState(const TState& s, std::string& error) {
  std::string text = std::string(kStateHead) + "\r\n";
  text += "position=" + std::to_string(s.next) + "\r\n";
  // The `next` line is only for people reading the file; ReadState never reads it back.
  if (s.next < config_->Count()) text += "next=" + config_->At(s.next).Decimal() + "\r\n";
  else text += "next=none (every number is taken)\r\n";
  for (const TTaken& t : s.taken)
    text += "taken=" + std::to_string(t.k) + " " + std::to_string(t.slot) + " " + std::to_string(t.pid) + " " +
            t.station + "\r\n";
  // Written beside the state, on the disk, then put in its place in one step:
  // a kill or a power cut leaves the old state or the new one.
  IPlatform& p = Platform();
  const std::string temp = TemporarySiblingName(config_->state);
  uint32_t code = 0;
  {
    std::unique_ptr<IOutFile> out = p.CreateOutFile(temp);
    // When the platform reports no error code, 1 is used, so a failed create, write or close still
    // counts as a failure.
    if (!out) code = p.LastErrorCode() ? p.LastErrorCode() : 1;
    else if (!out->Write(text.data(), text.size()) || !out->Close()) code = p.LastErrorCode() ? p.LastErrorCode() : 1;
  }
  if (!code) code = FlushFileToDisk(temp);
  if (!code) code = ReplaceFileWithRetry(temp, config_->state);
  if (code) {
    // On any failure the temporary file is removed and the old state stays in place.
    p.RemoveFile(temp);
    error = "cannot write the serial state " + config_->state + ": " + SystemText(code);
    return false;
  }
  return true;
}

bool TSerialStore::AppendRow(const TSerialRow& r, std::string& error) {
  IPlatform& p = Platform();
  std::string text;
  // The header is written only when the log file does not yet exist.
  if (!p.FileExists(config_->log)) text = std::string(kSerialLogHeader) + "\r\n";
  text += CsvLine({r.utc, r.station, r.run, r.serial, r.bytes, r.deviceId, r.crc32, r.result, r.exitCode, r.durationMs});
  if (!p.AppendToFile(config_->log, text) || FlushFileToDisk(config_->log) != 0) {
    error = "cannot write the serial log " + config_->log + ": " + SystemText(p.LastErrorCode());
    return false;
  }
  return true;
}

// Numbers whose holder no longer runs (its slot is free): a `lost` row for
// each that has no row in the log, and out of the state.
bool TSerialStore::CollectOrphans(TState& s, bool& changed, std::string& error) {
  std::vector<TTaken> orphans, kept;
  for (const TTaken& t : s.taken) {
    // The store's own slot counts as alive without a lock test. A slot of 0 or above kSlots is
    // never tested, so its entry is an orphan. A successful TryLock means nobody holds the slot,
    // and it is released at once.
    bool alive = t.slot == slot_ && slot_ != 0;
    if (!alive && t.slot > 0 && t.slot <= kSlots) {
      alive = !lock_->TryLock(t.slot);
      if (!alive) lock_->Unlock(t.slot);
    }
    (alive ? kept : orphans).push_back(t);
  }
  if (orphans.empty()) return true;
  std::set<std::string> logged;
  std::string log;
  if (Platform().FileExists(config_->log) && !ReadSharedFile(config_->log, log)) {
    error = "cannot read the serial log " + config_->log + ": " + SystemText(Platform().LastErrorCode());
    return false;
  }
  // Only whole rows count: a row cut short by a kill ends without its line end.
  size_t at = 0;
  while (at < log.size()) {
    const size_t end = log.find('\n', at);
    if (end == std::string::npos) break;
    const std::vector<std::string> f = CsvFields(log.substr(at, end - at));
    // Field 3 is the serial; the log holds rows of any result for it.
    if (f.size() == 10) logged.insert(f[3]);
    at = end + 1;
  }
  for (const TTaken& t : orphans) {
    // A position beyond Count() gives an empty serial.
    const std::string serial = t.k < config_->Count() ? config_->At(t.k).Decimal() : "";
    // A number that already has a row (for example, one logged just before its holder died) leaves
    // the state without a lost row.
    if (logged.count(serial)) continue;
    TSerialRow row;
    row.utc = utcNow();
    row.station = t.station;
    row.serial = serial;
    row.result = "lost";
    // A failed append stops here with `s` unchanged, so orphans already logged stay taken. A later
    // call finds their rows and drops them silently.
    if (!AppendRow(row, error)) return false;
    ++lost_;
    if (onLost) onLost(t.k);
  }
  s.taken = kept;
  changed = true;
  return true;
}

// The order matters. The lock file opens first; the turn is taken; stale temporary states are
// removed; the state is read; a missing state with log rows is refused; orphans are collected; a
// free slot is claimed; and the state is written only if something changed. The claimed slot stays
// locked through lock_ after the turn ends.
bool TSerialStore::Open(const TSerialConfig& config, const std::string& station, std::string& error, int& code) {
  config_ = &config;
  station_ = station;
  code = kExitFailed;
  uint32_t openError = 0;
  lock_ = TFileLock::Open(config.state + ".lock", openError);
  if (!lock_) {
    error = "cannot open the serial lock " + config.state + ".lock: " + SystemText(openError);
    return false;
  }
  TTurn turn(*lock_);
  if (!turn.Held()) {
    error = "another station holds the serial state " + config.state + " for more than " +
            std::to_string(kLockWaitMs / 1000) + " s";
    return false;
  }
  // A writer killed between writing its new state and putting it in place
  // left it beside the state; no writer runs now (this one has the turn).
  IPlatform& p = Platform();
  const size_t slash = config.state.find_last_of("/\\");
  const std::string prefix = slash == std::string::npos ? "" : config.state.substr(0, slash + 1);
  const std::string head = config.state.substr(prefix.size()) + ".";
  // Removes files named as the state's file name plus ".", ending in ".tmp", with at least one
  // character between.
  for (const std::string& e : p.ListDir(prefix.empty() ? "." : prefix.substr(0, prefix.size() - 1)))
    if (e.size() > head.size() + 4 && e.compare(0, head.size(), head) == 0 && e.compare(e.size() - 4, 4, ".tmp") == 0)
      p.RemoveFile(prefix + e);
  TState s;
  bool exists = false, changed = false;
  if (!ReadState(s, exists, error)) return false;
  if (!exists) {
    // Without its state a line would start again at the first number: when
    // the log has rows, that is a lost state, not a new line.
    std::string log;
    // The log has rows when something follows its first line end. A log holding only the header
    // line ("...\r\n") counts as empty, so a new state is allowed.
    if (p.FileExists(config.log) && p.ReadWholeFile(config.log, log) && log.find('\n') != std::string::npos &&
        log.find('\n') + 1 < log.size()) {
      code = kExitUsage;
      error = "the serial state " + config.state + " is missing but the log " + config.log +
              " has rows: restore the state file (a new state would give numbers again)";
      return false;
    }
    changed = true;
  }
  if (!CollectOrphans(s, changed, error)) return false;
  // The first free slot from 1 up is taken and kept.
  for (uint32_t slot = 1; slot <= kSlots && !slot_; ++slot)
    if (lock_->TryLock(slot)) slot_ = slot;
  if (!slot_) {
    error = "more than " + std::to_string(kSlots) + " stations share the serial state " + config.state;
    return false;
  }
  if (changed && !WriteState(s, error)) return false;
  return true;
}

// Reads without taking the turn or a slot. A missing state gives the position of the reset TState,
// with no error.
bool TSerialStore::Peek(const TSerialConfig& config, uint64_t& next, std::string& error) {
  TSerialStore store;
  store.config_ = &config;
  TState s;
  bool exists = false;
  if (!store.ReadState(s, exists, error)) return false;
  next = s.next;
  return true;
}

bool TSerialStore::Reserve(uint64_t& k, std::string& error, int& code) {
  code = kExitFailed;
  TTurn turn(*lock_);
  if (!turn.Held()) {
    error = "another station holds the serial state " + config_->state + " for more than " +
            std::to_string(kLockWaitMs / 1000) + " s";
    return false;
  }
  TState s;
  bool exists = false, changed = false;
  // The state is read again under the turn each time, so numbers reserved by other stations since
  // Open are seen.
  if (!ReadState(s, exists, error)) return false;
  if (!exists) {
    error = "the serial state " + config_->state + " has gone";
    return false;
  }
  if (!CollectOrphans(s, changed, error)) return false;
  if (s.next >= config_->Count()) {
    // Orphans collected on the way are saved even though no number is given. An error from this
    // write is replaced by the used-up message.
    if (changed) WriteState(s, error);
    code = kExitUsage;
    error = config_->sequence ? "the serial numbers are used up: the next would pass last (" +
                                    std::to_string(config_->last) + ")"
                              : "the serial numbers are used up: every number of " + config_->listFile + " is taken";
    return false;
  }
  k = s.next++;
  // The entry records this slot, process id and station, so if this process dies before Record, a
  // later CollectOrphans logs the number as lost.
  s.taken.push_back({k, slot_, Platform().ProcessId(), station_});
  return WriteState(s, error);
}

bool TSerialStore::Record(uint64_t k, const TSerialRow& row, std::string& error) {
  TTurn turn(*lock_);
  if (!turn.Held()) {
    error = "another station holds the serial state " + config_->state + " for more than " +
            std::to_string(kLockWaitMs / 1000) + " s";
    return false;
  }
  // The row is appended before the entry is removed. A kill in between leaves a taken entry whose
  // serial is already logged, which CollectOrphans later drops without a lost row.
  if (!AppendRow(row, error)) return false;
  TState s;
  bool exists = false;
  if (!ReadState(s, exists, error)) return false;
  for (size_t i = 0; i < s.taken.size(); ++i)
    if (s.taken[i].k == k && s.taken[i].slot == slot_) {
      s.taken.erase(s.taken.begin() + static_cast<long>(i));
      return WriteState(s, error);
    }
  return true;
}

}  // namespace dbghost
