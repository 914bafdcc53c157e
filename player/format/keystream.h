// The keystream that scrambles the body of an object file. Reader and writers share it,
// so the generator's constants live in one place.
//
// A linear congruential generator on a 32-bit state: before each byte the state advances
// to (state * 1103515245 + 12345) mod 2^31, the product and the sum wrapping in unsigned
// 32-bit arithmetic before the remainder is taken; the byte is XORed with the low byte of
// the new state. Scrambling and descrambling are the same operation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plenar {

class CKeystream {
 public:
  static constexpr uint32_t kMultiplier = 1103515245u;
  static constexpr uint32_t kIncrement = 12345u;
  static constexpr uint32_t kModulusMask = 0x7FFFFFFFu;  // mod 2^31

  explicit CKeystream(uint32_t seed = 0) : state_(seed) {}

  // Advances the state and returns its low byte.
  uint8_t Next() {
    state_ = (state_ * kMultiplier + kIncrement) & kModulusMask;
    return static_cast<uint8_t>(state_);
  }

  // XORs n bytes in place with the next n keystream bytes.
  void Apply(uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) bytes[i] ^= Next();
  }

  uint32_t state() const { return state_; }

 private:
  uint32_t state_;
};

}  // namespace plenar
