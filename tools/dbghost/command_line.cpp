// dbghost's command line, parsed with CLI11; the command after the options
// goes through the same vocabulary as a script line.
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <iterator>
#include <string>

#include "builds/build_identity.h"
#include "exit_codes.h"
#include "json_report.h"
#include "platform/text.h"
#include "sim_chips.h"

namespace dbghost {
namespace {

// The VERSION file's line, handed in by the build.
#ifdef PD_PRODUCT_VERSION
constexpr const char* kProductVersion = PD_PRODUCT_VERSION;
#else
constexpr const char* kProductVersion = "unknown";
#endif

// The number of builds as the usage text says it.
std::string BuildCountText() {
  static const char* const kWords[] = {"no",    "one",  "two", "three", "four",   "five",  "six",
                                       "seven", "eight", "nine", "ten",  "eleven", "twelve"};
  return kBuildCount < static_cast<int>(std::size(kWords)) ? kWords[kBuildCount] : std::to_string(kBuildCount);
}

// "<first>.dll ... <last>.dll": the drivers of a family, from the builds' table.
std::string DriverRange(TBuildFamily family) {
  std::string first, last;
  for (const TBuildIdentity* b : kBuilds)
    if (b->family == family) {
      if (first.empty()) first = b->id;
      last = b->id;
    }
  return first + ".dll ... " + last + ".dll";
}

// The driver the usage texts give as an example: the table's last build.
std::string ExampleDriver() { return std::string(kBuilds[kBuildCount - 1]->id) + ".dll"; }

}  // namespace

const char* ExitCodeText() {
  return "  0  success\n"
         "  1  a command failed: the driver answered false (its text is printed), or doctor found a problem\n"
         "  2  usage error: command line, script or HEX file not usable; nothing was written\n"
         "  3  the driver could not be loaded or is not a PIC debugger driver\n"
         "  4  verify found a difference\n"
         "  5  the chip's device id is not the one the chip list names\n"
         "  6  blank check found data\n"
         "  7  tool or target unreachable: the connection failed\n"
         "  8  stopped by the user (Ctrl-C or Ctrl-Break)\n"
         "  9  internal error: dbghost itself failed (the message says what happened)\n";
}

std::string VersionText() {
  return std::string("dbghost ") + kDbghostVersion + " (--json schema " + std::to_string(kJsonSchemaVersion) +
         ")\nproduct " + kProductVersion + " (the release of the ten drivers it ships with)\n";
}

TJsonRecord VersionRecord() {
  TJsonRecord r("version");
  r.Text("dbghost", kDbghostVersion).Text("product", kProductVersion);
  return r;
}

std::string UsageText() {
  return "dbghost loads one of the " + BuildCountText() +
         " PIC debugger driver DLLs and drives its tool from the command line,\n"
         "the way the IDE does; --simulate runs it against the simulated tools, without hardware.\n"
         "\n"
         "Usage: dbghost --driver <dll> [options] <command> [arguments]\n"
         "       dbghost [--simulate] drivers | chips\n"
         "       dbghost --version | --help\n"
         "\n"
         "Options:\n"
         "  --driver <dll>     the driver DLL: " +
         DriverRange(TBuildFamily::JavaBridge) + " (MPLAB X) or " + DriverRange(TBuildFamily::Native) +
         "\n"
         "                     (MPLAB 8 tool API); a name without a folder is looked for in the current folder,\n"
         "                     then beside dbghost.exe\n"
         "  --chip <name>      the target chip, e.g. PIC18F4550 (dbghost chips lists them)\n"
         "  --simulate         run against the simulated tools instead of hardware\n"
         "  --simulate-fresh   as --simulate, with the simulated chip erased first (it keeps its memories between\n"
         "                     runs)\n"
         "  --log              switch the driver's diagnostic log on and print its path at the end\n"
         "  --quiet            no progress display\n"
         "  --json             one JSON object a line on stdout (schema " +
         std::to_string(kJsonSchemaVersion) +
         ", see the README); human text goes to stderr\n"
         "  --repeat N         run the session N times, N from 1 to 1000000 (a fixture that swaps boards), then a\n"
         "                     summary\n"
         "  --line             the production line: after each board, wait for the next one (Enter) until q,\n"
         "                     with running counts (program --serial)\n"
         "  --station NAME     this station's name in the serial log (default: the computer's name)\n"
         "  --version          dbghost's version and the product version\n"
         "  --help             this text\n"
         "\n"
         "Commands:\n" +
         CommandSummary() +
         "\n"
         "Numbers are decimal (32), or hexadecimal with 0x or $ (0x20, $20). Addresses are the tool's own;\n"
         "rom counts bytes, and program memory is read and written in words of two bytes.\n"
         "\n"
         "Exit codes:\n" +
         ExitCodeText();
}

namespace {

// Whether --json is among the options before the command: a command line
// that cannot be parsed still ends with a record when it is.
bool AsksForJson(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--json") return true;
    if (a == "--driver" || a == "--chip" || a == "--repeat" || a == "--station") ++i;  // the option's value
    else if (a.empty() || a[0] != '-') return false;  // the command: its words are its own
  }
  return false;
}

TCommandLine Refused(TCommandLine r, const std::string& message) {
  r.exitCode = kExitUsage;
  r.message = message;
  return r;
}

}  // namespace

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
  TCommandLine r;
  TOptions& o = r.options;
  o.json = AsksForJson(argc, argv);
  CLI::App app("", "dbghost");
  // dbghost writes its own help text: no parser jargon.
  app.set_help_flag();
  bool help = false, version = false;
  std::string repeat;
  app.add_flag("--help,-h", help);
  app.add_flag("--version", version);
  app.add_option("--driver", o.driver);
  app.add_option("--chip", o.chip);
  app.add_flag("--simulate", o.simulate);
  app.add_flag("--simulate-fresh", o.simulateFresh);
  app.add_flag("--log", o.log);
  app.add_flag("--quiet", o.quiet);
  app.add_flag("--json", o.json);
  app.add_option("--repeat", repeat);
  app.add_flag("--line", o.line);
  app.add_option("--station", o.station);
  // Everything from the command on is the command's own.
  app.prefix_command();
  const std::string again = "\nRun with --help for more information.";
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return Refused(r, std::string("dbghost: ") + e.what() + again);
  }
  if (help) {
    r.exitCode = kExitOk;
    r.message = UsageText();
    return r;
  }
  if (version) {
    r.version = true;
    r.exitCode = kExitOk;
    r.message = VersionText();
    return r;
  }
  if (!repeat.empty()) {
    int32_t n = 0;
    if (!TryStrToInt(repeat, n) || n < 1 || n > 1000000)
      return Refused(r, "dbghost: --repeat '" + repeat + "': give a number of runs from 1 to 1000000" + again);
    o.repeat = n;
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
  if (!command.ok) return Refused(r, "dbghost: " + command.error + again);
  o.command = command.command;
  // Every command but drivers and chips runs one driver.
  if (o.driver.empty() && !o.command.NeedsNoDriver())
    return Refused(r, "dbghost: --driver is required: give the driver DLL, e.g. --driver " + ExampleDriver() +
                          " (dbghost drivers lists them)" + again);
  return r;
}

}  // namespace dbghost
