// The progress display on stderr: a bar redrawn in place on a terminal,
// plain lines (one per change of status or percent) otherwise, nothing with
// --quiet.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "driver.h"

namespace dbghost {

enum class TProgressMode { Terminal, Lines, Quiet };

class TProgressView : public IProgressSink {
 public:
  // `clockMs` reads a millisecond clock (the platform's tick count).
  TProgressView(std::ostream& out, TProgressMode mode, std::function<uint32_t()> clockMs);
  // Starts one operation: the elapsed time counts from here.
  void Begin();
  void Progress(uint8_t percent, const std::string& status) override;
  // Ends the operation: a display that showed it ends at 100 % when it
  // succeeded, or with "failed" (a terminal's bar line is then closed).
  void End(bool succeeded = true);

  // One bar line, without the leading carriage return.
  static std::string BarLine(uint8_t percent, const std::string& status, uint32_t elapsedMs);
  static std::string PlainLine(uint8_t percent, const std::string& status, uint32_t elapsedMs);

 private:
  std::ostream& out_;
  TProgressMode mode_;
  std::function<uint32_t()> clock_;
  std::mutex lock_;
  uint32_t start_ = 0;
  bool drawn_ = false;
  std::string lastStatus_;
  int lastPercent_ = -1;
  size_t lastWidth_ = 0;
};

}  // namespace dbghost
