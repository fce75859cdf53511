// One dbghost run against a driver: info without a session, or establish,
// target mode, the command (or a script's commands, stopping at the first
// failure), disconnect. Answers the exit code.
#pragma once

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "command_line.h"
#include "driver.h"
#include "progress_view.h"
#include "script.h"

namespace dbghost {

struct TSessionSetup {
  std::string settingsFile;  // the host settings file handed to the driver
  std::string logPath;       // where the driver writes its diagnostic log (--log)
  std::function<bool(const std::string&)> fileExists;  // whether the log was written
};

class TSession {
 public:
  TSession(IDriver& driver, std::ostream& out, std::ostream& err, TProgressView& progress)
      : driver_(driver), out_(out), err_(err), progress_(progress) {}

  int Run(const TOptions& options, const TSessionSetup& setup);

  // The info command's text.
  static std::string InfoText(IDriver& driver);
  // Hex dump, 16 bytes a line: "0020: 12 34 ...".
  static std::string HexDump(uint32_t address, const std::vector<uint8_t>& bytes);

 private:
  TAnswer Execute(const TCommand& command);
  int Fail(const std::string& what, const TAnswer& answer);

  IDriver& driver_;
  std::ostream& out_;
  std::ostream& err_;
  TProgressView& progress_;
  std::set<uint32_t> breakpoints_;  // set in this run, for "unbreak all"
};

}  // namespace dbghost
