/*
 * Trains one pass on up to eight seconds of a codec2 sample recording and checks that the result
 * is repeatable, that the given rows survive, that the phase book stays in its span and that a
 * trained cell has moved.
 */
#include "tools/kvx-speech-train/lq36_train.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/wav_io/wav_io.h"

namespace plenar::tools {
namespace {

TEST(Lq36TrainTest, OnePassTwiceGivesTheSameBooksWithTheGivenRows) {
  std::vector<int16_t> speech;
  std::string error;
  ASSERT_TRUE(ReadRawPcmFile("/usr/share/codec2/raw/vk5qi.raw", &speech, &error)) << error;
  // The minimum keeps a shorter recording from being padded with zeros.
  speech.resize(std::min<size_t>(speech.size(), 8000 * 8));
  Lq36TrainingSet set;
  AddTrainingSpeech(speech, &set);
  ASSERT_GT(set.voiced.size(), 300u);
  ASSERT_FALSE(set.phases.empty());
  const std::string a = FormatLq36Books(TrainLq36Books(set, 1), "");
  const std::string b = FormatLq36Books(TrainLq36Books(set, 1), "");
  EXPECT_EQ(a, b);

  const LQ36Books books = TrainLq36Books(set, 1);
  // These are rows the trainer holds fixed: index 0 of the books, one of the first three phase
  // rows, and the prediction of pair 1, which is not solved for.
  EXPECT_FLOAT_EQ(books.twoStage[0].first[0].x, 0.2914f);
  EXPECT_FLOAT_EQ(books.twoStage[4].factor[0].y, 16.5231f);
  EXPECT_FLOAT_EQ(books.twoStage[3].alternative[0].y, -0.7579f);
  EXPECT_FLOAT_EQ(books.single[1][0].y, -0.1580f);
  EXPECT_FLOAT_EQ(books.phase[2].x, 0.4796f);
  EXPECT_FLOAT_EQ(books.prediction[0][1][0], -0.5256f);
  for (const LQ36Vector& v : books.phase) {
    EXPECT_TRUE(v.x >= 0.39f && v.x <= 2.85f && v.y >= 0.22f && v.y <= 6.04f);
  }
  // A pass moves the seed cells.
  EXPECT_NE(books.twoStage[1].first[5].x, Lq36SeedBooks().twoStage[1].first[5].x);
}

}  // namespace
}  // namespace plenar::tools
