/*
 * Checks the LR24 quantisers and the 54-bit frame at their edges, then with random values. The
 * quantiser tests turn a value into an index and back, while the frame tests pack a record of
 * indices into a ring and unpack it into a fresh one. RandomIndices and SameIndices serve those
 * round trips and touch just the fields that travel in a frame. The last test drives WriteBits and
 * ReadBits directly, since the frame layout rests on how they store, merge and wrap.
 */
#include "player/codecs/speech/lr24_format.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/speech/speech_buffer.h"

namespace plenar {
namespace {

// Index 0 stands for the longest pitch period, 125, and 255 for the shortest, 16. A period below
// 16 is doubled once before clamping: 10 becomes 20, but 7 becomes 14 and ends at 255.
TEST(Lr24QuantiserTest, PitchVoicingAndEnergyEdges) {
  EXPECT_EQ(LR24_PitchIndex(125.0f), 0);
  EXPECT_EQ(LR24_PitchIndex(16.0f), 255);
  EXPECT_EQ(LR24_PitchIndex(10.0f), LR24_PitchIndex(20.0f));  // doubled
  EXPECT_EQ(LR24_PitchIndex(7.0f), 255);                      // still too short when doubled
  EXPECT_EQ(LR24_PitchIndex(200.0f), 0);
  EXPECT_FLOAT_EQ(LR24_PitchOfIndex(0), 125.0f);
  EXPECT_FLOAT_EQ(LR24_PitchOfIndex(255), 16.0f);
  // Each level must map back to its own index, or a decoded frame would change when encoded again.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(LR24_PitchIndex(LR24_PitchOfIndex(i)), i) << i;

  EXPECT_EQ(LR24_VoicingIndex(0.5f), 8);
  EXPECT_EQ(LR24_VoicingIndex(0.0f), 0);
  EXPECT_EQ(LR24_VoicingIndex(1.0f), 15);

  EXPECT_EQ(LR24_EnergyIndex(0.0f), LR24_EnergyIndex(1e-7f));
  EXPECT_EQ(LR24_EnergyIndex(0.0f), 0);
  EXPECT_EQ(LR24_EnergyIndex(1e12f), 63);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(LR24_EnergyIndex(LR24_EnergyOfIndex(i)), i) << i;
}

TEST(Lr24QuantiserTest, LsfsRoundTripAndClampAtTheTop) {
  const float lsf[kLr24Order] = {250, 480, 800, 1200, 1500, 1900, 2400, 2800, 3200, 3500};
  int16_t index[kLr24Order];
  float quantised[kLr24Order], decoded[kLr24Order];
  LR24_QuantiseLsf(lsf, index, quantised);
  LR24_DequantiseLsf(index, decoded);
  for (int k = 0; k < kLr24Order; ++k) {
    EXPECT_FLOAT_EQ(decoded[k], quantised[k]) << k;
    EXPECT_NEAR(quantised[k], lsf[k], 120.0f) << k;
    if (k > 0) {
      EXPECT_GT(quantised[k], quantised[k - 1]);
    }
  }

  // The largest value each field can hold: 7 in the 3-bit fields, 15 in the 4-bit ones.
  const int16_t top[kLr24Order] = {7, 15, 15, 15, 15, 15, 7, 7, 7, 7};
  LR24_DequantiseLsf(top, decoded);
  EXPECT_EQ(decoded[9], 3900.0f);
  // Neighbours must stay 40 Hz apart after the top is clamped to 3900; the 1e-3 allows for float
  // rounding.
  for (int k = 0; k < 9; ++k) EXPECT_LE(decoded[k], decoded[k + 1] - 40.0f + 1e-3f) << k;
  // The push stops at the first LSF that already keeps its gap.
  EXPECT_FLOAT_EQ(decoded[0], 566.94f);
}

TEST(Lr24FrameTest, ZeroBitsDecodeToTheLowestLevels) {
  uint8_t ring[8] = {};
  int16_t pcm[1];
  SpeechStreamBuffer b{pcm, 0, ring, sizeof(ring), 0, 0, 7, 0};
  LR24QuantRecord q{};
  LR24_UnpackFrame(&q, &b);
  LR24Params p{};
  LR24_Dequantise(&q, &p);
  EXPECT_EQ(p.pitch, 125.0f);
  EXPECT_EQ(p.voicing, 0.0f);
  EXPECT_EQ(q.energyIndex, 0);
  EXPECT_FLOAT_EQ(p.lsf[0], 80.81f);
  EXPECT_FLOAT_EQ(p.lsf[1], 80.81f + 42.43f);
  // 54 bits are six whole bytes and six bits more.
  EXPECT_EQ(b.readIndex, 6);
  EXPECT_EQ(b.readBit, 6);
  // Flat amplitudes carrying the energy over the harmonics below 4 kHz.
  EXPECT_GT(p.amplitudes[61], 0.0f);
  // A period of 125 samples is 64 Hz at 8000 Hz, and 4000 / 64 = 62.5, so 62 harmonics fit, at
  // indices 0 to 61.
  EXPECT_EQ(p.amplitudes[62], 0.0f);
  // A sinusoid of amplitude a has power a * a / 2, so 62 equal ones must add up to the energy.
  EXPECT_NEAR(p.amplitudes[0] * p.amplitudes[0] * 62 / 2, p.energy, 1e-3f * p.energy);
}

LR24QuantRecord RandomIndices(uint32_t* seed) {
  const auto next = [seed](int bits) {
    *seed = *seed * 1664525u + 1013904223u;
    // Takes the upper half of the state, because the low bits of such a generator repeat after
    // short periods.
    return int(*seed >> 16) & ((1 << bits) - 1);
  };
  LR24QuantRecord q{};
  q.voicingIndex = uint8_t(next(4));
  q.pitchIndex = uint8_t(next(8));
  q.energyIndex = uint8_t(next(6));
  // The widths must match the frame's LSF fields; a wider value would be cut by packing and fail
  // the comparison.
  for (int k = 0; k < kLr24Order; ++k) q.lsfIndex[k] = int16_t(next(k == 0 || k >= 6 ? 3 : 4));
  return q;
}

bool SameIndices(const LR24QuantRecord& a, const LR24QuantRecord& b) {
  if (a.voicingIndex != b.voicingIndex || a.pitchIndex != b.pitchIndex ||
      a.energyIndex != b.energyIndex) {
    return false;
  }
  for (int k = 0; k < kLr24Order; ++k) {
    if (a.lsfIndex[k] != b.lsfIndex[k]) return false;
  }
  return true;
}

TEST(Lr24FrameTest, FourFramesTakeTwentySevenBytes) {
  std::vector<uint8_t> ring(64, 0);
  int16_t pcm[1];
  SpeechStreamBuffer b{pcm, 0, ring.data(), 64, 0, 0, 0, 0};
  uint32_t seed = 1;
  for (int f = 0; f < 4; ++f) {
    const LR24QuantRecord q = RandomIndices(&seed);
    LR24_PackFrame(&q, &b);
  }
  // 4 x 54 = 216 bits, exactly 27 bytes, so the write bit returns to 0.
  EXPECT_EQ(b.writeIndex, 27);
  EXPECT_EQ(b.writeBit, 0);
}

TEST(Lr24FrameTest, RandomFramesRoundTripFromEveryStartBitAcrossTheWrap) {
  uint32_t seed = 99;
  for (int capacity : {7, 8, 13, 64}) {
    for (uint16_t start = 0; start < capacity; start += uint16_t(capacity > 8 ? 5 : 1)) {
      for (uint8_t bit = 0; bit < 8; ++bit) {
        SCOPED_TRACE(testing::Message()
                     << "capacity " << capacity << " start " << start << ":" << int(bit));
        // Old bytes everywhere: the writer must not let them leak into the frames.
        std::vector<uint8_t> ring(capacity, 0xFF);
        // WriteBits ORs into a byte it enters above bit 0, so the bits from the start upwards must
        // be clear. With bit 3 the mask is 7 and 0xFF becomes 0x07.
        ring[start] =
            uint8_t(ring[start] & ((1 << bit) - 1));  // the bits before the start are the caller's
        int16_t pcm[1];
        SpeechStreamBuffer b{pcm, 0, ring.data(), uint16_t(capacity), start, bit, start, bit};
        // As many frames as fit before the writer would catch up with the reader.
        const int frames = capacity * 8 / kLr24FrameBits;
        std::vector<LR24QuantRecord> sent;
        for (int f = 0; f < std::max(frames, 1) && f < 6; ++f) {
          // A frame must not wrap onto the byte it started in.
          if (b.writeBit + kLr24FrameBits > capacity * 8) break;
          sent.push_back(RandomIndices(&seed));
          LR24_PackFrame(&sent.back(), &b);
          LR24QuantRecord got{};
          LR24_UnpackFrame(&got, &b);
          ASSERT_TRUE(SameIndices(sent.back(), got)) << "frame " << f;
          EXPECT_EQ(b.readIndex, b.writeIndex);
          EXPECT_EQ(b.readBit, b.writeBit);
        }
      }
    }
  }
}

TEST(SpeechBitsTest, FieldsOverwriteTheBytesTheyStartOrContinueIn) {
  uint8_t ring[3] = {0xAA, 0xBB, 0xCC};
  int16_t pcm[1];
  SpeechStreamBuffer b{pcm, 0, ring, 3, 0, 0, 0, 0};
  WriteBits(&b, 0x5, 3);  // stores byte 0
  EXPECT_EQ(ring[0], 0x05);
  WriteBits(&b, 0x3F, 7);  // OR-ed into byte 0, continues into byte 1 (stored)
  // 0x3F << 3 is 0x1F8; its low byte merged with 0x05 gives 0xFD, and the remaining two bits leave
  // 0x01 in byte 1.
  EXPECT_EQ(ring[0], uint8_t(0x05 | (0x3F << 3)));
  EXPECT_EQ(ring[1], 0x3F >> 5);
  EXPECT_EQ(ring[2], 0xCC);
  WriteBits(&b, 0xFFFF, 6);  // masked to six bits: ends exactly at the byte's end
  EXPECT_EQ(b.writeIndex, 2);
  EXPECT_EQ(b.writeBit, 0);
  WriteBits(&b, 0x81, 8);
  EXPECT_EQ(ring[2], 0x81);
  EXPECT_EQ(b.writeIndex, 0);
  // Reading has to repeat the widths of the writes, 3, 7, 6 and 8, since the ring holds no field
  // boundaries.
  EXPECT_EQ(ReadBits(&b, 3), 0x5u);
  EXPECT_EQ(ReadBits(&b, 7), 0x3Fu);
  EXPECT_EQ(ReadBits(&b, 6), 0x3Fu);
  EXPECT_EQ(ReadBits(&b, 8), 0x81u);
  EXPECT_EQ(b.readIndex, 0);
  // After the wrap a field at bit 0 stores its byte: the old bits are gone.
  WriteBits(&b, 0x1, 1);
  EXPECT_EQ(ring[0], 0x01);
  EXPECT_EQ(b.writeBit, 1);
}

}  // namespace
}  // namespace plenar
