/*
 * Steps a 32-bit state that wraps on overflow and returns its bits 16 to 30.
 */
#include "player/behaviour/motion_random.h"

namespace plenar {
namespace {

thread_local uint32_t random_state = 1;

}  // namespace

int32_t MotionRandom() {
  random_state = random_state * 214013u + 2531011u;
  return static_cast<int32_t>((random_state >> 16) & 32767u);
}

void SeedMotionRandom(uint32_t seed) { random_state = seed; }

}  // namespace plenar
