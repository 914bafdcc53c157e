#include "player/codecs/music/frame_format.h"

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace plenar::music {
namespace {

BitCursor Cursor(std::vector<uint8_t>& bytes, uint32_t byte = 0, uint32_t bit = 0) {
  return BitCursor{bytes.data(), static_cast<uint32_t>(bytes.size()), byte, bit};
}

TEST(FrameFormatTest, BitOrderAndPositions) {
  std::vector<uint8_t> bytes(4, 0xAA);
  BitCursor w = Cursor(bytes);
  WriteBits(&w, 5, 3);
  WriteBits(&w, 1, 1);
  WriteBits(&w, 0x1FF, 9);
  EXPECT_EQ(bytes[0], 0xFD);
  EXPECT_EQ(bytes[1], 0x1F);
  EXPECT_EQ(w.byte, 1u);
  EXPECT_EQ(w.bit, 5u);

  std::vector<uint8_t> two = {0xC0, 0x02};
  BitCursor r = Cursor(two, 0, 6);
  EXPECT_EQ(ReadBits(&r, 4), 0xBu);
  EXPECT_EQ(r.byte, 1u);
  EXPECT_EQ(r.bit, 2u);
  EXPECT_EQ(ReadBits(&r, 0), 0u);
  EXPECT_EQ(r.bit, 2u);

  // A field ending on a byte boundary leaves bit 0 of the next byte; at the last byte the
  // position wraps to 0, for the reader and the writer alike, and a wrapped field
  // continues in byte 0.
  std::vector<uint8_t> ring(3, 0);
  BitCursor wr = Cursor(ring, 2, 4);
  WriteBits(&wr, 0xF, 4);
  EXPECT_EQ(wr.byte, 0u);
  EXPECT_EQ(wr.bit, 0u);
  // Inside a byte the writer adds to the bits below its position, which belong to earlier
  // fields.
  ring.assign(3, 0);
  ring[2] = 0x0C;
  wr = Cursor(ring, 2, 4);
  WriteBits(&wr, 0x3A5, 10);
  EXPECT_EQ(ring[2] & 0xF, 0xC);
  EXPECT_EQ(ring[2] >> 4, 0x5);
  EXPECT_EQ(ring[0], 0x3A);
  EXPECT_EQ(wr.byte, 0u);
  EXPECT_EQ(wr.bit, 6u);
  BitCursor rr = Cursor(ring, 2, 4);
  EXPECT_EQ(ReadBits(&rr, 10), 0x3A5u);
  EXPECT_EQ(rr.byte, 0u);
  EXPECT_EQ(rr.bit, 6u);
}

TEST(FrameFormatTest, LostAndUnknownTypes) {
  auto m = std::make_unique<MusicLayout>();
  ASSERT_TRUE(DeriveLayout(98432, m.get()));
  std::vector<uint8_t> bytes(64, 0xFF);
  auto frame = std::make_unique<FrameParameters>();
  BitCursor r = Cursor(bytes);
  UnpackFrame(*m, &r, frame.get());
  EXPECT_EQ(frame->frame_type, 15);
  EXPECT_EQ(r.byte, 0u);
  EXPECT_EQ(r.bit, 4u);

  // Type 11 reads the short list and reports type 2.
  bytes.assign(64, 0);
  bytes[0] = 11;
  r = Cursor(bytes);
  UnpackFrame(*m, &r, frame.get());
  EXPECT_EQ(frame->frame_type, 2);
  EXPECT_EQ(frame->block_kind, kShortBlock);
  EXPECT_EQ(r.byte * 8 + r.bit, 512u % (64 * 8));
}

// Random fields through PackFrame and UnpackFrame for every frame kind of every id, from
// an odd start position in a buffer that wraps.
TEST(FrameFormatTest, RandomFramesRoundTrip) {
  std::mt19937 random(7);
  auto m = std::make_unique<MusicLayout>();
  auto in = std::make_unique<FrameParameters>();
  auto out = std::make_unique<FrameParameters>();
  for (int i = 0; i < kConfigurationCount; ++i) {
    const uint32_t id = ConfigurationAt(i).id;
    ASSERT_TRUE(DeriveLayout(id, m.get()));
    for (int type : {0, 4, 2}) {
      SCOPED_TRACE(testing::Message() << id << " type " << type);
      const int kind = BlockKindOfType(type);
      // Fill every field with random bits of its width by writing a random stream and
      // reading it back, then compare a second pack with the stream.
      const int bytes_needed = (m->frame_bits + 7) / 8;
      std::vector<uint8_t> stream(bytes_needed + 3);
      for (auto& b : stream) b = static_cast<uint8_t>(random());
      stream[0] = static_cast<uint8_t>((stream[0] & 0xF0) | type);
      // Fillers must be zero for the repack to match: clear the bits past the fields
      // before the filler.
      int filler = 0;
      for (int f = 0; f < m->config->filler_count; ++f) filler += m->config->filler_bits[f];
      for (int bit = m->frame_bits - filler; bit < static_cast<int>(stream.size()) * 8; ++bit) {
        stream[bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));
      }
      // At 64, 80 and 96 kbit/s over all channels the post-filter level reads as 0.
      const int load = static_cast<int>(m->params->bit_rate) / 1000 * m->channels;
      const bool has_level = kind != kShortBlock && m->has_post_filter;
      const bool forced = has_level && (load == 64 || load == 80 || load == 96);
      stream[0] |= 0x30;
      BitCursor r = Cursor(stream);
      UnpackFrame(*m, &r, in.get());
      EXPECT_EQ(in->post_filter, has_level && !forced ? 3 : 0);
      if (forced) stream[0] &= 0xCF;
      EXPECT_EQ(in->block_kind, kind);
      EXPECT_EQ(static_cast<int>(r.byte * 8 + r.bit), m->frame_bits);

      std::vector<uint8_t> ring(bytes_needed + 2, 0x5A);
      const uint32_t start = static_cast<uint32_t>(ring.size() - 2);
      ring[start] &= 0x07;  // the bits before the start position belong to an earlier frame
      BitCursor w = Cursor(ring, start, 3);
      PackFrame(*m, *in, &w);
      BitCursor rr = Cursor(ring, start, 3);
      UnpackFrame(*m, &rr, out.get());
      EXPECT_EQ(rr.byte, w.byte);
      EXPECT_EQ(rr.bit, w.bit);
      EXPECT_EQ(0, std::memcmp(in.get(), out.get(), sizeof(FrameParameters)));
      // The bits themselves: the repacked frame starting at bit 3 equals the stream.
      BitCursor a = Cursor(stream);
      BitCursor b = Cursor(ring, start, 3);
      for (int bit = 0; bit < m->frame_bits; ++bit) {
        ASSERT_EQ(ReadBits(&a, 1), ReadBits(&b, 1)) << bit;
      }
    }
  }
}

}  // namespace
}  // namespace plenar::music
