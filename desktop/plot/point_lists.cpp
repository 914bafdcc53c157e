/*
 * Stores plot points in one malloc'd block of fixed-size records and maps logical indexes, oldest
 * first, onto storage slots. Appends in the four kinds go through NextSlot, which grows the block
 * or, in a full ring, advances the ring start and hands back the oldest slot. Reads and writes by
 * index go through Slot, while bulk walks take their slot ranges from SlotRuns. Anything that
 * resizes the block or drops points first calls Unwrap, because those steps treat slot 0 as the
 * oldest point. Records are moved as raw bytes, so they must stay trivially copyable.
 */
#include "desktop/plot/point_lists.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/forms/exceptions.h"

namespace brindle {

// The two bounds are tested independently because the first point has to replace both starting
// extremes. Count is raised before the division, so it is at least 1 there. A NaN fails each
// comparison and leaves the bounds alone, but it does enter the sum and the mean.
void TgPlotDataStatistics::Add(double x, double y) {
  if (x > XMax) XMax = x;
  if (x < XMin) XMin = x;
  if (y > YMax) YMax = y;
  if (y < YMin) YMin = y;
  ++Count;
  XSum += x;
  YSum += y;
  XMean = static_cast<double>(XSum / Count);
  YMean = static_cast<double>(YSum / Count);
}

TgPlotDataCustomList::TgPlotDataCustomList(TgPlotDataStyle style, int32_t data_point_size)
    : style_(style), data_point_size_(data_point_size) {}

TgPlotDataCustomList::~TgPlotDataCustomList() { std::free(block_); }

// Wraps at count_, not at capacity_. With 5 points and ring_start_ 2, index 0 is slot 2 and index
// 3 gives 5, which wraps to slot 0.
int32_t TgPlotDataCustomList::Slot(int32_t index) const {
  if (index < 0 || index >= count_) throw pf::Exception("Index out of Bounds");
  if (ring_start_ == 0) return index;
  const int32_t slot = index + ring_start_;
  return slot > count_ - 1 ? slot - count_ : slot;
}

bool TgPlotDataCustomList::GetEmpty(int32_t index) const {
  // Called for its bounds check alone; the base versions below do the same, so a bad index throws
  // even where the kind stores no such value.
  Slot(index);
  return false;
}
bool TgPlotDataCustomList::GetNull(int32_t index) const {
  Slot(index);
  return false;
}
double TgPlotDataCustomList::GetHigh(int32_t index) const { return Slot(index), 0.0; }
double TgPlotDataCustomList::GetLow(int32_t index) const { return Slot(index), 0.0; }
double TgPlotDataCustomList::GetOpen(int32_t index) const { return Slot(index), 0.0; }
double TgPlotDataCustomList::GetClose(int32_t index) const { return Slot(index), 0.0; }
void TgPlotDataCustomList::SetEmpty(int32_t index, bool) { Slot(index); }
void TgPlotDataCustomList::SetNull(int32_t index, bool) { Slot(index); }
void TgPlotDataCustomList::SetHigh(int32_t index, double) { Slot(index); }
void TgPlotDataCustomList::SetLow(int32_t index, double) { Slot(index); }
void TgPlotDataCustomList::SetOpen(int32_t index, double) { Slot(index); }
void TgPlotDataCustomList::SetClose(int32_t index, double) { Slot(index); }

const TgPlotDataAttributes& TgPlotDataCustomList::GetAttributes(int32_t index) const {
  Slot(index);
  // A reference to the shared defaults, so a later change to them shows at each index of a kind
  // that does not override this.
  return defaults_;
}
void TgPlotDataCustomList::SetAttributes(int32_t index, const TgPlotDataAttributes&) {
  Slot(index);
}
bool TgPlotDataCustomList::GetMarkersVisible(int32_t index) const {
  return GetAttributes(index).MarkersVisible;
}
TgPlotMarkerStyle TgPlotDataCustomList::GetMarkersStyle(int32_t index) const {
  return static_cast<TgPlotMarkerStyle>(GetAttributes(index).MarkersStyle);
}
void TgPlotDataCustomList::SetMarkersVisible(int32_t index, bool) { Slot(index); }
void TgPlotDataCustomList::SetMarkersStyle(int32_t index, TgPlotMarkerStyle) { Slot(index); }

void TgPlotDataCustomList::FreeStorage() {
  std::free(block_);
  block_ = nullptr;
  // ring_mode_ is left as it is; a ring freed here has size 0, which NextSlot treats as unbounded.
  count_ = capacity_ = ring_start_ = ring_size_ = 0;
}

void TgPlotDataCustomList::Clear() {
  count_ = 0;
  ring_start_ = 0;
  if (!ring_mode_) SetCapacity(0);
}

void TgPlotDataCustomList::SetCapacity(int32_t n) {
  if (n < 0 || n > MaxDataPoints()) throw pf::Exception("Exceed Maximum List Size");
  if (ring_mode_) ring_size_ = n;
  Reallocate(n);
}

void TgPlotDataCustomList::Reallocate(int32_t n) {
  // An unchanged capacity returns before Unwrap, so a wrapped ring stays wrapped.
  if (n == capacity_) return;
  // Truncation keeps the oldest points, which needs them in slot order.
  Unwrap();
  // Zero is handled apart because realloc with size 0 does not behave the same on all platforms.
  if (n == 0) {
    std::free(block_);
    block_ = nullptr;
  } else {
    // The result goes to a local first: when realloc fails the old block is still valid and block_
    // must keep pointing to it.
    void* grown = std::realloc(block_, static_cast<size_t>(n) * data_point_size_);
    if (grown == nullptr) throw std::bad_alloc();
    block_ = static_cast<std::byte*>(grown);
  }
  capacity_ = n;
  count_ = std::min(count_, n);
}

void TgPlotDataCustomList::DeleteOldest(int32_t n) {
  // On an empty list the limit is -1, so even n = 0 throws.
  DropOldest(n, count_ - 1, "Delete size out of Range");
}

void TgPlotDataCustomList::DropOldest(int32_t n, int32_t limit, const char* message) {
  if (n < 0 || n > limit) throw pf::Exception(message);
  // The oldest points are those from RingStart on; in order first, they are the first n.
  Unwrap();
  const size_t size = static_cast<size_t>(data_point_size_);
  if (n > 0 && count_ > n) {
    // Source and target can overlap, hence memmove. Capacity is unchanged, and when n equals
    // count_ there is nothing to move.
    std::memmove(block_, block_ + static_cast<size_t>(n) * size,
                 static_cast<size_t>(count_ - n) * size);
  }
  count_ -= n;
}

void TgPlotDataCustomList::Unwrap() {
  if (ring_start_ == 0) return;
  const size_t size = static_cast<size_t>(data_point_size_);
  // Rotates by whole records: slots e b c d with ring_start_ 1 become b c d e. The wrap point is
  // count_, so this has to run before count_ changes.
  std::rotate(block_, block_ + static_cast<size_t>(ring_start_) * size,
              block_ + static_cast<size_t>(count_) * size);
  ring_start_ = 0;
}

void TgPlotDataCustomList::SetRingBufferSize(int32_t size) {
  if (size <= 0) {
    if (ring_mode_) {
      ring_mode_ = false;
      // Outside ring mode new points go to slot count_, which is the newest position only when the
      // block is in order.
      Unwrap();
    }
    return;
  }
  if (size > MaxDataPoints()) throw pf::Exception("Exceed Maximum List Size");
  if (ring_mode_ && size == ring_size_) return;
  ring_mode_ = true;
  Unwrap();
  // Must come before the shrink below, since Reallocate truncates from the newest end. With 10
  // points and size 4, the 6 oldest go and indexes 6 to 9 survive as 0 to 3.
  if (count_ > size) DeleteOldest(count_ - size);
  ring_size_ = size;
  // The block never exceeds the ring; it grows towards it only as points arrive.
  if (capacity_ > size) Reallocate(size);
}

int32_t TgPlotDataCustomList::NextSlot() {
  // A ring of size 0 (its capacity set to 0 directly) has no slot to overwrite: it grows.
  // A ring not yet full grows too, but never past its size.
  const bool unbounded = !ring_mode_ || ring_size_ == 0;
  if (unbounded || count_ < ring_size_) {
    if (count_ == capacity_) {
      const int32_t max = unbounded ? MaxDataPoints() : ring_size_;
      if (capacity_ >= max) throw pf::Exception("Exceed Maximum List Size");
      // From empty, an unbounded list grows 4, 8, 12, 28, 44, 60, 76, 95; a ring of size 10 grows
      // 4, 8, 10.
      const int32_t delta = capacity_ <= 8 ? 4 : capacity_ <= 64 ? 16 : capacity_ / 4;
      // The last step stops at the maximum rather than failing short of it.
      Reallocate(static_cast<int32_t>(std::min<int64_t>(int64_t{capacity_} + delta, max)));
    }
    return count_++;
  }
  // The ring is full here. The start moves past the oldest point, and the slot just behind it is
  // the one to overwrite: with 4 points, start 0 becomes 1 and yields slot 0, while start 3
  // becomes 0 and yields slot 3.
  ring_start_ = (ring_start_ + 1) % count_;
  return ring_start_ == 0 ? count_ - 1 : ring_start_ - 1;
}

// With 5 points, ring_start_ 3 and the range 0 to 4, the runs are slots 3 to 4 for indexes 0 to 1,
// then slots 0 to 2 for indexes 2 to 4. An unwrapped list gives one run, and an empty range gives
// none.
int TgPlotDataCustomList::SlotRuns(int32_t from, int32_t to, Run runs[2]) const {
  from = std::max(from, 0);
  to = std::min(to, count_ - 1);
  int n = 0;
  for (int32_t i = from; i <= to && n < 2;) {
    int32_t slot = i + ring_start_;
    if (slot >= count_) slot -= count_;
    // Slots from RingStart up hold the older run, which ends at the block's last point.
    const int32_t last = slot >= ring_start_ ? std::min(to, count_ - 1 - ring_start_) : to;
    runs[n++] = {slot, last - i + 1, i};
    i = last + 1;
  }
  return n;
}

void TgPlotDataIntervalList::SetX(int32_t index, double) {
  Slot(index);
  throw pf::Exception("Data Style does not support setting X-Value");
}

int32_t TgPlotDataIntervalList::AddXY(double x, double y) {
  // x is used just to set the start and the spacing: first points at 10 and 10.5 give an interval
  // of 0.5. Both tests need the Count from before NextSlot raises it.
  if (Count() == 0) start_x_ = x;
  if (Count() == 1 && interval_x_ == -1.0) interval_x_ = x - start_x_;
  const int32_t slot = NextSlot();  // may move the block
  Records()[slot].Y = static_cast<float>(y);
  return Count() - 1;
}

void TgPlotDataIntervalList::Clear() {
  TgPlotDataCustomList::Clear();
  // -1 marks the interval as not yet known, so the next second point sets it again.
  interval_x_ = -1.0;
}

void TgPlotDataIntervalList::DeleteOldest(int32_t n) {
  // The limit is Count, not Count - 1, so this kind may be emptied.
  DropOldest(n, Count(), "Delete size out of Range");
}

int32_t TgPlotDataCompactList::AddXY(double x, double y) {
  const int32_t slot = NextSlot();  // may move the block
  // Narrowing to float keeps 24 significant bits, so an x of 16777217 reads back as 16777216.
  Records()[slot] = {static_cast<float>(x), static_cast<float>(y)};
  return Count() - 1;
}

TgPlotDataCustomList::Point TgPlotDataCompactList::GetPoint(int32_t index) const {
  const TgPlotCompactPoint& p = At(index);
  return {p.X, p.Y, false, false};
}

void TgPlotDataNullList::SetEmpty(int32_t index, bool value) {
  uint16_t& flags = At(index).Flags;
  flags = value ? flags | TgPlotNullPoint::kEmpty : flags & ~TgPlotNullPoint::kEmpty;
}

void TgPlotDataNullList::SetNull(int32_t index, bool value) {
  uint16_t& flags = At(index).Flags;
  flags = value ? flags | TgPlotNullPoint::kNull : flags & ~TgPlotNullPoint::kNull;
}

bool TgPlotDataNullList::GetMarkersVisible(int32_t index) const {
  return At(index).Flags & TgPlotNullPoint::kMarkerVisible;
}

TgPlotMarkerStyle TgPlotDataNullList::GetMarkersStyle(int32_t index) const {
  return static_cast<TgPlotMarkerStyle>((At(index).Flags & TgPlotNullPoint::kMarkerStyleMask) >>
                                        TgPlotNullPoint::kMarkerStyleShift);
}

void TgPlotDataNullList::SetMarkersVisible(int32_t index, bool value) {
  uint16_t& flags = At(index).Flags;
  flags =
      value ? flags | TgPlotNullPoint::kMarkerVisible : flags & ~TgPlotNullPoint::kMarkerVisible;
}

void TgPlotDataNullList::SetMarkersStyle(int32_t index, TgPlotMarkerStyle value) {
  uint16_t& flags = At(index).Flags;
  // Clears the old style bits before setting the new ones, leaving the null, empty and visible
  // bits alone. Style 3 is stored as 24.
  flags = static_cast<uint16_t>((flags & ~TgPlotNullPoint::kMarkerStyleMask) |
                                ((value & 0xF) << TgPlotNullPoint::kMarkerStyleShift));
}

int32_t TgPlotDataNullList::AddXY(double x, double y) {
  const TgPlotDataAttributes& d = Defaults();
  // Marker defaults are copied at append time, so later changes to them do not reach stored
  // points. Visible with style 3 gives 4 + 24 = 28, with null and empty clear.
  const uint16_t flags =
      static_cast<uint16_t>((d.MarkersVisible ? TgPlotNullPoint::kMarkerVisible : 0) |
                            ((d.MarkersStyle & 0xF) << TgPlotNullPoint::kMarkerStyleShift));
  const int32_t slot = NextSlot();  // may move the block
  Records()[slot] = {x, y, flags};
  return Count() - 1;
}

TgPlotDataCustomList::Point TgPlotDataNullList::GetPoint(int32_t index) const {
  const TgPlotNullPoint& p = At(index);
  // Point takes Empty before Null, the reverse of the order ForEachPoint passes them.
  return {p.X, p.Y, (p.Flags & TgPlotNullPoint::kEmpty) != 0,
          (p.Flags & TgPlotNullPoint::kNull) != 0};
}

void TgPlotDataFullList::DeleteOldest(int32_t n) {
  DropOldest(n, Count() - 1, "Delete Size Out Of Range");
}

int32_t TgPlotDataFullList::AddXY(double x, double y) {
  // Value-initialised, so the flags start false and high, low, open and close start at 0.
  TgPlotFullPoint point{};
  point.X = x;
  point.Y = y;
  point.Attributes = Defaults();
  // The marker character is not inherited from the defaults; a point has none until it is set.
  point.Attributes.MarkersCharacter = 0;
  const int32_t slot = NextSlot();  // may move the block
  Records()[slot] = point;
  return Count() - 1;
}

TgPlotDataCustomList::Point TgPlotDataFullList::GetPoint(int32_t index) const {
  const TgPlotFullPoint& p = At(index);
  return {p.X, p.Y, p.Empty, p.Null};
}

// The caller owns the returned list. An unknown style falls back to the standard kind, and
// Dispatch must keep the same mapping because it casts by style without checking.
TgPlotDataCustomList* CreatePlotDataList(TgPlotDataStyle style) {
  switch (style) {
    case gpdsCompact:
      return new TgPlotDataCompactList();
    case gpdsCompactInterval:
      return new TgPlotDataIntervalList();
    case gpdsFullFeature:
      return new TgPlotDataFullList();
    case gpdsStandard:
    default:
      return new TgPlotDataNullList();
  }
}

TgPlotDataStatistics RecalcStatistics(const TgPlotDataCustomList& list) {
  TgPlotDataStatistics stats;
  list.Dispatch([&](const auto& kind) {
    // An empty list passes -1 as the upper index, which yields no runs, so the result keeps its
    // initial extremes of 1e300 and -1e300.
    kind.ForEachPoint(0, kind.Count() - 1, [&](int32_t, double x, double y, bool null, bool empty) {
      if (!null && !empty) stats.Add(x, y);
    });
  });
  return stats;
}

}  // namespace brindle
