// Regions as y-x banded rectangles; pixman does the set operations.
#include <pixman.h>

#include <algorithm>
#include <atomic>

#include "platform/gdi/coverage.h"
#include "platform/gdi/gdi.h"

namespace platform::gdi {
namespace internal {
// Counts conversions from rectangle lists, an empty list included; regions made by the default
// constructor are not counted. Relaxed order is enough for a plain tally.
std::atomic<uint64_t> pixman_regions_built{0};
std::atomic<uint64_t> pixman_rects_out{0};
}  // namespace internal
namespace {

// A pixman region built from ours, freed on scope exit.
class PixmanRegion {
 public:
  // pixman needs an initialized region as the destination of a set operation, so results start
  // from here.
  PixmanRegion() { pixman_region32_init(&region_); }
  // Any rectangles, overlapping and in any order: pixman joins them into bands.
  explicit PixmanRegion(std::span<const Rect> rects) {
    internal::pixman_regions_built.fetch_add(1, std::memory_order_relaxed);
    if (rects.empty()) {
      pixman_region32_init(&region_);
    } else if (rects.size() == 1) {
      const Rect& r = rects.front();
      pixman_region32_init_rect(&region_, r.left, r.top, static_cast<uint32_t>(r.Width()),
                                static_cast<uint32_t>(r.Height()));
    } else {
      std::vector<pixman_box32_t> boxes(rects.size());
      for (size_t i = 0; i < rects.size(); ++i)
        boxes[i] = {rects[i].left, rects[i].top, rects[i].right, rects[i].bottom};
      pixman_region32_init_rects(&region_, boxes.data(), static_cast<int>(boxes.size()));
    }
  }
  // Two copies would share pixman's data, and both destructors would free it.
  PixmanRegion(const PixmanRegion&) = delete;
  PixmanRegion& operator=(const PixmanRegion&) = delete;
  ~PixmanRegion() { pixman_region32_fini(&region_); }

  pixman_region32_t* get() { return &region_; }

  // Copies the boxes out because pixman keeps ownership of the array, which goes away with this
  // object; FromRects calls this on a temporary.
  std::vector<Rect> Rects() {
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&region_, &n);
    internal::pixman_rects_out.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
    std::vector<Rect> rects(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) rects[i] = {boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2};
    return rects;
  }

 private:
  pixman_region32_t region_;
};

}  // namespace

Region Region::FromRect(const Rect& r) {
  Region region;
  if (!r.IsEmpty()) region.bounds_ = r;
  return region;
}

Region Region::FromRects(std::span<const Rect> rects) {
  // A single rectangle needs no banding, and FromRect drops it when it is empty.
  if (rects.size() == 1) return FromRect(rects.front());
  Region region;
  if (!rects.empty()) region.Assign(PixmanRegion(rects).Rects());
  return region;
}

// Builds the banded list straight from the coverage cells, without pixman: rows go top to bottom
// and runs left to right, which is the order Assign needs.
Region Region::FromPolygon(const std::vector<Point>& points, int fill_mode) {
  constexpr int32_t kLimit = internal::kMaxCoverageSide;
  const internal::Coverage c =
      internal::FillPolygon(points, fill_mode, Rect{-kLimit, -kLimit, kLimit, kLimit});
  // Each row's runs become rectangles; a row with the runs of the band above extends it.
  std::vector<Rect> rects;
  size_t band = 0;  // first rectangle of the last band
  std::vector<Rect> row;
  const int32_t w = c.bounds.Width();
  for (int32_t y = c.bounds.top; y < c.bounds.bottom; ++y) {
    row.clear();
    const uint8_t* cells = c.cells.data() + static_cast<size_t>(y - c.bounds.top) * w;
    for (int32_t x = 0; x < w;) {
      if (!cells[x]) {
        ++x;
        continue;
      }
      // With c.bounds.left at 10, the cells 0 1 1 0 1 give the runs [11, 13) and [14, 15).
      const int32_t start = x;
      while (x < w && cells[x]) ++x;
      row.push_back({c.bounds.left + start, y, c.bounds.left + x, y + 1});
    }
    // A blank row leaves the band's bottom behind, so an equal row after the gap starts a new
    // band.
    if (row.empty()) continue;
    // The order of the tests matters: the first guards rects[band] while the list is empty, and
    // equal counts keep std::equal inside it.
    const bool extends = band < rects.size() && rects[band].bottom == y &&
                         rects.size() - band == row.size() &&
                         std::equal(row.begin(), row.end(), rects.begin() + band,
                                    [](const Rect& a, const Rect& b) {
                                      return a.left == b.left && a.right == b.right;
                                    });
    if (extends) {
      for (size_t i = band; i < rects.size(); ++i) rects[i].bottom = y + 1;
    } else {
      band = rects.size();
      rects.insert(rects.end(), row.begin(), row.end());
    }
  }
  Region region;
  region.Assign(std::move(rects));
  return region;
}

// Requires rects in band order, since top comes from the first and bottom from the last; left and
// right need the scan. For (0,0,10,5), (20,0,30,5), (5,5,8,9) the bounds become (0,0,30,9).
void Region::Assign(std::vector<Rect> rects) {
  rects_.clear();
  if (rects.empty()) {
    bounds_ = {};
    return;
  }
  bounds_ = {rects.front().left, rects.front().top, rects.front().right, rects.back().bottom};
  for (const Rect& r : rects) {
    bounds_.left = std::min(bounds_.left, r.left);
    bounds_.right = std::max(bounds_.right, r.right);
  }
  // One rectangle lives in bounds_ alone; Rects, RowRects and Kind read an empty rects_ that way.
  if (rects.size() > 1) rects_ = std::move(rects);
}

// The span points into this region, so it holds only until the region changes or is destroyed.
std::span<const Rect> Region::Rects() const {
  if (!rects_.empty()) return rects_;
  if (IsEmpty()) return {};
  return {&bounds_, 1};
}

// Finds the band holding y by two binary searches. Bottoms are exclusive: with bands [0, 5) and
// [5, 9), y = 5 picks the second.
std::span<const Rect> Region::RowRects(int32_t y) const {
  if (y < bounds_.top || y >= bounds_.bottom) return {};
  if (rects_.empty()) return {&bounds_, 1};
  // Bands are in order, so tops and bottoms never decrease along the list.
  const auto first = std::partition_point(rects_.begin(), rects_.end(),
                                          [y](const Rect& r) { return r.bottom <= y; });
  // Here y lies in a gap between two bands.
  if (first == rects_.end() || first->top > y) return {};
  const auto last =
      std::partition_point(first, rects_.end(), [y](const Rect& r) { return r.top <= y; });
  return {first, last};
}

// Rectangles of a row are disjoint and sorted, so the first whose right edge is past x is the one
// candidate. For [0, 10) and [20, 30), x = 10 picks the second, whose left fails the test.
bool Region::Contains(int32_t x, int32_t y) const {
  const std::span<const Rect> row = RowRects(y);
  const auto r =
      std::partition_point(row.begin(), row.end(), [x](const Rect& r) { return r.right <= x; });
  return r != row.end() && r->left <= x;
}

RegionKind Region::Kind() const {
  if (IsEmpty()) return kNullRegion;
  return rects_.empty() ? kSimpleRegion : kComplexRegion;
}

void Region::Offset(int32_t dx, int32_t dy) {
  // Empty regions keep bounds_ as it is, so that two of them still compare equal.
  if (IsEmpty()) return;
  bounds_ = gdi::Offset(bounds_, dx, dy);
  for (Rect& r : rects_) r = gdi::Offset(r, dx, dy);
}

// The target may be a or b itself: both are copied into pixman before Assign overwrites anything.
// A mode out of range leaves the region unchanged.
RegionKind Region::Combine(const Region& a, const Region& b, int mode) {
  if (mode == kRgnCopy) {
    *this = a;
    return Kind();
  }
  if (mode < kRgnAnd || mode > kRgnCopy) return kRegionError;
  // Two rectangles overlap in at most one, so pixman is not needed.
  if (mode == kRgnAnd && a.IsRect() && b.IsRect()) {
    *this = FromRect(Intersect(a.bounds_, b.bounds_));
    return Kind();
  }
  PixmanRegion pa(a.Rects()), pb(b.Rects()), result;
  switch (mode) {
    case kRgnAnd: pixman_region32_intersect(result.get(), pa.get(), pb.get()); break;
    case kRgnOr: pixman_region32_union(result.get(), pa.get(), pb.get()); break;
    case kRgnXor: {
      // (a - b) + (b - a)
      PixmanRegion a_only, b_only;
      // For a = [0, 10) and b = [5, 15) in one row, this leaves [0, 5) and [10, 15).
      pixman_region32_subtract(a_only.get(), pa.get(), pb.get());
      pixman_region32_subtract(b_only.get(), pb.get(), pa.get());
      pixman_region32_union(result.get(), a_only.get(), b_only.get());
      break;
    }
    default: pixman_region32_subtract(result.get(), pa.get(), pb.get()); break;
  }
  Assign(result.Rects());
  return Kind();
}

// Cheap tests come first: different bounds settle it at once, and identical lists need no pixman.
bool Region::operator==(const Region& other) const {
  if (bounds_ != other.bounds_) return false;
  if (rects_ == other.rects_) return true;
  // Equal sets may still be banded differently; compare what lies in one and not the other.
  Region difference;
  difference.Combine(*this, other, kRgnXor);
  return difference.IsEmpty();
}

bool PtInRegion(const Region& region, int32_t x, int32_t y) { return region.Contains(x, y); }

}  // namespace platform::gdi
