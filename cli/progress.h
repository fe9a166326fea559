// Progress of a command-line run on standard error: a redrawn bar on a terminal, plain lines
// otherwise.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace hazewright {

// "[#####...............]  5 / 20  ETA 0:31"; "ETA --:--" while the time left is unknown.
std::string BarLine(int done, int total, std::optional<double> secondsLeft);

// "0:07", "12:34", "1:02:03"; partial seconds round up so the estimate never reads 0:00 early.
std::string FormatDuration(double seconds);

// Reports a run of total images. Finished is called once per image that ends (written or
// failed), one call at a time, in the order they end; so plain lines always count upwards.
class ProgressDisplay {
 public:
  using Sink = std::function<void(const std::string&)>;
  using Clock = std::function<double()>;  // monotonic seconds

  // terminal: one line redrawn in place; otherwise "Processing i / n" as image i finishes.
  ProgressDisplay(Sink sink, bool terminal, int total, Clock clock);

  void Begin();
  void Finished(int done);
  // Removes the bar so later messages start on a clean line; plain lines stay.
  void End();

 private:
  void Draw(const std::string& line);

  Sink sink_;
  bool terminal_;
  int total_;
  Clock clock_;
  double start_ = 0;
  std::size_t drawnWidth_ = 0;
};

// The real thing: writes to standard error, a bar when it is a terminal, the steady clock.
ProgressDisplay StandardErrorProgress(int total);

}  // namespace hazewright
