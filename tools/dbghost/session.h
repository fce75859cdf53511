// One dbghost run against a driver: info without a session, or establish,
// target mode, the command (or a script's commands, stopping at the first
// failure), disconnect; with --repeat, that many sessions and a summary.
// Before anything is written a program command's HEX file is planned against
// the chip's memories; device ids are checked against the chip list; a
// verify or blank check that leaves a failure line is a failure; connection
// failures come with the doctor's findings. The user's stop (Ctrl-C) is
// honoured before each driver call: the session is closed and no further
// step or run starts. Answers the exit code.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "command_line.h"
#include "device_id.h"
#include "doctor.h"
#include "end_records.h"
#include "driver.h"
#include "hex_image.h"
#include "json_report.h"
#include "plan.h"
#include "preflight.h"
#include "progress_view.h"
#include "script.h"
#include "user_stop.h"

namespace dbghost {

struct TSessionSetup {
  std::string settingsFile;  // the host settings file handed to the driver
  std::string logPath;       // where the driver writes its diagnostic log (--log)
  std::function<bool(const std::string&)> fileExists;  // whether the log was written
  std::string driverPath;    // for the start record
  // Folder (ending in its separator) for the read-back that explains a verify
  // difference; empty: no read-back. Its files are named after `scratchTag`
  // (the process's id), so that runs side by side never share one.
  std::string scratchFolder;
  std::string scratchTag;
  IChipCatalog* chips = nullptr;  // the chip list; null: device ids are not checked
  std::function<std::vector<TFinding>()> doctor;  // run when a connection fails
  TJsonReport* json = nullptr;                    // --json
  std::function<uint32_t()> clockMs;              // durations; none: 0
  // Ctrl-C and Ctrl-Break: checked before each driver call; none: never.
  TUserStop* stop = nullptr;
  // --line: reads the user's answer to the next-board prompt (false at the
  // end of the input); none: the line ends after one board.
  std::function<bool(std::string&)> readLine;
};

struct TSerialJob;

class TSession {
 public:
  TSession(IDriver& driver, std::ostream& out, std::ostream& err, TProgressView& progress);
  ~TSession();

  int Run(const TOptions& options, const TSessionSetup& setup);

  // The info command's text.
  static std::string InfoText(IDriver& driver);
  // Hex dump, 16 bytes a line with their ASCII: "0020: 12 34 ... 41  |.4A|".
  static std::string HexDump(uint32_t address, const std::vector<uint8_t>& bytes);
  // Whether a driver's text says the tool or target could not be reached.
  static bool IsConnectionFailure(const std::string& text);
  // A failed connection's text, with what to install where the driver's own
  // text names another product.
  static std::string ExplainConnectionText(const std::string& text);

  // The session commands' handlers, named by their rows (commands.cpp).
  using TOutcome = TCommandOutcome;
  TOutcome DoInfo(const TCommand& command);
  TOutcome DoProgram(const TCommand& command);  // then verify where the tool does not check by itself
  TOutcome DoVerify(const TCommand& command);
  TOutcome DoErase(const TCommand& command);
  TOutcome DoBlank(const TCommand& command);
  TOutcome DoRead(const TCommand& command);
  TOutcome DoRun(const TCommand& command);
  TOutcome DoHalt(const TCommand& command);
  TOutcome DoStep(const TCommand& command);
  TOutcome DoReset(const TCommand& command);
  TOutcome DoGo(const TCommand& command);
  TOutcome DoBreak(const TCommand& command);
  TOutcome DoUnbreak(const TCommand& command);
  TOutcome DoDump(const TCommand& command);
  TOutcome DoWrite(const TCommand& command);

 private:
  class TPhase;
  class TStopPoints;

  int RunOnce(const TOptions& options, const std::vector<TScriptStep>& steps, bool fromScript, int run);
  // The command's row handler; a command without one is not a session command.
  TOutcome Execute(const TCommand& command);
  // One operation with its progress shown as the phase `name`, finished
  // with its answer.
  TAnswer Phased(const char* name, const std::function<TAnswer(IProgressSink&)>& operation);
  TOutcome FromAnswer(const TAnswer& answer) const;
  TOutcome CheckDeviceId(const std::string& chip);
  TOutcome CheckResults(int code, const std::string& what);
  std::string ExplainVerifyDifference(const std::string& file, TOutcome& outcome);
  std::string ExplainNotBlank(TOutcome& outcome);
  bool ReadBack(const std::string& why, THexImage& chip, std::string& error);
  // Refuses the run before any session: the message on stderr, an error record.
  int Refuse(TEndReason reason, int code, const std::string& message);
  std::string ScratchFile(const char* kind = "readback") const;
  // program --serial (session_serial.cpp): the line's file read and placed,
  // the store opened (-1: go on, else the exit code); each board's number
  // taken, programmed, verified and read back; its log row.
  int PrepareSerial(const TOptions& options, const std::string& hexFile);
  TOutcome ProgramSerial(const TCommand& command);
  int RecordSerial(int code, uint32_t start);
  void EmitSerial(const std::string& run, uint64_t k, const std::vector<uint8_t>& bytes, const char* result);
  std::string SerialCounts() const;
  // One operation with its progress shown as the phase `name`.
  TAnswer WithPhase(const char* name, const std::function<TAnswer(IProgressSink&)>& operation);
  bool StopRaised() const { return setup_.stop && setup_.stop->Raised(); }
  // Prints a failed step on stderr (and the doctor's findings for a failed
  // connection); emits its command record either way.
  int Report(const std::string& what, const std::string& command, int line, const TOutcome& outcome);
  uint32_t Now() const { return setup_.clockMs ? setup_.clockMs() : 0; }
  void Emit(const TJsonRecord& record) const {
    if (setup_.json) setup_.json->Emit(record);
  }

  // Every driver call goes through stopPoints_, which refuses it once the
  // user has asked to stop.
  std::unique_ptr<TStopPoints> stopPoints_;
  IDriver& driver_;
  std::ostream& out_;
  std::ostream& err_;
  TProgressView& progress_;
  TSessionSetup setup_;
  int run_ = 1;
  std::set<uint32_t> breakpoints_;  // set in this run, for "unbreak all"
  TToolCapabilities can_;           // what the driver's tool can do
  std::string chip_;                // --chip
  bool log_ = false;                // --log: the driver's raw results are shown too
  std::map<std::string, THexImage> images_;  // the HEX files of program and verify steps
  // This run's facts for its chip record.
  bool idRead_ = false, idChecked_ = false;
  uint16_t id_ = 0;
  TChipFacts expected_;
  bool expectedKnown_ = false;
  std::optional<uint32_t> checksum_;  // CRC-32 of what was programmed
  std::string verify_;
  std::unique_ptr<TSerialJob> serial_;  // program --serial
};

}  // namespace dbghost
