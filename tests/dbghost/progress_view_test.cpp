// The progress display: the bar redrawn in place, plain lines for a pipe or
// file, nothing when quiet; elapsed time from the clock.
#include <gtest/gtest.h>

#include <sstream>

#include "progress_view.h"

namespace dbghost {
namespace {

// Labels pad to a 21-column field before the 24-cell bar, so 50 % fills 12 cells. Elapsed time is
// cut to tenths, not rounded: 3250 ms shows 3.2s and 1999 ms shows 1.9s. A percent of 255 draws an
// empty bar with -- in place of the number, and the plain line leaves the percent out.
TEST(ProgressView, BarAndPlainLines) {
  EXPECT_EQ(TProgressView::BarLine(50, "Downloading...", 3250),
            "Downloading...       [############            ]  50% 3.2s");
  EXPECT_EQ(TProgressView::BarLine(100, "Reading", 0), "Reading              [########################] 100% 0.0s");
  EXPECT_EQ(TProgressView::BarLine(255, "Connecting...", 61000),
            "Connecting...        [                        ]  --  61.0s");
  EXPECT_EQ(TProgressView::PlainLine(7, "Verifying", 1999), "Verifying 7% (1.9s)");
  EXPECT_EQ(TProgressView::PlainLine(255, "Connecting...", 0), "Connecting... (0.0s)");
}

// The clock is read at Begin (100), so each line's time counts from there: 1100 shows 1.0s and
// 2100 shows 2.0s. Every draw starts with a carriage return so it overwrites the one before.
TEST(ProgressView, TerminalRedrawsOneLineAndClosesIt) {
  std::ostringstream out;
  uint32_t now = 100;
  TProgressView v(out, TProgressMode::Terminal, [&] { return now; });
  v.Begin();
  now = 1100;
  v.Progress(255, "Connecting... long text");
  now = 2100;
  v.Progress(10, "Downloading");
  v.End();
  const std::string first = TProgressView::BarLine(255, "Connecting... long text", 1000);
  std::string second = TProgressView::BarLine(10, "Downloading", 2000);
  // The shorter second line is padded with spaces to the first one's length, which wipes the tail
  // of the longer text still on screen.
  second.append(first.size() - second.size(), ' ');
  // The operation succeeded: the bar ends full.
  const std::string last = TProgressView::BarLine(100, "Downloading", 2000);
  // A successful End redraws the bar at 100 % with the last label and time, then closes the line
  // with a newline.
  EXPECT_EQ(out.str(), "\r" + first + "\r" + second + "\r" + last + "\n");
  v.End();
  EXPECT_EQ(out.str(), "\r" + first + "\r" + second + "\r" + last + "\n") << "nothing drawn, nothing closed";

  // One that failed stays where it came to, marked failed.
  std::ostringstream failed;
  TProgressView f(failed, TProgressMode::Terminal, [&] { return now; });
  f.Begin();
  f.Progress(30, "Downloading");
  // End(false) redraws the bar where it stopped, at 30 %, and appends failed instead of filling
  // it.
  f.End(false);
  EXPECT_EQ(failed.str(), "\r" + TProgressView::BarLine(30, "Downloading", 0) + "\r" +
                              TProgressView::BarLine(30, "Downloading", 0) + " failed\n");
}

TEST(ProgressView, LinesOnlyOnChangeAndQuietShowsNothing) {
  std::ostringstream lines, quiet;
  uint32_t now = 0;
  TProgressView l(lines, TProgressMode::Lines, [&] { return now; });
  TProgressView q(quiet, TProgressMode::Quiet, [&] { return now; });
  // Both views share one clock variable. After this loop it stays at 500, so the views below begin
  // and end at 500 and show 0.0s.
  for (TProgressView* v : {&l, &q}) {
    v->Begin();
    v->Progress(255, "Connecting");
    v->Progress(255, "Connecting");
    now = 500;
    v->Progress(20, "Downloading");
    v->Progress(20, "Downloading");
    v->Progress(60, "Downloading");
    v->End();
  }
  // Repeated calls with the same percent and text write nothing; End adds a 100 % line with the
  // latest label.
  EXPECT_EQ(lines.str(), "Connecting (0.0s)\nDownloading 20% (0.5s)\nDownloading 60% (0.5s)\nDownloading 100% (0.5s)\n");
  EXPECT_EQ(quiet.str(), "");

  // Lines that reached 100 % get no second one; a failure is said.
  std::ostringstream full, failed;
  TProgressView a(full, TProgressMode::Lines, [&] { return now; });
  a.Begin();
  a.Progress(100, "Verifying");
  a.End(true);
  EXPECT_EQ(full.str(), "Verifying 100% (0.0s)\n");
  TProgressView b(failed, TProgressMode::Lines, [&] { return now; });
  b.Begin();
  b.Progress(255, "Verifying");
  b.End(false);
  EXPECT_EQ(failed.str(), "Verifying (0.0s)\nVerifying failed (0.0s)\n");
}

}  // namespace
}  // namespace dbghost
