// Progress of a command-line run: the terminal bar, the timestamped lines and the time-left
// estimate.
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "imaging/run/batch.h"

namespace hazewright {
namespace {

constexpr int kBarWidth = 20;

// Minutes or seconds of a clock reading, 0 to 59.
std::string TwoDigits(long long value) {
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

std::string FormatDuration(double seconds) {
  const long long total = seconds > 0 ? static_cast<long long>(std::ceil(seconds)) : 0;
  const long long hours = total / 3600;
  const long long minutes = total / 60 % 60;
  const std::string secondsText = TwoDigits(total % 60);
  if (hours == 0) return std::to_string(minutes) + ":" + secondsText;
  return std::to_string(hours) + ":" + TwoDigits(minutes) + ":" + secondsText;
}

std::string BarLine(int done, int total, std::optional<double> secondsLeft, int columns) {
  // Right-aligned count, so the bar does not shift as the count grows a digit.
  const std::string count = std::to_string(done);
  const std::string ofTotal = std::to_string(total);
  std::string tail;
  if (count.size() < ofTotal.size()) tail = std::string(ofTotal.size() - count.size(), ' ');
  tail += count + " / " + ofTotal + "  ETA ";
  tail += secondsLeft ? FormatDuration(*secondsLeft) : "--:--";
  int barWidth = kBarWidth;
  // The last column stays free: a line that fills it makes some terminals wrap.
  if (columns > 0) barWidth = std::min(kBarWidth, columns - 1 - 3 - static_cast<int>(tail.size()));
  if (barWidth < 5) return tail;
  const int filled =
      total > 0 ? static_cast<int>(static_cast<long long>(done) * barWidth / total) : barWidth;
  std::string line = "[";
  line.append(filled, '#').append(barWidth - filled, '.').append("] ");
  return line + tail;
}

std::string IntervalLine(std::time_t now, int done, int total, int failed, double elapsedSeconds) {
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  char rate[32];
  const double perMinute = elapsedSeconds > 0 ? done * 60.0 / elapsedSeconds : 0;
  std::snprintf(rate, sizeof rate, "%.1f", perMinute);
  return std::string(stamp) + " " + std::to_string(done) + "/" + std::to_string(total) +
         " images, " + std::to_string(failed) + " failed, " + rate + " images/min";
}

ProgressDisplay::ProgressDisplay(Sink sink, ProgressStyle style, int total, Clock clock,
                                 WallClock wallClock)
    : sink_(std::move(sink)),
      style_(style),
      total_(total),
      clock_(std::move(clock)),
      wallClock_(std::move(wallClock)) {}

void ProgressDisplay::Begin() {
  start_ = lastLine_ = clock_();
  if (style_.terminal) Draw(BarLine(0, total_, std::nullopt, style_.columns));
}

void ProgressDisplay::Finished(int done, int failed) {
  done_ = done;
  failed_ = failed;
  if (!style_.terminal) {
    if (style_.interval <= 0) {
      sink_(ProgressText(done, total_) + "\n");
    } else if (clock_() - lastLine_ >= style_.interval) {
      Line(done, failed);
    }
    return;
  }
  // With several jobs the images in flight overlap, so the mean wall time per finished image
  // already accounts for them.
  const double perImage = (clock_() - start_) / done;
  Draw(BarLine(done, total_, perImage * (total_ - done), style_.columns));
}

void ProgressDisplay::Line(int done, int failed) {
  const double now = clock_();
  sink_(IntervalLine(wallClock_(), done, total_, failed, now - start_) + "\n");
  lastLine_ = now;
  doneAtLastLine_ = done;
}

void ProgressDisplay::End() {
  if (!style_.terminal) {
    if (style_.interval > 0 && doneAtLastLine_ != done_) Line(done_, failed_);
    return;
  }
  if (drawnWidth_ == 0) return;
  std::string blank = "\r";
  blank.append(drawnWidth_, ' ').append("\r");
  sink_(blank);
  drawnWidth_ = 0;
}

void ProgressDisplay::Draw(const std::string& line) {
  // Padding over a longer earlier line keeps to plain carriage returns, which every terminal
  // understands.
  std::string text = "\r";
  text.append(line);
  if (line.size() < drawnWidth_) text.append(drawnWidth_ - line.size(), ' ');
  drawnWidth_ = std::max(drawnWidth_, line.size());
  sink_(text);
}

ProgressStyle StandardErrorStyle() {
  ProgressStyle style;
  style.terminal = ::isatty(STDERR_FILENO) == 1;
  winsize size{};
  if (style.terminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) style.columns = size.ws_col;
  return style;
}

ProgressDisplay StandardErrorProgress(int total, ProgressStyle style) {
  auto sink = [](const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
  auto clock = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  return ProgressDisplay(sink, style, total, clock);
}

}  // namespace hazewright
