// The progress display.
#include "progress_view.h"

#include <cstdio>

namespace dbghost {
namespace {

constexpr int kBarWidth = 24;

// Formats milliseconds as seconds with one truncated decimal: 1234 ms gives "1.2s" and 999 ms
// gives "0.9s".
std::string Seconds(uint32_t ms) {
  char s[32];
  std::snprintf(s, sizeof s, "%u.%us", ms / 1000, (ms % 1000) / 100);
  return s;
}

}  // namespace

TProgressView::TProgressView(std::ostream& out, TProgressMode mode, std::function<uint32_t()> clockMs)
    : out_(out), mode_(mode), clock_(std::move(clockMs)) {}

std::string TProgressView::BarLine(uint8_t percent, const std::string& status, uint32_t elapsedMs) {
  std::string bar(kBarWidth, ' ');
  std::string number = " -- ";
  // A percent above 100 means the progress is not known: the bar stays empty and the number shows
  // " -- ". Otherwise percent*24/100 cells are filled, so 50 % fills 12 cells and 99 % fills 23.
  if (percent <= 100) {
    bar.replace(0, percent * kBarWidth / 100, std::string(percent * kBarWidth / 100, '#'));
    char n[8];
    std::snprintf(n, sizeof n, "%3u%%", percent);
    number = n;
  }
  std::string text = status;
  // A status shorter than 20 characters is padded so the bar column stays put. A longer one is
  // kept whole, which moves the bar.
  if (text.size() < 20) text.resize(20, ' ');
  return text + " [" + bar + "] " + number + " " + Seconds(elapsedMs);
}

std::string TProgressView::PlainLine(uint8_t percent, const std::string& status, uint32_t elapsedMs) {
  std::string line = status;
  if (percent <= 100) line += " " + std::to_string(percent) + "%";
  return line + " (" + Seconds(elapsedMs) + ")";
}

void TProgressView::Begin() {
  std::lock_guard<std::mutex> l(lock_);
  // Resetting lastPercent_ to -1, which no uint8_t equals, makes sure the first Progress call of a
  // new operation prints in Lines mode.
  start_ = clock_();
  drawn_ = false;
  lastStatus_.clear();
  lastPercent_ = -1;
  lastWidth_ = 0;
}

void TProgressView::Progress(uint8_t percent, const std::string& status) {
  std::lock_guard<std::mutex> l(lock_);
  const uint32_t elapsed = clock_() - start_;
  switch (mode_) {
    case TProgressMode::Quiet:
      return;
    case TProgressMode::Lines:
      // Lines mode prints only when the status or the percent changes from the previous call.
      if (status == lastStatus_ && percent == lastPercent_) return;
      out_ << PlainLine(percent, status, elapsed) << "\n" << std::flush;
      drawn_ = true;
      break;
    case TProgressMode::Terminal: {
      std::string line = BarLine(percent, status, elapsed);
      const size_t width = line.size();
      if (width < lastWidth_) line.append(lastWidth_ - width, ' ');  // wipe a longer earlier line
      out_ << "\r" << line << std::flush;
      lastWidth_ = width;
      drawn_ = true;
      break;
    }
  }
  // Quiet mode returns before this point, so it never records a status and End then has nothing to
  // close.
  lastStatus_ = status;
  lastPercent_ = percent;
}

void TProgressView::End(bool succeeded) {
  std::lock_guard<std::mutex> l(lock_);
  if (drawn_) {
    const uint32_t elapsed = clock_() - start_;
    // drawn_ is set only after a Progress call has stored lastPercent_, so this cast never sees
    // the -1 from Begin.
    const uint8_t percent = static_cast<uint8_t>(lastPercent_);
    if (mode_ == TProgressMode::Terminal) {
      // The last bar stays on the screen: full, or as far as it came and marked failed.
      std::string line = succeeded ? BarLine(100, lastStatus_, elapsed) : BarLine(percent, lastStatus_, elapsed) + " failed";
      if (line.size() < lastWidth_) line.append(lastWidth_ - line.size(), ' ');
      out_ << "\r" << line << "\n";
    } else if (mode_ == TProgressMode::Lines && (!succeeded || lastPercent_ != 100)) {
      out_ << (succeeded ? PlainLine(100, lastStatus_, elapsed) : lastStatus_ + " failed (" + Seconds(elapsed) + ")")
           << "\n";
    }
    out_ << std::flush;
  }
  // Clearing drawn_ makes a second End, or an End without any drawn progress, write nothing.
  drawn_ = false;
}

}  // namespace dbghost
