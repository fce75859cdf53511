// The MDB command gate of the stand-in jvm.dll: one MDB command text in, the
// reply text out ("true " / "false " followed by values), carried out on the
// shared simulated PIC target (sim/target) of the chip named by "Device", the
// same model the simulated tool DLLs drive. It speaks exactly as the Java
// HostGate simulator (sim/java) does; one table of command/reply cases drives
// the tests of both.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_target.h"

namespace pdsim {

struct TMdbAnswer {
  bool thrown = false;         // the command raised a Java exception
  std::string exceptionClass;  // when thrown, e.g. "java.lang.IllegalStateException"
  std::string text;            // the reply, or the exception's message
};

class TMdbGate {
 public:
  TMdbGate() { Reset(); }
  ~TMdbGate() { EndToolThread(); }
  TMdbGate(const TMdbGate&) = delete;
  TMdbGate& operator=(const TMdbGate&) = delete;
  TMdbAnswer Call(const std::string& command);

  // No chip or tool selected (the tool's thread ended), no scripts, nothing
  // recorded.
  void Reset();
  // Whether a tool is selected, and so its thread runs.
  bool ToolThreadRunning() const { return toolThread_.joinable(); }
  // "throw <prefix> <text>", "reply <prefix> <text>" (a prefix of several
  // words in double quotes), "unscript" (every throw and reply undone; the
  // chip, its memories and what was recorded stay), "run-polls <n>",
  // "hold <prefix> <file>", "breakpoints <n>"; false when not understood.
  bool Control(const std::string& setting);
  // Every command received since the last call, one a line, and forgets them.
  std::string TakeRecorded();

 private:
  struct TScript {
    std::string prefix;
    bool thrown;
    std::string text;
  };
  std::string Execute(const std::string& command);
  std::string Program(const std::string& fileName);
  std::string SelectDevice(const std::string& name);
  std::string Read(int64_t address, int64_t count, int code);
  std::string Write(const std::string& flag, int64_t address, int64_t value);
  std::string SetBreakpoint(int64_t address);
  std::string DeleteBreakpoint(int64_t address);
  int Capacity() const;
  int64_t ProgramCounter();
  bool SpaceAddress(TSimSpace space, int64_t address, int64_t count, uint32_t& deviceAddress) const;
  void AwaitRelease(const std::string& command);
  void Log(const std::string& line);
  // The selected tool talks to the target on a thread of its own, from
  // "Hwtool" to "Disconnect", which ends it and waits for it to end.
  void StartToolThread();
  void EndToolThread();

  // The chip of the last "Device" command; none before it.
  std::unique_ptr<TSimTarget> target_;
  // The number each breakpoint of the target was given, by address.
  std::map<int64_t, int> breakpointNumbers_;
  std::vector<std::string> recorded_;
  std::vector<TScript> scripts_;
  std::vector<std::pair<std::string, std::string>> holds_;
  int capacity_ = -1;  // breakpoints offered; below 0: the chip's count
  int runPolls_ = 2;
  int pollsLeft_ = 0;
  bool running_ = false;
  std::string device_, tool_, voltage_, logPath_;
  bool powerEnabled_ = false;
  std::thread toolThread_;
  std::mutex toolLock_;
  std::condition_variable toolWake_;
  bool toolStop_ = false;
};

// The process's one gate, never destroyed: at process exit its tool thread
// goes with the process.
TMdbGate& MdbGate();

}  // namespace pdsim
