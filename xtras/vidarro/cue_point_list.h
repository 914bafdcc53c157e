// The member's named cue points: kept in ascending order of time (compared unsigned), no two
// at the same time, and turned into and out of the 36-byte records stored with the member.
#pragma once

#include <cstdint>

#include "platform/moa/moa_types.h"

namespace vidarro {

class CuePointList {
 public:
  // The largest count the stored 16-bit count word can carry.
  static constexpr int32_t kMaxStoredCount = 32767;

  CuePointList();
  CuePointList(const CuePointList& other);
  CuePointList& operator=(const CuePointList&) = delete;

  virtual void Clone(const CuePointList& other);
  virtual void Init(int32_t count);
  // Appends {time, name} unless a point has that time already, then sorts.
  virtual void AddCuePoint(int32_t time, const char* name);
  // position counts from 1; out-of-range positions do nothing.
  virtual void RemoveCuePoint(int32_t position);
  // index counts from 0; nothing changes when it is out of range or another point has time.
  virtual void ModifyCuePoint(int32_t index, int32_t time, const char* name);
  virtual void SortCuePointList();
  virtual void CheckCuePoint() {}
  virtual MoaMmCuePoint getCuePoint(int32_t index) const;
  virtual int32_t count() const { return count_; }
  virtual int32_t getMilliseconds(int32_t index) const;
  virtual const char* getName(int32_t index) const;
  // The count word and the records.
  virtual int32_t getPropsSize() const { return count_ * 36 + 4; }
  // Replaces the contents by count records from buffer as they stand (no sort), each name
  // cut at 31 characters; a count outside 0..32767 is refused (false, list unchanged).
  virtual bool LoadFromStream(int32_t count, const void* buffer);
  // A new buffer of count * 36 bytes (the records in order) for the caller to free with
  // delete[]; null for an empty list.
  virtual uint8_t* GetSaveStream() const;
  virtual ~CuePointList();

 private:
  void Replace(MoaMmCuePoint* points, int32_t count);
  MoaMmCuePoint* points_ = nullptr;
  int32_t count_ = 0;
};

}  // namespace vidarro
