#include "player/sound/payload_decoders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "platform/base/byte_order.h"
#include "player/codecs/music/music_codec.h"
#include "player/format/decode_budget.h"
#include "player/sound/codec_links.h"
#include "player/sound/sound_test_engine.h"
#include "testing/codecs/block/block_encoder.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/sound_pack.h"
#include "testing/common/sound_payload_writer.h"
#include "testing/failing_allocator/failing_allocator.h"
#include "testing/wav_io/wav_io.h"
#include "tools/kvx-speech/speech_coding.h"

namespace plenar {

using platform::base::LoadLE32;
using platform::base::StoreLE32;
namespace {

using tools::SoundPayload;

std::vector<int16_t> Tone(size_t n, double step) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(5000 * std::sin(i * step) + 1500 * std::sin(i * step * 7.3));
  return s;
}

TEST(BlockSoundDecoderTest, SplitReadsDecodeAsOneAndTheEndRecordEndsIt) {
  const std::vector<int16_t> samples = Tone(20000, 0.05);
  std::vector<uint8_t> stream =
      tools::EncodeBlockStream(samples, {.kind = kDecompDelta, .bytes = tools::ByteCoding::kZlib}, 3000);
  // Bytes after the end record are ignored.
  const std::vector<uint8_t> trailer = tools::EncodeSampleRecord(Tone(100, 0.3), {});
  stream.insert(stream.end(), trailer.begin(), trailer.end());

  std::mt19937 random(3);
  for (int round = 0; round < 3; ++round) {
    platform::base::DecodeBudget budget;
    BlockSoundDecoder decoder;
    decoder.SetBudget(&budget);
    std::vector<int16_t> out;
    size_t pos = 0;
    int result = 0;
    while (pos < stream.size() && result != BlockSoundDecoder::kFinished) {
      const size_t n = round == 0 ? stream.size() : std::min<size_t>(1 + random() % 5000, stream.size() - pos);
      result = decoder.Feed(stream.data() + pos, n);
      out.insert(out.end(), decoder.samples().begin(), decoder.samples().end());
      pos += n;
    }
    EXPECT_EQ(result, BlockSoundDecoder::kFinished);
    EXPECT_EQ(out, samples);
  }
}

// Records claiming 2^24 samples in a few bytes: the samples and the working buffers of
// their decode together stay within the load's budget, and a valid stream decoded after
// one of them over the same budget decodes whole (all of them take the samples of the
// whole fixed allowance).
TEST(BlockSoundDecoderTest, ClaimedRecordsHoldNoMoreThanTheBudget) {
  const std::vector<uint8_t> claims = tools::EncodeClaimingRecords();
  const std::vector<int16_t> samples = Tone(5000, 0.05);
  const std::vector<uint8_t> valid = tools::EncodeBlockStream(samples, {.kind = kDecompHaar, .bands = 3}, 1000);
  std::vector<std::vector<uint8_t>> streams = {claims};
  for (size_t pos = 0; pos < claims.size();) {
    const size_t length = LoadLE32(claims.data() + pos);
    streams.emplace_back(claims.begin() + pos, claims.begin() + pos + length);
    pos += length;
  }
  ASSERT_EQ(streams.size(), 6u);
  for (const std::vector<uint8_t>& stream : streams) {
    SCOPED_TRACE(stream.size());
    platform::base::DecodeBudget budget;
    {
      BlockSoundDecoder decoder;
      decoder.SetBudget(&budget);
      const size_t before = kvx_testing::LiveBytes();
      kvx_testing::ResetPeakBytes();
      decoder.Feed(stream.data(), stream.size());
      EXPECT_LE(kvx_testing::PeakBytes() - before, budget.Allowance() + (size_t{1} << 20));
    }
    if (&stream == &streams[0]) continue;
    BlockSoundDecoder decoder;
    decoder.SetBudget(&budget);
    EXPECT_EQ(decoder.Feed(valid.data(), valid.size()), BlockSoundDecoder::kFinished);
    EXPECT_EQ(decoder.samples(), samples);
  }
}

// Reads one payload into a sound of a test engine; the sound and its decoded audio.
struct Loaded {
  CSoundObject* sound = nullptr;
  bool read = false;
  tools::PcmAudio audio;
  bool has_audio = false;
};

class PayloadTest : public ::testing::Test {
 protected:
  void SetUp() override { LinkBuiltInSoundCodecs(); }
  void TearDown() override { LinkBuiltInSoundCodecs(); }

  Loaded Load(const SoundPayload& payload, uint8_t kind = 1) {
    Loaded loaded;
    loaded.sound = engine_.ReadSound(tools::SoundEntryBody(payload), &loaded.read);
    loaded.sound->SetKind(kind);
    if (loaded.sound->GetPath()) {
      std::string error;
      loaded.has_audio = tools::ReadWavFile(loaded.sound->GetPath(), &loaded.audio, &error);
    }
    return loaded;
  }

  testing::SoundTestEngine engine_;
};

// count frames of the music codec of row over a tone.
std::vector<uint8_t> MusicFrames(int row, int count) {
  music::MusicCodecInfo info{};
  music::kMusicCodecTable[row].GetInfo(&info);
  tools::PcmAudio audio;
  audio.channels = info.channels;
  audio.sample_rate = info.sample_rate;
  audio.samples = Tone(size_t{info.samples_per_frame} * info.channels * count, 0.031);
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(tools::EncodeMusicFrames(row, audio, &out, &error)) << error;
  return out;
}

TEST_F(PayloadTest, StoredFilesAreCopiedAsTheyStand) {
  for (size_t n : {size_t{0}, size_t{8192}, size_t{8193}}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    const Loaded loaded = Load({.tag = MakeTag("7499"), .name = "bell", .stored_name = "bell.wav", .body = bytes});
    ASSERT_TRUE(loaded.read);
    EXPECT_STREQ(loaded.sound->GetName(), "bell");
    EXPECT_EQ(loaded.sound->GetFileSize(), n);
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(tools::ReadFileBytes(loaded.sound->GetPath(), &file, &error));
    EXPECT_EQ(file, bytes);
    EXPECT_EQ(loaded.sound->GetStatus(), SoundStatus::kDecoded);
  }
  EXPECT_EQ(engine_.temp_files.size(), 3u);

  // A MIDI sound keeps its kind although the temporary name has no known extension.
  const std::vector<uint8_t> kind_first = tools::WriteToBytes([](CChunkStream& s) {
    tools::WriteChunk(s, MakeTag("7404"), [](CChunkStream& k) { k.WriteByte(kSoundMidi); });
    tools::WriteSoundPayload(s, {.tag = MakeTag("7499"), .name = "tune", .body = {'M', 'T', 'h', 'd'}});
    s.WriteInt(kTagEnd);
  });
  CSoundObject* midi = engine_.ReadSound(kind_first);
  EXPECT_EQ(midi->GetKind(), kSoundMidi);
  EXPECT_TRUE(std::string(midi->GetPath()).ends_with(".tmp"));
}

// A "7498" record of 12 bytes claims 2^24 samples; sixteen of them would write 512 MiB.
// The samples are charged to the load's budget before they are made, so the file and the
// decoder's memory stop at the budget and the payload fails; the refusal spends nothing,
// so the sound after it still decodes.
TEST_F(PayloadTest, BlockRecordsWithoutBodiesStopAtTheBudget) {
  std::vector<uint8_t> records;
  for (int i = 0; i < 16; ++i) {
    uint8_t header[12] = {};
    StoreLE32(header, 12);
    StoreLE32(header + 4, kDecompMaxRecordSamples);
    records.insert(records.end(), header, header + 12);
  }
  const std::vector<uint8_t> next =
      tools::SoundEntryBody({.tag = MakeTag("7499"), .name = "next", .body = {1, 2, 3}});
  for (const bool with_budget : {true, false}) {
    SCOPED_TRACE(with_budget);
    platform::base::DecodeBudget budget;
    CSoundObject* sound = engine_.ReadSound(
        tools::SoundEntryBody({.tag = MakeTag("7498"), .name = "hush", .body = records}), nullptr,
        with_budget ? &budget : nullptr);
    EXPECT_EQ(sound->GetStatus(), SoundStatus::kDecodeFailed);
    ASSERT_NE(sound->GetPath(), nullptr);
    const uint64_t written = std::filesystem::file_size(sound->GetPath());
    // Without a load the payload is held to the fixed amount a load starts with.
    EXPECT_LE(written, platform::base::DecodeBudget::kBaseBytes);
    if (with_budget) {
      EXPECT_FALSE(budget.spent());
      EXPECT_LE(budget.peak(), budget.Allowance());
      EXPECT_LE(written + 64 * 1024, budget.Allowance());
      EXPECT_EQ(engine_.ReadSound(next, nullptr, &budget)->GetStatus(), SoundStatus::kDecoded);
    }
  }
}

// A stored file's byte count is a claim: the file is charged a portion at a time as its
// bytes arrive. A claim of nearly 2 GB in a few bytes fails its sound alone, the sound
// after it decodes with the same budget, and a stored file larger than the fixed amount
// loads when its bytes are there.
TEST_F(PayloadTest, AStoredFileIsChargedAsItsBytesArrive) {
  std::vector<uint8_t> claim = tools::SoundEntryBody(
      {.tag = MakeTag("7499"), .name = "big", .body = std::vector<uint8_t>(100, 7)});
  // The chunk and the file both claim 1 999 999 000 bytes.
  StoreLE32(claim.data() + 4, 1999999000u);
  StoreLE32(claim.data() + 19, 1999999000u);
  constexpr size_t kLarge = size_t{70} << 20;
  std::vector<uint8_t> large_body(kLarge);
  for (size_t i = 0; i < kLarge; i += 4096) large_body[i] = static_cast<uint8_t>(i >> 12);
  const std::vector<uint8_t> large =
      tools::SoundEntryBody({.tag = MakeTag("7499"), .name = "large", .body = large_body});
  const std::vector<uint8_t> next =
      tools::SoundEntryBody({.tag = MakeTag("7499"), .name = "next", .body = {1, 2, 3}});
  struct Case {
    const char* name;
    const std::vector<uint8_t>* body;
    SoundStatus status;
    uint64_t file_size;
  };
  const Case kCases[] = {
      {"a claim of 2 GB in 100 bytes", &claim, SoundStatus::kDecodeFailed, 0},
      {"a valid 70 MB file", &large, SoundStatus::kDecoded, kLarge},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The budget of a load that has received the body's bytes.
    platform::base::DecodeBudget budget = platform::base::DecodeBudget::ForBytes(c.body->size());
    CSoundObject* sound = engine_.ReadSound(*c.body, nullptr, &budget);
    EXPECT_EQ(sound->GetStatus(), c.status);
    if (c.file_size != 0) {
      ASSERT_NE(sound->GetPath(), nullptr);
      EXPECT_EQ(std::filesystem::file_size(sound->GetPath()), c.file_size);
    }
    EXPECT_FALSE(budget.spent());
    EXPECT_LE(budget.used(), 64 * 1024 + c.body->size());
    EXPECT_EQ(engine_.ReadSound(next, nullptr, &budget)->GetStatus(), SoundStatus::kDecoded);
    engine_.manager->RemoveSound(sound);
  }
}

// A sound owns one temporary file at a time: the next payload's file replaces it, binding
// the sound elsewhere or deleting it removes it; payloads past a few are passed over.
TEST_F(PayloadTest, ASoundOwnsOneTemporaryFile) {
  std::vector<uint8_t> body = tools::WriteToBytes([](CChunkStream& s) {
    for (int i = 0; i < 10; ++i)
      tools::WriteSoundPayload(s, {.tag = MakeTag("7499"), .name = "bell", .body = {uint8_t(i)}});
    s.WriteInt(kTagEnd);
  });
  platform::base::DecodeBudget budget;
  CSoundObject* sound = engine_.ReadSound(body, nullptr, &budget);
  EXPECT_EQ(sound->GetPayloadCount(), 4u);
  // Each payload read cost the load a fixed amount and its bytes.
  EXPECT_EQ(budget.used(), 4u * (64 * 1024 + 1));
  ASSERT_NE(sound->GetPath(), nullptr);
  const std::string path = sound->GetPath();
  EXPECT_EQ(engine_.temp_files, std::vector<std::string>{path});
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  auto files_here = [&] {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      n += entry.path().filename().string().starts_with("sws");
    return n;
  };
  const size_t before = files_here();

  sound->SetFile("/nonexistent/other.wav");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(engine_.temp_files.empty());
  EXPECT_EQ(files_here(), before - 1);

  CSoundObject* second = engine_.ReadSound(body);
  const std::string second_path = second->GetPath();
  ASSERT_TRUE(std::filesystem::exists(second_path));
  engine_.manager->RemoveSound(second);
  EXPECT_FALSE(std::filesystem::exists(second_path));
  EXPECT_TRUE(engine_.temp_files.empty());

  // Given away, the file stays with whoever took it.
  CSoundObject* third = engine_.ReadSound(body);
  const std::string given = third->ReleaseTempFile();
  EXPECT_EQ(given, third->GetPath());
  engine_.manager->RemoveSound(third);
  EXPECT_TRUE(std::filesystem::exists(given));
  std::filesystem::remove(given);
}

// Every payload costs the load's budget; one the budget cannot hold makes no file and
// spends nothing, so the load goes on.
TEST_F(PayloadTest, PayloadsOfALoadStopWhenTheBudgetIsSpent) {
  platform::base::DecodeBudget nearly;
  ASSERT_TRUE(nearly.Take(platform::base::DecodeBudget::kBaseBytes - 1000));
  CSoundObject* sound = engine_.ReadSound(
      tools::SoundEntryBody({.tag = MakeTag("7499"), .name = "late", .body = {1, 2, 3}}), nullptr,
      &nearly);
  EXPECT_EQ(sound->GetPath(), nullptr);
  EXPECT_EQ(sound->GetStatus(), SoundStatus::kDecodeFailed);
  EXPECT_FALSE(nearly.spent());
  EXPECT_EQ(nearly.used(), platform::base::DecodeBudget::kBaseBytes - 1000);
  EXPECT_TRUE(engine_.temp_files.empty());
}

TEST_F(PayloadTest, CodedPayloadsDecodeIntoWaveFiles) {
  std::vector<int16_t> speech;
  std::string error;
  ASSERT_TRUE(tools::ReadRawPcmFile("/usr/share/codec2/raw/hts1a.raw", &speech, &error)) << error;
  std::vector<uint8_t> lr24;
  size_t frames = 0;
  ASSERT_EQ(tools::EncodeLr24(speech, &lr24, &frames), 0);
  std::vector<int16_t> reference;
  ASSERT_EQ(tools::DecodeLr24(lr24, 1.0f, &reference, &frames), 0);

  const Loaded voice = Load({.tag = MakeTag("7491"), .name = "voice", .body = lr24});
  ASSERT_TRUE(voice.has_audio);
  EXPECT_EQ(voice.audio.channels, 1);
  EXPECT_EQ(voice.audio.sample_rate, 8000u);
  EXPECT_EQ(voice.audio.samples, reference);

  // LQ36 in each family, as kvx-speech decodes it; mode 7 repeats the family used last.
  for (int layers : {1, 2}) {
    SCOPED_TRACE(layers);
    std::vector<uint8_t> lq36;
    ASSERT_EQ(tools::EncodeLq36(speech, layers, &lq36, &frames), 0);
    std::vector<int16_t> expected;
    size_t trailing = 0;
    ASSERT_EQ(tools::DecodeLq36(lq36, layers, 1.0f, &expected, &frames, &trailing), 0);
    for (uint8_t mode : {static_cast<uint8_t>(layers - 1), uint8_t{7}}) {
      const Loaded layered = Load({.tag = MakeTag("7490"), .name = "q", .mode = mode, .body = lq36});
      ASSERT_TRUE(layered.has_audio);
      EXPECT_EQ(layered.sound->GetCodecMode(), mode);
      EXPECT_EQ(layered.audio.samples, expected);
    }
  }

  // Ten MB24 frames of 140 bytes give 10240 samples.
  const std::vector<uint8_t> mb24 = MusicFrames(1, 10);
  ASSERT_EQ(mb24.size(), 1400u);
  const Loaded mono = Load({.tag = MakeTag("7495"), .name = "tune", .rate = 22050, .body = mb24});
  ASSERT_TRUE(mono.has_audio);
  EXPECT_EQ(mono.audio.samples.size(), 10240u);
  EXPECT_EQ(mono.audio.sample_rate, 22050u);

  // Stereo MBS48: 88200 bytes per second, blocks of 4; a short last frame is padded.
  std::vector<uint8_t> mbs48 = MusicFrames(0, 3);
  mbs48.resize(mbs48.size() - 100);
  const Loaded stereo = Load({.tag = MakeTag("7496"), .name = "st", .channels = 2, .rate = 22050, .body = mbs48});
  ASSERT_TRUE(stereo.has_audio);
  EXPECT_EQ(stereo.audio.channels, 2);
  EXPECT_EQ(stereo.audio.samples.size(), 3u * 1024 * 2);
  std::vector<uint8_t> file;
  ASSERT_TRUE(tools::ReadFileBytes(stereo.sound->GetPath(), &file, &error));
  EXPECT_EQ(LoadLE32(file.data() + 28), 88200u);
  EXPECT_EQ(file[32], 4);

  // Block-coded.
  const std::vector<int16_t> samples = Tone(5000, 0.02);
  const Loaded block = Load({.tag = MakeTag("7498"), .name = "blk", .rate = 11025,
                             .body = tools::EncodeBlockStream(samples, {.kind = kDecompSplitBytes, .bytes = tools::ByteCoding::kArithmetic})});
  ASSERT_TRUE(block.has_audio);
  EXPECT_EQ(block.audio.samples, samples);
  EXPECT_EQ(block.audio.sample_rate, 11025u);
  // Formats no device plays fail the decoding and leave the sound unqueued.
  for (auto [channels, rate] : {std::pair<uint16_t, uint32_t>{0, 8000}, {9, 8000}, {1, 0}, {2, 192001}}) {
    const Loaded refused = Load({.tag = MakeTag("7498"), .name = "no", .channels = channels, .rate = rate,
                                 .body = tools::EncodeBlockStream(samples, {})});
    EXPECT_TRUE(refused.read);
    EXPECT_EQ(refused.sound->GetStatus(), SoundStatus::kDecodeFailed);
  }
}

TEST_F(PayloadTest, UnlinkedFamiliesAreReportedNotDecoded) {
  CSoundCodecLinks::Instance().UnlinkSpeech(MakeTag("7491"));
  CSoundCodecLinks::Instance().UnlinkSpeech(MakeTag("7490"));
  CSoundCodecLinks::Instance().UnlinkMusic();
  for (uint32_t tag : {MakeTag("7491"), MakeTag("7493"), MakeTag("7490")}) {
    const Loaded loaded = Load({.tag = tag, .name = "x", .body = std::vector<uint8_t>(70, 1)});
    EXPECT_TRUE(loaded.read);
    EXPECT_EQ(loaded.sound->GetStatus(), SoundStatus::kCodecNotAvailable);
    EXPECT_EQ(loaded.sound->GetPath(), nullptr);
    EXPECT_FALSE(engine_.codecs.FindCodec(tag)->IsAvailable());
  }
  EXPECT_TRUE(engine_.temp_files.empty());
  engine_.manager->ProcessSoundQueues();
  for (CSoundObject* sound : engine_.manager->sounds().Items<CSoundObject>()) EXPECT_FALSE(sound->IsOpen());
}

TEST_F(PayloadTest, AcceptanceByChannelsAndRate) {
  const CCodecEntry* mbs20 = engine_.codecs.FindCodec(MakeTag("7494"));
  ASSERT_NE(mbs20, nullptr);
  EXPECT_FALSE(mbs20->AcceptsSound(nullptr));
  EXPECT_TRUE(engine_.codecs.FindCodec(MakeTag("7499"))->AcceptsSound(engine_.ReadSound({'E', 'N', 'D', ' '})));
}

}  // namespace
}  // namespace plenar
