// Ctrl-C and Ctrl-Break for dbghost.exe. The console handler delivers them,
// and so does, in a copy of dbghost that another one runs (--simulate with an
// MPLAB X driver), a pipe from that one:
//  - the first raises the run's TUserStop (the session stops at its next safe
//    point; a go under way is halted with DBG_STOP from the driver's wait);
//  - the second removes the temporary files the run has told of and ends the
//    process at once with exit 8.
// A process that runs a copy passes each interrupt on to it instead, and on
// the second also ends the copy; it waits for the copy and cleans up after it.
#pragma once

#include <windows.h>

#include <string>

#include "user_stop.h"

namespace dbghost {

// Names the inherited handle of the pipe a copy reads its interrupts from.
extern const char* const kInterruptPipeVariable;

// Installs the handling for this process; `stop` lives as long as it does.
void InstallInterruptHandling(TUserStop& stop);

// What one interrupt does, whether it came from the console or the pipe.
void OnInterrupt();

// While it lives, this process's interrupts go to the copy it runs, through a
// pipe whose read end the copy inherits (named in kInterruptPipeVariable).
class TInterruptForwarding {
 public:
  TInterruptForwarding();
  ~TInterruptForwarding();
  TInterruptForwarding(const TInterruptForwarding&) = delete;
  TInterruptForwarding& operator=(const TInterruptForwarding&) = delete;

  bool Ok() const { return write_ != nullptr; }
  // The copy has started: this process's end of the read side is closed, and
  // the second interrupt ends `child`.
  void Started(HANDLE child);

 private:
  HANDLE read_ = nullptr, write_ = nullptr;
};

}  // namespace dbghost
