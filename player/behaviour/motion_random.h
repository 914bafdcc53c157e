// The pseudo-random numbers of motions and particles: a linear congruential generator of
// our own, so that runs repeat on every C library. Each thread has its own state, seeded
// with 1.
#pragma once

#include <cstdint>

namespace plenar {

// The next number, 0 to 32767.
int32_t MotionRandom();
// Restarts this thread's sequence from the seed.
void SeedMotionRandom(uint32_t seed);

}  // namespace plenar
