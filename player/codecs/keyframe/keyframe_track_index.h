// The track index table of a keyframe block (a "KSTI" chunk): new frame numbers for the
// keys of the animation that the block's last keyframe chunk filled, one per key in list
// order. Body:
//
//   u8 form    0: an explicit list; any other value: ranges
//   form 0:    i32 n, then n x i32 frame numbers
//   ranges:    i32 r, then r x (i32 count c, i32 start s), standing for s, s + 1, .., s + c - 1
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/format/decode_budget.h"

namespace plenar {

class CChunkStream;

// What a track index renumbers: an animation that gives key i (in list order) the frame
// number frames[i], for as many keys and entries as both have, then refreshes its frame
// count and duration. The animation layer implements it.
class CRenumberableKeys {
 public:
  virtual ~CRenumberableKeys() = default;
  virtual void RenumberKeys(std::span<const int32_t> frames) = 0;
};

class CKeyframeTrackIndex {
 public:
  // More entries than this (256 MB of frame numbers) make a table that is not kept.
  static constexpr size_t kMaxEntries = (size_t{256} << 20) / sizeof(int32_t);

  struct Range {
    int32_t count;
    int32_t start;
  };

  CKeyframeTrackIndex() = default;
  virtual ~CKeyframeTrackIndex() = default;

  // Reads a table body from the stream, discarding the old table first, and expands it to
  // one frame number per key. False, with no table kept, when the body is cut short, a count
  // is negative or passes what remains of the chunk or kMaxEntries, or a range runs past the
  // largest frame number. A range of count 0 stands for no frame.
  bool Read(CChunkStream& stream);

  // Renumbers the animation's keys with the table. Nothing for a null animation, an empty
  // table, or a table whose frame numbers are negative or decreasing (keys stay in frame
  // order only with rising numbers).
  void Apply(CRenumberableKeys* animation) const;

  uint8_t mode() const { return mode_; }
  const std::vector<Range>& ranges() const { return ranges_; }
  // The expanded frame numbers.
  const std::vector<int32_t>& entries() const { return entries_; }

 private:
  void Clear();

  std::vector<Range> ranges_;
  std::vector<int32_t> entries_;
  // What the expanded entries were charged; given back with them.
  CDecodeCharge entries_charge_;
  uint8_t mode_ = 0;
};

}  // namespace plenar
