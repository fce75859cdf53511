// The last line of dbghost's main: an error that escapes the run is reported
// as an internal error (exit 9) with its message, never as one of the codes
// that mean something about the driver, the tool or the chip.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace dbghost {

// "dbghost: internal error: <what>"
std::string InternalErrorText(const std::string& what);

// Runs `body` and answers its exit code; an error it raises is written to
// `err` as an internal error, handed to `report` (when given: the --json
// record), and answers kExitInternal.
int RunCatchingErrors(std::ostream& err, const std::function<int()>& body,
                      const std::function<void(const std::string&)>& report = nullptr);

}  // namespace dbghost
