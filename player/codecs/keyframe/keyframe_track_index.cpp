#include "player/codecs/keyframe/keyframe_track_index.h"

#include <algorithm>
#include <limits>
#include <new>

#include "player/format/chunk_stream.h"

namespace plenar {

void CKeyframeTrackIndex::Clear() {
  ranges_.clear();
  ranges_.shrink_to_fit();
  entries_.clear();
  entries_.shrink_to_fit();
  entries_charge_.Clear();
}

bool CKeyframeTrackIndex::Read(CChunkStream& stream) {
  Clear();
  mode_ = 0;
  int32_t count = 0;
  if (stream.ReadByte(&mode_) != 1 || !stream.ReadInt(&count) || count < 0) return false;
  if (mode_ == 0) {
    if (static_cast<size_t>(count) > kMaxEntries || !stream.ReadIntVector(count, &entries_)) {
      Clear();
      return false;
    }
    return true;
  }
  size_t total = 0;
  const bool read = ReadRecords(count, &ranges_, [&](Range& range) {
    return stream.ReadInt(&range.count) && stream.ReadInt(&range.start) && range.count >= 0 &&
           int64_t{range.start} + range.count - 1 <= std::numeric_limits<int32_t>::max() &&
           static_cast<size_t>(range.count) <= kMaxEntries - total && (total += range.count, true);
  });
  // Eight bytes of a range stand for up to kMaxEntries frames: the expansion is charged.
  if (!read || !stream.ChargeHeld(uint64_t{total} * sizeof(int32_t), &entries_charge_)) {
    Clear();
    return false;
  }
  entries_.reserve(total);
  for (const Range& range : ranges_) {
    for (int32_t i = 0; i < range.count; ++i) entries_.push_back(range.start + i);
  }
  return true;
}

void CKeyframeTrackIndex::Apply(CRenumberableKeys* animation) const {
  if (animation == nullptr || entries_.empty()) return;
  int32_t previous = 0;
  for (int32_t frame : entries_) {
    if (frame < previous) return;
    previous = frame;
  }
  animation->RenumberKeys(entries_);
}

}  // namespace plenar
