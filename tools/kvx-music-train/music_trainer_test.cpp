// The trainer is deterministic, and the committed tables serve every configuration and
// hold the values the format fixes.
#include "tools/kvx-music-train/music_trainer.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/music/music_decoder.h"
#include "player/codecs/music/music_encoder.h"
#include "testing/wav_io/wav_io.h"

namespace plenar::music {
namespace {

// Runs the real program in two separate processes, so that nothing held in memory can carry over
// from one run to the other.
TEST(MusicTrainerTest, TwoRunsWriteTheSameFile) {
  const std::string wav = testing::TempDir() + "train_8000.wav";
  // The recording is converted once and both runs read the same file. It keeps 8 seconds, of which
  // --seconds 5 uses the first 40000 samples per channel.
  ASSERT_EQ(std::system(("sox -V1 /usr/share/games/asc/music/frontiers.mp3 -D -b 16 -r 8000 " +
                         wav + " trim 20 8")
                            .c_str()),
            0);
  std::vector<uint8_t> files[2];
  for (int run = 0; run < 2; ++run) {
    const std::string out = testing::TempDir() + "train_" + std::to_string(run) + ".inc";
    const std::string command =
        std::string(KVX_MUSIC_TRAIN) + " --class 8 --passes 1 --seconds 5 --out " + out + " " + wav;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string error;
    ASSERT_TRUE(tools::ReadFileBytes(out, &files[run], &error)) << error;
  }
  // Two empty or cut-off files would also be equal, so the size is checked first.
  EXPECT_GT(files[0].size(), 100000u);
  EXPECT_EQ(files[0], files[1]);
}

TEST(MusicTrainerTest, CommittedTablesServeEveryConfiguration) {
  for (int i = 0; i < kConfigurationCount; ++i) {
    const uint32_t id = ConfigurationAt(i).id;
    MusicDecoderState* d = DecoderInit(id);
    MusicEncoderState* e = EncoderInit(id);
    // EXPECT lets the loop go on, so one run reports every configuration that fails to open.
    EXPECT_NE(d, nullptr) << id;
    EXPECT_NE(e, nullptr) << id;
    DecoderDestroy(d);
    EncoderDestroy(e);
  }
  // The values the format gives are kept through training.
  const MusicCodebooks* mb8 = BuiltInCodebooks(0);
  // The pointer is read through just below, so a missing table set has to stop the test here.
  ASSERT_NE(mb8, nullptr);
  const int16_t long8[4] = {24, -3148, -3111, 106};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(mb8->spectrum[kLongBlock][0][k], long8[k]);
  // Stored bark values are in steps of 1/2048: -1269 / 2048 is about -0.6196. The tolerance of
  // 0.001 allows about two steps.
  EXPECT_NEAR(mb8->bark[kLongBlock][0] / 2048.0, -0.6196, 1e-3);
  EXPECT_NEAR(mb8->bark[kLongBlock][1] / 2048.0, -0.7993, 1e-3);
  EXPECT_FLOAT_EQ(mb8->lsp[0], 0.2702f);
  EXPECT_FLOAT_EQ(mb8->lsp[1], 0.5096f);
  EXPECT_FLOAT_EQ(mb8->lsp[2], 0.6437f);
  const int16_t long22[4] = {-3113, 97, 229, 309};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(BuiltInCodebooks(4)->spectrum[kLongBlock][0][k], long22[k]);
  const float* lsp11 = BuiltInCodebooks(2)->lsp;
  EXPECT_FLOAT_EQ(lsp11[0], 0.1103f);
  EXPECT_FLOAT_EQ(lsp11[1], 0.3862f);
  EXPECT_FLOAT_EQ(lsp11[2], 0.6863f);
  // Predictors stay inside [0, 0.9].
  for (int set = 0; set < kParamSetCount; ++set) {
    const MusicCoderParams& p = ParamSet(set);
    // Skips the first-stage and split rows, as UpdateLsp lays them out; the last 2 * lpc_order
    // values are the predictors.
    const int rows = (1 << p.lsp_stage1_bits) + (1 << p.lsp_split_bits);
    const float* rho = BuiltInCodebooks(set)->lsp + rows * p.lpc_order;
    for (int i = 0; i < 2 * p.lpc_order; ++i) {
      EXPECT_GE(rho[i], 0.0f) << set;
      // This limit is wider than the 0.5 to which the trainer clamps the predictors it updates.
      EXPECT_LE(rho[i], 0.9f) << set;
    }
  }
}

}  // namespace
}  // namespace plenar::music
