// dbghost's command line, parsed with CLI11; the command after the options
// goes through the same vocabulary as a script line.
#include "command_line.h"

#include <CLI/CLI.hpp>

#include "exit_codes.h"
#include "json_report.h"
#include "sim_chips.h"

namespace dbghost {

const char* ExitCodeText() {
  return "  0  success\n"
         "  1  a command failed: the driver answered false (its text is printed)\n"
         "  2  usage error: command line, script or HEX file not usable; nothing was written\n"
         "  3  the driver could not be loaded or is not a PIC debugger driver\n"
         "  4  verify found a difference\n"
         "  5  the chip's device id is not the one the chip list names\n"
         "  6  blank check found data\n"
         "  7  tool or target unreachable: the connection failed\n"
         "  8  stopped by the user (Ctrl-C or Ctrl-Break)\n"
         "  9  internal error: dbghost itself failed (the message says what happened)\n";
}

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
  TCommandLine r;
  TOptions& o = r.options;
  CLI::App app("Loads one PIC debugger driver DLL and runs a session with its tool.", "dbghost");
  app.add_option("--driver", o.driver, "the driver DLL (jbr_t0.dll ... ntb_t3.dll)")->required();
  app.add_option("--chip", o.chip, "the target chip, e.g. PIC18F4550");
  app.add_flag("--simulate", o.simulate, "run against the simulated tools instead of hardware");
  app.add_flag("--simulate-fresh", o.simulateFresh,
               "as --simulate, with the simulated chip erased first (it keeps its memories between runs)");
  app.add_flag("--log", o.log, "switch the driver's diagnostic log on and print its path at the end");
  app.add_flag("--quiet", o.quiet, "no progress display");
  app.add_flag("--json", o.json,
               "one JSON object a line on stdout (schema " + std::to_string(kJsonSchemaVersion) +
                   ", see the README); human text goes to stderr");
  app.add_option("--repeat", o.repeat, "run the session N times (a fixture that swaps boards), then a summary")
      ->check(CLI::Range(1, 1000000));
  app.add_flag("--line", o.line,
               "the production line: after each board, wait for the next one (Enter) until q; running counts");
  app.add_option("--station", o.station, "this station's name in the serial log (default: the computer's name)");
  // Everything from the command on is the command's own.
  app.prefix_command();
  app.footer("Commands:\n" + CommandSummary() + "\nExit codes:\n" + ExitCodeText());
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    r.exitCode = kExitOk;
    r.message = app.help();
    return r;
  } catch (const CLI::ParseError& e) {
    r.exitCode = kExitUsage;
    r.message = std::string("dbghost: ") + e.what() + "\nRun with --help for more information.";
    return r;
  }
  // The chip's name travels in the target description the driver is given,
  // whose name field holds 32 characters (as the chip list's records do).
  if (o.chip.size() > kChipNameMax) {
    r.exitCode = kExitUsage;
    r.message = "dbghost: --chip '" + o.chip + "' is " + std::to_string(o.chip.size()) +
                " characters long: a chip name has at most 32, the length the driver's target description holds";
    return r;
  }
  if (o.line && o.repeat > 1) {
    r.exitCode = kExitUsage;
    r.message = "dbghost: --line and --repeat are two ways of running many boards: give one of them";
    return r;
  }
  if (o.simulateFresh) o.simulate = true;
  // The simulators know the chips of their one table; any other name is a
  // mistake of the command line, whichever driver family runs it.
  if (o.simulate && !o.chip.empty() && !FindSimChip(o.chip)) {
    r.exitCode = kExitUsage;
    r.message = "dbghost: --chip '" + o.chip + "': the simulated tools know no such chip; they know " + SimChipNames();
    return r;
  }
  TCommandParse command = ParseCommand(app.remaining());
  if (!command.ok) {
    r.exitCode = kExitUsage;
    r.message = "dbghost: " + command.error + "\nRun with --help for more information.";
    return r;
  }
  o.command = command.command;
  return r;
}

}  // namespace dbghost
