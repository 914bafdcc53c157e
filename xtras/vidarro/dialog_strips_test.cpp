// The properties dialog's transport and cue point list, driven by events.
#include "xtras/vidarro/dialog_strips.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xtras/vidarro/cue_point_list.h"
#include "xtras/vidarro/dialog_preview.h"

namespace vidarro {
namespace {

// Records what a strip draws.
class RecordingCanvas : public DialogCanvas {
 public:
  void DrawControlImage(const MoaRect& sheet, const MoaRect&) override { images.push_back(sheet); }
  void DrawTextString(const std::string& text, const MoaRect& rect, bool highlight) override {
    texts.push_back((highlight ? "*" : "") + text + "@" + std::to_string(rect.top));
  }
  std::vector<MoaRect> images;
  std::vector<std::string> texts;
};

// A video of 10 s that only keeps its state and time.
class StillVideo : public PreviewVideo {
 public:
  bool OnOpenDocument(const char*, platform::window::WindowId, int32_t, int32_t, int32_t, int32_t,
                      int32_t, int16_t, uint8_t) override {
    return true;
  }
  bool OnOpenToScan(const char*) override { return true; }
  void SetLoop(int16_t) override {}
  int16_t GetState() const override { return state; }
  void MediaPlay() override { state = kRunning; }
  void MediaPause() override { state = kPaused; }
  void MediaStepBack() override { log.push_back("back"); }
  void MediaStepFwd() override { log.push_back("forward"); }
  void ShowWindow() override {}
  void SetActiveSegment(int32_t, int32_t) override {}
  void SetRate(double) override {}
  void SetVolume(int16_t) override {}
  void SetBalance(int16_t) override {}
  int32_t GetCurrentStreamTime() override { return time_ms; }
  void SetCurrentStreamTime(int32_t ms) override {
    time_ms = ms;
    log.push_back("seek " + std::to_string(ms));
  }
  int32_t GetDuration() override { return 10000; }
  int32_t GetVideoWidth() override { return 320; }
  int32_t GetVideoHeight() override { return 240; }
  void ServiceMovie() override {}

  int16_t state = kRunning;
  int32_t time_ms = 0;
  std::vector<std::string> log;
};

MoaPoint At(int32_t h, int32_t v) { return {v, h}; }

TEST(CtlToolbarTest, ReleasesAreTakenEverywhereAndButtonsActOnlyWhereTheyWerePressed) {
  StillVideo video;
  CtlToolbar strip(&video);
  strip.CollectRects();
  // The strip's geometry: left 12, bottom 250, 273 wide.
  EXPECT_EQ(strip.rects().play.left, 12);
  EXPECT_EQ(strip.rects().track.right, 12 + 273 - 38);
  EXPECT_EQ(strip.rects().forward.right, 285);

  // A release on the strip outside its buttons is still taken.
  EXPECT_TRUE(strip.ProcessEvent({kDlgRelease, At(150, 300)}));
  // Play pressed and released over step back only raises the buttons.
  EXPECT_TRUE(strip.ProcessEvent({kDlgPress, At(15, 240)}));
  EXPECT_TRUE(strip.play_pressed());
  EXPECT_TRUE(strip.ProcessEvent({kDlgRelease, At(260, 240)}));
  EXPECT_FALSE(strip.play_pressed());
  EXPECT_EQ(video.state, PreviewVideo::kRunning);
  // Pressed and released on play: the running video pauses.
  strip.ProcessEvent({kDlgPress, At(15, 240)});
  strip.ProcessEvent({kDlgRelease, At(15, 240)});
  EXPECT_EQ(video.state, PreviewVideo::kPaused);
  // Step forward, then a press left off the strip and a release-elsewhere.
  strip.ProcessEvent({kDlgPress, At(280, 240)});
  strip.ProcessEvent({kDlgRelease, At(280, 240)});
  EXPECT_FALSE(strip.ProcessEvent({kDlgPress, At(5, 100)}));
  EXPECT_TRUE(strip.ProcessEvent({kDlgReleaseElsewhere, At(5, 100)}));
  EXPECT_EQ(video.log, (std::vector<std::string>{"forward"}));
}

TEST(CtlToolbarTest, TheSliderSeeksAndDragsLeaveTheVideoPaused) {
  StillVideo video;
  CtlToolbar strip(&video);
  RecordingCanvas canvas;
  strip.Image(canvas);  // places the handle at time 0: x 28
  EXPECT_EQ(strip.rects().handle.left, 28);
  // A click right of the handle moves it 8 pixels: (36 - 28) * 10000 / (254 - 28 - 8).
  EXPECT_TRUE(strip.ProcessEvent({kDlgPress, At(100, 240)}));
  EXPECT_EQ(strip.rects().handle.left, 36);
  EXPECT_EQ(video.state, PreviewVideo::kPaused);
  EXPECT_EQ(video.log.back(), "seek " + std::to_string(8 * 10000 / 218));
  strip.ProcessEvent({kDlgRelease, At(100, 240)});
  // A drag follows the ticks' cursor and ends with the release.
  EXPECT_TRUE(strip.ProcessEvent({kDlgPress, At(40, 240)}));
  EXPECT_TRUE(strip.tracking());
  // Clamped to the slider: the handle's left at the right cap's left (247), a pixel past
  // the duration's place (246).
  EXPECT_FALSE(strip.ProcessEvent({kDlgTick, At(500, 240)}));
  EXPECT_EQ(strip.rects().handle.left, 247);
  EXPECT_EQ(video.log.back(), "seek " + std::to_string((247 - 28) * 10000 / 218));
  strip.ProcessEvent({kDlgRelease, At(500, 240)});
  EXPECT_FALSE(strip.tracking());
  // The pictures come from the sheet's transport columns, the pause picture while paused
  // is the play picture.
  canvas.images.clear();
  strip.Image(canvas);
  ASSERT_EQ(canvas.images.size(), 7u);
  EXPECT_EQ(canvas.images[0].left, 404);
  EXPECT_EQ(canvas.images[2].left, 404 + 96);
  EXPECT_EQ(canvas.images[2].right - canvas.images[2].left, 15);
}

CuePointList Points(int n) {
  CuePointList cues;
  for (int i = 0; i < n; ++i)
    cues.AddCuePoint(1000 * (i + 1), ("cue " + std::to_string(i)).c_str());
  return cues;
}

TEST(CtlCuePointTest, TheScrollBarShowsOnlyWhenTheListDoesNotFit) {
  struct Case {
    int count;
    size_t pictures;  // the scroll bar's pictures
    int first_after;  // the first line after two presses of the down button
  };
  const Case kCases[] = {{10, 0, 0}, {11, 5, 1}, {12, 5, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.count);
    CuePointList cues = Points(c.count);
    CtlCuePoint list(&cues);
    RecordingCanvas canvas;
    list.Image(canvas);
    EXPECT_EQ(canvas.images.size(), c.pictures);
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(list.ProcessEvent({kDlgPress, At(567, 230)}));
      EXPECT_TRUE(list.down_pressed());
      EXPECT_TRUE(list.ProcessEvent({kDlgRelease, At(567, 230)}));
    }
    EXPECT_EQ(list.first_line(), c.first_after);
    canvas.texts.clear();
    list.DrawControlText(canvas, {56, 306, 239, 575});
    EXPECT_EQ(canvas.texts.size(), 10u);
    EXPECT_EQ(canvas.texts[0], "cue " + std::to_string(c.first_after) + "@60");
  }
}

TEST(CtlCuePointTest, SelectionByClickTimeAndRevalidation) {
  CuePointList cues = Points(11);
  CtlCuePoint list(&cues);
  // Line 2 of the list (v 56 + 2 * 18); below the last line nothing.
  list.ProcessEvent({kDlgPress, At(400, 56 + 2 * 18 + 5)});
  EXPECT_EQ(list.selected(), 2);
  RecordingCanvas canvas;
  list.DrawControlText(canvas, {56, 306, 239, 575});
  EXPECT_EQ(canvas.texts[2], "*cue 2@96");
  EXPECT_EQ(canvas.texts.back(), "3000@224");  // the selected point's time
  list.ButtonDownAction();
  list.ProcessEvent({kDlgPress, At(400, 56 + 10 * 18 - 1)});
  EXPECT_EQ(list.selected(), 10);
  // Removing the selected last point clears the selection; the scrolled list that now
  // fits moves back by a line.
  cues.RemoveCuePoint(11);
  list.Revalidate();
  EXPECT_EQ(list.selected(), -1);
  EXPECT_EQ(list.first_line(), 0);
  CuePointList few = Points(3);
  CtlCuePoint short_list(&few);
  short_list.ProcessEvent({kDlgPress, At(400, 56 + 5 * 18)});
  EXPECT_EQ(short_list.selected(), -1);
  list.SelectCueFromTime(4000);
  EXPECT_EQ(list.selected(), 3);
  list.SelectCueFromTime(4001);
  EXPECT_EQ(list.selected(), -1);
}

TEST(CtlCuePointTest, DraggingTheThumbScrollsAndStillTicksLeaveItWhereItIs) {
  CuePointList cues = Points(20);
  CtlCuePoint list(&cues);
  list.CalculateHandlePosition();
  // 20 points: the thumb is 149 * 10 / 20 = 74 high, at the top of the track.
  EXPECT_EQ(list.thumb().top, 73);
  EXPECT_EQ(list.thumb().bottom, 73 + 74);
  EXPECT_TRUE(list.ProcessEvent({kDlgPress, At(567, 100)}));
  EXPECT_TRUE(list.tracking());
  list.ProcessEvent({kDlgTick, At(567, 140)});  // 40 pixels down: 40 * 20 / 149 = 5 lines
  EXPECT_EQ(list.first_line(), 5);
  for (int i = 0; i < 3; ++i) list.ProcessEvent({kDlgTick, At(567, 140)});
  EXPECT_EQ(list.first_line(), 5);
  list.ProcessEvent({kDlgTick, At(567, 400)});  // the most: 10 lines
  EXPECT_EQ(list.first_line(), 10);
  list.ProcessEvent({kDlgRelease, At(567, 400)});
  EXPECT_FALSE(list.tracking());
}

}  // namespace
}  // namespace vidarro
