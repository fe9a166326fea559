// The process-wide pseudo-random generator: seeded once at start-up, reseeded by tests.
#pragma once

#include <cstdint>

namespace hazewright {

// Seeds the generator from the system's entropy source; the program does this once at start.
void Randomize();

// Seeds the generator with a fixed value so that a sequence of draws can be repeated.
void SeedRandom(std::uint32_t seed);

// A uniformly drawn integer from 0 to range - 1; 0 when range is not positive. UI thread only.
int Random(int range);

}  // namespace hazewright
