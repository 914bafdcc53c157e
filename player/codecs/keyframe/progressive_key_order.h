// The order in which the spline keyframe stream sends the keys of one channel. Pairs of
// neighbouring keys come early and spread over the whole track, each pair completing a
// segment at once, so that an animation becomes usable frame by frame while its keys still
// arrive:
//
//   n < 5:  0, 1, .., n - 1
//   else:   step = n / 2, start = step / 2; while start > 0: for d = start, start + step, ..
//           below n, d not yet sent: send d, then d + 1 when it is below n and not yet
//           sent; then step = start, start = start / 2. Last, every key not yet sent, in
//           ascending order (always including 0).
//
//   n = 8:  2, 3, 6, 7, 1, 5, 0, 4       n = 10:  2, 3, 7, 8, 1, 5, 6, 9, 0, 4
#pragma once

#include <cstdint>
#include <vector>

namespace plenar {

// The n key indices in transmission order; empty for n <= 0. The caller bounds n.
std::vector<int32_t> ProgressiveKeyOrder(int32_t n);

}  // namespace plenar
