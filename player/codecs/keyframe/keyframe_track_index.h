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

namespace plenar {

class CChunkStream;

// What a track index renumbers: an animation that gives key i (in list order) the frame
// number frames[i], for as many keys and entries as both have, then refreshes its frame
// count and duration. The animation layer implements it.
class CRenumberableKeys {
 public:
  virtual ~CRenumberableKeys() = default;
  // How many keys there are to renumber: ranges are expanded this far and no further.
  virtual size_t GetRenumberableKeyCount() const = 0;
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

  // Reads a table body from the stream, discarding the old table first. Ranges stay
  // ranges: eight bytes may stand for millions of frames, so they are expanded only as far
  // as an animation has keys. False, with no table kept, when the body is cut short, a count
  // is negative or passes what remains of the chunk, the frames pass kMaxEntries, or a range
  // runs past the largest frame number. A range of count 0 stands for no frame.
  bool Read(CChunkStream& stream);

  // Renumbers the animation's keys with the table. Nothing for a null animation, an empty
  // table, or a table whose frame numbers are negative or decreasing (keys stay in frame
  // order only with rising numbers).
  void Apply(CRenumberableKeys* animation) const;

  uint8_t mode() const { return mode_; }
  const std::vector<Range>& ranges() const { return ranges_; }
  // How many frame numbers the table stands for.
  size_t GetEntryCount() const { return mode_ == 0 ? list_.size() : range_total_; }
  // The first frame numbers of the table, at most limit of them.
  std::vector<int32_t> GetEntries(size_t limit) const;

 private:
  void Clear();
  bool Rising() const;

  std::vector<Range> ranges_;
  size_t range_total_ = 0;
  // The frame numbers of the explicit form, as read.
  std::vector<int32_t> list_;
  uint8_t mode_ = 0;
};

}  // namespace plenar
