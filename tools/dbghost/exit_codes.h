// What dbghost's exit code tells its caller. The numbers are stable: scripts
// on a production line test them, so a meaning never moves to another number.
#pragma once

namespace dbghost {

enum TExitCode : int {
  kExitOk = 0,          // every step succeeded
  kExitFailed = 1,      // the driver answered false (its text is on stderr), or doctor found a problem
  kExitUsage = 2,       // the command line, a script or a HEX file is not usable; nothing was written
  kExitNoDriver = 3,    // the driver could not be loaded or is not one of ours
  kExitVerify = 4,      // verify found a difference
  kExitDeviceId = 5,    // the chip's device id is not the one the chip list names
  kExitNotBlank = 6,    // blank check found data
  kExitUnreachable = 7, // tool or target unreachable: the connection failed
  kExitStopped = 8,     // stopped by the user (Ctrl-C or Ctrl-Break): the session was closed at a safe point
  kExitInternal = 9,    // dbghost itself failed (an error or a crash); the message says what happened
};

// One line per code, for --help and the README.
const char* ExitCodeText();

}  // namespace dbghost
