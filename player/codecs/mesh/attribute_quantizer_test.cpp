#include "player/codecs/mesh/attribute_quantizer.h"

#include <cmath>
#include <limits>
#include <vector>

#include "gtest/gtest.h"

namespace plenar::qc {
namespace {

TEST(AttributeQuantizerTest, Levels) {
  struct Case {
    int bits;
    int32_t colour, tex_coord, position;
  };
  const Case kCases[] = {
      {0, 0, 0, 0},
      {1, 1, 1, 1},
      {7, 127, 127, 127},
      // Texture coordinates leave 2^b - 1 from 9 bits on, positions from 11 bits on.
      {8, 255, 255, 255},
      {9, 511, 510, 511},
      {10, 1023, 1020, 1023},
      {11, 2047, 2040, 2046},
      {12, 4095, 4080, 4092},
      {24, (1 << 24) - 1, (1 << 24) - (1 << 16), (1 << 24) - (1 << 14)},
      // A float holds integers exactly only up to 2^24: wider quantisation has no levels.
      {25, 0, 0, 0},
      {-1, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(ColourLevels(c.bits), c.colour);
    EXPECT_EQ(TexCoordLevels(c.bits), c.tex_coord);
    EXPECT_EQ(PositionLevels(c.bits), c.position);
  }
}

TEST(AttributeQuantizerTest, RoundsHalfAwayFromZero) {
  EXPECT_EQ(RoundHalfAway(2.5), 3.0);
  EXPECT_EQ(RoundHalfAway(-2.5), -3.0);
  EXPECT_EQ(RoundHalfAway(2.4999), 2.0);
  EXPECT_EQ(RoundHalfAway(-0.4), 0.0);
  EXPECT_TRUE(std::isnan(RoundHalfAway(std::nan(""))));
}

TEST(AttributeQuantizerTest, Colours) {
  const int bits[3] = {8, 7, 6};
  // Y at its top, I at its bottom, Q at its middle; then values outside the unit cube's
  // image and NaN, which are clamped to the levels.
  std::vector<float> colours = {0.9999f, -0.5959f, 0.0f,  //
                                2.0f,    -3.0f,    std::nanf("")};
  QuantizeColours(colours, bits);
  EXPECT_EQ(colours, (std::vector<float>{255, 0, 32, 255, 0, 0}));
  std::vector<float> back(colours.size());
  DequantizeColours(colours, bits, back);
  EXPECT_FLOAT_EQ(back[0], 0.9999f);
  EXPECT_FLOAT_EQ(back[1], -0.5959f);
  EXPECT_NEAR(back[2], 0.0f, 1.0453f / 63 / 2);
  // A channel of no levels decodes to its offset instead of dividing by zero.
  const int none[3] = {0, 0, 0};
  DequantizeColours(colours, none, back);
  EXPECT_EQ(back[0], 0.0f);
  EXPECT_FLOAT_EQ(back[1], -0.5959f);
  EXPECT_FLOAT_EQ(back[2], -0.5227f);
}

TEST(AttributeQuantizerTest, TexCoordsSpanTheirLevels) {
  for (int bits : {8, 10, 12}) {
    SCOPED_TRACE(bits);
    std::vector<float> tex = {-1.0f, 2.0f, 0.5f, 0.25f, 3.0f, 2.0f};
    float min[2];
    float range = 0;
    MeasureTexCoordBounds(tex, min, &range);
    EXPECT_EQ(min[0], -1.0f);
    EXPECT_EQ(min[1], 0.25f);
    EXPECT_EQ(range, 4.0f);  // the larger extent serves both axes
    const std::vector<float> original = tex;
    QuantizeTexCoords(tex, bits, min, range);
    const float n = static_cast<float>(TexCoordLevels(bits));
    EXPECT_EQ(tex[0], 0.0f);
    EXPECT_EQ(tex[4], n);  // u = min + range maps onto the last level, 1020 for 10 bits
    std::vector<float> back(tex.size());
    DequantizeTexCoords(tex, bits, min, range, back);
    for (size_t i = 0; i < tex.size(); ++i) EXPECT_NEAR(back[i], original[i], range / n / 2);
  }
}

TEST(AttributeQuantizerTest, PositionsOfTheListedVerticesOnly) {
  const std::vector<float> positions = {0, 0, 0, 100, 100, 100, 2, 4, 8};
  const std::vector<int32_t> ids = {0, 2, 7};  // vertex 1 is not coded, 7 does not exist
  const PositionSet set{positions, ids};
  float min[3];
  float range = 0;
  MeasurePositionBounds({&set, 1}, min, &range);
  EXPECT_EQ(range, 8.0f);
  std::vector<float> q = positions;
  QuantizePositions(q, 11, min, range);
  EXPECT_EQ(q[8], 2046.0f);  // 11 bits: 0..2046, not 2047
  EXPECT_EQ(q[6], RoundHalfAway(2046.0 * 2 / 8));
}

TEST(AttributeQuantizerTest, ZeroRangeQuantisesEverythingToZero) {
  std::vector<float> positions = {5, 5, 5, 5, 5, 5};
  const std::vector<int32_t> ids = {0, 1};
  const PositionSet set{positions, ids};
  float min[3];
  float range = 0;
  MeasurePositionBounds({&set, 1}, min, &range);
  EXPECT_EQ(range, 1.0f);
  QuantizePositions(positions, 14, min, range);
  EXPECT_EQ(positions, std::vector<float>(6, 0.0f));
  std::vector<float> back(6);
  DequantizePositions(positions, 14, min, range, back);
  EXPECT_EQ(back, std::vector<float>(6, 5.0f));
  // A range that is not positive (as a damaged stream may give) quantises to 0 too.
  std::vector<float> values = {1, 2, std::numeric_limits<float>::infinity(), 4};
  QuantizeTexCoords(values, 8, min, 0.0f);
  EXPECT_EQ(values, std::vector<float>(4, 0.0f));
}

}  // namespace
}  // namespace plenar::qc
