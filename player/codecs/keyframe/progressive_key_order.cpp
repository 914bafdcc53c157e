/*
 * Builds a coarse-to-fine order: ever smaller strides pick neighbouring pairs, a final sweep adds
 * the rest, and the sent flags keep each index from appearing twice.
 */
#include "player/codecs/keyframe/progressive_key_order.h"

namespace plenar {

std::vector<int32_t> ProgressiveKeyOrder(int32_t n) {
  std::vector<int32_t> order;
  if (n <= 0) return order;
  order.reserve(n);
  std::vector<bool> sent(n, false);
  auto send = [&](int32_t d) {
    sent[d] = true;
    order.push_back(d);
  };
  if (n >= 5) {
    int32_t step = n / 2;
    int32_t start = step / 2;
    while (start > 0) {
      // The 64-bit d keeps the last d += step from overflowing when n is close to the int32_t
      // maximum.
      for (int64_t d = start; d < n; d += step) {
        if (sent[d]) continue;
        send(static_cast<int32_t>(d));
        if (d + 1 < n && !sent[d + 1]) send(static_cast<int32_t>(d + 1));
      }
      step = start;
      start /= 2;
    }
  }
  for (int32_t d = 0; d < n; ++d) {
    if (!sent[d]) send(d);
  }
  return order;
}

}  // namespace plenar
