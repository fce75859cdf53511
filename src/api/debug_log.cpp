/*
 * Holds the diagnostic log as one heap instance reached through DebugLog(), which the static
 * LogLine and the installed sink both append to. The file is written only while logging is
 * enabled, and the buffer is cleared only after both the write and the close succeed.
 */
#include "api/debug_log.h"

#include "files/install_dirs.h"
#include "platform/diagnostic_log.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/text.h"

TDebugLog& DebugLog() {
  // Deliberately never destroyed: the log outlives every export.
  static TDebugLog* log = new TDebugLog;
  return *log;
}

// Assigning a fresh object bypasses SetEnabled, so an enabled log's lines are dropped without
// being written to the file.
void ResetDebugLog() { DebugLog() = TDebugLog{}; }

namespace {
// The layers below write their lines into this log.
const bool g_sinkInstalled = (SetDiagnosticLineSink(&TDebugLog::LogLine), true);
}  // namespace

void TDebugLog::LogLine(std::string_view text) { DebugLog().Append(text); }

void TDebugLog::Append(std::string_view text) {
  buffer_.append(text);
  buffer_.append("\r\n");
}

std::string TDebugLog::FilePath() { return IncludeTrailingBackslash(ExtractFilePath(ErrorLogPath())) + "mplabTools.log"; }

void TDebugLog::SetEnabled(bool on) {
  if (enabled_ && !on) FlushToFile();
  enabled_ = on;
}

void TDebugLog::FlushToFile() {
  if (!enabled_) return;
  const std::string path = FilePath();
  IPlatform& p = Platform();
  auto file = p.CreateOutFile(path);
  if (!file) throw EFileError("Cannot create file \"" + path + "\". " + p.SystemErrorText(p.LastErrorCode()));
  bool ok = file->Write(buffer_.data(), buffer_.size());
  // Close runs even after a failed Write, so the file is closed before the error is thrown.
  ok = file->Close() && ok;
  if (!ok) throw EFileError("Error writing file \"" + path + "\"");
  buffer_.clear();
}
