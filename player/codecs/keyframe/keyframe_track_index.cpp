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
}

bool CKeyframeTrackIndex::Read(CChunkStream& stream) {
  Clear();
  mode_ = 0;
  int32_t count = 0;
  if (stream.ReadByte(&mode_) != 1 || !stream.ReadInt(&count) || count < 0) return false;
  if (mode_ == 0) {
    if (static_cast<size_t>(count) > std::min(stream.Remaining() / 4, kMaxEntries)) return false;
    entries_.resize(count);
    if (stream.ReadIntArray(entries_.data(), entries_.size()) != entries_.size()) {
      Clear();
      return false;
    }
    return true;
  }
  if (static_cast<size_t>(count) > stream.Remaining() / 8) return false;
  ranges_.resize(count);
  size_t total = 0;
  for (Range& range : ranges_) {
    if (!stream.ReadInt(&range.count) || !stream.ReadInt(&range.start) || range.count < 0 ||
        int64_t{range.start} + range.count - 1 > std::numeric_limits<int32_t>::max() ||
        static_cast<size_t>(range.count) > kMaxEntries - total) {
      Clear();
      return false;
    }
    total += range.count;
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
