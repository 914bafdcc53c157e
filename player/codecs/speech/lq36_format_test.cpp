/*
 * Checks the mask helpers, the frame walk, layer extraction and merging, and the bit layout of
 * both layers. Ring places given bytes at a given start so that frames can be made to cross the
 * ring's end; Layer and Join build the streams, and Sizes builds custom size tables. Besides fixed
 * numbers, related functions are held against each other: frame counts against frame ends, and a
 * merge against the stream that was split.
 */
#include "player/codecs/speech/lq36_format.h"

#include <vector>

#include "gtest/gtest.h"

namespace plenar {
namespace {

// A ring of `capacity` bytes holding `data` from index `start`, wrapping at the end.
struct Ring {
  // `buffer` points into this vector and at `pcm`, so a copied Ring would still refer to the
  // original's storage.
  std::vector<uint8_t> bytes;
  int16_t pcm[1] = {};
  SpeechStreamBuffer buffer{};

  // At most capacity - 1 bytes of data can be given: a full ring would have equal indices, which
  // Held and the frame walk take for empty.
  Ring(uint16_t capacity, uint16_t start, const std::vector<uint8_t>& data)
      : bytes(capacity, 0xEE) {
    for (size_t k = 0; k < data.size(); ++k) bytes[(start + k) % capacity] = data[k];
    buffer = SpeechStreamBuffer{
        pcm, 0, bytes.data(), capacity, start, 0, uint16_t((start + data.size()) % capacity), 0};
  }
  // The bytes from the read to the write position.
  std::vector<uint8_t> Held() const {
    std::vector<uint8_t> out;
    for (uint32_t i = buffer.readIndex; i != buffer.writeIndex; i = (i + 1) % buffer.capacity) {
      out.push_back(bytes[i]);
    }
    return out;
  }
};

// A layer of `size` bytes whose bytes are `fill`, continuation bit as given.
std::vector<uint8_t> Layer(int size, uint8_t fill, bool more) {
  // The size must be at least 1 for back() to exist. Only the last byte's top bit is replaced; the
  // others keep the fill as it is.
  std::vector<uint8_t> layer(size, fill);
  layer.back() = uint8_t((fill & 0x7F) | (more ? 0x80 : 0));
  return layer;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

LQ36LayerSizes Sizes(std::initializer_list<uint16_t> list) {
  std::vector<uint16_t> table(list);
  // The zero ends the table for ReadLayerSizes, which copies the sizes out, so the local vector
  // may go away on return.
  table.push_back(0);
  return ReadLayerSizes(table.data());
}

TEST(Lq36MaskTest, MasksBytesAndSizeTables) {
  const LQ36LayerSizes d = DefaultLayerSizes();
  EXPECT_TRUE(IsValidLayerMask(d, 1));
  EXPECT_TRUE(IsValidLayerMask(d, 3));
  // 0 names no layer, 2 skips the first, and 4, 5 and 7 name a third that the default table lacks.
  for (uint32_t bad : {0u, 2u, 4u, 7u, 5u}) EXPECT_FALSE(IsValidLayerMask(d, bad)) << bad;
  EXPECT_TRUE(IsSingleLayer(2));
  EXPECT_FALSE(IsSingleLayer(3));
  EXPECT_FALSE(IsSingleLayer(0));
  EXPECT_EQ(LayerBytes(d, 1), 8u);
  EXPECT_EQ(LayerBytes(d, 2), 8u);
  EXPECT_EQ(LayerBytes(d, 3), 16u);
  EXPECT_EQ(LayerBytes(d, 4), 0u);  // no such layer
  struct Case {
    uint32_t bytes, mask;
  };
  for (const Case c :
       {Case{0, 0}, Case{7, 0}, Case{8, 1}, Case{12, 1}, Case{15, 1}, Case{16, 3}, Case{1000, 3}}) {
    EXPECT_EQ(MaskForBytes(d, c.bytes), c.mask) << c.bytes;
  }
  const LQ36LayerSizes custom = Sizes({8, 4, 4});
  EXPECT_EQ(custom.count, 3);
  EXPECT_TRUE(IsValidLayerMask(custom, 7));
  // 8 + 4 leaves 3 of the 15 bytes, too few for the last layer. Mask 6 below names the two 4-byte
  // layers.
  EXPECT_EQ(MaskForBytes(custom, 15), 3u);
  EXPECT_EQ(LayerBytes(custom, 6), 8u);

  // A table without its terminator is read up to the layer limit only.
  const std::vector<uint16_t> long_table(20, 1);
  EXPECT_EQ(ReadLayerSizes(long_table.data()).count, kLq36MaxLayers);
  EXPECT_EQ(ReadLayerSizes(nullptr).count, 2);
}

struct WalkCase {
  const char* name;
  std::vector<uint16_t> sizes;  // empty: the default
  uint16_t capacity, start;
  std::vector<uint8_t> data;
  uint16_t status;  // of finding the first frame's end
  uint16_t first_end;
  uint16_t count;  // whole frames
  // The read position itself when no frame is whole, such as 5 for the empty ring.
  uint16_t count_end;
};

TEST(Lq36FrameWalkTest, FindsFrameEndsAndCountsFrames) {
  const auto base = Layer(8, 0x11, false);
  const auto base_more = Layer(8, 0x22, true);
  const auto enh = Layer(8, 0x33, false);
  const auto enh_more = Layer(8, 0x33, true);
  // In the 40-byte ring the layers end at 38, 6, 14 and 22, so the frames end at 6 and 22. In the
  // 24-byte ring the first layer exactly fills the 8 bytes before the ring's end: it ends at index
  // 0, not 24, and its continuation bit is in byte 23.
  const WalkCase kCases[] = {
      {"one 3200 frame", {}, 32, 0, base, 0, 8, 1, 8},
      {"base then 5 bytes", {}, 32, 0, Join({base_more, {1, 2, 3, 4, 5}}), 6155, 0, 0, 0},
      {"three layers", {}, 64, 0, Join({base_more, enh_more, base}), 6185, 0, 0, 0},
      {"empty ring", {}, 32, 5, {}, 6155, 0, 0, 5},
      {"two-layer frames across the end",
       {},
       40,
       30,
       Join({base_more, enh, base_more, enh}),
       0,
       6,
       2,
       22},
      {"layer wraps exactly at the end", {}, 24, 16, Join({base, base}), 0, 0, 2, 8},
      {"mixed frames", {}, 64, 3, Join({base, base_more, enh, base}), 0, 11, 3, 35},
      {"continuation with nothing after", {}, 32, 0, base_more, 6155, 0, 0, 0},
      {"custom sizes",
       {8, 4, 4},
       32,
       20,
       Join({base_more, Layer(4, 1, true), Layer(4, 2, false), base}),
       0,
       4,
       2,
       12},
      {"custom sizes, too many layers",
       {8, 4, 4},
       64,
       0,
       Join({base_more, Layer(4, 1, true), Layer(4, 2, true), base}),
       6185,
       0,
       0,
       0},
      {"layer longer than the ring", {}, 6, 0, {1, 2, 3, 4, 5}, 6155, 0, 0, 0},
      {"layer as long as the ring", {}, 8, 2, {1, 2, 3, 4, 5, 6, 7}, 6155, 0, 0, 2},
      {"trailing part frame", {}, 64, 0, Join({base, base, {1, 2}}), 0, 8, 2, 16},
  };
  for (const WalkCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const LQ36LayerSizes sizes =
        c.sizes.empty() ? DefaultLayerSizes() : Sizes({c.sizes[0], c.sizes[1], c.sizes[2]});
    Ring ring(c.capacity, c.start, c.data);
    uint16_t end = 0xFFFF;
    EXPECT_EQ(LQ36FindFrameEnd(sizes, ring.buffer, 1, &end), c.status);
    if (c.status == 0) {
      EXPECT_EQ(end, c.first_end);
    }
    uint16_t count = 0xFFFF, count_end = 0xFFFF;
    LQ36CountFrames(sizes, ring.buffer, &count, &count_end);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(count_end, c.count_end);
    if (c.count > 0) {
      EXPECT_EQ(LQ36FindFrameEnd(sizes, ring.buffer, c.count, &end), 0);
      EXPECT_EQ(end, c.count_end);
      // Asking for one frame more than was counted must fail, whatever the status, which shows
      // that the count is not short.
      EXPECT_NE(LQ36FindFrameEnd(sizes, ring.buffer, c.count + 1, &end), 0);
    }
  }
}

TEST(Lq36LayerOpsTest, ExtractionsMergeBackByteForByte) {
  const LQ36LayerSizes d = DefaultLayerSizes();
  std::vector<uint8_t> stream;
  for (int f = 0; f < 5; ++f) {
    stream = Join({stream, Layer(8, uint8_t(0x10 + f), true), Layer(8, uint8_t(0x40 + f), false)});
  }
  // 80 bytes from index 90 run round to index 70, and the first frame crosses the end after 10
  // bytes.
  Ring source(100, 90, stream);  // wraps

  uint32_t present = 0;
  EXPECT_EQ(LQ36LayersPresent(d, source.buffer, &present), 0);
  EXPECT_EQ(present, 3u);

  // Each ring receives 40 bytes, and 41 is the smallest capacity that takes them, because
  // positions that meet count as full. Both starts make the copies wrap.
  Ring lower(41, 30, {}), upper(41, 7, {});
  EXPECT_EQ(LQ36ExtractLayers(d, source.buffer, &lower.buffer, 1), 0);
  EXPECT_EQ(LQ36ExtractLayers(d, source.buffer, &upper.buffer, 2), 0);
  ASSERT_EQ(lower.Held().size(), 40u);
  ASSERT_EQ(upper.Held().size(), 40u);
  for (int f = 0; f < 5; ++f) {
    EXPECT_EQ(lower.Held()[f * 8 + 7], 0x10 + f);  // continuation cleared
    EXPECT_EQ(upper.Held()[f * 8 + 7], 0x40 + f);
  }
  uint32_t lower_present = 0;
  EXPECT_EQ(LQ36LayersPresent(d, lower.buffer, &lower_present), 0);
  EXPECT_EQ(lower_present, 1u);

  Ring merged(81, 60, {});
  // The upper layers are passed first, so the merge must order the layers by their masks. It must
  // also set the continuation bits that extraction cleared, or the result would differ from
  // `stream`.
  EXPECT_EQ(LQ36MergeLayers(d, upper.buffer, lower.buffer, &merged.buffer, 2, 1), 0);
  EXPECT_EQ(merged.Held(), stream);

  // A whole-stream extraction copies the stream.
  Ring copy(81, 0, {});
  EXPECT_EQ(LQ36ExtractLayers(d, source.buffer, &copy.buffer, 3), 0);
  EXPECT_EQ(copy.Held(), stream);
}

TEST(Lq36LayerOpsTest, ExtractAndMergeErrors) {
  const LQ36LayerSizes d = DefaultLayerSizes();
  const auto frame = Join({Layer(8, 1, true), Layer(8, 2, false)});
  Ring source(64, 0, Join({frame, frame}));
  Ring out(64, 0, {});
  // 4 is a single layer but not in the table; 5 and 6 are neither single nor a prefix.
  for (uint32_t mask : {0u, 4u, 5u, 6u}) {
    EXPECT_EQ(LQ36ExtractLayers(d, source.buffer, &out.buffer, mask), 6186) << mask;
  }
  Ring exact(16, 0, {});  // filling the ring completely counts as full
  EXPECT_EQ(LQ36ExtractLayers(d, source.buffer, &exact.buffer, 1), 6187);
  Ring malformed(64, 0, Join({Layer(8, 1, true), Layer(8, 2, true), Layer(8, 3, false)}));
  // Only layer 1 is wanted, yet the walk steps over the whole frame and finds its second layer
  // asking for a third.
  EXPECT_EQ(LQ36ExtractLayers(d, malformed.buffer, &out.buffer, 1), 6185);
  uint32_t present = 0;
  EXPECT_EQ(LQ36LayersPresent(d, malformed.buffer, &present), 6185);

  Ring lower(33, 0, Join({Layer(8, 1, false), Layer(8, 3, false)}));
  Ring upper(33, 0, Join({Layer(8, 2, false), Layer(8, 4, false)}));
  Ring one_upper(33, 0, Layer(8, 2, false));
  Ring ragged(33, 0, Join({Layer(8, 2, false), {9, 9}}));
  // Two merged frames take 32 bytes, so 33 is the smallest ring that works; 32 would be exactly
  // full, and 30 has room for just one frame.
  Ring dest(33, 0, {});
  Ring dest_exact(32, 0, {});
  Ring dest_short(30, 0, {});
  struct Case {
    const char* name;
    const SpeechStreamBuffer* a;
    const SpeechStreamBuffer* b;
    SpeechStreamBuffer* dest;
    uint32_t mask_a, mask_b;
    uint16_t status;
  };
  // Only the first row writes to `dest`; the later rows that share it fail on their masks or
  // sources. After that write 32 bytes lie between its indices, so a second successful merge into
  // it would need a fresh ring.
  const Case kCases[] = {
      {"fits", &lower.buffer, &upper.buffer, &dest.buffer, 1, 2, 0},
      {"overlapping masks", &lower.buffer, &upper.buffer, &dest.buffer, 1, 1, 6186},
      {"union not a prefix", &lower.buffer, &upper.buffer, &dest.buffer, 2, 4, 6186},
      {"beyond the table", &lower.buffer, &upper.buffer, &dest.buffer, 3, 4, 6186},
      {"ragged source", &lower.buffer, &ragged.buffer, &dest.buffer, 1, 2, 6185},
      {"frame counts differ", &lower.buffer, &one_upper.buffer, &dest.buffer, 1, 2, 6187},
      {"destination exactly full", &lower.buffer, &upper.buffer, &dest_exact.buffer, 1, 2, 6187},
      {"destination short", &lower.buffer, &upper.buffer, &dest_short.buffer, 1, 2, 6187},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LQ36MergeLayers(d, *c.a, *c.b, c.dest, c.mask_a, c.mask_b), c.status);
  }
}

TEST(Lq36LayerTest, FieldsPackAtTheirBits) {
  LQ36BaseFields base{};
  base.pitch = 0xA5;
  base.gain = 63;
  base.voicing = 9;
  // Several values fill their width, such as 15 in 4 bits, 7 in 3 and 3 in 2, so a field packed
  // too narrow would lose bits. Entries 9 and 11 have no bits and must be 0 here to read back
  // equal.
  const uint8_t envelope[12] = {31, 1, 17, 15, 2, 7, 30, 3, 5, 0, 31, 0};
  std::copy(std::begin(envelope), std::end(envelope), base.envelope);
  base.continuation = 1;
  LQ36EnhancementFields enh{};
  enh.refinement[0] = 5;
  enh.refinement[1] = 7;
  for (int k = 0; k < 8; ++k) enh.phase[k] = uint8_t(k * 17 + 3);

  uint8_t bytes[20] = {};
  int16_t pcm[1];
  SpeechStreamBuffer ring{pcm, 0, bytes, 20, 0, 0, 0, 0};
  LQ36PackBase(base, &ring);
  EXPECT_EQ(ring.writeIndex, 8);
  EXPECT_EQ(ring.writeBit, 0);
  // This layer starts at byte 8 because the base layer took exactly 64 bits.
  LQ36PackEnhancement(enh, &ring);
  EXPECT_EQ(ring.writeIndex, 16);
  EXPECT_EQ(bytes[0], 0xA5);
  EXPECT_EQ(bytes[7] & 0xC0, 0x80);  // spare 0, continuation 1
  EXPECT_EQ(bytes[15] & 0xC0, 0x00);

  const LQ36BaseFields b = LQ36UnpackBase(bytes);
  EXPECT_EQ(b.pitch, base.pitch);
  EXPECT_EQ(b.gain, base.gain);
  EXPECT_EQ(b.voicing, base.voicing);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(b.envelope[i], envelope[i]) << i;
  EXPECT_EQ(b.continuation, 1);
  const LQ36EnhancementFields e = LQ36UnpackEnhancement(bytes + 8);
  EXPECT_EQ(e.refinement[0], 5);
  EXPECT_EQ(e.refinement[1], 7);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(e.phase[k], enh.phase[k]) << k;
  EXPECT_EQ(e.continuation, 0);
}

}  // namespace
}  // namespace plenar
