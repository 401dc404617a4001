// Progress of a scan or restore on stderr: a redrawn bar with percentage, throughput and time
// left on a terminal, plain lines (one every 10 %) elsewhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <string>

namespace XRecover {

class TProgressDisplay {
public:
  enum class TStyle { Bar, Lines, None };

  // total: the bytes the whole operation stands for (card size for a scan, checked bytes for a
  // restore), from which throughput is shown; 0 hides throughput.
  TProgressDisplay(std::ostream& out, TStyle style, int width = 80);

  void Start(const std::string& title, int64_t total);
  // permille: 0..1000 of the whole operation. Redraws at most every 100 ms (and always at 1000).
  void Update(int permille);
  // Ends the bar's line (when one is drawn); the text, when given, is printed on a line of its own.
  void Finish(const std::string& text = {});
  // Clears a drawn bar so that a message can be printed, then redraws on the next Update.
  void Interrupt();

  // Shown after the percentage (the imaging's read and unreadable bytes); Start clears it.
  std::string Detail;

  // For tests: the clock in seconds.
  std::function<double()> Clock;

  // "1:05", "12:00:07"
  static std::string FormatDuration(double seconds);
  static std::string FormatRate(double bytesPerSecond);  // "12.3 MiB/s"

  std::string Line(int permille, double elapsed) const;  // the text of the bar, without "\r"

private:
  // Time left at the pace of the last kPaceWindow seconds (from the start while there is less).
  double SecondsLeft(int permille, double elapsed) const;
  static constexpr double kPaceWindow = 10;

  std::ostream& FOut;
  TStyle FStyle;
  int FWidth;
  std::string FTitle;
  int64_t FTotal = 0;
  double FStart = 0, FLastDraw = -1;
  int FLastPermille = -1;
  int FLastLineStep = -1;
  bool FDrawn = false;
  std::deque<std::pair<double, int>> FSamples;  // (seconds since Start, permille) of recent updates
  size_t FDrawnLength = 0;
};

}  // namespace XRecover
