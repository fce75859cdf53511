// The diagnostic log: one line as an export starts and one as it ends,
// collected in memory and written to "mplabTools.log" (in the folder of the
// error-log path) when the host switches logging off.
#pragma once

#include <string>
#include <string_view>

class TDebugLog {
 public:
  // Appends the text and CR LF, whether or not logging is enabled.
  static void LogLine(std::string_view text);

  void Append(std::string_view text);
  // Turning an enabled log off writes it to the file first.
  void SetEnabled(bool on);
  // When enabled: replaces the log file with the buffer, then empties the
  // buffer. A file that cannot be written raises EFileError; the buffer keeps
  // its lines and the log stays enabled.
  void FlushToFile();

  bool Enabled() const { return enabled_; }
  const std::string& Buffer() const { return buffer_; }
  static std::string FilePath();

 private:
  std::string buffer_;
  bool enabled_ = false;
};

// The library's one log, created on first use and never destroyed.
TDebugLog& DebugLog();
// Forgets the lines and switches logging off (tests only).
void ResetDebugLog();
