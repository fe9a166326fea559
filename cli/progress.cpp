// Progress of a command-line run: the terminal bar, the plain lines and the time-left estimate.
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "imaging/batch.h"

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

std::string BarLine(int done, int total, std::optional<double> secondsLeft) {
  const int filled =
      total > 0 ? static_cast<int>(static_cast<long long>(done) * kBarWidth / total) : kBarWidth;
  std::string line = "[";
  line.append(filled, '#').append(kBarWidth - filled, '.').append("] ");
  // Right-aligned count, so the bar does not shift as the count grows a digit.
  const std::string count = std::to_string(done);
  const std::string ofTotal = std::to_string(total);
  if (count.size() < ofTotal.size()) line += std::string(ofTotal.size() - count.size(), ' ');
  line += count + " / " + ofTotal + "  ETA ";
  line += secondsLeft ? FormatDuration(*secondsLeft) : "--:--";
  return line;
}

ProgressDisplay::ProgressDisplay(Sink sink, bool terminal, int total, Clock clock)
    : sink_(std::move(sink)), terminal_(terminal), total_(total), clock_(std::move(clock)) {}

void ProgressDisplay::Begin() {
  start_ = clock_();
  if (terminal_) Draw(BarLine(0, total_, std::nullopt));
}

void ProgressDisplay::Finished(int done) {
  if (!terminal_) {
    sink_(ProgressText(done, total_) + "\n");
    return;
  }
  // With several jobs the images in flight overlap, so the mean wall time per finished image
  // already accounts for them.
  const double perImage = (clock_() - start_) / done;
  Draw(BarLine(done, total_, perImage * (total_ - done)));
}

void ProgressDisplay::End() {
  if (!terminal_ || drawnWidth_ == 0) return;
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

ProgressDisplay StandardErrorProgress(int total) {
  auto sink = [](const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
  auto clock = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  return ProgressDisplay(sink, ::isatty(STDERR_FILENO) == 1, total, clock);
}

}  // namespace hazewright
