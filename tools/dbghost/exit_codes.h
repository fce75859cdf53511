// What dbghost's exit code tells its caller.
#pragma once

namespace dbghost {

enum TExitCode : int {
  kExitOk = 0,         // every step succeeded
  kExitFailed = 1,     // the driver answered false (its text is on stderr), or doctor found a problem
  kExitUsage = 2,      // the command line or a script is not understood
  kExitNoDriver = 3,   // the driver could not be loaded or is not one of ours
};

}  // namespace dbghost
