/*
 * Shows the progress of one task at a time on a stream. Start resets the state and records the
 * start time; each Update receives progress in thousandths. In bar style the single line is
 * redrawn in place with '\r', at most every 0.1 s; in line style a new line is printed at each 10
 * % step. Interrupt wipes a drawn bar so other output can be printed, and Finish ends the bar's
 * line. A deque of (elapsed seconds, permille) samples covering kPaceWindow drives the
 * remaining-time estimate.
 */
#include "apps/recover/progress_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace XRecover {

TProgressDisplay::TProgressDisplay(std::ostream& out, TStyle style, int width)
    : FOut(out), FStyle(style), FWidth(std::max(width, 40)) {
  Clock = [] {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  };
}

// Returns "--:--" for negative or NaN times and for anything above 99:59:59 (359999 s). Example:
// 125 gives "2:05", and 3725 gives "1:02:05".
std::string TProgressDisplay::FormatDuration(double seconds) {
  if (!(seconds >= 0) || seconds > 359999) return "--:--";
  long s = std::lround(seconds);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

std::string TProgressDisplay::FormatRate(double bps) {
  char buf[32];
  if (bps >= 1024.0 * 1024 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f GiB/s", bps / (1024.0 * 1024 * 1024));
  else if (bps >= 1024.0 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f MiB/s", bps / (1024.0 * 1024));
  else
    std::snprintf(buf, sizeof buf, "%.0f KiB/s", bps / 1024.0);
  return buf;
}

// The -1 markers guarantee that the first Update draws. In line style the first step, 0, differs
// from -1, so a line is printed at once.
void TProgressDisplay::Start(const std::string& title, int64_t total) {
  FTitle = title;
  FTotal = total;
  Detail.clear();
  FSamples.clear();
  FStart = Clock();
  FLastDraw = -1;
  FLastPermille = -1;
  FLastLineStep = -1;
  FDrawn = false;
  FDrawnLength = 0;
}

std::string TProgressDisplay::Line(int permille, double elapsed) const {
  permille = std::clamp(permille, 0, 1000);
  char pct[16];
  std::snprintf(pct, sizeof pct, "%5.1f%%", permille / 10.0);
  std::string tail = std::string(" ") + pct;
  if (!Detail.empty()) tail += "  " + Detail;
  // Rate and time left are shown only after half a second and some progress, which also keeps
  // SecondsLeft from dividing by zero.
  if (elapsed > 0.5 && permille > 0) {
    if (FTotal > 0) tail += "  " + FormatRate(FTotal * (permille / 1000.0) / elapsed);
    if (permille < 1000) tail += "  " + FormatDuration(SecondsLeft(permille, elapsed)) + " left";
  }
  if (FStyle == TStyle::Lines) return FTitle + ":" + tail;
  // The bar takes the width left after the title, " [", "]", the tail and one unused column, with
  // at least 10 characters. Example: width 80, title "Scan" and a tail of " 50.0%" give 80 - 1 - 4
  // - 3 - 7 = 65 characters, with 32 of them filled.
  const int barWidth = std::max(10, FWidth - 1 - static_cast<int>(FTitle.size()) - 3 - static_cast<int>(tail.size()));
  const int filled = barWidth * permille / 1000;
  return FTitle + " [" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]" + tail;
}

double TProgressDisplay::SecondsLeft(int permille, double elapsed) const {
  // The pace of the last stretch: the phases of a scan read at very different speeds (the
  // directory walk is quick, the lost-folder search reads every free cluster).
  if (!FSamples.empty()) {
    const auto& [then, at] = FSamples.front();
    // Uses the oldest sample in the window once it is at least 2 s old and progress has moved
    // since then. Example: elapsed 60 s, oldest sample (50 s, 400) and permille 500 give 500 * 10
    // / 100 = 50 s left.
    if (elapsed - then >= 2 && permille > at) return (1000 - permille) * (elapsed - then) / (permille - at);
  }
  return elapsed * (1000 - permille) / permille;
}

void TProgressDisplay::Update(int permille) {
  if (FStyle == TStyle::None) return;
  permille = std::clamp(permille, 0, 1000);
  const double now = Clock();
  // A sample is added only when permille changes, so the window holds the times at which progress
  // moved.
  if (FSamples.empty() || FSamples.back().second != permille) FSamples.emplace_back(now - FStart, permille);
  while (FSamples.size() > 1 && FSamples[1].first <= now - FStart - kPaceWindow) FSamples.pop_front();
  if (FStyle == TStyle::Lines) {
    const int step = permille / 100;  // one line every 10 %
    if (step == FLastLineStep) return;
    FLastLineStep = step;
    FOut << Line(permille, now - FStart) << '\n' << std::flush;
    return;
  }
  if (permille == FLastPermille && FDrawn) return;
  // Redraws at most every 0.1 s, but 1000 ‰ is always drawn so that a finished bar shows 100 %.
  if (FDrawn && permille < 1000 && now - FLastDraw < 0.1) return;
  FLastPermille = permille;
  FLastDraw = now;
  std::string line = Line(permille, now - FStart);
  // Pads with spaces to cover the tail of a longer line drawn before.
  std::string pad(FDrawnLength > line.size() ? FDrawnLength - line.size() : 0, ' ');
  FOut << '\r' << line << pad << std::flush;
  FDrawn = true;
  FDrawnLength = line.size();
}

void TProgressDisplay::Interrupt() {
  if (FStyle == TStyle::Bar && FDrawn) {
    FOut << '\r' << std::string(FDrawnLength, ' ') << '\r' << std::flush;
    FDrawn = false;
    FDrawnLength = 0;
  }
}

void TProgressDisplay::Finish(const std::string& text) {
  // The newline keeps the last bar on screen above the closing text.
  if (FStyle == TStyle::Bar && FDrawn) FOut << '\n';
  FDrawn = false;
  FDrawnLength = 0;
  if (!text.empty()) FOut << text << '\n';
  FOut << std::flush;
}

}  // namespace XRecover
