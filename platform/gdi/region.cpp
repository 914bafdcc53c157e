// Regions as a bounding box with an optional mask over it.
#include <algorithm>

#include "platform/gdi/coverage.h"
#include "platform/gdi/gdi.h"

namespace platform::gdi {

Region Region::FromRect(const Rect& r) {
  Region region;
  if (!r.IsEmpty()) region.bounds_ = r;
  return region;
}

Region Region::FromPolygon(const std::vector<Point>& points, int fill_mode) {
  constexpr int32_t kLimit = internal::kMaxCoverageSide;
  internal::Coverage c =
      internal::FillPolygon(points, fill_mode, Rect{-kLimit, -kLimit, kLimit, kLimit});
  Region region;
  region.bounds_ = c.bounds;
  region.mask_ = std::move(c.cells);
  region.Normalise();
  return region;
}

bool Region::Contains(int32_t x, int32_t y) const {
  if (x < bounds_.left || y < bounds_.top || x >= bounds_.right || y >= bounds_.bottom)
    return false;
  if (mask_.empty()) return true;
  return mask_[static_cast<size_t>(y - bounds_.top) * bounds_.Width() + (x - bounds_.left)] != 0;
}

RegionKind Region::Kind() const {
  if (IsEmpty()) return kNullRegion;
  return mask_.empty() ? kSimpleRegion : kComplexRegion;
}

void Region::Offset(int32_t dx, int32_t dy) {
  if (!IsEmpty()) bounds_ = gdi::Offset(bounds_, dx, dy);
}

void Region::Normalise() {
  if (bounds_.IsEmpty()) {
    bounds_ = {};
    mask_.clear();
    return;
  }
  if (mask_.empty()) return;
  // Shrink the box to what is set; drop the mask when the box is full.
  const int32_t w = bounds_.Width(), h = bounds_.Height();
  int32_t l = w, t = h, r = -1, b = -1;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (mask_[static_cast<size_t>(y) * w + x]) {
        l = std::min(l, x);
        r = std::max(r, x);
        t = std::min(t, y);
        b = std::max(b, y);
      }
  if (r < 0) {
    bounds_ = {};
    mask_.clear();
    return;
  }
  const int32_t nw = r - l + 1, nh = b - t + 1;
  std::vector<uint8_t> shrunk(static_cast<size_t>(nw) * nh);
  bool full = true;
  for (int32_t y = 0; y < nh; ++y)
    for (int32_t x = 0; x < nw; ++x) {
      const uint8_t v = mask_[static_cast<size_t>(y + t) * w + (x + l)];
      shrunk[static_cast<size_t>(y) * nw + x] = v;
      full = full && v;
    }
  bounds_ = {bounds_.left + l, bounds_.top + t, bounds_.left + r + 1, bounds_.top + b + 1};
  if (full)
    mask_.clear();
  else
    mask_ = std::move(shrunk);
}

RegionKind Region::Combine(const Region& a, const Region& b, int mode) {
  if (mode == kRgnCopy) {
    *this = a;
    return Kind();
  }
  if (mode < kRgnAnd || mode > kRgnCopy) return kRegionError;
  if (mode == kRgnAnd && a.IsRect() && b.IsRect()) {
    *this = FromRect(Intersect(a.bounds_, b.bounds_));
    return Kind();
  }
  Rect box;
  if (mode == kRgnAnd) {
    box = Intersect(a.bounds_, b.bounds_);
  } else if (mode == kRgnDiff) {
    box = a.bounds_;
  } else if (a.IsEmpty()) {
    box = b.bounds_;
  } else if (b.IsEmpty()) {
    box = a.bounds_;
  } else {
    box = {std::min(a.bounds_.left, b.bounds_.left), std::min(a.bounds_.top, b.bounds_.top),
           std::max(a.bounds_.right, b.bounds_.right),
           std::max(a.bounds_.bottom, b.bounds_.bottom)};
  }
  Region result;
  if (!box.IsEmpty()) {
    result.bounds_ = box;
    result.mask_.assign(static_cast<size_t>(box.Width()) * box.Height(), 0);
    for (int32_t y = box.top; y < box.bottom; ++y)
      for (int32_t x = box.left; x < box.right; ++x) {
        const bool in_a = a.Contains(x, y), in_b = b.Contains(x, y);
        bool in = false;
        switch (mode) {
          case kRgnAnd: in = in_a && in_b; break;
          case kRgnOr: in = in_a || in_b; break;
          case kRgnXor: in = in_a != in_b; break;
          default: in = in_a && !in_b; break;
        }
        result.mask_[static_cast<size_t>(y - box.top) * box.Width() + (x - box.left)] = in;
      }
    result.Normalise();
  }
  *this = std::move(result);
  return Kind();
}

bool Region::operator==(const Region& other) const {
  if (bounds_ != other.bounds_) return false;
  for (int32_t y = bounds_.top; y < bounds_.bottom; ++y)
    for (int32_t x = bounds_.left; x < bounds_.right; ++x)
      if (Contains(x, y) != other.Contains(x, y)) return false;
  return true;
}

bool PtInRegion(const Region& region, int32_t x, int32_t y) { return region.Contains(x, y); }

}  // namespace platform::gdi
