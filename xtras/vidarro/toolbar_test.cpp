/*
 * Drives a Toolbar with a fake video, a test host and a graphics context that records copies
 * instead of drawing. The fixture supplies a blank bitmap through the resource lookup and a sprite
 * 100 wide and 66 high, so the strip covers rows 50 to 66. The event tests draw once first, which
 * hands the toolbar the sprite's bounds, then send mouse events and compare the video's recorded
 * calls.
 */
#include "xtras/vidarro/toolbar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

#include "xtras/vidarro/fake_video.h"
#include "xtras/vidarro/test_host.h"

namespace vidarro {
namespace {

std::vector<uint8_t>& StripBitmap() {
  // The vector is never destroyed, so the spans Lookup returns stay valid for the whole run.
  static auto& bytes = *new std::vector<uint8_t>;
  if (bytes.empty()) {
    const MoaBitmapInfoHeader header{40, 152, 16, 1, 4, 0, 0, 0, 0, 0, 0};
    // A 40 byte header, 16 colours of 4 bytes, and 16 rows of 152 * 4 / 8 = 76 bytes, which make
    // 1216.
    bytes.resize(40 + 64 + 1216, 0);
    std::memcpy(bytes.data(), &header, 40);
  }
  return bytes;
}

std::span<const uint8_t> Lookup(void*, const char* name) {
  if (std::strcmp(name, "TOOLBAR") != 0) return {};
  return StripBitmap();
}

// Records each copy: destination left and width, source columns.
class RecordingGC : public testing::Owned<IMoaMmGC> {
 public:
  MoaError GetNativeGCInfo(MoaMmNativeGCInfo* info) override {
    *info = {};
    return kMoaErr_NoErr;
  }
  MoaError Blit(const MoaRect* dst, IMoaMmGC*, const MoaRect* src) override {
    blits.push_back({dst->left, dst->right - dst->left, src->left, src->right, dst->top,
                     dst->bottom});
    // The copy is recorded before it may fail, so fail_at counts from 1 and 0 never matches.
    return fail_at == static_cast<int>(blits.size()) ? kMoaErr_Failed : kMoaErr_NoErr;
  }
  std::vector<std::vector<int32_t>> blits;
  int fail_at = 0;
};

class ToolbarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lookup must be in place before Initialize, which loads the bitmap.
    SetBitmapResourceLookup(&Lookup);
    video.state = kVideoPaused;
    video.duration = 4600;
    toolbar.Initialize(100);
    toolbar.SetVisible(1);
    info.bounds = MoaRect{0, 0, 66, 100};  // top, left, bottom, right
  }
  void TearDown() override { SetBitmapResourceLookup(nullptr); }

  MoaBool Event(int32_t code, int32_t h, int32_t v = 60) {
    const MoaMmEventInfo event{code, 0, v, h};
    // Neither 0 nor 1, so a handler that leaves the result unset fails the comparisons.
    MoaBool handled = 7;
    EXPECT_EQ(toolbar.ProcessEvent(&event, &state, &handled), 0);
    return handled;
  }

  testing::TestHost host;
  testing::FakeVideo video;
  // Declared after the video and host it points to, so it is destroyed before them.
  Toolbar toolbar{&video, &host};
  MoaMmSpriteInfo info{};
  MoaMmPlayerState state{1};
};

TEST_F(ToolbarTest, DrawsThePicturesForTheState) {
  auto* gc = new RecordingGC;
  video.time = 2300;  // half way: the handle in the middle of its travel
  ASSERT_EQ(toolbar.Image(&info, &state, gc), 0);
  EXPECT_EQ(toolbar.context(), gc);
  // The order is compared too: the handle overlaps the track and has to be copied after it. Its
  // offset, 2300 * 45 / 4600 = 22.5, is cut to 22, which gives 38.
  const std::vector<std::vector<int32_t>> expected = {
      {0, 16, 0, 16, 50, 66},      // play (paused)
      {16, 7, 126, 133, 50, 66},   // left cap
      {85, 15, 96, 111, 50, 66},   // step forward, 15 wide
      {69, 16, 64, 80, 50, 66},    // step back
      {62, 7, 137, 144, 50, 66},   // right cap
      {23, 39, 133, 137, 50, 66},  // track, stretched
      {38, 8, 144, 152, 50, 66},   // handle: 16 + 2300 * 45 / 4600
  };
  EXPECT_EQ(gc->blits, expected);

  // Running with play pressed: the pause picture, pressed. A failed copy stops the rest.
  gc->blits.clear();
  video.state = kVideoRunning;
  Event(kMoaMmEvent_MouseDown, 5);
  // Play is copied, then the left cap fails, so exactly two copies are recorded.
  gc->fail_at = 2;
  toolbar.Image();
  ASSERT_EQ(gc->blits.size(), 2u);
  // Index 2 is the source's left column: 32 for pause plus 16 for pressed.
  EXPECT_EQ(gc->blits[0][2], 48);
  // Makes the toolbar let go of the context before the test releases its own hold.
  toolbar.Destroy();
  gc->Release();
}

TEST_F(ToolbarTest, SmallOrHiddenSpritesDrawNothing) {
  // One is a row short of the 16 needed, the other a column short of the 64.
  const MoaRect small[] = {{0, 0, 15, 100}, {0, 0, 66, 63}};
  auto* gc = new RecordingGC;
  for (const MoaRect& r : small) {
    info.bounds = r;
    toolbar.Image(&info, &state, gc);
    EXPECT_EQ(toolbar.context(), nullptr);
  }
  info.bounds = MoaRect{0, 0, 66, 100};
  toolbar.SetVisible(0);
  toolbar.Image(&info, &state, gc);
  EXPECT_EQ(toolbar.context(), nullptr);
  EXPECT_TRUE(gc->blits.empty());
  gc->Release();
}

TEST_F(ToolbarTest, ButtonsActOnReleaseOverThemselves) {
  auto* gc = new RecordingGC;
  toolbar.Image(&info, &state, gc);
  struct Case {
    const char* what;
    int32_t down_h;
    int32_t up_h;
    std::vector<std::string> calls;
    MoaBool up_handled;
  };
  // A release over another button still counts as handled though it calls nothing; one at 200 is
  // off the strip and unhandled. Both must raise the pressed button.
  const Case cases[] = {
      {"play", 5, 8, {"play"}, 1},
      {"step back", 70, 80, {"back"}, 1},
      {"step forward", 90, 99, {"forward"}, 1},
      {"play released over step back only raises", 5, 75, {}, 1},
      {"released outside the strip", 5, 200, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    video.calls.clear();
    // Play pauses a running video, so each case starts paused to get the play call.
    video.state = kVideoPaused;
    EXPECT_EQ(Event(kMoaMmEvent_MouseDown, c.down_h), 1);
    EXPECT_TRUE(toolbar.play_pressed() || toolbar.back_pressed() || toolbar.forward_pressed());
    EXPECT_EQ(Event(kMoaMmEvent_MouseUp, c.up_h), c.up_handled);
    EXPECT_EQ(video.calls, c.calls);
    EXPECT_FALSE(toolbar.play_pressed() || toolbar.back_pressed() || toolbar.forward_pressed());
  }
  // Play while running pauses.
  video.state = kVideoRunning;
  toolbar.ButtonPlayAction();
  EXPECT_EQ(video.state, kVideoPaused);
  EXPECT_EQ(Event(kMoaMmEvent_MouseDown, 5, 10), 0);  // above the strip
  gc->Release();
}

TEST_F(ToolbarTest, SliderClicksAndDragsSeekAndEndingADragResetsTheCues) {
  auto* gc = new RecordingGC;
  video.time = 0;
  toolbar.Image(&info, &state, gc);
  ASSERT_EQ(toolbar.rects().handle.left, 16);
  // A click right of the handle: 8 pixels on, a seek there, paused.
  video.state = kVideoRunning;
  EXPECT_EQ(Event(kMoaMmEvent_MouseDown, 50), 1);
  EXPECT_EQ(toolbar.rects().handle.left, 24);
  // The quotient is 817.7, cut to 817.
  EXPECT_EQ(video.calls, (std::vector<std::string>{"pause", "seek 817"}));  // 8 * 4600 / 45
  EXPECT_EQ(video.state, kVideoPaused);
  Event(kMoaMmEvent_MouseUp, 50);

  // A drag of the handle to the far right may pass the duration by a pixel's worth.
  video.calls.clear();
  video.next_cue = 2;
  // The handle now covers 24 to 32, so 26 grabs it rather than stepping the slider.
  EXPECT_EQ(Event(kMoaMmEvent_MouseDown, 26), 1);
  EXPECT_TRUE(toolbar.tracking());
  // The move is reported as unhandled, yet it drags the handle and seeks.
  EXPECT_EQ(Event(kMoaMmEvent_MouseMove, 500), 0);
  EXPECT_EQ(toolbar.rects().handle.left, 62);
  // 46 * 4600 / 45 gives 4702. No pause is recorded, as the click already paused the video.
  EXPECT_EQ(video.calls, (std::vector<std::string>{"seek 4702"}));
  EXPECT_EQ(video.next_cue, 2);
  // The release lies off the strip but still ends the drag, and only then does the next cue return
  // to 0.
  Event(kMoaMmEvent_MouseUp, 500);
  EXPECT_FALSE(toolbar.tracking());
  EXPECT_EQ(video.next_cue, 0);
  gc->Release();
}

}  // namespace
}  // namespace vidarro
