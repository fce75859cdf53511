// The line's record of serial numbers: the state file (the next position in
// the sequence or list, and the numbers taken but not yet logged, each with
// the station holding it) and the production log (CSV, one row per board).
// A number is taken before anything is written to a board and the state is on
// the disk before the board is touched, so no number is given twice whatever
// happens after; the log row follows the board, and a number whose holder
// died before its row (a killed run, a power cut) gets a `lost` row from the
// next station that opens the state.
//
// Stations sharing a state file (two tools on one PC, or a shared folder)
// take turns through locks on "<state>.lock": its byte 0 while the state and
// log are read and written, and one byte of its own (1-255) for as long as a
// station runs. The state file itself is replaced on every change, so the
// lock lives beside it; a byte whose holder died is free again, which is how
// a taken number is known to be orphaned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "serial_number.h"

namespace dbghost {

// One row of the production log, in its column order.
struct TSerialRow {
  std::string utc, station, run, serial, bytes, deviceId, crc32, result, exitCode, durationMs;
};
extern const char* const kSerialLogHeader;

class TSerialStore {
 public:
  // How long a station waits for another one's turn.
  static constexpr uint32_t kLockWaitMs = 5000;

  TSerialStore();
  ~TSerialStore();

  // Locks, cleans up what a killed writer left, writes the `lost` rows of
  // orphaned numbers, creates the state at the first number when it is
  // missing, and takes this station's slot. False with `error` and the exit
  // code to end with.
  bool Open(const TSerialConfig& config, const std::string& station, std::string& error, int& code);

  // The next position without taking it (the plan); 0 when there is no state
  // yet. False when the state cannot be read.
  static bool Peek(const TSerialConfig& config, uint64_t& next, std::string& error);

  // Takes the next number: position `k`, the state on the disk before it
  // answers. False with the exit code (2: the sequence or list is used up).
  bool Reserve(uint64_t& k, std::string& error, int& code);
  // Appends the board's row and releases the number from the state.
  bool Record(uint64_t k, const TSerialRow& row, std::string& error);

  int LostWritten() const { return lost_; }
  const std::string& Station() const { return station_; }

  // The time of a row, "YYYY-MM-DDTHH:MM:SSZ"; replaceable for tests.
  std::function<std::string()> utcNow;
  // Told of each `lost` row written (the position of its number).
  std::function<void(uint64_t)> onLost;

  // CSV, as the log is written and read.
  static std::string CsvLine(const std::vector<std::string>& fields);
  static std::vector<std::string> CsvFields(const std::string& line);

 private:
  struct TTaken {
    uint64_t k = 0;
    uint32_t slot = 0, pid = 0;
    std::string station;
  };
  struct TState {
    uint64_t next = 0;
    std::vector<TTaken> taken;
  };
  class TTurn;

  bool ReadState(TState& state, bool& exists, std::string& error);
  bool WriteState(const TState& state, std::string& error);
  bool AppendRow(const TSerialRow& row, std::string& error);
  bool CollectOrphans(TState& state, bool& changed, std::string& error);

  const TSerialConfig* config_ = nullptr;
  std::string station_;
  std::unique_ptr<TFileLock> lock_;
  uint32_t slot_ = 0;
  int lost_ = 0;
};

}  // namespace dbghost
