/*
 * Exercises the codec functions on real handles of both codecs and both kinds: fixed records,
 * handle contents, the order of argument checks, settings, and layer arithmetic. No test completes
 * an Encode or a Decode; those calls are made only to see which error comes back. State is
 * therefore observed on freshly opened handles, after a setter, or after a write through the
 * registry. Every test but the first opens its own set of handles, so nothing set in one reaches
 * the next.
 */
#include "player/codecs/speech/lq36_codec.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/speech/speech_registry.h"

namespace plenar {
namespace {

// Opens one handle of each codec and kind and closes them when the test ends, even after a failed
// ASSERT. The constructor uses EXPECT because the ASSERT macros return from the function, which a
// constructor does not allow.
struct Handles {
  SpeechCodecHandle* base_encoder = nullptr;
  SpeechCodecHandle* wide_encoder = nullptr;
  SpeechCodecHandle* base_decoder = nullptr;
  SpeechCodecHandle* wide_decoder = nullptr;
  Handles() {
    EXPECT_EQ(LQ36B_OpenEncoder(&base_encoder), 0);
    EXPECT_EQ(LQ36W_OpenEncoder(&wide_encoder), 0);
    EXPECT_EQ(LQ36B_OpenDecoder(&base_decoder), 0);
    EXPECT_EQ(LQ36W_OpenDecoder(&wide_decoder), 0);
  }
  // The statuses are ignored. Handles that a test tried to close as the wrong kind are still open
  // and are released here.
  ~Handles() {
    LQ36_CloseEncoder(&base_encoder);
    LQ36_CloseEncoder(&wide_encoder);
    LQ36_CloseDecoder(&base_decoder);
    LQ36_CloseDecoder(&wide_decoder);
  }
};

TEST(Lq36CodecTest, InfoCapabilitiesAndQueries) {
  EXPECT_EQ(LQ36B_GetInfo(nullptr), kSpeechNullArgument);
  SpeechCodecInfo base{}, wide{};
  ASSERT_EQ(LQ36B_GetInfo(&base), 0);
  ASSERT_EQ(LQ36W_GetInfo(&wide), 0);
  EXPECT_STREQ(base.version, "LQ.01.08.00");
  EXPECT_STREQ(wide.version, "LQ.01.08.00");
  EXPECT_EQ(base.recordTag, 4);
  EXPECT_EQ(base.codecId, 0x3000003u);
  EXPECT_EQ(wide.codecId, 0x3000006u);
  EXPECT_EQ(base.familyId, 0x3010003u);
  EXPECT_EQ(wide.familyId, 0x3010003u);
  EXPECT_EQ(base.samplesPerFrame, 160);
  EXPECT_EQ(base.sampleRate, 8000);
  EXPECT_EQ(base.bitRate, 3200u);
  EXPECT_EQ(wide.bitRate, 6400u);
  EXPECT_EQ(base.frameBits3, 64u);
  EXPECT_EQ(wide.frameBits3, 128u);
  EXPECT_EQ(base.latencyFrames, 1);
  EXPECT_EQ(base.latencySlackSamples, 15);

  SpeechCapabilities caps{};
  ASSERT_EQ(LQ36_GetCapabilities(&caps), 0);
  EXPECT_EQ(caps.flags, 251u);
  EXPECT_EQ(caps.minTimeScale, 0.5f);
  EXPECT_EQ(caps.maxTimeScale, 5.0f);

  struct Case {
    uint16_t (*get)(SpeechQueryFunction*);
    uint32_t id;
  };
  for (const Case c : {Case{LQ36B_GetQuery, 0x3000003}, Case{LQ36W_GetQuery, 0x3000006}}) {
    SpeechQueryFunction query = nullptr;
    ASSERT_EQ(c.get(&query), 0);
    // Kinds 0 to 5 take in the three supported ones and the unsupported 0, 3 and 5 around them.
    for (uint16_t kind = 0; kind < 6; ++kind) {
      uint32_t id = 0;
      EXPECT_EQ(query(kind, &id), kind == 1 || kind == 2 || kind == 4 ? 20 : 0) << kind;
      // Expected for the unsupported kinds too, since the id is stored whatever the return value.
      EXPECT_EQ(id, c.id);
    }
  }
}

TEST(Lq36CodecTest, HandlesIdsRegistryAndTables) {
  Handles h;
  EXPECT_EQ(h.base_encoder->codecId, 0x3000003u);
  EXPECT_EQ(h.base_encoder->familyId, 0x3010003u);
  for (SpeechCodecHandle* other : {h.wide_encoder, h.base_decoder, h.wide_decoder}) {
    EXPECT_EQ(other->codecId, 0u);
    EXPECT_EQ(other->familyId, 0u);
  }
  EXPECT_EQ(h.base_encoder->table->Encode, LQ36B_Encode);
  EXPECT_EQ(h.wide_decoder->table->Decode, LQ36W_Decode);

  SpeechRegistryLists* lists = h.wide_encoder->registry->lists;
  EXPECT_NE(FindProbe(lists, "post encode"), nullptr);
  // These are the names LQ36_InitEncoder registers; a renamed entry would no longer be found by
  // its users.
  for (const char* name : {"frame length", "rate", "pv", "energy"}) {
    EXPECT_NE(FindValue(lists, name), nullptr) << name;
  }
  int16_t frame_length = 0;
  ASSERT_EQ(ReadValue(FindValue(lists, "frame length"), &frame_length), 0);
  EXPECT_EQ(frame_length, 160);
  // A decoder has a registry as well, but its set-up adds no probe to it.
  EXPECT_EQ(FindProbe(h.base_decoder->registry->lists, "post encode"), nullptr);

  ASSERT_EQ(LQ36_CreateExtensionTable(h.wide_decoder), 0);
  // This pointer is good only until LQ36_FreeExtensionTable below.
  const SpeechExtensionTable* t = h.wide_decoder->extTable;
  // The first, seventh and last slots tie the enum in the header to the order of the initialiser.
  EXPECT_EQ(t->slots[kLq36ExtGetFrameDone], reinterpret_cast<SpeechAnyFunction>(LQ36_GetFrameDone));
  EXPECT_EQ(t->slots[kLq36ExtFindFrameEnd], reinterpret_cast<SpeechAnyFunction>(LQ36_FindFrameEnd));
  EXPECT_EQ(t->slots[kLq36ExtLayersForBitRate],
            reinterpret_cast<SpeechAnyFunction>(LQ36_LayersForBitRate));
  for (SpeechAnyFunction slot : t->slots) EXPECT_NE(slot, nullptr);
  EXPECT_EQ(t->layerSizes, nullptr);
  ASSERT_EQ(LQ36_FreeExtensionTable(h.wide_decoder), 0);
  EXPECT_EQ(h.wide_decoder->extTable, nullptr);
}

TEST(Lq36CodecTest, CheckOrdersAndKinds) {
  Handles h;
  int16_t pcm[160] = {};
  uint8_t ring[32] = {};
  SpeechStreamBuffer good{pcm, 0, ring, 32, 0, 0, 0, 0};
  SpeechStreamBuffer bad = good;
  // The bits of a byte are numbered 0 to 7, so 8 is the first value out of range.
  bad.readBit = 8;
  // A copy with its stamp cleared stands in for a closed handle without releasing anything. It
  // shares its pointers with the original, so it must not be closed itself.
  SpeechCodecHandle closed = *h.base_decoder;
  closed.stamp = 0;
  // Encoders look at the buffer first, decoders at the handle.
  EXPECT_EQ(LQ36B_Encode(h.base_decoder, &bad), kSpeechBadReadBit);
  // The same wrong handle with a good buffer now gets as far as the kind check.
  EXPECT_EQ(LQ36B_Encode(h.base_decoder, &good), kSpeechNotEncoder);
  // The null buffer is what gets reported; a null handle alone would give kSpeechBadHandle.
  EXPECT_EQ(LQ36W_Encode(nullptr, nullptr), kSpeechNullArgument);
  EXPECT_EQ(LQ36B_Decode(h.base_encoder, &bad), kSpeechNotDecoder);
  EXPECT_EQ(LQ36B_Decode(&closed, &bad), kSpeechBadHandle);
  EXPECT_EQ(LQ36W_Decode(h.wide_decoder, &bad), kSpeechBadReadBit);
  // The base encoder offers no enhancement layer.
  EXPECT_EQ(LQ36W_Encode(h.base_encoder, &good), kSpeechModeUnavailable);

  EXPECT_EQ(LQ36_SetResync(&closed, 1), kSpeechBadHandle);
  EXPECT_EQ(LQ36_SetResync(h.base_encoder, 1), kSpeechNotDecoder);
  EXPECT_EQ(LQ36_SetResync(h.base_decoder, 1), 0);
  EXPECT_EQ(LQ36_MarkFrameLost(nullptr), kSpeechBadHandle);
  EXPECT_EQ(LQ36_MarkFrameLost(h.wide_encoder), kSpeechNotDecoder);
  EXPECT_EQ(LQ36_MarkFrameLost(h.wide_decoder), 0);
  EXPECT_EQ(LQ36_ResetHistory(h.wide_encoder), kSpeechNotDecoder);

  SpeechCodecHandle* none = nullptr;
  // A close of the wrong kind must leave the handle alone, because the destructor of Handles still
  // has to close it.
  EXPECT_EQ(LQ36_CloseDecoder(&h.base_encoder), kSpeechNotDecoder);
  EXPECT_EQ(LQ36_CloseEncoder(&h.base_decoder), kSpeechNotEncoder);
  // A null handle and a null pointer to a handle are different errors.
  EXPECT_EQ(LQ36_CloseEncoder(&none), kSpeechBadHandle);
  EXPECT_EQ(LQ36_CloseEncoder(nullptr), kSpeechNullArgument);
}

TEST(Lq36CodecTest, TimeScaleAndLevel) {
  Handles h;
  float scale = 0;
  ASSERT_EQ(LQ36_GetTimeScale(h.base_decoder, &scale), 0);
  EXPECT_EQ(scale, 1.0f);
  for (float bad : {0.49f, 5.01f, std::nanf("")}) {
    EXPECT_EQ(LQ36_SetTimeScale(h.base_decoder, bad), kSpeechBadTimeScale) << bad;
  }
  // Both limits are exact in binary floating point, so they can be compared for equality after the
  // round trip.
  for (float ok : {0.5f, 5.0f}) {
    EXPECT_EQ(LQ36_SetTimeScale(h.base_decoder, ok), 0);
    ASSERT_EQ(LQ36_GetTimeScale(h.base_decoder, &scale), 0);
    EXPECT_EQ(scale, ok);
  }
  uint8_t done = 0;
  ASSERT_EQ(LQ36_GetFrameDone(h.base_decoder, &done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(LQ36_GetFrameDone(h.base_decoder, nullptr), kSpeechNullArgument);

  // Starts at 7 so that the 0 expected below must have been written by the call.
  int16_t level = 7;
  EXPECT_EQ(LQ36_GetLevel(h.base_encoder, nullptr), kSpeechNullArgument);
  ASSERT_EQ(LQ36_GetLevel(h.base_decoder, &level), 0);
  EXPECT_EQ(level, 0);  // nothing written yet
  const float energy = 999.0f;
  // The registry entry points at the encoder's own energy, so this sets the level without encoding
  // a frame: 999 + 1 = 1000, whose logarithm 3 x 28.333334 gives 85.
  ASSERT_EQ(WriteValue(FindValue(h.base_encoder->registry->lists, "energy"), &energy), 0);
  ASSERT_EQ(LQ36_GetLevel(h.base_encoder, &level), 0);
  EXPECT_EQ(level, 85);  // log10(1000) x 28.33
}

TEST(Lq36CodecTest, LayerFunctionsFollowTheHandle) {
  Handles h;
  uint32_t mask = 0;
  struct Offered {
    SpeechCodecHandle* handle;
    uint32_t mask;
  };
  for (const Offered o : {Offered{h.base_encoder, 1}, Offered{h.wide_encoder, 3},
                          Offered{h.base_decoder, 1}, Offered{h.wide_decoder, 3}}) {
    ASSERT_EQ(LQ36_OfferedLayers(o.handle, &mask), 0);
    EXPECT_EQ(mask, o.mask);
  }
  // A copy with a kind that is neither encoder nor decoder; like any such copy it is never closed.
  SpeechCodecHandle odd = *h.base_decoder;
  odd.kind = 3;
  // A non-zero start shows that the mask is cleared even though the call fails.
  mask = 9;
  EXPECT_EQ(LQ36_OfferedLayers(&odd, &mask), kSpeechBadKind);
  EXPECT_EQ(mask, 0u);

  ASSERT_EQ(LQ36_OutputLayers(h.wide_encoder, &mask), 0);
  EXPECT_EQ(mask, 3u);
  EXPECT_EQ(LQ36_SetLayers(h.wide_encoder, 1), 0);
  ASSERT_EQ(LQ36_OutputLayers(h.wide_encoder, &mask), 0);
  EXPECT_EQ(mask, 1u);
  // Mask 2 names the second layer without the first, which makes the mask itself invalid.
  EXPECT_EQ(LQ36_SetLayers(h.wide_encoder, 2), kSpeechBadLayerMask);
  // Mask 3 is valid, but a base encoder offers only layer 1, so the error differs and the mode
  // stays at 1.
  EXPECT_EQ(LQ36_SetLayers(h.base_encoder, 3), kSpeechLayersUnsupported);
  ASSERT_EQ(LQ36_OutputLayers(h.base_encoder, &mask), 0);
  EXPECT_EQ(mask, 1u);
  EXPECT_EQ(LQ36_SetLayers(h.base_decoder, 1), kSpeechNotEncoder);
  EXPECT_EQ(LQ36_OutputLayers(h.base_decoder, &mask), kSpeechNotEncoder);

  struct Rate {
    uint32_t bit_rate, mask;
  };
  // With layers of 8 bytes, 6400 / 400 = 16 bytes hold both, 5000 / 400 = 12 hold one, and 3199 /
  // 400 = 7 hold none. A huge rate still yields only the two layers that exist.
  for (const Rate r : {Rate{6400, 3}, Rate{5000, 1}, Rate{3200, 1}, Rate{3199, 0}, Rate{0, 0},
                       Rate{1u << 31, 3}}) {
    ASSERT_EQ(LQ36_LayersForBitRate(h.base_decoder, r.bit_rate, &mask), 0);
    EXPECT_EQ(mask, r.mask) << r.bit_rate;
  }
  uint32_t bit_rate = 0;
  ASSERT_EQ(LQ36_BitRateOfLayers(h.base_decoder, 1, &bit_rate), 0);
  EXPECT_EQ(bit_rate, 3200u);
  // A base decoder answers for two layers as well, because the rate follows from the layer sizes
  // and not from the layers offered.
  ASSERT_EQ(LQ36_BitRateOfLayers(h.base_decoder, 3, &bit_rate), 0);
  EXPECT_EQ(bit_rate, 6400u);

  // A custom size table in the extension table's last slot governs the layer functions.
  static const uint16_t kSizes[] = {8, 4, 4, 0};
  ASSERT_EQ(LQ36_CreateExtensionTable(h.wide_decoder), 0);
  // Three layers of 8, 4 and 4 bytes: mask 7 is 16 bytes or 6400 bit/s, and 4800 bit/s is 12
  // bytes, which holds the first two.
  h.wide_decoder->extTable->layerSizes = kSizes;
  ASSERT_EQ(LQ36_BitRateOfLayers(h.wide_decoder, 7, &bit_rate), 0);
  EXPECT_EQ(bit_rate, 6400u);
  ASSERT_EQ(LQ36_LayersForBitRate(h.wide_decoder, 4800, &mask), 0);
  EXPECT_EQ(mask, 3u);

  // One sample is enough because nothing below encodes or decodes.
  int16_t pcm[1];
  std::vector<uint8_t> bytes(20, 0);
  bytes[7] = 0x80;  // base layer, more follows
  // A ring of 20 bytes with 12 written, exactly one frame of the 8-byte and the first 4-byte
  // layer. The default sizes would need 16 bytes.
  SpeechStreamBuffer ring{pcm, 0, bytes.data(), 20, 0, 0, 12, 0};
  uint16_t end = 0, count = 0;
  uint8_t zero = 5;
  ASSERT_EQ(LQ36_FindFrameEnd(h.wide_decoder, &ring, 1, &end, &zero), 0);
  EXPECT_EQ(end, 12);
  EXPECT_EQ(zero, 0);
  // With the default sizes the second layer is incomplete.
  EXPECT_EQ(LQ36_FindFrameEnd(h.base_decoder, &ring, 1, &end, &zero), kSpeechNotEnoughData);
  ASSERT_EQ(LQ36_CountFrames(h.wide_decoder, &ring, &count, &end, &zero), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(LQ36_LayersPresent(h.wide_decoder, &ring, &mask), 0);
  EXPECT_EQ(mask, 3u);
  // An index equal to the ring's size is already out of range; 19 is the last position.
  ring.writeIndex = 20;
  EXPECT_EQ(LQ36_CountFrames(h.wide_decoder, &ring, &count, &end, &zero), kSpeechBadWriteIndex);
  EXPECT_EQ(LQ36_FindFrameEnd(nullptr, &ring, 1, &end, &zero), kSpeechBadHandle);
  ASSERT_EQ(LQ36_FreeExtensionTable(h.wide_decoder), 0);
}

}  // namespace
}  // namespace plenar
