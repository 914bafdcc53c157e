/*
 * Treats the view state as a record addressed by byte offset and size, where a range is accepted
 * only when it stays inside one field. Writes are checked through the named members and reads
 * through plain buffers, so both ways into the same storage have to agree. Strings have calls of
 * their own and appear in a raw read only as a set or unset word.
 */
#include "player/host/view_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace plenar {
namespace {

TEST(ViewStateTest, RangesInsideOneFieldReachTheirMembers) {
  CViewState state;
  const float y = 2.5f;
  // An axis is three floats of four bytes, so offset 4 skips x and lands on y.
  ASSERT_TRUE(state.Write(kViewStartAxis + 4, 4, &y));
  EXPECT_EQ(state.start_axis.y, 2.5f);
  // The pan offsets are elements (1, 4) and (2, 4) of the pan matrix.
  const float pan[2] = {0.25f, -0.5f};
  // A matrix row takes 16 bytes: byte 12 is float 3, which is row 0, column 3, and byte 28 is
  // float 7, which is row 1, column 3.
  ASSERT_TRUE(state.Write(kViewPan + 12, 4, &pan[0]));
  ASSERT_TRUE(state.Write(kViewPan + 28, 4, &pan[1]));
  EXPECT_EQ(*state.centring.ElementAt(0, 3), 0.25f);
  EXPECT_EQ(*state.centring.ElementAt(1, 3), -0.5f);
  const uint8_t on = 1;
  ASSERT_TRUE(state.Write(kViewBilinear, 1, &on));
  EXPECT_EQ(state.wanted_material_flag, 1);
  const uint32_t colour = 0x112233;
  ASSERT_TRUE(state.Write(kViewBackgroundColour, 4, &colour));
  EXPECT_EQ(state.background_colour, 0x112233u);

  // A whole matrix goes out as sixteen floats, row by row.
  float matrix[16];
  ASSERT_TRUE(state.Read(kViewPan, 64, matrix));
  EXPECT_EQ(matrix[3], 0.25f);
  // The diagonal still has its starting value of 1, since only the two pan elements were written.
  EXPECT_EQ(matrix[0], 1.0f);
  float spin_axis[3];
  ASSERT_TRUE(state.Read(kViewSpinAxis, 12, spin_axis));
  EXPECT_EQ(spin_axis[2], 1.0f);
  float zooms[4];
  ASSERT_TRUE(state.Read(kViewZoomDistance, 4, &zooms[0]));
  ASSERT_TRUE(state.Read(kViewStartZoom, 4, &zooms[3]));
  EXPECT_EQ(zooms[0], 1.0f);
  EXPECT_EQ(zooms[3], 1.0f);
}

TEST(ViewStateTest, RefusesRangesAcrossFieldsAndRawStrings) {
  struct Case {
    const char* name;
    int32_t offset;
    int32_t size;
  };
  // Refused ranges may begin inside a field and still run out of it: eight bytes from byte 60 of a
  // 64-byte matrix would end four bytes past it.
  const Case kCases[] = {
      {"across start speed and angles", kViewStartSpeed, 8},
      {"across two matrices", kViewRotation + 60, 8},
      {"past the last byte", kViewByte710, 2},
      {"between fields", 400, 4},
      {"before the first field", 0, 4},
      {"zero size", kViewWord, 0},
      {"negative size", kViewWord, -4},
      {"string pointer", kViewLinkUrl, 4},
      {"inside a string", kViewLinkTarget + 1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CViewState state;
    // The nonzero fill makes a stray write visible in the members checked below, which some of the
    // cases start at.
    std::vector<uint8_t> bytes(64, 0xAB);
    EXPECT_FALSE(state.Write(c.offset, c.size, bytes.data()));
    EXPECT_EQ(state.word, 0);
    EXPECT_EQ(state.start_speed, 0.0f);
  }
  CViewState state;
  uint8_t out[8] = {};
  EXPECT_FALSE(state.Read(kViewStartSpeed, 8, out));
  EXPECT_FALSE(state.Read(kViewLinkUrl, 8, out));
}

TEST(ViewStateTest, AStringReadAsAWordOnlySaysWhetherItIsSet) {
  CViewState state;
  // Starting at 7 shows that the read really stores 0 for an unset string.
  uint32_t word = 7;
  ASSERT_TRUE(state.Read(kViewLinkUrl, 4, &word));
  EXPECT_EQ(word, 0u);
  ASSERT_TRUE(state.SetString(kViewLinkUrl, "http://example.invalid/a"));
  ASSERT_TRUE(state.Read(kViewLinkUrl, 4, &word));
  EXPECT_EQ(word, 1u);
  EXPECT_EQ(state.GetString(kViewLinkUrl), "http://example.invalid/a");
  EXPECT_FALSE(state.SetString(kViewWord, "x"));
  // Null clears the string, so StringOrNull goes back to null.
  ASSERT_TRUE(state.SetString(kViewLinkUrl, nullptr));
  EXPECT_EQ(state.StringOrNull(kViewLinkUrl), nullptr);
}

TEST(ViewStateTest, ResetRestoresTheStartValues) {
  CViewState state;
  const float speed = 3.0f;
  state.Write(kViewSpinSpeed, 4, &speed);
  state.SetString(kViewString20, "x");
  state.zoom = 5.0f;
  state.reference_zoom = 2.0f;
  state.ResetState();
  EXPECT_EQ(state.spin_speed, 0.0f);
  EXPECT_FALSE(state.GetString(kViewString20));
  EXPECT_EQ(state.zoom, 1.0f);
  EXPECT_EQ(state.reference_zoom, 0.0f);
  // The test never changes the axis, so this shows that a reset gives z its start value of 1, not
  // 0.
  EXPECT_EQ(state.axis.z, 1.0f);
}

}  // namespace
}  // namespace plenar
