/*
 * Exercises the LR24 library through its public functions: the info records and tables first, then
 * open handles. HandlesTest opens one encoder and one decoder per test over a zeroed 32-byte ring
 * and closes them afterwards. Its tests expect a call to check the handle's stamp, then its kind,
 * then the buffer, and to report the first thing that is wrong. Several tests alter a copy of a
 * live handle; such a copy shares the original's heap blocks, so it must not be closed
 * successfully.
 */
#include "player/codecs/speech/speech_codec.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "gtest/gtest.h"

namespace plenar {
namespace {

TEST(SpeechCodecTest, InfoCapabilitiesQueryAndTable) {
  SpeechCodecInfo info;
  ASSERT_EQ(LR24_GetInfo(&info), 0);
  EXPECT_EQ(info.recordTag, 4);
  EXPECT_STREQ(info.version, "LR24.03.01.01");
  EXPECT_EQ(info.codecId, 0x1000001u);
  // The info record carries family id 2, while an open handle carries 0x1000002, as SetUp checks;
  // the two are not interchangeable.
  EXPECT_EQ(info.familyId, 2u);
  EXPECT_EQ(info.sampleRate, 8000);
  EXPECT_EQ(info.bitsPerSample, 16);
  EXPECT_EQ(info.samplesPerFrame, 180);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.flags, 1);
  // 54 bits every 180 samples at 8000 Hz: 54 x 8000 / 180 = 2400.
  EXPECT_EQ(info.bitRate, 2400u);
  EXPECT_EQ(info.frameBits1, 54u);
  EXPECT_EQ(info.frameBits2, 54u);
  EXPECT_EQ(info.frameBits3, 54u);
  EXPECT_EQ(info.latencyFrames, 2);
  // Two frames are 360 samples; a slack of 90 means an analysis delay of 270.
  EXPECT_EQ(info.latencySlackSamples, 90);
  EXPECT_EQ(LR24_GetInfo(nullptr), kSpeechNullArgument);

  SpeechCapabilities caps;
  ASSERT_EQ(LR24_GetCapabilities(&caps), 0);
  EXPECT_EQ(caps.flags, 59u);
  EXPECT_EQ(caps.minTimeScale, 0.2f);
  EXPECT_EQ(caps.maxTimeScale, 5.0f);

  SpeechQueryFunction query = nullptr;
  ASSERT_EQ(LR24_GetQuery(&query), 0);
  for (uint16_t kind : {0, 1, 2, 3, 4, 5}) {
    uint32_t id = 0;
    // The result is not one of the named statuses: kinds 1, 2 and 4 give 20, while 0, 3 and 5 give
    // 0. The id is written in either case, so a caller cannot tell the kinds apart by it.
    EXPECT_EQ(query(kind, &id), kind == 1 || kind == 2 || kind == 4 ? 20 : 0) << kind;
    EXPECT_EQ(id, 0x1000011u);
  }

  SpeechCodecTable* table = nullptr;
  ASSERT_EQ(LR24_CreateTable(&table), 0);
  EXPECT_EQ(table->GetInfo, LR24_GetInfo);
  EXPECT_EQ(table->Encode, LR24_Encode);
  EXPECT_EQ(table->Decode, LR24_Decode);
  EXPECT_EQ(table->OpenEncoder, LR24_OpenEncoder);
  EXPECT_EQ(table->OpenDecoder, LR24_OpenDecoder);
  EXPECT_EQ(table->CloseEncoder, LR24_CloseEncoder);
  EXPECT_EQ(table->CloseDecoder, LR24_CloseDecoder);
  LR24_FreeTable(table);
}

// Owns an encoder, a decoder and the PCM and ring memory that buffer_ points into, so buffer_ is
// valid as long as the fixture is.
class HandlesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LR24_OpenEncoder(&encoder_), 0);
    ASSERT_EQ(LR24_OpenDecoder(&decoder_), 0);
    EXPECT_EQ(encoder_->stamp, 0xFACEu);
    EXPECT_EQ(encoder_->kind, 10);
    EXPECT_EQ(decoder_->kind, 11);
    EXPECT_EQ(decoder_->codecId, 0x1000001u);
    EXPECT_EQ(decoder_->familyId, 0x1000002u);
    buffer_ = SpeechStreamBuffer{pcm_, 0, ring_, sizeof(ring_), 0, 0, 0, 0};
  }
  void TearDown() override {
    // The pointer is null if the open in SetUp failed, as TearDown runs even then. A successful
    // close also sets it to null, which is checked below.
    if (encoder_ != nullptr) {
      EXPECT_EQ(LR24_CloseEncoder(&encoder_), 0);
    }
    if (decoder_ != nullptr) {
      EXPECT_EQ(LR24_CloseDecoder(&decoder_), 0);
    }
    EXPECT_EQ(encoder_, nullptr);
    EXPECT_EQ(decoder_, nullptr);
  }

  SpeechCodecHandle* encoder_ = nullptr;
  SpeechCodecHandle* decoder_ = nullptr;
  int16_t pcm_[kLr24FrameSamples] = {};
  uint8_t ring_[32] = {};
  SpeechStreamBuffer buffer_;
};

TEST_F(HandlesTest, StampsAndKinds) {
  // A closed handle: its stamp is zero.
  SpeechCodecHandle closed = *decoder_;
  // The cleared stamp makes the close further down stop before it frees blocks that decoder_ still
  // uses.
  closed.stamp = 0;
  SpeechCodecHandle* closed_pointer = &closed;
  float scale;
  uint8_t done;
  int16_t level;
  uint16_t count, index;
  uint8_t bit;
  EXPECT_EQ(LR24_Decode(&closed, &buffer_), kSpeechBadHandle);
  EXPECT_EQ(LR24_Encode(&closed, &buffer_), kSpeechBadHandle);
  EXPECT_EQ(LR24_GetFrameDone(&closed, &done), kSpeechBadHandle);
  EXPECT_EQ(LR24_SetTimeScale(&closed, 1.0f), kSpeechBadHandle);
  EXPECT_EQ(LR24_GetTimeScale(&closed, &scale), kSpeechBadHandle);
  EXPECT_EQ(LR24_ResetHistory(&closed), kSpeechBadHandle);
  EXPECT_EQ(LR24_GetLevel(&closed, &level), kSpeechBadHandle);
  EXPECT_EQ(LR24_CountFrames(&closed, &buffer_, &count, &index, &bit), kSpeechBadHandle);
  EXPECT_EQ(LR24_SkipFrames(&closed, &buffer_, 1, &index, &bit), kSpeechBadHandle);
  EXPECT_EQ(LR24_CreateExtensionTable(&closed), kSpeechBadHandle);
  EXPECT_EQ(LR24_CloseDecoder(&closed_pointer), kSpeechBadHandle);
  EXPECT_EQ(LR24_Decode(nullptr, &buffer_), kSpeechBadHandle);

  EXPECT_EQ(LR24_Decode(encoder_, &buffer_), kSpeechNotDecoder);
  EXPECT_EQ(LR24_Encode(decoder_, &buffer_), kSpeechNotEncoder);
  EXPECT_EQ(LR24_GetFrameDone(encoder_, &done), kSpeechNotDecoder);
  EXPECT_EQ(LR24_SetTimeScale(encoder_, 1.0f), kSpeechNotDecoder);
  // Closing goes through a second pointer, so that a close of the wrong kind that wrongly cleared
  // its argument would show here without losing decoder_.
  SpeechCodecHandle* d = decoder_;
  EXPECT_EQ(LR24_CloseEncoder(&d), kSpeechNotEncoder);
  EXPECT_EQ(d, decoder_);
  // The ring is empty by its positions, yet this succeeds: LR24 decoding reads whatever bits are
  // there and leaves the fill level to the caller.
  EXPECT_EQ(LR24_Decode(decoder_, &buffer_), 0);  // still open

  EXPECT_EQ(LR24_OpenDecoder(nullptr), kSpeechNullArgument);
  EXPECT_EQ(LR24_CloseDecoder(nullptr), kSpeechNullArgument);
  // A null address is a null argument, but the address of a null handle is a bad handle.
  SpeechCodecHandle* none = nullptr;
  EXPECT_EQ(LR24_CloseEncoder(&none), kSpeechBadHandle);
}

TEST_F(HandlesTest, BufferChecksInTheirOrder) {
  // Each case breaks one invariant and every later one: the first broken is reported.
  struct Case {
    const char* name;
    void (*spoil)(SpeechStreamBuffer*);
    uint16_t status;
  };
  const Case kCases[] = {
      {"bytes", [](SpeechStreamBuffer* b) { b->bytes = nullptr, b->pcm = nullptr, b->readBit = 8; },
       kSpeechNoRing},
      {"pcm", [](SpeechStreamBuffer* b) { b->pcm = nullptr, b->readIndex = 32, b->writeBit = 9; },
       kSpeechNoPcm},
      {"read index",
       [](SpeechStreamBuffer* b) { b->readIndex = 32, b->writeIndex = 40, b->readBit = 8; },
       kSpeechBadReadIndex},
      {"write index", [](SpeechStreamBuffer* b) { b->writeIndex = 32, b->readBit = 8; },
       kSpeechBadWriteIndex},
      {"read bit", [](SpeechStreamBuffer* b) { b->readBit = 8, b->writeBit = 8; },
       kSpeechBadReadBit},
      {"write bit", [](SpeechStreamBuffer* b) { b->writeBit = 8; }, kSpeechBadWriteBit},
      {"empty ring", [](SpeechStreamBuffer* b) { b->capacity = 0; }, kSpeechBadReadIndex},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (SpeechCodecHandle* h : {encoder_, decoder_}) {
      // Every call gets a freshly spoiled copy, so one case cannot affect the next.
      SpeechStreamBuffer b = buffer_;
      c.spoil(&b);
      // A rejected call must leave both positions where they were.
      const SpeechStreamBuffer before = b;
      EXPECT_EQ(h == encoder_ ? LR24_Encode(h, &b) : LR24_Decode(h, &b), c.status);
      EXPECT_EQ(b.readIndex, before.readIndex);
      EXPECT_EQ(b.writeIndex, before.writeIndex);
      uint16_t count, index;
      uint8_t bit;
      // Counting frames accepts encoders as well as decoders and applies the same buffer checks in
      // the same order.
      EXPECT_EQ(LR24_CountFrames(h, &b, &count, &index, &bit), c.status);
    }
  }
  EXPECT_EQ(LR24_Encode(encoder_, nullptr), kSpeechNullArgument);
  EXPECT_EQ(LR24_Decode(decoder_, nullptr), kSpeechNullArgument);
  // The decoder checks its handle before the buffer.
  EXPECT_EQ(LR24_Decode(encoder_, nullptr), kSpeechNotDecoder);
}

TEST_F(HandlesTest, TimeScaleBounds) {
  float scale = 0.0f;
  ASSERT_EQ(LR24_GetTimeScale(decoder_, &scale), 0);
  EXPECT_EQ(scale, 1.0f);
  // NaN compares false with everything, so a range test that looks for values outside the limits
  // would let it through; it has to be rejected too.
  const float kRejected[] = {0.19f, 5.01f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity()};
  // A value other than the default 1.0 shows that a rejected call keeps the previous scale rather
  // than resetting it.
  ASSERT_EQ(LR24_SetTimeScale(decoder_, 1.5f), 0);
  for (float s : kRejected) {
    EXPECT_EQ(LR24_SetTimeScale(decoder_, s), kSpeechBadTimeScale) << s;
    ASSERT_EQ(LR24_GetTimeScale(decoder_, &scale), 0);
    EXPECT_EQ(scale, 1.5f);
  }
  // Both limits belong to the allowed range and are stored unchanged.
  for (float s : {0.2f, 5.0f}) {
    EXPECT_EQ(LR24_SetTimeScale(decoder_, s), 0);
    ASSERT_EQ(LR24_GetTimeScale(decoder_, &scale), 0);
    EXPECT_EQ(scale, s);
  }
  EXPECT_EQ(LR24_GetTimeScale(decoder_, nullptr), kSpeechNullArgument);
}

TEST_F(HandlesTest, CountAndSkipFrames) {
  // 120 bits between read (byte 30, bit 5) and write, across the wrap.
  buffer_.readIndex = 30;
  buffer_.readBit = 5;
  const uint32_t write = 30 * 8 + 5 + 120;
  // 30 x 8 + 5 + 120 = 365, which is byte 45, bit 5, and wraps to byte 13.
  buffer_.writeIndex = uint16_t(write / 8 % 32);
  buffer_.writeBit = uint8_t(write % 8);
  uint16_t count = 0, index = 0;
  uint8_t bit = 0;
  ASSERT_EQ(LR24_CountFrames(decoder_, &buffer_, &count, &index, &bit), 0);
  // 120 bits hold two frames of 54, with 12 bits left over that do not count.
  EXPECT_EQ(count, 2);
  const uint32_t end = 30 * 8 + 5 + 108;
  // Bit 353 is byte 44, bit 1, wrapped to byte 12: where the second frame ends, not where the
  // writer stands.
  EXPECT_EQ(index, end / 8 % 32);
  EXPECT_EQ(bit, end % 8);
  ASSERT_EQ(LR24_SkipFrames(decoder_, &buffer_, 1, &index, &bit), 0);
  // 299 modulo the ring's 256 bits is 43, so byte 5, bit 3.
  EXPECT_EQ(index * 8 + bit, (30 * 8 + 5 + 54) % 256);
  // Three frames would need 162 bits.
  EXPECT_EQ(LR24_SkipFrames(decoder_, &buffer_, 3, &index, &bit), kSpeechNotEnoughData);
  EXPECT_EQ(buffer_.readIndex, 30);  // neither moves the ring
  EXPECT_EQ(LR24_CountFrames(decoder_, &buffer_, nullptr, &index, &bit), kSpeechNullArgument);
  SpeechCodecHandle other = *decoder_;
  // The frame size follows the handle's codec id: 120 / 64 gives one frame. An unknown id is
  // refused as a bad handle although the stamp is right.
  other.codecId = 0x1000011;  // 64-bit frames
  ASSERT_EQ(LR24_CountFrames(&other, &buffer_, &count, &index, &bit), 0);
  EXPECT_EQ(count, 1);
  other.codecId = 0x3000003;
  EXPECT_EQ(LR24_CountFrames(&other, &buffer_, &count, &index, &bit), kSpeechBadHandle);
}

TEST_F(HandlesTest, LevelsAndExtensionTable) {
  int16_t level = 0;
  EXPECT_EQ(LR24_GetLevel(nullptr, &level), kSpeechBadHandle);
  EXPECT_EQ(LR24_GetLevel(decoder_, nullptr), kSpeechNullArgument);
  // A decoder reports the last energy index; the first frame of zeros has index 0.
  ASSERT_EQ(LR24_Decode(decoder_, &buffer_), 0);
  ASSERT_EQ(LR24_GetLevel(decoder_, &level), 0);
  EXPECT_EQ(level, 0);
  SpeechCodecHandle other = *decoder_;
  other.codecId = 0x3000003;
  // Unlike the frame count, the level of an unknown codec gives its own status, and -1 is still
  // written.
  EXPECT_EQ(LR24_GetLevel(&other, &level), kSpeechModeUnavailable);
  EXPECT_EQ(level, -1);
  // An encoder reports log10(energy + 1) x 28.333334 of the frame it analysed.
  for (int i = 0; i < kLr24FrameSamples; ++i) pcm_[i] = int16_t(i % 2 == 0 ? 1000 : -1000);
  for (int f = 0; f < 3; ++f) ASSERT_EQ(LR24_Encode(encoder_, &buffer_), 0);
  ASSERT_EQ(LR24_GetLevel(encoder_, &level), 0);
  // For scale, an energy of 1,000,000 gives a logarithm of about 6 and a level near 170.
  EXPECT_GT(level, 100);
  EXPECT_LT(level, 200);

  ASSERT_EQ(LR24_CreateExtensionTable(decoder_), 0);
  const SpeechExtensionTable* t = decoder_->extTable;
  ASSERT_NE(t, nullptr);
  // Clients reach these functions by slot number, so the order here must agree with the kLr24Ext
  // constants.
  const SpeechAnyFunction kOrder[] = {reinterpret_cast<SpeechAnyFunction>(LR24_GetFrameDone),
                                      reinterpret_cast<SpeechAnyFunction>(LR24_SetTimeScale),
                                      reinterpret_cast<SpeechAnyFunction>(LR24_GetTimeScale),
                                      reinterpret_cast<SpeechAnyFunction>(LR24_ResetHistory),
                                      reinterpret_cast<SpeechAnyFunction>(LR24_GetLevel),
                                      reinterpret_cast<SpeechAnyFunction>(LR24_CountFrames),
                                      reinterpret_cast<SpeechAnyFunction>(LR24_SkipFrames)};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(t->slots[i], kOrder[i]) << i;
  // Called back through its own type.
  uint8_t done = 0;
  // Calling a function through a pointer of another type is undefined in C++, hence the cast back.
  EXPECT_EQ(reinterpret_cast<uint16_t (*)(SpeechCodecHandle*, uint8_t*)>(
                t->slots[kLr24ExtGetFrameDone])(decoder_, &done),
            0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(t->slots[7], nullptr);
  EXPECT_EQ(t->layerSizes, nullptr);
  // The table has to go before TearDown closes the decoder, since closing leaves it to this
  // function.
  ASSERT_EQ(LR24_FreeExtensionTable(decoder_), 0);
  EXPECT_EQ(decoder_->extTable, nullptr);
}

}  // namespace
}  // namespace plenar
