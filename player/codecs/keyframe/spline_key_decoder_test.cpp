#include "player/codecs/keyframe/spline_key_decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "player/codecs/keyframe/keyframe_segment.h"
#include "player/format/chunk_stream.h"
#include "player/format/decode_budget.h"
#include "player/format/memory_stream.h"
#include "testing/codecs/keyframe/keyframe_writer.h"
#include "testing/codecs/keyframe/payload_chunk.h"
#include "testing/common/chunk_writer.h"

namespace plenar {
namespace {

using Channels = std::array<tools::SplineChannel, kSplineChannels>;

struct Decoded {
  int32_t result = 0;
  std::vector<int32_t> order;  // frames in the order handed over
  std::map<int32_t, SplineFrameValues> frames;
};

// Decodes the key records that follow the header in a "KSPS" payload, as the codec does;
// cut keeps only that many bytes of the chunk.
Decoded Decode(const std::vector<uint8_t>& payload, const SplineHeader& header, int32_t n,
               size_t cut = SIZE_MAX) {
  tools::PayloadChunk chunk(kTagKSPS, payload, cut);
  CChunkStream* stream = &chunk.stream();
  int32_t skipped[kSplineHeaderValues];
  stream->ReadIntArray(skipped, kSplineHeaderValues);
  Decoded out;
  out.result = DecodeSplineKeys(*stream, header, n, [&](int32_t frame, const SplineFrameValues& v) {
    out.order.push_back(frame);
    EXPECT_TRUE(out.frames.emplace(frame, v).second) << "frame " << frame << " handed over twice";
  });
  return out;
}

std::vector<uint8_t> Body(const Channels& channels) {
  return tools::WriteToBytes([&](CChunkStream& s) { tools::WriteSplineKeys(s, 9, channels); });
}

// What each frame of a channel holds once every key has arrived: the segment starting at
// the last key at or before the frame, or the end segment after the last key.
std::vector<float> Expected(const tools::SplineChannel& channel, int32_t n) {
  std::vector<float> values(n, 0.0f);
  const auto& keys = channel.keys;
  for (size_t p = 0; p < keys.size(); ++p) {
    const bool last = p + 1 == keys.size();
    const int32_t t1 = last ? n - 1 : keys[p + 1].frame;
    const float y1 = last ? channel.end_value : keys[p + 1].value;
    const CKeyframeSegment segment(keys[p].frame, t1, keys[p].value, y1, keys[p].a, keys[p].b);
    for (int32_t t = keys[p].frame; t < (last ? n : t1); ++t) values[t] = segment.ValueAt(t);
  }
  return values;
}

Channels RandomChannels(std::mt19937& random, int32_t n) {
  Channels channels;
  std::uniform_real_distribution<float> value(-5.0f, 5.0f), coefficient(-1e-3f, 1e-3f);
  std::uniform_int_distribution<int> count(1, 14), gap(1, 6), kind(0, 2);
  for (auto& channel : channels) {
    const int c = count(random);
    int32_t frame = 0;
    for (int k = 0; k < c && frame < n; ++k) {
      tools::SplineKey key{frame, value(random), 0.0f, 0.0f, kind(random) != 0};
      if (key.full) {
        key.a = coefficient(random);
        key.b = kind(random) == 1 ? 0.0f : coefficient(random);  // sometimes one coefficient
      }
      channel.keys.push_back(key);
      frame += gap(random);
    }
    channel.end_value = value(random);
  }
  return channels;
}

TEST(SplineKeyDecoderTest, FramesFollowTheSegmentsBetweenKeys) {
  std::mt19937 random(5);
  for (int round = 0; round < 40; ++round) {
    const int32_t n = 1 + round * 3;
    const Channels channels = RandomChannels(random, n);
    const Decoded decoded = Decode(Body(channels), tools::MakeSplineHeader(9, channels), n);
    ASSERT_EQ(decoded.result, n);
    ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(n));
    for (int j = 0; j < kSplineChannels; ++j) {
      const auto expected = Expected(channels[j], n);
      for (int32_t t = 0; t < n; ++t) {
        ASSERT_EQ(decoded.frames.at(t)[j], expected[t])
            << "round " << round << " channel " << j << " frame " << t;
      }
    }
  }
}

// A stream that stops part way hands over only frames whose values are final.
TEST(SplineKeyDecoderTest, FramesArriveWhileTheKeysDo) {
  std::mt19937 random(8);
  const int32_t n = 90;
  Channels channels;
  for (auto& channel : channels) {
    for (int32_t frame = 0; frame < n; frame += 3) {
      channel.keys.push_back({frame, static_cast<float>(frame % 7), 0.0f, 0.0f, false});
    }
    channel.end_value = 1.0f;
  }
  const auto body = Body(channels);
  const auto header = tools::MakeSplineHeader(9, channels);
  const Decoded whole = Decode(body, header, n);
  ASSERT_EQ(whole.result, n);
  size_t previous = 0;
  for (size_t cut = 68; cut <= body.size(); cut += 40) {
    const Decoded part = Decode(body, header, n, cut);
    EXPECT_GE(part.frames.size(), previous);
    previous = part.frames.size();
    for (const auto& [frame, values] : part.frames) EXPECT_EQ(values, whole.frames.at(frame));
  }
  // Halfway through, the progressive order has completed frames all over the track.
  const Decoded half = Decode(body, header, n, 68 + (body.size() - 68) / 2);
  ASSERT_FALSE(half.frames.empty());
  EXPECT_LT(half.frames.begin()->first, n / 4);
  EXPECT_GT(half.frames.rbegin()->first, 3 * n / 4);
}

TEST(SplineKeyDecoderTest, EndSegmentAndKeyKinds) {
  Channels channels;
  for (auto& channel : channels) {
    channel.keys = {{0, 0.0f, 0.0f, 0.0f, false}, {4, 4.0f, 0.0f, 0.0f, false}};
    channel.end_value = 9.0f;
  }
  // Channel 1: a full key with both coefficients makes a cubic through both keys.
  channels[1].keys[0] = {0, 1.0f, 0.01f, 0.2f, true};
  const Decoded d = Decode(Body(channels), tools::MakeSplineHeader(9, channels), 10);
  ASSERT_EQ(d.result, 10);
  for (int32_t t = 0; t < 4; ++t) EXPECT_FLOAT_EQ(d.frames.at(t)[0], float(t));
  // After the last key: the line to the end value at frame n - 1.
  for (int32_t t = 4; t < 10; ++t) EXPECT_FLOAT_EQ(d.frames.at(t)[0], 4.0f + (t - 4));
  EXPECT_FLOAT_EQ(d.frames.at(0)[1], 1.0f);
  EXPECT_NE(d.frames.at(2)[1], 1.0f + 3.0f * 2 / 4);  // not the straight line
  const CKeyframeSegment cubic(0, 4, 1.0f, 4.0f, 0.01f, 0.2f);
  EXPECT_NEAR(cubic.ValueAt(4), 4.0f, 1e-5);
}

TEST(SplineKeyDecoderTest, RefusedHeaders) {
  Channels channels;
  for (auto& channel : channels) channel.keys = {{0, 1.0f}, {3, 2.0f}};
  const auto body = Body(channels);
  struct Case {
    const char* name;
    int index;
    int32_t value;
    int32_t n;
  };
  const Case kCases[] = {
      {"negative key count", 1, -1, 4},
      {"key count past the chunk", 7, 1000, 4},
      {"negative frame count", 0, 2, -1},
      {"frame arrays too large", 0, 2, 0x7FFFFFFF},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto header = tools::MakeSplineHeader(9, channels);
    header[c.index] = c.value;
    const Decoded d = Decode(body, header, c.n);
    EXPECT_EQ(d.result, -1);
    EXPECT_TRUE(d.frames.empty());
  }
}

// A stream of unknown length bounds no count, so key counts that could not be held are
// refused before anything is allocated for them.
TEST(SplineKeyDecoderTest, KeyCountsTooLargeToHoldOnAStreamOfUnknownLength) {
  CMemoryStream memory;
  auto stream = CChunkStream::InitOverMemory(memory, false);
  SplineHeader header{};
  for (int index : kSplineCountIndex) header[index] = 100'000'000;
  EXPECT_EQ(DecodeSplineKeys(*stream, header, 4, [](int32_t, const SplineFrameValues&) {}), -1);
}

TEST(SplineKeyDecoderTest, KeysOutsideTheTrackStayBounded) {
  Channels channels;
  for (auto& channel : channels) {
    channel.keys = {{0, 1.0f}, {0x7FFFFFF0, 2.0f}, {-50, 3.0f}, {2, 4.0f}, {0, 5.0f}};
  }
  const Decoded d = Decode(Body(channels), tools::MakeSplineHeader(9, channels), 6);
  EXPECT_GE(d.result, 0);
  for (const auto& [frame, values] : d.frames) {
    EXPECT_GE(frame, 0);
    EXPECT_LT(frame, 6);
  }
}

// The decoder's frame tables are sized by the claimed frame count: they are charged to the
// load before they are made and given back when the decode ends. A count whose tables the
// budget cannot hold is refused at once, however often it comes; a valid track after it
// decodes, and the budget is back where it was.
TEST(SplineKeyDecoderTest, FrameTablesAreChargedAndGivenBack) {
  Channels channels;
  for (auto& channel : channels) channel.keys = {{0, 1.0f}, {3, 2.0f}};
  const auto body = Body(channels);
  const auto header = tools::MakeSplineHeader(9, channels);
  platform::base::DecodeBudget budget;
  const auto decode = [&](int32_t n) {
    tools::PayloadChunk chunk(kTagKSPS, body);
    chunk.stream().set_decode_budget(&budget);
    int32_t skipped[kSplineHeaderValues];
    chunk.stream().ReadIntArray(skipped, kSplineHeaderValues);
    CBudgetInForce in_force(&budget);
    return DecodeSplineKeys(chunk.stream(), header, n, [](int32_t, const SplineFrameValues&) {});
  };
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(decode(4'628'196), -1);
    EXPECT_EQ(budget.used(), 0u);
  }
  EXPECT_EQ(decode(500'000), 500'000);
  EXPECT_GE(budget.peak(), uint64_t{500'000} * 58);
  EXPECT_EQ(budget.used(), 0u);
  EXPECT_EQ(decode(6), 6);
}

}  // namespace
}  // namespace plenar
