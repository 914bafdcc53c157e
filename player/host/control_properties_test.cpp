/*
 * Tests the property rules, the start view handed to a player and the persisted stream. The view
 * tests run ApplyParameters against a CRecordingProxy, then look at the view it recorded and at
 * its list of calls. The stream tests save a property set to bytes, in some cases patch a few of
 * them, and load the result. Several of them use fixed offsets, so a change to the map's order or
 * to a value's encoding means working those offsets out again.
 */
#include "player/host/control_properties.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/com/bstr.h"
#include "player/host/control_persistence.h"
#include "player/host/recording_proxy.h"
#include "player/scene/matrix4x4.h"

namespace plenar {
namespace {

// A null pointer leaves the text absent, which is how a null text is told from one without
// characters.
PropertyValue Text(const char16_t* text) {
  PropertyValue v;
  v.type = PropertyType::kText;
  if (text) v.text = text;
  return v;
}

PropertyValue Number(PropertyType type, double n) {
  PropertyValue v;
  v.type = type;
  v.number = n;
  return v;
}

TEST(ControlPropertiesTest, ColourTextsAreThirtyTwoBitLongs) {
  struct Case {
    const char16_t* text;
    uint32_t background;
    uint32_t progress_bar;
  };
  // Each row goes through the same parser and differs by what the two callers do with the result:
  // a range error gives each its own default, and only the background is cut to 24 bits. "-1"
  // becomes 0xFFFFFFFF for the bar and 0xFFFFFF for the background; the long row of zeros shows
  // that the value counts for the range, not the number of digits.
  const Case kCases[] = {
      {u"FF8000", 0xFF8000, 0xFF8000},
      {u"1FF8000", 0xFF8000, 0x1FF8000},
      {nullptr, 0, 0xFFFFFF},
      {u"FFFFFFFF", 0, 0xFFFFFF},  // past the long's range
      {u"80000000", 0, 0xFFFFFF},
      {u"7fffffff", 0xFFFFFF, 0x7FFFFFFF},
      {u"-80000000", 0, 0x80000000},
      {u"-1", 0xFFFFFF, 0xFFFFFFFF},
      {u"  0x00ff00 trailing", 0x00FF00, 0x00FF00},
      {u"#FF0000", 0, 0},  // stops at the first character that is no digit
      {u"0x", 0, 0},
      {u"", 0, 0},
      {u"000000000000000000000000000000ABCDEF", 0xABCDEF, 0xABCDEF},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text ? platform::com::Utf16ToUtf8(c.text) : "null");
    const std::u16string text = c.text ? c.text : u"";
    EXPECT_EQ(BackgroundColourOf(c.text ? &text : nullptr), c.background);
    EXPECT_EQ(ProgressBarColourOf(c.text ? &text : nullptr), c.progress_bar);
  }
}

TEST(ControlPropertiesTest, PutsFollowTheirRules) {
  CKorvexProperties p;
  EXPECT_EQ(p.frame_skip, kVariantTrue);
  EXPECT_EQ(p.progress_bar_colour, 0xFFFFFFu);
  EXPECT_EQ(p.anti_aliasing_delay_ms, 1000.0);

  // SPEED is kept negated and reads back as set.
  ASSERT_TRUE(p.Put(kDispSpeed, Number(PropertyType::kFloat, 30)));
  EXPECT_EQ(p.speed, -30.0f);
  PropertyValue v;
  ASSERT_TRUE(p.Get(kDispSpeed, &v));
  EXPECT_EQ(v.number, 30.0);

  // Out-of-range values are refused and the old ones kept.
  ASSERT_TRUE(p.Put(kDispAntiAliasing, Number(PropertyType::kLong, 2)));
  EXPECT_FALSE(p.Put(kDispAntiAliasing, Number(PropertyType::kLong, 3)));
  EXPECT_FALSE(p.Put(kDispAntiAliasing, Number(PropertyType::kLong, -1)));
  EXPECT_EQ(p.anti_aliasing, 2);
  EXPECT_FALSE(p.Put(kDispAntiAliasingDelay, Number(PropertyType::kDouble, -1)));
  // NaN compares false with everything, so a plain test for below zero would let it through.
  EXPECT_FALSE(p.Put(kDispAntiAliasingDelay, Number(PropertyType::kDouble, NAN)));
  EXPECT_EQ(p.anti_aliasing_delay_ms, 1000.0);

  // Any nonzero bool is VARIANT_TRUE.
  ASSERT_TRUE(p.Put(kDispViewFinished, Number(PropertyType::kBool, 5)));
  EXPECT_EQ(p.view_finished, kVariantTrue);

  // A null PBCOLOR gives the default bar colour and leaves the background alone.
  ASSERT_TRUE(p.Put(kDispBgColor, Text(u"FF8000")));
  ASSERT_TRUE(p.Put(kDispPbColor, Text(u"123456")));
  ASSERT_TRUE(p.Put(kDispPbColor, Text(nullptr)));
  EXPECT_EQ(p.progress_bar_colour, 0xFFFFFFu);
  EXPECT_EQ(p.background_colour, 0xFF8000u);
  EXPECT_FALSE(p.pbcolor.has_value());

  ASSERT_TRUE(p.Get(kDispVersion, &v));
  EXPECT_EQ(v.text, u"5.3.0.228");
  // The version can be read but has no put, and a method id such as kDispTriggerEvent has neither.
  EXPECT_FALSE(p.Put(kDispVersion, Text(u"6")));
  EXPECT_FALSE(p.Get(kDispTriggerEvent, &v));

  p.Reset();
  EXPECT_FALSE(p.bgcolor.has_value());
  EXPECT_EQ(p.background_colour, 0u);
  EXPECT_EQ(p.speed, 0.0f);
}

TEST(ControlPropertiesTest, PropertyNamesMatchIgnoringCase) {
  ASSERT_NE(FindKorvexProperty("bgcolor"), nullptr);
  EXPECT_EQ(FindKorvexProperty("bgcolor")->dispid, kDispBgColor);
  EXPECT_EQ(FindKorvexProperty("ANTIALIASINGDELAY")->type, PropertyType::kDouble);
  EXPECT_EQ(FindKorvexProperty("Version"), nullptr);  // not persisted
  EXPECT_EQ(FindKorvexProperty("SRCX"), nullptr);
}

TEST(ControlPropertiesTest, ApplyParametersWritesTheStartView) {
  CKorvexProperties p;
  p.Put(kDispBgColor, Text(u"1FF8000"));
  p.Put(kDispSpeed, Number(PropertyType::kFloat, 30));
  p.Put(kDispAxis, Text(u"y"));
  p.Put(kDispResize, Number(PropertyType::kFloat, 2.5));
  p.Put(kDispLink, Text(u"http://h/\u00e9"));
  p.Put(kDispTarget, Text(u"_blank"));
  // Y is left at 0, so only two turns happen and their order shows in the result.
  p.Put(kDispInitRotX, Number(PropertyType::kFloat, 90));
  p.Put(kDispInitRotZ, Number(PropertyType::kFloat, 90));
  CRecordingProxy proxy;
  p.ApplyParameters(proxy);

  const CViewState& view = proxy.player_view;
  EXPECT_EQ(view.background_colour, 0x1FF8000u);  // unmasked here
  EXPECT_TRUE(view.background_changed);
  EXPECT_EQ(view.start_axis.x, 0.0f);
  EXPECT_EQ(view.start_axis.y, 1.0f);
  EXPECT_EQ(view.start_axis.z, 0.0f);
  EXPECT_EQ(view.start_speed, -0.5f);
  EXPECT_EQ(view.start_zoom, 2.5f);
  EXPECT_EQ(view.GetString(kViewLinkUrl), "http://h/\xc3\xa9");
  EXPECT_EQ(view.GetString(kViewLinkTarget), "_blank");
  EXPECT_EQ(view.start_angles[0], 90.0f);
  EXPECT_EQ(view.start_angles[1], 0.0f);
  EXPECT_EQ(view.start_angles[2], 90.0f);
  // Z after X, each on the left: Rz · Rx.
  CMatrix4x4 rx, rz, expected;
  // The factor and the matrix calls are those of ApplyParameters, so the floats can be compared
  // exactly. There is no third factor in the product, so the test counts on the recorded view
  // beginning with an identity start rotation.
  rx.SetRotation({1, 0, 0}, 90 * 0.017453292f);
  rz.SetRotation({0, 0, 1}, 90 * 0.017453292f);
  rz.Multiply(&expected, rx);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(view.start_rotation.m[i], expected.m[i]) << i;
  // The staging copy holds the same, and the player is told to take it last.
  EXPECT_EQ(proxy.Staging().start_speed, -0.5f);
  EXPECT_EQ(proxy.Staging().GetString(kViewLinkTarget), "_blank");
  ASSERT_FALSE(proxy.calls.empty());
  EXPECT_EQ(proxy.calls.back(), "ResetView");
}

TEST(ControlPropertiesTest, ApplyParametersReadsEveryAxisForm) {
  struct Case {
    const char16_t* axis;
    float x, y, z;
  };
  // The player's axis before: (0, 0, 1) from a reset, here marked as (7, 7, 7).
  const Case kCases[] = {
      {u"x", 1, 7, 7},
      {u"Z", 7, 7, 1},
      {u"1,2.5, -3", 1, 2.5f, -3},
      {u" +0.5,1e1,2", 0.5f, 10, 2},
      {u"1,2", 7, 7, 7},
      {u"1 ,2,3", 7, 7, 7},
      {u"XY", 7, 7, 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(platform::com::Utf16ToUtf8(c.axis));
    CKorvexProperties p;
    p.Put(kDispAxis, Text(c.axis));
    CRecordingProxy proxy;
    const float seven[3] = {7, 7, 7};
    // Sevens mark the components that were not written: a letter changes one of them, three
    // numbers change all, and a text that fails part way, such as "1,2", changes none because the
    // numbers are parsed to the end before the first is sent.
    proxy.player_view.Write(kViewStartAxis, 12, seven);
    p.ApplyParameters(proxy);
    EXPECT_EQ(proxy.player_view.start_axis.x, c.x);
    EXPECT_EQ(proxy.player_view.start_axis.y, c.y);
    EXPECT_EQ(proxy.player_view.start_axis.z, c.z);
  }
}

TEST(ControlPropertiesTest, ApplyParametersWithNothingSet) {
  CKorvexProperties p;
  CRecordingProxy proxy;
  // Both are preset so that the test sees the flag being cleared and the zoom being left alone.
  proxy.player_view.background_changed = true;
  proxy.player_view.start_zoom = 3;
  p.ApplyParameters(proxy);
  EXPECT_FALSE(proxy.player_view.background_changed);
  EXPECT_EQ(proxy.player_view.start_zoom, 3.0f);  // RESIZE 0 leaves it
  EXPECT_FALSE(proxy.player_view.GetString(kViewLinkUrl).has_value());
  // Each write is listed as offset and size, in the order colour, colour flag, spin speed, word.
  // These four go out even with nothing set; the axis, zoom, link, target and angles do not.
  const std::vector<std::string> expected = {"WriteViewState 28 4", "WriteViewState 24 1",
                                             "WriteViewState 44 4", "WriteViewState 4 4",
                                             "ResetView"};
  EXPECT_EQ(proxy.calls, expected);
}

// --- The persisted stream ---------------------------------------------------------------

std::vector<uint8_t> SavedStream(const std::vector<uint8_t>& embedded, const CKorvexProperties& p,
                                 ControlExtent extent = {400, 300}) {
  CMemoryByteStream stream;
  EXPECT_EQ(SaveControlStream(stream, embedded, extent, p), PersistResult::kOk);
  return stream.Bytes();
}

TEST(ControlPersistenceTest, StreamRoundTrips) {
  CKorvexProperties p;
  p.Put(kDispSrc, Text(u"models/car.kvx"));
  p.Put(kDispBgColor, Text(u"FF8000"));
  p.Put(kDispSpeed, Number(PropertyType::kFloat, 30));
  p.Put(kDispAntiAliasing, Number(PropertyType::kLong, 2));
  p.Put(kDispAntiAliasingDelay, Number(PropertyType::kDouble, 250.5));
  p.Put(kDispDisablePb, Number(PropertyType::kBool, 1));
  p.Put(kDispInitRotY, Number(PropertyType::kFloat, -45));
  p.Put(kDispLink, Text(u""));
  const std::vector<uint8_t> embedded = {1, 2, 3, 4, 5};
  const std::vector<uint8_t> bytes = SavedStream(embedded, p);

  // n, the n bytes and four zero bytes, then the extent.
  const std::vector<uint8_t> prefix = {5, 0, 0,    0, 1, 2, 3,    4, 5, 0, 0,
                                       0, 0, 0x90, 1, 0, 0, 0x2C, 1, 0, 0};
  // The prefix is 21 bytes long: 4 for the size, 5 embedded, 4 for the skip count and 8 for the
  // extent, with 400 as 90 01 and 300 as 2C 01. The first property therefore starts at 21.
  ASSERT_GE(bytes.size(), prefix.size());
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), bytes.begin()));
  // SRC follows as a text: VT_BSTR, its byte count and UTF-16LE.
  EXPECT_EQ(bytes[21], 8);
  // "models/car.kvx" has 14 code units, so 28 bytes.
  EXPECT_EQ(bytes[23], 28);
  EXPECT_EQ(bytes[27], 'm');
  EXPECT_EQ(bytes[28], 0);

  CMemoryByteStream stream(bytes);
  std::vector<uint8_t> loaded_embedded;
  ControlExtent extent;
  CKorvexProperties loaded;
  ASSERT_EQ(LoadControlStream(stream, &loaded_embedded, &extent, &loaded), PersistResult::kOk);
  EXPECT_EQ(stream.Remaining(), 0u);
  EXPECT_EQ(loaded_embedded, embedded);
  EXPECT_EQ(extent.cx, 400u);
  EXPECT_EQ(extent.cy, 300u);
  EXPECT_EQ(loaded.src, u"models/car.kvx");
  EXPECT_EQ(loaded.background_colour, 0xFF8000u);  // parsed on load
  EXPECT_EQ(loaded.speed, -30.0f);
  EXPECT_EQ(loaded.anti_aliasing, 2);
  EXPECT_EQ(loaded.anti_aliasing_delay_ms, 250.5);
  EXPECT_EQ(loaded.disable_pb, kVariantTrue);
  EXPECT_EQ(loaded.init_rot[1], -45.0f);
  EXPECT_EQ(loaded.link, u"");
  EXPECT_FALSE(loaded.target.has_value());
  EXPECT_EQ(loaded.progress_bar_colour, 0xFFFFFFu);
  // Saved again it is the same stream.
  EXPECT_EQ(SavedStream(loaded_embedded, loaded), bytes);
}

TEST(ControlPersistenceTest, SkipCountPassesOverBytes) {
  CKorvexProperties p;
  p.Put(kDispTarget, Text(u"_top"));
  std::vector<uint8_t> bytes = SavedStream({}, p);
  // No embedded object: size 0, then a skip count of 8 and eight ignored bytes.
  bytes[4] = 8;
  // The extent began at offset 8; the filler pushes it to 16, where the load arrives only if it
  // honours the count.
  bytes.insert(bytes.begin() + 8, 8, 0xEE);
  CMemoryByteStream stream(bytes);
  std::vector<uint8_t> embedded = {9};
  ControlExtent extent;
  CKorvexProperties loaded;
  ASSERT_EQ(LoadControlStream(stream, &embedded, &extent, &loaded), PersistResult::kOk);
  EXPECT_EQ(loaded.target, u"_top");
  EXPECT_EQ(embedded, std::vector<uint8_t>{9});  // a size of 0 leaves the held object
}

TEST(ControlPersistenceTest, HostileStreamsFailWithoutEffect) {
  CKorvexProperties p;
  p.Put(kDispSrc, Text(u"a.kvx"));
  // Offsets in this stream: size at 0, two embedded bytes at 4, skip count at 6, extent at 10,
  // SRC's type at 18, its byte count at 20 and its ten text bytes at 24, then INITROTX's type at
  // 34.
  const std::vector<uint8_t> good = SavedStream({7, 7}, p);
  auto with = [&](size_t at, std::vector<uint8_t> patch) {
    std::vector<uint8_t> bytes = good;
    std::copy(patch.begin(), patch.end(), bytes.begin() + at);
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    PersistResult result;
    std::vector<uint8_t> embedded_after;
  };
  // The embedded object is read before the properties, so it stays when they fail.
  const std::vector<uint8_t> kHeld = {1}, kRead = {7, 7}, kNone;
  // The size FF FF FF 00 is under the 256 MiB bound, so the remaining length refuses it; 01 00 00
  // 10 is 0x10000001, one past the bound. Both leave the embedded object empty, as it is cleared
  // before the check. A skip of 256 exceeds the 116 bytes that follow. Cutting 3 bytes leaves half
  // of the last type number.
  const Case kCases[] = {
      {"empty", {}, PersistResult::kReadFault, kHeld},
      {"size past the stream", with(0, {0xFF, 0xFF, 0xFF, 0x00}), PersistResult::kBadData, kNone},
      {"size past the bound", with(0, {0x01, 0x00, 0x00, 0x10}), PersistResult::kBadData, kNone},
      {"skip past the end", with(6, {0x00, 0x01, 0, 0}), PersistResult::kReadFault, kRead},
      {"truncated map", {good.begin(), good.end() - 3}, PersistResult::kReadFault, kRead},
      {"text of odd length", with(18, {8, 0, 9, 0, 0, 0}), PersistResult::kBadData, kRead},
      {"text past the end", with(18, {8, 0, 0, 0, 0, 1}), PersistResult::kReadFault, kRead},
      {"float stored as a long", with(34, {3, 0}), PersistResult::kBadData, kRead},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CMemoryByteStream stream(c.bytes);
    std::vector<uint8_t> embedded = {1};
    ControlExtent extent{5, 6};
    CKorvexProperties loaded;
    loaded.Put(kDispSrc, Text(u"old"));
    EXPECT_EQ(LoadControlStream(stream, &embedded, &extent, &loaded), c.result);
    // In the truncated and float rows SRC was already read as "a.kvx" when the load failed, so the
    // old text shows that nothing is stored before the whole map is in.
    EXPECT_EQ(loaded.src, u"old");
    EXPECT_EQ(extent.cx, 5u);
    EXPECT_EQ(embedded, c.embedded_after);
  }
}

TEST(ControlPersistenceTest, ARefusedStoredValueIsSkipped) {
  CKorvexProperties p;
  p.Put(kDispAntiAliasing, Number(PropertyType::kLong, 1));
  p.Put(kDispFrameSkip, Number(PropertyType::kBool, 0));
  std::vector<uint8_t> bytes = SavedStream({}, p);
  // AntiAliasing is the twelfth value; store 7 in it.
  size_t at = 0;
  // Finds the type number 3 followed by the low half of the value 1. The 6 leaves room for a type
  // and a 32-bit value, and the last match wins; AntiAliasing is the only kLong in the map.
  for (size_t i = 0; i + 6 <= bytes.size(); ++i)
    if (bytes[i] == 3 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0) at = i;
  ASSERT_NE(at, 0u);
  bytes[at + 2] = 7;
  CMemoryByteStream stream(bytes);
  std::vector<uint8_t> embedded;
  ControlExtent extent;
  CKorvexProperties loaded;
  ASSERT_EQ(LoadControlStream(stream, &embedded, &extent, &loaded), PersistResult::kOk);
  // 0 is the value of the fresh object, not the stored 7; frame_skip starts out true, so reading
  // false shows that the load went on.
  EXPECT_EQ(loaded.anti_aliasing, 0);
  EXPECT_EQ(loaded.frame_skip, kVariantFalse);  // the values after it still load
}

}  // namespace
}  // namespace plenar
