// One simulated PIC target: the chip's memory spaces, programming from an
// Intel HEX image, erase to 0xFF, blank check and verify, a program counter,
// breakpoints, and runs on a thread of their own that halt at the next
// breakpoint after a short delay and then call the registered halt callback
// from that thread. Plain C++, no tool specifics: the simulated tool DLLs and
// the stand-in JVM both drive a target through this class. Every operation
// may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "sim_chips.h"
#include "sim_hex.h"

enum class TSimStatus {
  Ok,
  Running,        // the operation needs a halted target
  OutOfRange,     // an address or byte count outside the space (or a hex byte outside every space)
  NoBreakpoint,   // every hardware breakpoint is in use
};

enum class TSimHaltReason { Requested, Breakpoint, Other };

class TSimTarget {
 public:
  // Called on the run's own thread when a run halts at a breakpoint, without
  // the target's lock held. It may read and write the target but must not
  // call Run, Halt or Reset, which wait for that thread.
  using THaltCallback = std::function<void(TSimHaltReason)>;

  // Program memory, EEPROM, configuration and id locations erased (0xFF), RAM zero, the
  // device-id area holding the chip's id (low byte first), PC 0.
  explicit TSimTarget(const TSimChip& chip);
  ~TSimTarget();  // ends a run without calling the callback
  TSimTarget(const TSimTarget&) = delete;
  TSimTarget& operator=(const TSimTarget&) = delete;

  const TSimChip& Chip() const { return chip_; }

  // Memories, in device addresses of the space; Count bytes.
  TSimStatus Read(TSimSpace space, uint32_t address, uint32_t count, uint8_t* out) const;
  TSimStatus Write(TSimSpace space, uint32_t address, const uint8_t* bytes, uint32_t count);
  std::vector<uint8_t> Contents(TSimSpace space) const;

  // Where a hex-file address lies: the space and the byte offset in it;
  // false when outside every space. In a space whose bytes are words in the
  // file the second byte of each word holds nothing on the chip: `filler` is
  // set for it, and `offset` names the byte of that word.
  bool Locate(uint32_t hexAddress, TSimSpace& space, uint32_t& offset, bool& filler) const;
  bool Locate(uint32_t hexAddress, TSimSpace& space, uint32_t& offset) const;
  uint32_t HexAddress(TSimSpace space, uint32_t offset) const;

  // Programming: the image's bytes into program memory, EEPROM,
  // configuration and id locations (OutOfRange, with nothing written, when a
  // byte lies elsewhere); verify compares every byte of the image. Erase and
  // blank check cover the same four memories. The filler bytes
  // of a word-wide EEPROM are accepted and neither stored nor compared, as
  // the tools ignore them.
  TSimStatus Program(const TSimHexImage& image);
  bool Matches(const TSimHexImage& image) const;
  TSimStatus Erase();
  bool IsBlank() const;

  // Execution.
  uint32_t Pc() const;
  TSimStatus SetPc(uint32_t pc);
  TSimStatus Step();
  TSimStatus Reset();  // ends a run (no callback), PC 0
  TSimStatus SetBreakpoint(uint32_t address);
  TSimStatus ClearBreakpoint(uint32_t address);
  std::vector<uint32_t> Breakpoints() const;
  TSimStatus Run();
  // Ends a run; the caller knows it asked, so no callback. Ok when halted.
  TSimStatus Halt();
  bool IsRunning() const;
  void SetHaltCallback(THaltCallback callback);
  void SetRunDelay(std::chrono::milliseconds delay);

 private:
  std::vector<uint8_t>& Memory(TSimSpace space) { return memories_[static_cast<int>(space)]; }
  const std::vector<uint8_t>& Memory(TSimSpace space) const { return memories_[static_cast<int>(space)]; }
  bool InRange(TSimSpace space, uint32_t address, uint32_t count) const;
  void RunLoop();
  void StopRun();  // mutex_ not held

  const TSimChip chip_;
  std::mutex runControl_;  // serialises starting and ending runs
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<uint8_t> memories_[SimSpaceCount];
  uint32_t pc_ = 0;
  std::set<uint32_t> breakpoints_;
  bool running_ = false;
  bool stop_ = false;
  std::chrono::milliseconds runDelay_{20};
  THaltCallback callback_;
  std::thread runThread_;
};
