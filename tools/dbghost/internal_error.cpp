// The last line of dbghost's main.
#include "internal_error.h"

#include <exception>

#include "exit_codes.h"

namespace dbghost {

std::string InternalErrorText(const std::string& what) { return "dbghost: internal error: " + what; }

int RunCatchingErrors(std::ostream& err, const std::function<int()>& body,
                      const std::function<void(const std::string&)>& report) {
  std::string what;
  try {
    // A normal return passes the body's code through unchanged, failure codes included.
    return body();
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "an error that is not a standard exception";
  }
  // The message goes to `err` and is flushed first, and `report` then gets the same text.
  err << InternalErrorText(what) << "\n" << std::flush;
  if (report) report(InternalErrorText(what));
  return kExitInternal;
}

}  // namespace dbghost
