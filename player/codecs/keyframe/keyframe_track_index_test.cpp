/*
 * Exercises the track index table from raw bytes through to the frame numbers an animation
 * receives. Body builds the bytes, a memory stream feeds them to Read, and RecordingKeys captures
 * what Apply passes on. The cases cover false counts, ranges far larger than the animation, both
 * table forms with their edge values, and reuse of one index for a second table.
 */
#include "player/codecs/keyframe/keyframe_track_index.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/decode_budget.h"
#include "player/format/memory_stream.h"
#include "testing/common/chunk_writer.h"

namespace plenar {
namespace {

// Plays the animation and logs each RenumberKeys call. The frames are copied because the span
// views a temporary vector that dies when the call in Apply ends. The default of 64 keys exceeds
// the length of the tables used with it, so those arrive whole.
class RecordingKeys : public CRenumberableKeys {
 public:
  explicit RecordingKeys(size_t key_count = 64) : key_count(key_count) {}
  size_t GetRenumberableKeyCount() const override { return key_count; }
  void RenumberKeys(std::span<const int32_t> frames) override {
    calls.emplace_back(frames.begin(), frames.end());
  }
  size_t key_count;
  std::vector<std::vector<int32_t>> calls;
};

// Writes the form byte and then the integers exactly as given. Counts are not checked against what
// follows, which is how the tests state more entries than they supply.
std::vector<uint8_t> Body(uint8_t mode, const std::vector<int32_t>& ints) {
  return tools::WriteToBytes([&](CChunkStream& s) {
    s.WriteByte(mode);
    for (int32_t v : ints) s.WriteInt(v);
  });
}

// The stream and its memory end with this call, so later checks see what index itself holds.
bool ReadBody(CKeyframeTrackIndex& index, const std::vector<uint8_t>& bytes) {
  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto stream = CChunkStream::InitOverMemory(memory, false);
  return index.Read(*stream);
}

TEST(KeyframeTrackIndexTest, ClaimsCostOnlyTheirBytesOrAreRefused) {
  // Streams of a load are unbounded, so a count is only a claim.
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
  };
  // The list count of 2^28 - 1 is over kMaxEntries (2^26) and fails before any entry is read. In
  // the last case the first range uses up all 2^26 entries, leaving no room for the single frame
  // of the second.
  const Case kCases[] = {
      {"frame table claims 2^28 - 1 entries", Body(0, {(1 << 28) - 1, 1, 2, 3})},
      {"range table claims 2^31 - 1 ranges", Body(1, {0x7FFFFFFF, 2, 0, 3, 10})},
      {"ranges past the most frames kept", Body(1, {2, 1 << 26, 0, 1, 1 << 26})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CMemoryStream memory;
    memory.Write(c.body.data(), c.body.size());
    auto stream = CChunkStream::InitOverMemory(memory, false);
    platform::base::DecodeBudget budget;
    stream->set_decode_budget(&budget);
    // The same index takes the refused table and then the valid one, so leftovers of the failure
    // would show in the result.
    CKeyframeTrackIndex index;
    EXPECT_FALSE(index.Read(*stream));
    EXPECT_EQ(budget.used(), 0u);
    // The load goes on: a valid table read with the same budget is whole.
    const std::vector<uint8_t> valid = Body(1, {2, 3, 0, 2, 10});
    CMemoryStream next_memory;
    next_memory.Write(valid.data(), valid.size());
    auto next = CChunkStream::InitOverMemory(next_memory, false);
    next->set_decode_budget(&budget);
    ASSERT_TRUE(index.Read(*next));
    RecordingKeys keys;
    index.Apply(&keys);
    ASSERT_EQ(keys.calls.size(), 1u);
    EXPECT_EQ(keys.calls[0], (std::vector<int32_t>{0, 1, 2, 10, 11}));
  }
}

// Eight bytes of a range may stand for 15 million frames. Read again and again (forty
// tables of a load), they must cost no more than their bytes: ranges are expanded only as
// far as the animation has keys, whatever their claims.
TEST(KeyframeTrackIndexTest, RangesCostTheKeysTheyRenumberNotTheFramesTheyClaim) {
  platform::base::DecodeBudget budget;
  CKeyframeTrackIndex index;
  for (int table = 0; table < 40; ++table) {
    // The ranges cover frames 0 to 14,999,999 and then 2^24 frames from 20,000,000. Together that
    // is 31,777,216 entries, below the 2^26 limit, so Read must accept them.
    const std::vector<uint8_t> body = Body(1, {2, 15'000'000, 0, 1 << 24, 20'000'000});
    CMemoryStream memory;
    memory.Write(body.data(), body.size());
    auto stream = CChunkStream::InitOverMemory(memory, false);
    stream->set_decode_budget(&budget);
    ASSERT_TRUE(index.Read(*stream));
    EXPECT_EQ(index.GetEntryCount(), 15'000'000u + (1u << 24));
    RecordingKeys keys(3);
    index.Apply(&keys);
    ASSERT_EQ(keys.calls.size(), 1u);
    EXPECT_EQ(keys.calls[0], (std::vector<int32_t>{0, 1, 2}));
  }
  EXPECT_EQ(budget.peak(), 0u);
  // Keys past the first range take the next one's frames, and a decrease found in a later
  // range, beyond the keys, still leaves the keys as they were.
  struct Case {
    std::vector<int32_t> ranges;
    size_t keys;
    std::vector<int32_t> frames;  // empty: not applied
  };
  // The first case takes both frames of range one and two of the three in range two. In the
  // second, range one ends at 6 and the next starts at 0, so the table is refused although the
  // only key would have needed just frame 5. In the third, the start of -7 is ignored because its
  // range is empty.
  const Case kCases[] = {
      {{2, 2, 5, 3, 100}, 4, {5, 6, 100, 101}},
      {{2, 2, 5, 1 << 24, 0}, 1, {}},
      {{3, 0, -7, 1, 4, 1 << 24, 9}, 2, {4, 9}},
  };
  for (const Case& c : kCases) {
    CKeyframeTrackIndex table;
    ASSERT_TRUE(ReadBody(table, Body(1, c.ranges)));
    RecordingKeys keys(c.keys);
    table.Apply(&keys);
    if (c.frames.empty()) {
      EXPECT_TRUE(keys.calls.empty());
    } else {
      ASSERT_EQ(keys.calls.size(), 1u);
      EXPECT_EQ(keys.calls[0], c.frames);
    }
  }
}

TEST(KeyframeTrackIndexTest, ReadsAndAppliesBothForms) {
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
    bool read;
    std::vector<int32_t> entries;
    bool applied;
  };
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // The form byte 7 shows that any nonzero value means ranges. With start kMax - 1, a count of 2
  // ends exactly on kMax while 3 would end one past it. Falling or negative tables still read as
  // true, since it is Apply that turns them down.
  const Case kCases[] = {
      {"list", Body(0, {3, 0, 4, 9}), true, {0, 4, 9}, true},
      {"ranges", Body(1, {2, 3, 10, 2, 20}), true, {10, 11, 12, 20, 21}, true},
      {"empty range", Body(7, {2, 0, 5, 1, 6}), true, {6}, true},
      {"empty list", Body(0, {0}), true, {}, false},
      {"no ranges", Body(1, {0}), true, {}, false},
      {"decreasing", Body(0, {3, 5, 4, 6}), true, {5, 4, 6}, false},
      {"negative frame", Body(0, {2, -1, 3}), true, {-1, 3}, false},
      {"negative count", Body(0, {-1}), false, {}, false},
      {"count past the chunk", Body(0, {4, 1, 2}), false, {}, false},
      {"ranges past the chunk", Body(1, {3, 1, 0}), false, {}, false},
      {"negative range count", Body(1, {1, -2, 5}), false, {}, false},
      {"range past the largest frame", Body(1, {1, 3, kMax - 1}), false, {}, false},
      {"range reaching the largest frame", Body(1, {1, 2, kMax - 1}), true, {kMax - 1, kMax}, true},
      {"no count", Body(0, {}), false, {}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CKeyframeTrackIndex index;
    EXPECT_EQ(ReadBody(index, c.body), c.read);
    // Asking for one entry more than expected exposes a table that is too long.
    EXPECT_EQ(index.GetEntries(c.entries.size() + 1), c.entries);
    RecordingKeys keys;
    index.Apply(&keys);
    // Placed before the checks, so the call count below also shows that a null animation changes
    // nothing.
    index.Apply(nullptr);
    if (c.applied) {
      ASSERT_EQ(keys.calls.size(), 1u);
      EXPECT_EQ(keys.calls[0], c.entries);
    } else {
      EXPECT_TRUE(keys.calls.empty());
    }
  }
}

TEST(KeyframeTrackIndexTest, ReadDiscardsTheOldTable) {
  CKeyframeTrackIndex index;
  ASSERT_TRUE(ReadBody(index, Body(1, {1, 3, 10})));
  EXPECT_EQ(index.ranges().size(), 1u);
  // The second body switches to the list form, after which GetEntryCount looks at list_ alone.
  // Checking ranges() as well is what shows that the old ranges were dropped.
  EXPECT_FALSE(ReadBody(index, Body(0, {-5})));
  EXPECT_EQ(index.GetEntryCount(), 0u);
  EXPECT_TRUE(index.ranges().empty());
  RecordingKeys keys;
  index.Apply(&keys);
  EXPECT_TRUE(keys.calls.empty());
}

}  // namespace
}  // namespace plenar
