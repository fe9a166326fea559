// The streaming blur gives GaussianBlurBgra's bytes, and rows it calls final are final.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "imaging/kernels/gauss_blur.h"

namespace hazewright {
namespace {

std::vector<std::uint8_t> RandomPremultiplied(int width, int height, std::size_t stride,
                                              unsigned seed) {
  std::vector<std::uint8_t> image(stride * height, 0xEE);  // padding must stay as it is
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = image.data() + stride * y + 4 * x;
      p[3] = static_cast<std::uint8_t>(rng());
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(rng() % (p[3] + 1u));
    }
  return image;
}

// Feeds rows in random steps on one thread, checking each reported final row at once; returns how
// many rows were final before the last one arrived.
int ExpectStreamMatches(int width, int height, double sigma, unsigned seed) {
  const std::size_t stride = static_cast<std::size_t>(width) * 4 + 8;
  std::vector<std::uint8_t> expected = RandomPremultiplied(width, height, stride, seed);
  std::vector<std::uint8_t> streamed = expected;
  GaussianBlurBgra(expected.data(), expected.data(), width, height, stride, sigma);

  StreamingGaussianBlur blur(streamed.data(), width, height, stride, sigma);
  std::mt19937 rng(seed + 1);
  int arrived = 0;
  int checked = 0;
  int earlyRows = 0;
  while (checked < height) {
    arrived = std::min(height, arrived + static_cast<int>(rng() % 9));
    blur.FilterArrivedRows(arrived);
    const int finished = blur.FinishRows(arrived);
    EXPECT_LE(finished, arrived);
    if (arrived < height) earlyRows = finished;
    for (; checked < finished; ++checked) {
      if (!std::equal(expected.begin() + stride * checked,
                      expected.begin() + stride * (checked + 1),
                      streamed.begin() + stride * checked)) {
        ADD_FAILURE() << width << " x " << height << " sigma " << sigma << " row " << checked;
        return earlyRows;
      }
    }
  }
  EXPECT_EQ(streamed, expected);
  return earlyRows;
}

TEST(StreamingGaussianBlurTest, SmallImagesAtEverySigmaShape) {
  // Windows 1 (a copy), 2, 3 (odd), 4, 9, 19, 94 and 188 against sizes around them.
  for (double sigma : {0.5, 1.0, 1.3, 2.0, 5.0, 10.0, 50.0, 100.0})
    for (int height : {1, 2, 3, 5, 16, 17, 40})
      for (int width : {1, 3, 16, 17, 33})
        ExpectStreamMatches(width, height, sigma, static_cast<unsigned>(width * 131 + height));
}

TEST(StreamingGaussianBlurTest, TallerThanTheKernelAtEverySigma) {
  for (int sigma = 1; sigma <= 100; sigma += 3) {
    // Rows well above the last must be handed on before the image is complete.
    EXPECT_GE(ExpectStreamMatches(21, 700, sigma, sigma), 700 - 9 - 3 * sigma) << sigma;
  }
}

// The image kept as a ring of its last rows, as the engine keeps it: rows arrive only once the
// row that held their place has been read, and every row read is the whole image's.
void ExpectRingStreamMatches(int width, int height, double sigma, int slack, unsigned seed) {
  const std::size_t stride = static_cast<std::size_t>(width) * 4 + 8;
  const std::vector<std::uint8_t> source = RandomPremultiplied(width, height, stride, seed);
  std::vector<std::uint8_t> expected = source;
  GaussianBlurBgra(expected.data(), expected.data(), width, height, stride, sigma);

  const int ringRows = std::min(height, StreamingGaussianBlur::LagRows(sigma) + slack);
  std::vector<std::uint8_t> ring(stride * ringRows, 0xEE);
  auto slot = [&](int y) { return ring.begin() + stride * (y % ringRows); };
  StreamingGaussianBlur blur(ring.data(), width, height, stride, sigma, ringRows);
  std::mt19937 rng(seed + 1);
  int arrived = 0;
  int checked = 0;
  while (checked < height) {
    const int next = std::min({height, arrived + static_cast<int>(rng() % 9), checked + ringRows});
    for (; arrived < next; ++arrived)
      std::copy_n(source.begin() + stride * arrived, stride, slot(arrived));
    blur.FilterArrivedRows(arrived);
    const int finished = blur.FinishRows(arrived);
    if (arrived == checked + ringRows && finished == checked) {
      ADD_FAILURE() << "no progress with a full ring at row " << checked;
      return;
    }
    for (; checked < finished; ++checked) {
      if (!std::equal(expected.begin() + stride * checked,
                      expected.begin() + stride * (checked + 1), slot(checked))) {
        ADD_FAILURE() << width << " x " << height << " sigma " << sigma << " ring " << ringRows
                      << " row " << checked;
        return;
      }
    }
  }
}

TEST(StreamingGaussianBlurTest, RingOfRowsGivesTheWholeImagesBytes) {
  for (double sigma : {0.5, 1.0, 2.0, 10.0, 33.0, 100.0})
    for (int slack : {1, 9, 64})
      for (int height : {3, 40, 300})
        ExpectRingStreamMatches(37, height, sigma, slack, static_cast<unsigned>(height + slack));
}

// The way the engine runs it: rows handed over between two threads.
TEST(StreamingGaussianBlurTest, ProducerAndConsumerThreads) {
  for (double sigma : {1.0, 10.0, 100.0}) {
    const int width = 1001, height = 701;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> expected = RandomPremultiplied(width, height, stride, 5);
    std::vector<std::uint8_t> streamed = expected;
    GaussianBlurBgra(expected.data(), expected.data(), width, height, stride, sigma);

    StreamingGaussianBlur blur(streamed.data(), width, height, stride, sigma);
    std::atomic<int> filtered{0};
    std::jthread producer([&] {
      for (int rows = 16; rows < height + 16; rows += 16) {
        blur.FilterArrivedRows(std::min(rows, height));
        filtered.store(std::min(rows, height), std::memory_order_release);
        filtered.notify_one();
      }
    });
    int seen = 0, finished = 0;
    while (finished < height) {
      filtered.wait(seen, std::memory_order_acquire);
      seen = filtered.load(std::memory_order_acquire);
      finished = blur.FinishRows(seen);
    }
    producer.join();
    EXPECT_EQ(streamed, expected) << "sigma " << sigma;
  }
}

}  // namespace
}  // namespace hazewright
