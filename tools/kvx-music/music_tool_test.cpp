// kvx-music on real music: 10-second asc-music excerpts (held out of the codebook
// training) through every variant, with and without lost frames; and the tool's JSON.
#include "tools/kvx-music/music_tool.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "gtest/gtest.h"
#include "player/codecs/music/music_codec.h"
#include "player/format/decode_budget.h"

namespace plenar::music {
namespace {

// A 10-second excerpt of an asc-music track at a rate and channel count, made by sox.
tools::PcmAudio Excerpt(int rate, int channels) {
  const std::string path =
      testing::TempDir() + "asc_" + std::to_string(rate) + "_" + std::to_string(channels) + ".wav";
  const std::string command = "sox -V1 /usr/share/games/asc/music/machine_wars.mp3 -D -b 16 -r " +
                              std::to_string(rate) + " -c " + std::to_string(channels) + " " +
                              path + " trim 40 10";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  tools::PcmAudio audio;
  std::string error;
  EXPECT_TRUE(tools::ReadWavFile(path, &audio, &error)) << error;
  return audio;
}

double Energy(const tools::PcmAudio& a, size_t from, size_t count) {
  double e = 0;
  for (size_t i = from * a.channels; i < (from + count) * a.channels && i < a.samples.size(); ++i) {
    e += static_cast<double>(a.samples[i]) * a.samples[i];
  }
  return e;
}

// The distances first measured with the committed tables; a later build may be worse by
// at most 1 dB.
struct Baseline {
  const char* variant;
  double lsd_db;
  double lost_lsd_db;
};
constexpr Baseline kBaselines[] = {
    {"MBS48", 9.52, 10.32}, {"MB24", 9.87, 10.64}, {"MBS20", 8.74, 9.65},
    {"MB10", 9.39, 10.24},  {"MB8", 9.15, 10.62},
};

TEST(MusicToolTest, RealMusicThroughEveryVariant) {
  for (const Baseline& b : kBaselines) {
    SCOPED_TRACE(b.variant);
    const int row = VariantRow(b.variant);
    MusicCodecInfo info{};
    kMusicCodecTable[row].GetInfo(&info);
    const tools::PcmAudio input = Excerpt(info.sample_rate, info.channels);
    ASSERT_EQ(input.Frames(), 10u * info.sample_rate);
    std::vector<uint8_t> coded;
    const MusicStreamResult encoded = EncodeMusic(row, input, &coded);
    ASSERT_TRUE(encoded.error.empty()) << encoded.error;
    const int n = info.samples_per_frame;
    const int frames = static_cast<int>((input.Frames() + n - 1) / n) + 2;
    EXPECT_EQ(encoded.frames, frames);
    EXPECT_EQ(coded.size(), static_cast<size_t>(frames) * VariantFrameBytes(row));

    tools::PcmAudio output;
    const MusicStreamResult decoded = DecodeMusic(row, coded, {}, &output);
    ASSERT_TRUE(decoded.error.empty()) << decoded.error;
    EXPECT_EQ(decoded.samples, static_cast<int64_t>(frames) * n);
    // The output delayed by 2N keeps the input's energy within 3 dB.
    const double ratio = Energy(output, 2 * n, input.Frames()) / Energy(input, 0, input.Frames());
    EXPECT_LT(std::fabs(10 * std::log10(ratio)), 3.0);
    const MusicDistance d = CompareMusic(input, output, 2 * n, info.sample_rate);
    EXPECT_GT(d.frames, 100);
    EXPECT_LE(d.lsd_db, b.lsd_db + 1.0);

    tools::PcmAudio lossy;
    const MusicStreamResult lost = DecodeMusic(row, coded, {20, 21, 60, 61, 62, 63, 64}, &lossy);
    EXPECT_EQ(lost.lost, 7);
    EXPECT_EQ(lossy.samples.size(), output.samples.size());
    const MusicDistance dl = CompareMusic(input, lossy, 2 * n, info.sample_rate);
    EXPECT_LE(dl.lsd_db, b.lost_lsd_db + 1.0);
    std::printf("%s: lsd %.2f dB, with losses %.2f dB, energy %.2f dB\n", b.variant, d.lsd_db,
                dl.lsd_db, 10 * std::log10(ratio));
  }
}

TEST(MusicToolTest, CommandsPrintJsonAndRefuseBadArguments) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunMusicTool({"budget", "--config", "229504"}), 0);
  EXPECT_EQ(RunMusicTool({"info", "--variant", "MB8"}), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("{\"config\": 229504, \"sample_rate\": 8000, \"channels\": 2, "
                     "\"frame_length\": 512, \"P\": 1024, \"frame_bits\": 1024, "
                     "\"long_bits\": 850, \"long_vectors\": 61, \"medium_bits\": 908, "
                     "\"medium_vectors\": 65, \"short_bits\": 798, \"short_vectors\": 57, "
                     "\"peak_vectors\": 4}"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"frame_bytes\": 64, \"config\": 98432, \"delay\": 1024}"), std::string::npos)
      << out;
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunMusicTool({"budget", "--config", "98433"}), 1);
  EXPECT_EQ(RunMusicTool({"info", "--variant", "MB9"}), 1);
  EXPECT_EQ(RunMusicTool({"decode", "--variant", "MB8", "--lose", "1,x", "a", "b"}), 1);
  EXPECT_EQ(RunMusicTool({"compare", "--variant", "MB8", "--delay", "3", "a", "b"}), 1);
  // A WAVE file at the wrong rate is refused.
  const tools::PcmAudio wrong = Excerpt(16000, 1);
  const std::string path = testing::TempDir() + "asc_16000_1.wav";
  EXPECT_EQ(RunMusicTool({"encode", "--variant", "MB8", path, testing::TempDir() + "x"}), 1);
  testing::internal::GetCapturedStderr();
}

// The samples a decode holds are asked of the budget in force before they are made: with
// room for the decoder but not for them the decode is refused before decoding; with room
// for them and its working buffers it decodes, and the samples give their charge back when
// they go.
TEST(MusicToolTest, DecodingChargesItsSamplesToTheBudgetInForce) {
  const int row = VariantRow("MB8");
  MusicCodecInfo info{};
  kMusicCodecTable[row].GetInfo(&info);
  tools::PcmAudio tone;
  tone.sample_rate = info.sample_rate;
  tone.channels = info.channels;
  for (int i = 0; i < 10 * info.sample_rate * info.channels; ++i)
    tone.samples.push_back(static_cast<int16_t>(4000 * std::sin(i * 0.05)));
  std::vector<uint8_t> coded;
  ASSERT_TRUE(EncodeMusic(row, tone, &coded).error.empty());
  const uint64_t frames = coded.size() / VariantFrameBytes(row);
  const uint64_t needed = frames * info.samples_per_frame * info.channels * sizeof(int16_t);
  {
    // Whatever the decoder makes once for good is made outside the budgets below.
    tools::PcmAudio warm;
    ASSERT_TRUE(DecodeMusic(row, coded, {}, &warm).error.empty());
  }
  // What an open decoder holds.
  uint64_t opened = 0;
  {
    platform::base::DecodeBudget budget;
    const CBudgetInForce in_force(&budget);
    MusicCodecHandle* handle = nullptr;
    ASSERT_EQ(kMusicCodecTable[row].OpenDecoder(&handle), 0);
    kMusicCodecTable[row].CloseDecoder(&handle);
    opened = budget.peak();
  }

  struct Case {
    uint64_t room;
    bool decodes;
  };
  const uint64_t working = opened + (uint64_t{64} << 10);
  // Beside the blocks, the hook charges the pages of its map that their addresses reach: a
  // few where malloc packs blocks, some 80 KiB where a sanitizer's allocator spreads them.
  const uint64_t bookkeeping = uint64_t{128} << 10;
  for (const Case c :
       {Case{working + needed / 2, false}, Case{working + needed + bookkeeping, true}}) {
    SCOPED_TRACE(c.room);
    platform::base::DecodeBudget budget = platform::base::DecodeBudget::ForBytes(coded.size());
    MusicStreamResult r;
    size_t samples = 0;
    platform::base::DecodeCharge spent(&budget);
    ASSERT_TRUE(spent.Reserve(budget.Allowance() - c.room));
    {
      const CBudgetInForce in_force(&budget);
      tools::PcmAudio output;
      r = DecodeMusic(row, coded, {}, &output);
      samples = output.samples.size();
    }
    EXPECT_EQ(r.error.empty(), c.decodes) << r.error;
    EXPECT_EQ(samples, c.decodes ? needed / sizeof(int16_t) : 0u);
    if (!c.decodes) {
      EXPECT_NE(r.error.find("allow"), std::string::npos) << r.error;
    }
    std::string().swap(r.error);  // its message was made in the budget
    EXPECT_EQ(budget.used(), spent.held());
  }
}

}  // namespace
}  // namespace plenar::music
