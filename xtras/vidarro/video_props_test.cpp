/*
 * Checks the settings record's arithmetic and its stored form against a fake stream. The plain
 * tests cover the default rectangles and rate conversions. The fixture tests write a member, patch
 * or cut the bytes at known offsets and read them into a fresh member, comparing what changed with
 * what had to stay. The offsets come from the layout: record at 0, path size word at 68, path
 * block at 72, then the cue count word.
 */
#include "xtras/vidarro/video_props.h"

#include <gtest/gtest.h>

#include <utility>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "xtras/vidarro/test_host.h"

namespace vidarro {
namespace {

using xtras::testing::FakeStream;

// The three parts that are streamed together, starting from a new member's settings.
struct Member {
  explicit Member(IMoaCallback* host) : paths(host) {}
  VideoProperties props = NewMemberProperties();
  MVLinkedPathInfo paths;
  CuePointList cues;
};

// Joins the three texts of a path into one string, so a single comparison covers them all; the
// returned arrays are owned here and freed on return.
std::string Texts(const MVLinkedPathInfo& info) {
  std::unique_ptr<char[]> d(info.GetDisplayFilenameString());
  std::unique_ptr<char[]> r(info.GetRelativePathString());
  std::unique_ptr<char[]> f(info.GetString());
  return std::string(d.get()) + "|" + r.get() + "|" + f.get();
}

// Overwrites four bytes in little-endian order; the value is shifted as unsigned so that negative
// numbers keep their bit pattern.
void PutI32(std::vector<uint8_t>& bytes, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

class VideoPropsTest : public ::testing::Test {
 protected:
  void SetUp() override { host.movie_folder = "/movies/"; }
  testing::TestHost host;
};

TEST(VideoProps, DefaultRectangles) {
  struct Case {
    int32_t width, height, toolbar;
    MoaRect expected;
  };
  // The last row needs the 64-bit sum: 2147483647 + 16 = 2147483663, whose half is 1073741831,
  // while the sum itself does not fit an int32.
  const Case cases[] = {
      {0, 0, 1, {-8, -32, 8, 32}},
      {0, 0, 0, {0, 0, 2, 2}},
      {320, 240, 1, {-128, -160, 128, 160}},
      {320, 240, 0, {-120, -160, 120, 160}},
      {33, 15, 0, {-7, -16, 7, 16}},  // halves truncate
      {48, 10, 1, {-13, -32, 13, 32}},
      {INT32_MAX, INT32_MAX, 1, {-1073741831, -1073741823, 1073741831, 1073741823}},
  };
  for (const Case& c : cases) {
    VideoProperties props = NewMemberProperties();
    props.videowidth = c.width;
    props.videoheight = c.height;
    props.toolbar = c.toolbar;
    const MoaRect r = DefaultRect(props);
    // Compared as vectors so that a failure prints all four edges.
    EXPECT_EQ((std::vector<int32_t>{r.top, r.left, r.bottom, r.right}),
              (std::vector<int32_t>{c.expected.top, c.expected.left, c.expected.bottom, c.expected.right}))
        << c.width << "x" << c.height << " toolbar " << c.toolbar;
  }
}

TEST(VideoProps, RateConversions) {
  EXPECT_EQ(RateFromLingo(1.5), 150);
  EXPECT_EQ(RateFromLingo(0.999), 99);
  EXPECT_EQ(RateFromLingo(-0.019), -1);
  // 1e12 scaled by 100 is far outside int32 and is held at the limit.
  EXPECT_EQ(RateFromLingo(1e12), INT32_MAX);
  EXPECT_DOUBLE_EQ(RateToLingo(150), 1.5);
  // A single-precision product, as the member has always answered.
  EXPECT_EQ(RateToLingo(33), static_cast<double>(33.0f * 0.01f));
  // Fails if the product is ever taken in double precision.
  EXPECT_NE(RateToLingo(33), 0.33);
}

TEST_F(VideoPropsTest, MembersStreamOutAndBackIn) {
  Member out(&host);
  out.props.duration = 5000;
  out.props.videowidth = 320;
  out.props.toolbar = 1;
  out.props.reserved = 0;
  out.paths.SetInitialPath("/movies/clip.mp4", -1);
  // Added out of time order on purpose: after loading, 1000 must be at index 0 and "b" at index 1.
  out.cues.AddCuePoint(2000, "b");
  out.cues.AddCuePoint(1000, "a");
  FakeStream stream;
  ASSERT_EQ(StreamOutProps(&stream, &out.props, out.paths, out.cues), 0);
  EXPECT_EQ(stream.opens, (std::vector<MoaLong>{kMoaStreamOpen_Write}));
  EXPECT_EQ(stream.closes, 1);
  // PropsSize has to match the bytes really written, size and count words included.
  EXPECT_EQ(static_cast<int32_t>(stream.bytes.size()), PropsSize(out.paths, out.cues));
  EXPECT_EQ(out.props.cuecount, 2);

  // Another version number still loads and reads 1040 afterwards.
  PutI32(stream.bytes, 0, 7);
  Member in(&host);
  ASSERT_EQ(StreamInProps(&stream, &in.props, &in.paths, &in.cues), 0);
  // The records compare equal byte for byte although the stored version was patched, because
  // loading puts 1040 back; the struct has no padding to upset memcmp.
  EXPECT_EQ(std::memcmp(&in.props, &out.props, sizeof(VideoProperties)), 0);
  EXPECT_EQ(Texts(in.paths), Texts(out.paths));
  EXPECT_EQ(in.cues.count(), 2);
  EXPECT_EQ(in.cues.getMilliseconds(0), 1000);
  EXPECT_STREQ(in.cues.getName(1), "b");

  // A stored cpuboost beyond the dialog's range loads kept to 0..95.
  for (const auto& [stored, loaded] : {std::pair{3000, 95}, std::pair{-1, 0}, std::pair{40, 40}}) {
    // Offset 28 is the eighth int32 of the record, cpuboost.
    PutI32(stream.bytes, 28, stored);
    Member boosted(&host);
    ASSERT_EQ(StreamInProps(&stream, &boosted.props, &boosted.paths, &boosted.cues), 0);
    EXPECT_EQ(boosted.props.cpuboost, loaded) << stored;
  }

  // An empty member: record, the path block behind its size, a zero count.
  Member empty(&host);
  FakeStream small;
  ASSERT_EQ(StreamOutProps(&small, &empty.props, empty.paths, empty.cues), 0);
  EXPECT_EQ(small.bytes.size(), 68u + 4 + static_cast<size_t>(empty.paths.getStringSize()) + 4);
}

TEST_F(VideoPropsTest, StreamFailuresPassThroughAndKeepWhatWasRead) {
  Member out(&host);
  out.paths.SetInitialPath("/movies/clip.mp4", -1);
  out.cues.AddCuePoint(1000, "a");
  out.props.loop = 1;
  FakeStream written;
  ASSERT_EQ(StreamOutProps(&written, &out.props, out.paths, out.cues), 0);
  const std::vector<uint8_t> good = written.bytes;
  const size_t n = static_cast<size_t>(out.paths.getStringSize());
  // Offset of the cue count word, behind the record, the path size word and the n bytes of the
  // block.
  const size_t cues_at = 68 + 4 + n;

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool record_read;
    bool paths_read;
  };
  // A copy of the good bytes with one int32 replaced, so each case has a single defect.
  auto with = [&](size_t at, int32_t v) {
    std::vector<uint8_t> b = good;
    PutI32(b, at, v);
    return b;
  };
  // Each case breaks the stream one part later or in another way. A count of 2 fails because one
  // 36-byte record follows where 72 bytes are needed; 40000 is also above the 32767 limit.
  const Case cases[] = {
      {"short record", {good.begin(), good.begin() + 60}, false, false},
      {"block size past the end", with(68, 0x7FFFFFFF), true, false},
      {"negative block size", with(68, -4), true, false},
      {"cut inside the block", {good.begin(), good.begin() + 68 + 4 + 3}, true, false},
      {"cue count past the end", with(cues_at, 2), true, true},
      {"cue count above the word", with(cues_at, 40000), true, true},
      {"negative cue count", with(cues_at, -1), true, true},
      {"huge cue count", with(cues_at, 0x7FFFFFFF), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Member in(&host);
    // Seeded with values unlike the stored ones, so a part that was wrongly replaced shows up.
    in.paths.SetInitialPath("/keep/me.avi", -1);
    in.cues.AddCuePoint(5, "keep");
    const std::string paths_before = Texts(in.paths);
    FakeStream stream;
    stream.bytes = c.bytes;
    EXPECT_NE(StreamInProps(&stream, &in.props, &in.paths, &in.cues), 0);
    EXPECT_EQ(stream.closes, 1);
    // The stored record has loop 1 and a new member has 0, which tells whether the record was
    // taken.
    EXPECT_EQ(in.props.loop, c.record_read ? 1 : 0);
    EXPECT_EQ(Texts(in.paths), c.paths_read ? Texts(out.paths) : paths_before);
    // All the cases fail before the cue list is loaded, so the seeded cue must survive in each.
    EXPECT_EQ(in.cues.count(), 1);
    EXPECT_STREQ(in.cues.getName(0), "keep");
  }
  // A failing open is returned as it is; a failing write closes and is returned.
  FakeStream refused;
  refused.open_error = kMoaErr_Failed;
  Member in(&host);
  EXPECT_EQ(StreamInProps(&refused, &in.props, &in.paths, &in.cues), kMoaErr_Failed);
  EXPECT_EQ(StreamOutProps(&refused, &in.props, in.paths, in.cues), kMoaErr_Failed);
  // A stream that never opened must not be closed, in either direction.
  EXPECT_EQ(refused.closes, 0);
  FakeStream full;
  full.fail_at = 70;
  EXPECT_NE(StreamOutProps(&full, &out.props, out.paths, out.cues), 0);
  // Exactly one close: the writer closes on the error, and StreamOutProps must not do so again.
  EXPECT_EQ(full.closes, 1);
}

}  // namespace
}  // namespace vidarro
