/*
 * Parses a table of new frame numbers, keeps it in compact form and hands a bounded stretch of it
 * to an animation. Read fills either list_ or ranges_ depending on mode_, and GetEntries and
 * Rising branch on the same byte. Apply checks the whole table before expanding any of it, so one
 * falling range refuses everything.
 */
#include "player/codecs/keyframe/keyframe_track_index.h"

#include <algorithm>
#include <limits>

#include "player/format/chunk_stream.h"

namespace plenar {

void CKeyframeTrackIndex::Clear() {
  ranges_.clear();
  ranges_.shrink_to_fit();
  range_total_ = 0;
  list_.clear();
  list_.shrink_to_fit();
}

bool CKeyframeTrackIndex::Read(CChunkStream& stream) {
  Clear();
  mode_ = 0;
  int32_t count = 0;
  if (stream.ReadByte(&mode_) != 1 || !stream.ReadInt(&count) || count < 0) return false;
  if (mode_ == 0) {
    if (static_cast<size_t>(count) > kMaxEntries || !stream.ReadIntVector(count, &list_)) {
      Clear();
      return false;
    }
    return true;
  }
  size_t total = 0;
  const bool read = ReadRecords(count, &ranges_, [&](Range& range) {
    // The sum is taken in 64 bits because it can pass int32_t: start 2^31 - 2 with count 3 ends at
    // 2^31 and is refused. total never exceeds kMaxEntries, so the subtraction cannot wrap.
    return stream.ReadInt(&range.count) && stream.ReadInt(&range.start) && range.count >= 0 &&
           int64_t{range.start} + range.count - 1 <= std::numeric_limits<int32_t>::max() &&
           static_cast<size_t>(range.count) <= kMaxEntries - total && (total += range.count, true);
  });
  if (!read) {
    Clear();
    return false;
  }
  range_total_ = total;
  return true;
}

std::vector<int32_t> CKeyframeTrackIndex::GetEntries(size_t limit) const {
  if (mode_ == 0) return {list_.begin(), list_.begin() + std::min(limit, list_.size())};
  std::vector<int32_t> out;
  out.reserve(std::min(limit, range_total_));
  for (const Range& range : ranges_) {
    for (int32_t i = 0; i < range.count && out.size() < limit; ++i) out.push_back(range.start + i);
    if (out.size() >= limit) break;
  }
  return out;
}

// Whether the frame numbers never fall and none is negative, looked at range by range.
bool CKeyframeTrackIndex::Rising() const {
  // Starting from 0 lets the first comparison catch negative numbers as well; equal neighbours
  // pass.
  int64_t previous = 0;
  if (mode_ == 0) {
    for (int32_t frame : list_) {
      if (frame < previous) return false;
      previous = frame;
    }
    return true;
  }
  for (const Range& range : ranges_) {
    if (range.count == 0) continue;
    if (range.start < previous) return false;
    // Numbers climb by one inside a range, so its ends suffice: (count 3, start 5) ends at 7, and
    // the next range may start at 7 but not at 6.
    previous = int64_t{range.start} + range.count - 1;
  }
  return true;
}

void CKeyframeTrackIndex::Apply(CRenumberableKeys* animation) const {
  if (animation == nullptr || GetEntryCount() == 0 || !Rising()) return;
  // As many frame numbers as there are keys: the keys' own memory bounds the expansion.
  animation->RenumberKeys(GetEntries(animation->GetRenumberableKeyCount()));
}

}  // namespace plenar
