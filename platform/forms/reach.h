// Layout arithmetic on the numbers a stored form may publish. A control's place and size
// are held within kReach pixels of the origin, far past any screen (TControl::SetBounds);
// the margins, lengths, offsets and sizes a layout adds to them are summed here in 64 bits
// and held to the same reach, so a layout never overflows whatever a form asks for, and
// sums of ordinary values come out exactly as plain sums.
#pragma once

#include <algorithm>
#include <cstdint>

namespace platform::forms {

// How far from the origin a control's place, and how large its size, may be.
inline constexpr int32_t kReach = 1 << 24;

// v held within [-kReach, kReach].
constexpr int32_t HoldToReach(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, -kReach, kReach));
}

// A size or count of pixels: v held within [0, kReach].
constexpr int32_t HoldLength(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, kReach));
}

// The sum of the terms, taken in 64 bits and held within [-kReach, kReach]. A multiple is
// passed as a 64-bit product (int64_t{2} * margin).
template <typename... Terms>
constexpr int32_t ReachSum(Terms... terms) {
  return HoldToReach((int64_t{0} + ... + static_cast<int64_t>(terms)));
}

}  // namespace platform::forms
