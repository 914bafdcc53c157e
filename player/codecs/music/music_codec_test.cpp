// The music codec table: rows, information records, handle checks, the frame record's
// checks, and coding through the built-in tables.
#include "player/codecs/music/music_codec.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/music/coder_state.h"
#include "player/codecs/music/music_decoder.h"
#include "player/codecs/music/music_encoder.h"
#include "player/codecs/music/transform.h"

namespace plenar::music {
namespace {

// Frames of a row's encoder for a signal, each in frame-sized bytes.
std::vector<std::vector<uint8_t>> EncodeFrames(int row, int count) {
  const MusicCodecEntry& entry = kMusicCodecTable[row];
  MusicCodecInfo info{};
  entry.GetInfo(&info);
  // Rounds up to whole bytes: MB24 frames of 1116 bits take (1116 + 7) / 8 = 140 bytes, with the
  // last four bits spare.
  const size_t bytes = (info.frame_bits + 7) / 8;
  MusicCodecHandle* handle = nullptr;
  // EXPECT is used because ASSERT macros return without a value, which does not compile in a
  // function that returns a vector.
  EXPECT_EQ(entry.OpenEncoder(&handle), kMusicOk);
  std::vector<int16_t> pcm(static_cast<size_t>(info.samples_per_frame) * info.channels);
  std::vector<std::vector<uint8_t>> frames;
  for (int f = 0; f < count; ++f) {
    for (size_t i = 0; i < pcm.size(); ++i) {
      // The phase counts samples from the first frame on, so the signal has no jump at frame
      // borders. The two amplitudes add up to at most 8000, well inside int16_t.
      pcm[i] = static_cast<int16_t>(6000 * std::sin((f * pcm.size() + i) * 0.031) +
                                    2000 * std::sin((f * pcm.size() + i) * 0.27));
    }
    std::vector<uint8_t> frame(bytes);
    // Both positions start at 0 again for each frame, because the calls advance them and the next
    // frame goes into a new buffer.
    MusicFrame record{pcm.data(), 0, frame.data(), static_cast<uint16_t>(bytes), 0, 0, 0, 0};
    EXPECT_EQ(entry.EncodeFrame(handle, &record), kMusicOk);
    // The position wraps at the end of the circular buffer, hence the modulo: 2232 bits in 279
    // bytes end at 0, while 1116 bits in 140 bytes end at byte 139, bit 4.
    EXPECT_EQ(record.write_byte * 8 + record.write_bit, info.frame_bits % (bytes * 8));
    frames.push_back(frame);
  }
  EXPECT_EQ(entry.CloseEncoder(&handle), kMusicOk);
  return frames;
}

TEST(MusicCodecTest, RowsAndInformation) {
  EXPECT_EQ(kMusicCodecTable[2].GetFrameSamples(), 512);
  EXPECT_EQ(kMusicCodecTable[1].GetFrameSamples(), 1024);
  EXPECT_EQ(kMusicCodecTable[0].bit_rate_kbps, 48u);
  EXPECT_EQ(kMusicCodecTable[4].channels, 1u);

  MusicCodecInfo info;
  // The pattern makes bytes that GetInfo leaves alone visible in the check of the version field
  // below.
  std::memset(&info, 0x55, sizeof info);
  ASSERT_EQ(kMusicCodecTable[4].GetInfo(&info), kMusicOk);
  EXPECT_EQ(info.info_kind, 4);
  EXPECT_STREQ(info.version, "MB08.2.0.0.044.G0");
  // The version string has 17 characters, so its NUL is at index 17 and index 18 is the first byte
  // that must keep the pattern.
  EXPECT_EQ(info.version[18], 0x55);  // past the NUL the caller's bytes stay
  EXPECT_EQ(info.sample_rate, 8000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.frame_bits, 512u);
  EXPECT_EQ(info.format, 0x02000001u);
  EXPECT_EQ(info.format_copy, info.format);
  EXPECT_EQ(info.frame_bits_copy2, 512u);
  ASSERT_EQ(kMusicCodecTable[0].GetInfo(&info), kMusicOk);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.frame_bits, 2232u);
  // The rate follows from the padded frame: 2232 bits * 22050 Hz / 1024 samples = 48062.1, cut to
  // a whole number.
  EXPECT_EQ(info.bit_rate, 48062u);
  EXPECT_EQ(kMusicCodecTable[0].GetInfo(nullptr), kMusicNullPointer);
}

TEST(MusicCodecTest, HandleChecks) {
  const MusicCodecEntry& entry = kMusicCodecTable[3];
  MusicCodecHandle* encoder = nullptr;
  MusicCodecHandle* decoder = nullptr;
  ASSERT_EQ(entry.OpenEncoder(&encoder), kMusicOk);
  ASSERT_EQ(entry.OpenDecoder(&decoder), kMusicOk);
  EXPECT_EQ(encoder->stamp, 0xFACEu);
  EXPECT_EQ(decoder->kind, 11);
  std::vector<int16_t> pcm(512);
  // One frame at 10 kbit/s and 11025 Hz: 10000 * 512 / 11025 gives 464 bits, which is 58 bytes.
  std::vector<uint8_t> bytes(58);
  MusicFrame frame{pcm.data(), 0, bytes.data(), 58, 0, 0, 0, 0};
  EXPECT_EQ(entry.DecodeFrame(encoder, &frame), kMusicNotDecoder);
  EXPECT_EQ(entry.EncodeFrame(decoder, &frame), kMusicNotEncoder);
  // A refused close must leave the handle allocated and the pointer as it was, since both handles
  // are used again below.
  EXPECT_EQ(entry.CloseEncoder(&decoder), kMusicNotEncoder);
  EXPECT_EQ(entry.CloseDecoder(&encoder), kMusicNotDecoder);
  EXPECT_EQ(entry.DecodeFrame(nullptr, &frame), kMusicNullPointer);
  EXPECT_EQ(entry.CloseDecoder(nullptr), kMusicNullPointer);
  EXPECT_EQ(entry.OpenDecoder(nullptr), kMusicNullPointer);
  EXPECT_EQ(entry.OpenEncoder(nullptr), kMusicNullPointer);
  // One wrong bit in the stamp must stop both decoding and closing. The right stamp is put back
  // afterwards so that the handle can really be freed.
  decoder->stamp = 0xFACF;
  EXPECT_EQ(entry.DecodeFrame(decoder, &frame), kMusicNotHandle);
  EXPECT_EQ(entry.CloseDecoder(&decoder), kMusicNotHandle);
  decoder->stamp = 0xFACE;
  EXPECT_EQ(entry.CloseDecoder(&decoder), kMusicOk);
  // A successful close also clears the caller's pointer, which a refused one must not do.
  EXPECT_EQ(decoder, nullptr);
  EXPECT_EQ(entry.CloseEncoder(&encoder), kMusicOk);
  EXPECT_EQ(encoder, nullptr);
}

// The frame operations check the record after the handle and touch nothing when it is bad.
TEST(MusicCodecTest, FrameRecordChecks) {
  const MusicCodecEntry& entry = kMusicCodecTable[4];
  MusicCodecHandle* encoder = nullptr;
  MusicCodecHandle* decoder = nullptr;
  ASSERT_EQ(entry.OpenEncoder(&encoder), kMusicOk);
  ASSERT_EQ(entry.OpenDecoder(&decoder), kMusicOk);
  std::vector<int16_t> pcm(512, 7);
  std::vector<uint8_t> bytes(64, 0xAB);
  // The sample count of 99 is a marker: a refused decode that still wrote the count would fail the
  // comparison with the copy.
  const MusicFrame good{pcm.data(), 99, bytes.data(), 64, 0, 0, 0, 0};
  struct Case {
    const char* name;
    void (*spoil)(MusicFrame*);
    uint16_t decode, encode;
  };
  // Decoding looks at the read position and encoding at the write position, so a bad position
  // spoils one direction and the other still succeeds. With length 0 even byte 0 is not below the
  // length, so both report their byte code.
  const Case kCases[] = {
      {"null samples", [](MusicFrame* f) { f->samples = nullptr; }, kMusicNullPointer,
       kMusicNullPointer},
      {"null bytes", [](MusicFrame* f) { f->coded = nullptr; }, kMusicNullPointer,
       kMusicNullPointer},
      {"read bit 8", [](MusicFrame* f) { f->read_bit = 8; }, kMusicReadBit, kMusicOk},
      {"write bit 8", [](MusicFrame* f) { f->write_bit = 8; }, kMusicOk, kMusicWriteBit},
      {"read byte 64", [](MusicFrame* f) { f->read_byte = 64; }, kMusicReadByte, kMusicOk},
      {"write byte 64", [](MusicFrame* f) { f->write_byte = 64; }, kMusicOk, kMusicWriteByte},
      {"length 0", [](MusicFrame* f) { f->coded_length = 0; }, kMusicReadByte, kMusicWriteByte},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have decoded or encoded successfully and overwritten these buffers, so
    // the markers are set again.
    std::fill(pcm.begin(), pcm.end(), 7);
    std::fill(bytes.begin(), bytes.end(), 0xAB);
    MusicFrame frame = good;
    c.spoil(&frame);
    const MusicFrame before = frame;
    EXPECT_EQ(entry.DecodeFrame(decoder, &frame), c.decode);
    if (c.decode != kMusicOk) {
      EXPECT_EQ(0, std::memcmp(&frame, &before, sizeof frame));
      EXPECT_EQ(pcm[5], 7);
    }
    // A successful decode has moved the read position and written the sample count; the encoder
    // must start from the spoiled record itself.
    frame = before;
    EXPECT_EQ(entry.EncodeFrame(encoder, &frame), c.encode);
    if (c.encode != kMusicOk) {
      EXPECT_EQ(0, std::memcmp(&frame, &before, sizeof frame));
      EXPECT_EQ(bytes[3], 0xAB);
    }
  }
  EXPECT_EQ(entry.DecodeFrame(decoder, nullptr), kMusicNullPointer);
  EXPECT_EQ(entry.EncodeFrame(encoder, nullptr), kMusicNullPointer);
  entry.CloseEncoder(&encoder);
  entry.CloseDecoder(&decoder);
}

// Ten MB24 frames of 140 bytes decode alike from frame-sized and 558-byte buffers.
TEST(MusicCodecTest, PayloadBuffersDecodeAlike) {
  const std::vector<std::vector<uint8_t>> frames = EncodeFrames(1, 10);
  const MusicCodecEntry& entry = kMusicCodecTable[1];
  std::vector<std::vector<int16_t>> outputs[2];
  for (int variant = 0; variant < 2; ++variant) {
    // Each variant needs a new decoder, because overlap kept from earlier frames affects the
    // output.
    MusicCodecHandle* handle = nullptr;
    ASSERT_EQ(entry.OpenDecoder(&handle), kMusicOk);
    for (const auto& f : frames) {
      ASSERT_EQ(f.size(), 140u);
      // 558 bytes are 4464 bits, room for four 1116-bit frames, but just one is placed at the
      // front and the rest stays zero.
      std::vector<uint8_t> buffer(variant == 0 ? 140 : 558, 0);
      std::copy(f.begin(), f.end(), buffer.begin());
      std::vector<int16_t> pcm(1024);
      MusicFrame record{pcm.data(), 0, buffer.data(), static_cast<uint16_t>(buffer.size()), 0, 0,
                        0,          0};
      ASSERT_EQ(entry.DecodeFrame(handle, &record), kMusicOk);
      EXPECT_EQ(record.sample_count, 1024);
      // 1116 is below both buffer sizes in bits (1120 and 4464), so the position is byte 139, bit
      // 4 in either case.
      EXPECT_EQ(record.read_byte * 8 + record.read_bit, 1116u % (buffer.size() * 8));
      outputs[variant].push_back(pcm);
    }
    entry.CloseDecoder(&handle);
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  // Two silent outputs would also compare equal, so the sum proves that something was decoded.
  double energy = 0;
  for (const auto& pcm : outputs[0]) {
    for (int16_t v : pcm) energy += static_cast<double>(v) * v;
  }
  EXPECT_GT(energy, 0);
}

// The scratch arenas hold every configuration and frame type.
TEST(MusicCodecTest, ArenaHighWaterMarks) {
  for (int i = 0; i < kConfigurationCount; ++i) {
    const uint32_t id = ConfigurationAt(i).id;
    SCOPED_TRACE(id);
    MusicDecoderState* d = DecoderInit(id);
    MusicEncoderState* e = EncoderInit(id);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(e, nullptr);
    const MusicLayout& m = *d->common.layout;
    std::vector<uint8_t> buffer(600);
    std::vector<float> coefficients(m.channels * m.frame_length);
    // The list covers the long types 0, 1, 3, 5 and 6, the medium types 4, 7 and 8 and the short
    // type 2, then type 15 twice in a row and a return to a long frame.
    for (int type : {0, 1, 3, 5, 6, 4, 7, 8, 2, 15, 15, 0}) {
      std::fill(buffer.begin(), buffer.end(), 0x5C);
      // The frame type goes into the low four bits of the first byte; 0x50 fills the upper four
      // without touching it.
      buffer[0] = static_cast<uint8_t>(type | 0x50);
      BitCursor cursor{buffer.data(), 600, 0, 0};
      DecodeFrameCore(d, &cursor);
      for (int k = 0; k < m.channels * m.frame_length; ++k) {
        e->history[k % (3 * m.channels * m.frame_length)] = 1000.0f * std::sin(k * 0.1f);
      }
      // Type 15 has no field list, so it exercises the decoder but not the transform and
      // quantiser.
      if (type == 15) continue;
      e->frame = FrameParameters{};
      e->frame.frame_type = static_cast<uint16_t>(type);
      e->frame.block_kind = static_cast<uint16_t>(BlockKindOfType(type));
      ForwardTransform(e, type, coefficients.data());
      QuantiseFrame(e, &e->frame, coefficients.data());
    }
    BitCursor cursor{buffer.data(), 600, 0, 0};
    EncodeFrameCore(e, &cursor);
    // The marks are read after all frame types have run on the same state, so they show the
    // largest use of any of them.
    EXPECT_LT(ArenaHighWater(d->common.arena), kDecoderArenaBytes);
    EXPECT_LT(ArenaHighWater(e->common.arena), kEncoderArenaBytes);
    DecoderDestroy(d);
    EncoderDestroy(e);
  }
}

// One damaged frame leaves no non-number behind: the next frames decode as they would.
TEST(MusicCodecTest, NonFiniteOverlapIsCleared) {
  MusicDecoderState* d = DecoderInit(98432);
  ASSERT_NE(d, nullptr);
  // 64 zero bytes make one complete 512-bit frame of this configuration, and its type field reads
  // as 0, a long block.
  std::vector<uint8_t> buffer(64, 0);
  d->overlap[10] = NAN;
  d->overlap[11] = INFINITY;
  BitCursor cursor{buffer.data(), 64, 0, 0};
  DecodeFrameCore(d, &cursor);
  for (int i = 0; i < 512; ++i) EXPECT_TRUE(std::isfinite(d->overlap[i])) << i;
  DecoderDestroy(d);
}

}  // namespace
}  // namespace plenar::music
