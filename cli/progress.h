// Progress of a command-line run on standard error: a redrawn bar on a terminal, timestamped
// lines at intervals otherwise (a log file or a scheduler's output).
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace hazewright {

// "[#####...............]  5 / 20  ETA 0:31"; "ETA --:--" while the time left is unknown. With
// columns (a terminal's width; 0: no bound) the bar narrows, and goes, so the line fits.
std::string BarLine(int done, int total, std::optional<double> secondsLeft, int columns = 0);

// "0:07", "12:34", "1:02:03"; partial seconds round up so the estimate never reads 0:00 early.
std::string FormatDuration(double seconds);

// "2026-12-14T18:00:05Z 120/300 images, 2 failed, 40.1 images/min".
std::string IntervalLine(std::time_t now, int done, int total, int failed, double elapsedSeconds);

// Seconds between progress lines when standard error is not a terminal.
inline constexpr int kDefaultProgressInterval = 10;

struct ProgressStyle {
  bool terminal = false;  // one bar redrawn in place
  int columns = 0;        // the terminal's width; 0: unknown
  // Not on a terminal: seconds between timestamped lines (and one at the end); 0: a line
  // "Processing i / n" as each image ends.
  int interval = 0;
};

// Reports a run of total images. Finished is called once per image that ends (written or
// failed), one call at a time, in the order they end; so lines always count upwards.
class ProgressDisplay {
 public:
  using Sink = std::function<void(const std::string&)>;
  using Clock = std::function<double()>;           // monotonic seconds
  using WallClock = std::function<std::time_t()>;  // the time of day, for timestamps

  ProgressDisplay(
      Sink sink, ProgressStyle style, int total, Clock clock,
      WallClock wallClock = [] { return std::time(nullptr); });
  // A bar on a terminal, otherwise a line per image.
  ProgressDisplay(Sink sink, bool terminal, int total, Clock clock)
      : ProgressDisplay(std::move(sink), ProgressStyle{terminal, 0, 0}, total, std::move(clock)) {}

  void Begin();
  // done images have ended, failed of them without an output.
  void Finished(int done, int failed = 0);
  // Removes the bar so later messages start on a clean line; with intervals, says where the
  // run ended unless the last line did.
  void End();
  bool OnTerminal() const { return style_.terminal; }

 private:
  void Draw(const std::string& line);
  void Line(int done, int failed);

  Sink sink_;
  ProgressStyle style_;
  int total_;
  Clock clock_;
  WallClock wallClock_;
  double start_ = 0;
  double lastLine_ = 0;
  int done_ = 0, failed_ = 0, doneAtLastLine_ = -1;
  std::size_t drawnWidth_ = 0;
};

// Standard error's kind: a terminal (with its width) or not.
ProgressStyle StandardErrorStyle();

// The real thing: writes to standard error in style, with the steady clock.
ProgressDisplay StandardErrorProgress(int total, ProgressStyle style);

}  // namespace hazewright
