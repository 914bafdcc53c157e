// The video properties dialog run headless: its steps are played as a user acts (presses,
// releases, the timer's ticks on the manual clock, Enter and Escape), on a preview that
// keeps only its state.
#include "xtras/vidarro/props_dialog.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/window/backend.h"
#include "platform/window/messages.h"
#include "xtras/vidarro/cue_point_list.h"
#include "xtras/vidarro/dialog_art.h"
#include "xtras/vidarro/media_path.h"
#include "xtras/vidarro/test_host.h"

namespace vidarro {
namespace {

namespace pw = platform::window;

// A preview of a 5 s clip that keeps its state and time, and shows itself as a blue window
// in the dialog.
class FakePreview : public PreviewVideo {
 public:
  explicit FakePreview(std::vector<std::string>* log) : log_(log) {}
  ~FakePreview() override {
    if (window_) pw::DestroyWindow(window_);
  }
  bool OnOpenDocument(const char* path, pw::WindowId parent, int32_t, int32_t x, int32_t y,
                      int32_t w, int32_t h, int16_t, uint8_t direct) override {
    log_->push_back("open " + std::string(path) + " " + std::to_string(x) + "," +
                    std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h) +
                    " direct=" + std::to_string(direct));
    if (std::string(path).empty()) return false;
    state_ = kStopped;
    window_ = pw::CreateChildWindow(parent, x, y, w, h);
    const std::vector<uint32_t> blue(static_cast<size_t>(w) * h, 0x0000FF);
    const pw::DcHandle dc = pw::GetDC(window_);
    pw::SetDIBitsToDevice(dc, 0, 0, w, h, 0, 0, 0, static_cast<uint32_t>(h), blue.data(),
                          pw::BitmapHeader{w, -h, 32});
    pw::ReleaseDC(window_, dc);
    pw::ShowWindow(window_, false);
    return true;
  }
  bool OnOpenToScan(const char* path) override {
    log_->push_back("scan " + std::string(path));
    return true;
  }
  void SetLoop(int16_t loop) override { log_->push_back("loop " + std::to_string(loop)); }
  int16_t GetState() const override { return state_; }
  void MediaPlay() override { state_ = kRunning; }
  void MediaPause() override {
    if (state_ == kRunning || state_ == kStopped) state_ = kPaused;
    log_->push_back("pause");
  }
  void MediaStepBack() override {}
  void MediaStepFwd() override {}
  void ShowWindow() override {
    pw::ShowWindow(window_, true);
    log_->push_back("show");
  }
  void SetActiveSegment(int32_t start, int32_t end) override {
    log_->push_back("segment " + std::to_string(start) + "-" + std::to_string(end));
  }
  void SetRate(double rate) override { log_->push_back("rate " + std::to_string(rate)); }
  void SetVolume(int16_t v) override { log_->push_back("volume " + std::to_string(v)); }
  void SetBalance(int16_t b) override { log_->push_back("balance " + std::to_string(b)); }
  int32_t GetCurrentStreamTime() override { return time_ms; }
  void SetCurrentStreamTime(int32_t ms) override {
    time_ms = ms;
    log_->push_back("seek " + std::to_string(ms));
  }
  int32_t GetDuration() override { return 5000; }
  int32_t GetVideoWidth() override { return 320; }
  int32_t GetVideoHeight() override { return 240; }
  void ServiceMovie() override {}

  int32_t time_ms = 0;

 private:
  std::vector<std::string>* log_;
  int16_t state_ = kClosed;
  pw::WindowId window_ = 0;
};

class PropsDialogTest : public ::testing::Test {
 protected:
  PropsDialogTest() {
    settings = NewMemberProperties();
    host.movie_folder = "/movies/";
    host.files = {"/movies/clip.mp4", "/movies/other.avi"};
    path = std::make_unique<MVLinkedPathInfo>(&host);
    path->SetInitialPath("/movies/clip.mp4", -1);
    SetPreviewMaker([this] {
      auto made = std::make_unique<FakePreview>(&log);
      preview = made.get();
      preview->time_ms = preview_time;
      return made;
    });
    pw::SetDialogDriver([this](pw::Dialog& d) { Drive(d); });
  }
  ~PropsDialogTest() override {
    pw::SetDialogDriver(nullptr);
    SetPreviewMaker(nullptr);
  }

  // Plays the next queued steps against the dialog (none: it is left to close).
  void Drive(pw::Dialog& d) {
    seen.push_back(d.Template().caption + (d.Window() ? " window" : ""));
    if (d.Template().template_id != 128) {
      cue_fields.push_back(d.ItemText(1000).value_or("?") + "|" + d.ItemText(1001).value_or("?") +
                           (d.IsEnabled(1001) ? "" : " disabled"));
    }
    if (queued.empty()) return;
    const std::vector<std::string> steps = std::move(queued.front());
    queued.pop_front();
    pw::DialogStepHooks hooks;
    hooks.wait = [this](uint32_t ms) {
      // The timer's every tick, as a window system dispatches them.
      for (uint32_t t = 0; t < ms; t += 10) {
        clock.Advance(10);
        pw::Message m;
        while (pw::PeekMessage(&m, 0, 0, 0, pw::kPmRemove)) pw::DispatchMessage(m);
      }
    };
    hooks.png = [this](const pw::Dialog& shown, const std::string&) {
      picture = pw::DrawDialog(shown, &width, &height);
      return !picture.empty();
    };
    played.push_back(pw::PlayDialogSteps(d, steps, hooks));
  }

  // The dialog over the working copies; 0 when accepted.
  int Run() {
    PropDialog dialog(&asset, &host, path.get(), &settings, &cues);
    const int result = dialog.Invoke();
    active_group = dialog.active_group();
    for (int i = 0; i < 3; ++i) tabs[i] = dialog.element(PropDialog::kTabMedia + i).pressed;
    selected = dialog.cue_strip().selected();
    return result;
  }

  uint32_t Pixel(int32_t x, int32_t y) const { return picture[static_cast<size_t>(y) * width + x]; }

  platform::base::ManualClock clock{1000};
  vidarro::testing::TestHost host;
  xtras::testing::Counted<IMoaUnknown> asset;
  VideoProperties settings;
  CuePointList cues;
  std::unique_ptr<MVLinkedPathInfo> path;
  FakePreview* preview = nullptr;
  int32_t preview_time = 0;
  std::vector<std::string> log;
  std::deque<std::vector<std::string>> queued;
  std::vector<std::string> seen;
  std::vector<std::string> cue_fields;
  std::vector<size_t> played;
  std::vector<uint32_t> picture;
  int32_t width = 0, height = 0;
  int16_t active_group = 0;
  bool tabs[3] = {};
  int16_t selected = 0;
};

// Element centres, in dialog pixels.
constexpr const char* kOk = "at:554,268";
constexpr const char* kCancel = "at:627,268";
constexpr const char* kTabPlayback = "at:455,37";
constexpr const char* kTabCues = "at:542,37";

TEST_F(PropsDialogTest, OnlyTheOkElementAccepts) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    int result;
  };
  const Case kCases[] = {
      {"ok", {kOk, "wait:0"}, 0},
      {"cancel", {kCancel, "wait:0"}, 1},
      // Enter closes unaccepted; Escape does nothing (the steps then run on).
      {"enter", {"key:RETURN", kOk}, 1},
      {"escape", {"key:ESCAPE", kOk, "wait:0"}, 0},
      // Pressing OK and moving off before the release does nothing.
      {"moved off", {"down:554,268", "up:300,200", "wait:0"}, 1},
      // Steps that run out close the dialog unaccepted.
      {"closed", {kTabPlayback}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    queued = {c.steps};
    EXPECT_EQ(Run(), c.result);
  }
  EXPECT_EQ(played[2], 1u);  // nothing after Enter
  EXPECT_EQ(played[3], 3u);
}

TEST_F(PropsDialogTest, ThePreviewOpensPausedAndVisibleWithTheMembersSettings) {
  settings.playsegment = 1;
  settings.starttime = 1000;
  settings.endtime = 3000;
  settings.rate = 150;
  settings.volume = 128;
  settings.balance = -20;
  settings.loop = 1;
  queued = {{"png:face.png"}};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"loop 1", "open /movies/clip.mp4 13,30 272x204 direct=1",
                                           "segment 1000-3000", "rate 1.500000", "volume 128",
                                           "balance -20", "pause", "show"}));
  EXPECT_EQ(seen, (std::vector<std::string>{" window"}));
  ASSERT_EQ(width, 671);
  ASSERT_EQ(height, 289);
  // The preview's window over the face, the sheet's pictures around it.
  EXPECT_EQ(Pixel(13, 30), 0x0000FFu);
  EXPECT_EQ(Pixel(284, 233), 0x0000FFu);
  const std::span<const uint8_t> sheet = FindDialogBitmap("PROPERTIES");
  ASSERT_FALSE(sheet.empty());
  EXPECT_NE(Pixel(300, 100), 0x0000FFu);
  EXPECT_TRUE(FindDialogBitmap("NOTHING").empty());
}

TEST_F(PropsDialogTest, HeldButtonsStepByTenAndStopAtTheirLimits) {
  settings.volume = 250;
  settings.balance = -95;
  settings.rate = 195;
  settings.cpuboost = 3;
  // Each button held for a second: five ticks, the first arming it; then the release
  // steps once more by 1.
  queued = {{kTabPlayback, "down:434,76", "wait:1000", "up:434,76",  // volume up
             "down:434,128", "wait:1000", "up:434,128",              // balance down
             "down:434,166", "wait:1000", "up:434,166",              // rate up
             "down:434,218", "wait:200", "up:434,218",               // cpuboost down, short
             "at:434,211", kOk, "wait:0"}};                          // cpuboost up, a click
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(settings.volume, 255);
  EXPECT_EQ(settings.balance, -100);
  EXPECT_EQ(settings.rate, 200);
  EXPECT_EQ(settings.cpuboost, 3);  // down once (armed, no step), up once
}

TEST_F(PropsDialogTest, TabsTogglesAndTheSegmentButtons) {
  preview_time = 2345;
  queued = {{kTabPlayback, kTabPlayback,
             "at:479,81",   // toolbar toggle on
             "at:479,167",  // playsegment on
             "at:611,189",  // start := preview time
             "at:634,214",  // preview to end
             "at:479,81",   // toolbar toggle off again
             kOk, "wait:0"}};
  settings.toolbar = 1;
  settings.endtime = 4000;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(active_group, 2);
  EXPECT_FALSE(tabs[0]);
  EXPECT_TRUE(tabs[1]);
  EXPECT_FALSE(tabs[2]);
  EXPECT_EQ(settings.toolbar, 1);  // it was on: off, then on again
  EXPECT_EQ(settings.playsegment, 1);
  EXPECT_EQ(settings.starttime, 2345);
  EXPECT_EQ(log.back(), "seek 4000");
}

TEST_F(PropsDialogTest, AddingAndEditingCuePoints) {
  preview_time = 1234;
  cues.AddCuePoint(500, "first");
  // Add twice at the preview's time (the second adds nothing and selects the point there);
  // then edit the first point to that time, which leaves the list as it was and selects
  // the point there; then select the first again and edit it to 12 ms with a new name.
  queued = {{kTabCues, "at:616,64", "at:616,64", "at:400,65", "at:616,118", "png:one.png",
             "at:400,65", "at:616,118", kOk, "wait:0"},
            {"text:1000=Middle", "ok"},
            {"text:1000=Again", "ok"},
            {"text:1001=1234", "ok"},
            {"text:1001=12", "text:1000=Renamed", "key:RETURN"}};
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{" window", "Add Cuepoint", "Add Cuepoint",
                                            "Edit CuePoint", "Edit CuePoint"}));
  // Add proposes "New Cue" at the preview's time, which cannot be edited.
  EXPECT_EQ(cue_fields[0], "New Cue|1234 disabled");
  EXPECT_EQ(cue_fields[2], "first|500");
  EXPECT_EQ(cue_fields[3], "first|500");
  // After the refused edit the point at 1234 is the selected one: drawn highlighted, a
  // white text on a black box.
  ASSERT_EQ(width, 671);
  bool black = false;
  for (int32_t x = 306; x < 500; ++x) black = black || Pixel(x, 56 + 18 + 8) == 0;
  EXPECT_TRUE(black);
  ASSERT_EQ(cues.count(), 2);
  EXPECT_EQ(cues.getMilliseconds(0), 12);
  EXPECT_STREQ(cues.getName(0), "Renamed");
  EXPECT_EQ(cues.getMilliseconds(1), 1234);
  EXPECT_STREQ(cues.getName(1), "Middle");
  EXPECT_EQ(selected, 0);
}

// The Time field as the procedure reads it at OK: a decimal number up to its first other
// character; the name cut to 31 characters.
TEST_F(PropsDialogTest, CueDialogFieldsAtOk) {
  struct Case {
    const char* time;
    int32_t ms;
  };
  const Case kCases[] = {
      {"12ab", 12}, {"", 0}, {"  -40", -40}, {"abc", 0}, {"99999999999", 2147483647}, {"+7", 7}};
  PropDialog owner(&asset, &host, path.get(), &settings, &cues);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.time);
    pw::Dialog d(0, PropDialog::CueTemplate(/*edit=*/true), &PropDialog::CueDialogProc);
    d.Send(pw::kWmInitDialog, 0, reinterpret_cast<int64_t>(&owner));
    d.SetItemText(1001, c.time);
    d.SetItemText(1000, std::string(40, 'n'));
    d.Send(pw::kWmCommand, pw::CommandParam(pw::kIdOk, pw::kBnClicked), 0);
    EXPECT_TRUE(d.Ended());
    EXPECT_EQ(d.Result(), 1);
    EXPECT_EQ(owner.cue_time(), c.ms);
    EXPECT_EQ(std::string(owner.cue_name()), std::string(31, 'n'));
  }
  pw::Dialog cancelled(0, PropDialog::CueTemplate(/*edit=*/false), &PropDialog::CueDialogProc);
  cancelled.Send(pw::kWmInitDialog, 0, reinterpret_cast<int64_t>(&owner));
  cancelled.UserEscape();
  EXPECT_EQ(cancelled.Result(), 0);
}

TEST_F(PropsDialogTest, RemoveGotoAndAnEmptyTimeField) {
  cues.AddCuePoint(1000, "a");
  cues.AddCuePoint(2000, "b");
  queued = {{kTabCues, "at:616,145",     // goto with nothing selected: nothing
             "at:400,83", "at:616,145",  // select b, goto
             "at:616,91",                // remove b
             "at:616,91",                // remove with nothing selected: nothing
             "at:400,65", "at:616,118", kOk, "wait:0"},
            {"text:1001=", "ok"}};
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(log.back(), "pause");  // the edit paused the preview
  EXPECT_NE(std::find(log.begin(), log.end(), "seek 2000"), log.end());
  ASSERT_EQ(cues.count(), 1);
  EXPECT_EQ(cues.getMilliseconds(0), 0);
  EXPECT_STREQ(cues.getName(0), "a");
}

TEST_F(PropsDialogTest, BrowsingScansTheNewFileAndReloadsThePreview) {
  host.dialog_answer = "/movies/other.avi";
  queued = {{"at:615,64", kOk, "wait:0"}};
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(host.prompts, (std::vector<std::string>{"Select a Movie File:"}));
  EXPECT_EQ(settings.duration, 5000);
  EXPECT_EQ(settings.videowidth, 320);
  EXPECT_EQ(settings.videoheight, 240);
  EXPECT_NE(std::find(log.begin(), log.end(), "scan /movies/other.avi"), log.end());
  EXPECT_EQ(log.back(), "show");
  char* full = path->GetString();
  EXPECT_STREQ(full, "/movies/other.avi");
  delete[] full;
}

TEST_F(PropsDialogTest, WithoutAPreviewTheDialogStillRuns) {
  SetPreviewMaker(nullptr);
  queued = {{kTabPlayback, "at:611,189", "png:x.png", kOk, "wait:0"}};
  settings.starttime = 700;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(settings.starttime, 0);  // the preview time reads 0
  EXPECT_EQ(width, 671);
}

}  // namespace
}  // namespace vidarro
