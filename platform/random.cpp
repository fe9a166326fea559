// The process-wide pseudo-random generator behind the About box's animation.
#include "platform/random.h"

#include <random>

namespace hazewright {
namespace {

std::mt19937& Generator() {
  static std::mt19937 generator{std::random_device{}()};
  return generator;
}

}  // namespace

void Randomize() {
  Generator().seed(std::random_device{}());
}

void SeedRandom(std::uint32_t seed) {
  Generator().seed(seed);
}

int Random(int range) {
  if (range <= 0) return 0;
  return std::uniform_int_distribution<int>(0, range - 1)(Generator());
}

}  // namespace hazewright
