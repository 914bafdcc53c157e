/*
 * Owns a heap array of cue point records and keeps it in time order through edits. Adding,
 * removing, cloning, loading and Init build a second array first and hand it to Replace, which
 * frees the old one, so the old records stay readable until the swap; a modification works in
 * place. Adding and modifying refuse a time another point holds and end in the sort, while Init
 * and LoadFromStream can leave equal or unsorted times.
 */
#include "xtras/vidarro/cue_point_list.h"

#include <cstring>

#include "xtras/common/text_field.h"

namespace vidarro {
namespace {

// Writes the name into the 32-byte field, cut at a whole character within 31 bytes, the
// rest zeroed.
void SetName(MoaMmCuePoint* point, const char* name) {
  xtras::CopyToField(name ? name : "", point->name, sizeof(point->name));
}

}  // namespace

// points_ starts as null, so the delete[] that Init reaches through Replace frees nothing.
CuePointList::CuePointList() { Init(0); }

CuePointList::CuePointList(const CuePointList& other) { Clone(other); }

CuePointList::~CuePointList() { delete[] points_; }

// Takes ownership of points, which must come from new[] and hold count records, or be null with
// count 0.
void CuePointList::Replace(MoaMmCuePoint* points, int32_t count) {
  delete[] points_;
  points_ = points;
  count_ = count;
}

void CuePointList::Clone(const CuePointList& other) {
  if (&other == this) return;
  MoaMmCuePoint* copy = other.count_ > 0 ? new MoaMmCuePoint[other.count_] : nullptr;
  if (copy) std::memcpy(copy, other.points_, sizeof(MoaMmCuePoint) * other.count_);
  Replace(copy, other.count_);
}

// Leaves count zeroed records, all at time 0 with empty names; a negative count gives an empty
// list.
void CuePointList::Init(int32_t count) {
  if (count < 0) count = 0;
  MoaMmCuePoint* points = count > 0 ? new MoaMmCuePoint[count]() : nullptr;
  Replace(points, count);
}

void CuePointList::AddCuePoint(int32_t time, const char* name) {
  for (int32_t i = 0; i < count_; ++i) {
    if (points_[i].time == time) return;
  }
  MoaMmCuePoint* grown = new MoaMmCuePoint[count_ + 1];
  if (count_ > 0) std::memcpy(grown, points_, sizeof(MoaMmCuePoint) * count_);
  grown[count_].time = time;
  // The name is copied before Replace frees the old array, so it may point into this list's own
  // records.
  SetName(&grown[count_], name);
  Replace(grown, count_ + 1);
  SortCuePointList();
}

void CuePointList::ModifyCuePoint(int32_t index, int32_t time, const char* name) {
  if (index < 0 || index >= count_) return;
  for (int32_t i = 0; i < count_; ++i) {
    if (i != index && points_[i].time == time) return;
  }
  points_[index].time = time;
  SetName(&points_[index], name);
  SortCuePointList();
}

void CuePointList::RemoveCuePoint(int32_t position) {
  if (position < 1 || position > count_) return;
  if (count_ == 1) {
    Replace(nullptr, 0);
    return;
  }
  MoaMmCuePoint* rest = new MoaMmCuePoint[count_ - 1];
  const int32_t at = position - 1;
  std::memcpy(rest, points_, sizeof(MoaMmCuePoint) * at);
  // With 3 points and position 2, at is 1: one record is copied from before the gap and 3 - 1 - 1
  // = 1 from after it.
  std::memcpy(rest + at, points_ + at + 1, sizeof(MoaMmCuePoint) * (count_ - at - 1));
  Replace(rest, count_ - 1);
}

void CuePointList::SortCuePointList() {
  // Insertion sort, stable for the equal times only loaded data can hold.
  for (int32_t i = 1; i < count_; ++i) {
    const MoaMmCuePoint point = points_[i];
    int32_t j = i;
    // Compared unsigned, -1 is 0xFFFFFFFF and goes after every non-negative time; the strict >
    // keeps equal times in their order.
    while (j > 0 && static_cast<uint32_t>(points_[j - 1].time) > static_cast<uint32_t>(point.time)) {
      points_[j] = points_[j - 1];
      --j;
    }
    points_[j] = point;
  }
}

// No range check here or in the two getters below: index must lie in 0..count() - 1.
MoaMmCuePoint CuePointList::getCuePoint(int32_t index) const { return points_[index]; }

int32_t CuePointList::getMilliseconds(int32_t index) const { return points_[index].time; }

// The pointer leads into the list's own array and is dead once a change replaces that array.
const char* CuePointList::getName(int32_t index) const { return points_[index].name; }

bool CuePointList::LoadFromStream(int32_t count, const void* buffer) {
  if (count < 0 || count > kMaxStoredCount || (count > 0 && !buffer)) return false;
  MoaMmCuePoint* points = count > 0 ? new MoaMmCuePoint[count] : nullptr;
  if (points) std::memcpy(points, buffer, sizeof(MoaMmCuePoint) * count);
  // Stored names are read as text everywhere: a name filling its field is cut to leave room
  // for its zero, at a whole character.
  for (int32_t i = 0; i < count; ++i)
    xtras::TerminateStoredField(points[i].name, sizeof(points[i].name));
  Replace(points, count);
  return true;
}

uint8_t* CuePointList::GetSaveStream() const {
  if (count_ == 0) return nullptr;
  uint8_t* out = new uint8_t[sizeof(MoaMmCuePoint) * count_];
  std::memcpy(out, points_, sizeof(MoaMmCuePoint) * count_);
  return out;
}

}  // namespace vidarro
