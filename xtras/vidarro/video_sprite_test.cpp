/*
 * Drives one CSprite record through the sprite operations, against a scripted video and a fake
 * host, and checks the calls the video receives, the values read back and the cue points reported.
 * The fixture zeroes and creates the record, swaps in the fake video and hands over the member's
 * data by messages, as a member would. Sprite and tests then share that data by pointer, so a test
 * can change a setting or a path without sending it again. Each test moves the video's clock or
 * state by hand and sends images, property calls or events.
 */
#include "xtras/vidarro/video_sprite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "xtras/vidarro/fake_video.h"
#include "xtras/vidarro/prop_sym.h"
#include "xtras/vidarro/test_host.h"

namespace vidarro {
namespace {

using testing::FakeVideo;

// Stands in for both host callbacks. The sprite is given the sprite callback and can reach the cue
// point one only through QueryInterface, which counts a reference. Both bases declare AddRef and
// Release, so the overrides send them to one shared counter.
class Cues : public xtras::testing::Counted<IMoaMmSpriteCallback>,
             public IMoaMmCuePointCallback {
 public:
  MoaError QueryInterface(const MoaID* iid, void** out) override {
    *out = nullptr;
    if (!MoaEqualID(iid, &IID_IMoaMmCuePointCallback)) return kMoaErr_NoInterface;
    *out = static_cast<IMoaMmCuePointCallback*>(this);
    AddRef();
    return kMoaErr_NoErr;
  }
  MoaUlong AddRef() override { return Counted<IMoaMmSpriteCallback>::AddRef(); }
  MoaUlong Release() override { return Counted<IMoaMmSpriteCallback>::Release(); }
  MoaError InvalidateSprite() override {
    ++redraws;
    return kMoaErr_NoErr;
  }
  MoaError SpriteOperation(MoaLong, void*) override { return kMoaErr_NoErr; }
  // Records index, time and name in one string; the index counts from zero, so the second point
  // gives "1 2000 b".
  MoaError CuePointPassed(const MoaMmCuePoint* point, MoaLong index) override {
    reports.push_back(std::to_string(index) + " " + std::to_string(point->time) + " " +
                      point->name);
    return kMoaErr_NoErr;
  }
  std::vector<std::string> reports;
  int redraws = 0;
};

class StageGC : public xtras::testing::Counted<IMoaMmGC> {
 public:
  MoaError GetNativeGCInfo(MoaMmNativeGCInfo* info) override {
    *info = MoaMmNativeGCInfo{};
    info->type = type;
    // The 42 comes back in the expected "open" calls, right after the path, which shows that the
    // video opens in this window.
    info->window = 42;
    return kMoaErr_NoErr;
  }
  MoaError Blit(const MoaRect*, IMoaMmGC*, const MoaRect*) override { return kMoaErr_NoErr; }
  int32_t type = kMoaMmNativeGC_Window;
};

class SpriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Symbols numbered in the table's order, as the process-wide table has them.
    for (int i = 0; i < kPropCount; ++i) host.utils.Symbol(gpStrList[i]);
    PropSym::Init(gpStrList, &host.utils);
    // The record counts on zeroed fields, and the clearing must come before the header's callback
    // is set or it would wipe it.
    std::memset(static_cast<void*>(&sprite), 0, sizeof(sprite));
    sprite.header.callback = &host;
    ASSERT_EQ(MoaCreate_CSprite(&sprite), 0);
    // Goes in before the messages, because the properties message asks the video whether its
    // frames can be grabbed. The sprite owns it from here on.
    sprite.video = video;
    props = NewMemberProperties();
    host.files = {"/movies/clip.mp4"};
    paths.SetInitialPath("/movies/clip.mp4", -1);
    SpriteNotify(&sprite, kSpriteMsgAssetCallback, &host.asset_callback);
    SpriteNotify(&sprite, kSpriteMsgProps, &props);
    SpriteNotify(&sprite, kSpriteMsgCues, &cues);
    SpriteNotify(&sprite, kSpriteMsgPaths, &paths);
    SpriteSetCallback(&sprite, &callback);
  }
  void TearDown() override {
    MoaDestroy_CSprite(&sprite);  // deletes the video
    // Only the test's own reference may remain: what the sprite took on this object must be
    // released by the destroy call.
    EXPECT_EQ(callback.refs, 1);
  }

  // The rectangle runs top, left, bottom, right, so the default is 320 wide and 256 high, with its
  // corner at left 20, top 10.
  void Image(MoaRect rect = {10, 20, 266, 340}, int32_t playing = 1) {
    const MoaMmSpriteInfo info{rect, 0, 0, 0};
    const MoaMmPlayerState state{playing};
    ASSERT_EQ(SpriteImage(&sprite, &info, &state, &gc), 0);
  }
  MoaMmSymbol Sym(const char* name) { return host.utils.Symbol(name); }
  // The text keeps the value's type visible: a double prints as "1.000000", an integer as "1".
  // Errors come back as "error" and the code.
  std::string Get(const char* name) {
    MoaMmValue value = 0;
    const MoaError err = SpriteGetProp(&sprite, Sym(name), &value);
    if (err != 0) return "error " + std::to_string(err);
    const auto* v = host.utils.Find(value);
    if (const auto* f = std::get_if<double>(v)) return std::to_string(*f);
    return std::to_string(std::get<MoaLong>(*v));
  }
  MoaError Set(const char* name, xtras::testing::FakeUtils::Value v) {
    return SpriteSetProp(&sprite, Sym(name), host.utils.Add(std::move(v)));
  }
  std::string Call(const char* name, std::vector<MoaLong> args = {}) {
    // The argument list starts with a placeholder that the count includes, so seek with 100 passes
    // two values and has the 100 at index 1.
    std::vector<MoaMmValue> values{0};
    for (MoaLong a : args) values.push_back(host.utils.Add(a));
    MoaMmValue result = 0;
    const MoaError err = SpriteCallFunction(&sprite, Sym(name), static_cast<MoaLong>(values.size()),
                                            values.data(), &result);
    if (err != 0) return "error " + std::to_string(err);
    const auto* v = host.utils.Find(result);
    return v ? std::to_string(std::get<MoaLong>(*v)) : "";
  }

  testing::TestHost host;
  FakeVideo* video = new FakeVideo;
  CSprite sprite;
  VideoProperties props;
  CuePointList cues;
  MVLinkedPathInfo paths{&host};
  Cues callback;
  StageGC gc;
};

TEST_F(SpriteTest, FirstImageOpensWithTheMembersSettings) {
  props.toolbar = 1;
  props.rate = 150;
  props.volume = 128;
  props.balance = -50;
  props.playsegment = 1;
  props.starttime = 1000;
  props.endtime = 3000;
  props.cpuboost = 7;
  props.loop = 1;
  Image();
  // The strip takes 16 rows off the bottom, so the video opens 240 high, not 256. The rate is a
  // percentage: 150 becomes 1.5. Segment, rate and sound are set before play, and the window is
  // shown last.
  EXPECT_EQ(video->calls,
            (std::vector<std::string>{"open \"/movies/clip.mp4\" 42 20 10 320 240 7 1",
                                      "segment 1000 3000", "rate 1.500000", "volume 128",
                                      "balance -50", "play", "show"}));
  EXPECT_EQ(video->loop, 1);
  EXPECT_EQ(props.duration, 5000);
  ASSERT_NE(sprite.toolbar, nullptr);
  EXPECT_EQ(sprite.toolbar->visible(), 1);

  // Later images follow the rectangle; the strip stays at the bottom.
  video->calls.clear();
  // The same rectangle again must not move the video; only the next one does, with 100 - 16 = 84
  // rows.
  Image({10, 20, 266, 340});
  Image({0, 0, 100, 100});
  EXPECT_EQ(video->calls, (std::vector<std::string>{"rect 0 0 100 84"}));
  // The count runs from the start of the test, so the image that opened the video did not service
  // it.
  EXPECT_EQ(video->services, 2);

  // Message 4 closes; the next image opens again, paused when the movie is stopped.
  SpriteNotify(&sprite, kSpriteMsgSettingsChanged, nullptr);
  EXPECT_EQ(video->state, kVideoClosed);
  EXPECT_EQ(sprite.toolbar, nullptr);
  EXPECT_EQ(callback.redraws, 1);
  video->calls.clear();
  props.toolbar = 0;
  // With rate 100, volume 255 and balance 0 no call is expected for them, and without a play
  // segment the range runs from 0 to the duration, 5000.
  props.rate = 100;
  props.volume = 255;
  props.balance = 0;
  props.playsegment = 0;
  Image({0, 0, 100, 100}, /*playing=*/0);
  EXPECT_EQ(video->calls, (std::vector<std::string>{"open \"/movies/clip.mp4\" 42 0 0 100 100 7 1",
                                                    "segment 0 5000", "pause", "show"}));
}

TEST_F(SpriteTest, FilesThatDoNotOpenFailForGood) {
  struct Case {
    const char* what;
    const char* path;
    bool open_ok;
    size_t calls;
  };
  // The call count tells the two failures apart: a refused open is recorded once, while a file the
  // host doesn't list fails before the video is asked, even though it would accept.
  const Case cases[] = {
      {"empty path: opened, refused", "", false, 1},
      {"missing file: not opened", "/movies/gone.mp4", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases share one sprite, and failure is permanent, so the state is put back by hand.
    video->state = kVideoClosed;
    video->calls.clear();
    video->open_ok = c.open_ok;
    paths.SetInitialPath(c.path, -1);
    Image();
    EXPECT_EQ(video->state, kVideoFailed);
    EXPECT_EQ(video->calls.size(), c.calls);
    EXPECT_EQ(Get("duration"), "error " + std::to_string(kMoaErr_Failed));
    EXPECT_EQ(Set("volume", MoaLong{3}), kMoaErr_Failed);
    EXPECT_EQ(Call("play"), "error " + std::to_string(kMoaErr_Failed));
    // Neither message 4 nor another image opens it again.
    SpriteNotify(&sprite, kSpriteMsgSettingsChanged, nullptr);
    // A second attempt would now succeed, so the state staying failed proves that none was made.
    video->open_ok = true;
    Image();
    EXPECT_EQ(video->state, kVideoFailed);
    EXPECT_EQ(video->calls.size(), c.calls);
  }
}

TEST_F(SpriteTest, CuePointsFireOnceAndOnlyTheLastPassedIsReported) {
  cues.AddCuePoint(1000, "a");
  cues.AddCuePoint(2000, "b");
  cues.AddCuePoint(3000, "c");
  cues.AddCuePoint(9000, "late");
  Image();
  video->time = 500;
  Image();
  // Passes the points at 1000 and 2000 together; only the later is reported, and the repeated
  // image at the same time adds nothing.
  video->time = 2500;
  Image();
  Image();
  EXPECT_EQ(callback.reports, std::vector<std::string>{"1 2000 b"});
  // Lingo counts cue points from one, so the point reported with index 1 is number 2 here.
  EXPECT_EQ(Get("mostrecentcuepoint"), "2");
  EXPECT_EQ(Call("ispastcuepoint", {2}), "1");
  EXPECT_EQ(Call("ispastcuepoint", {3}), "0");

  // A point past the duration fires at the end, which stops the video.
  video->time = 5000;
  // No image comes in between: reading the property itself notices the end, fires the remaining
  // points and stops the video. Of those at 3000 and 9000 only the last is reported.
  EXPECT_EQ(Get("mediabusy"), "0");
  EXPECT_EQ(callback.reports.back(), "3 9000 late");
  EXPECT_EQ(video->state, kVideoStopped);

  // A seek counts again from the first; message 10 too.
  EXPECT_EQ(Call("seek", {100}), "");
  EXPECT_EQ(video->next_cue, 0);
  // A point counts as passed when the time equals it exactly.
  video->time = 1000;
  Image();
  EXPECT_EQ(callback.reports.back(), "0 1000 a");
  SpriteNotify(&sprite, kSpriteMsgCuesChanging, nullptr);
  EXPECT_EQ(video->next_cue, 0);
}

TEST_F(SpriteTest, LingoRateVisibleAndCaps) {
  Image();
  video->MediaPause();
  EXPECT_EQ(Get("rate"), "0");  // an integer while not running
  EXPECT_EQ(Set("rate", 1.0), 0);
  EXPECT_EQ(video->state, kVideoRunning);
  EXPECT_EQ(Get("movierate"), std::to_string(1.0));
  EXPECT_EQ(Set("rate", 0.0), 0);
  EXPECT_EQ(video->state, kVideoPaused);
  // The video plays forwards only: a negative rate is refused and changes nothing.
  video->calls.clear();
  for (const char* name : {"rate", "movierate"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Set(name, -1.0), kMoaErr_BadParam);
    EXPECT_EQ(video->state, kVideoPaused);
  }
  EXPECT_TRUE(video->calls.empty());

  video->calls.clear();
  // A value of 2 hides the video and reads back as 0.
  EXPECT_EQ(Set("visible", MoaLong{2}), 0);
  EXPECT_EQ(Get("visible"), "0");
  EXPECT_EQ(Set("visible", MoaLong{1}), 0);
  EXPECT_EQ(video->calls, (std::vector<std::string>{"hide", "show"}));

  MoaMmSpriteCaps caps{};
  SpriteGetCaps(&sprite, &caps);
  EXPECT_EQ(caps.fields[1], 0);
  EXPECT_EQ(Get("nosuchname"), "error " + std::to_string(kMoaErr_UnknownProp));
  EXPECT_EQ(Call("nosuchname"), "error " + std::to_string(kMoaErr_UnknownMethod));
  EXPECT_EQ(SpriteNotify(&sprite, 3, nullptr), kMoaErr_MessageNotHandled);

  // Off screen only where frames can be grabbed.
  props.DTS = 0;
  video->can_grab = false;
  // The effective mode is worked out when this message arrives, so it is sent again after each
  // change to what the video can do.
  SpriteNotify(&sprite, kSpriteMsgProps, &props);
  EXPECT_EQ(sprite.DTS, 1);
  SpriteGetCaps(&sprite, &caps);
  EXPECT_EQ(caps.fields[0], 250);
  EXPECT_EQ(caps.fields[2], 2);
  video->can_grab = true;
  SpriteNotify(&sprite, kSpriteMsgProps, &props);
  SpriteGetCaps(&sprite, &caps);
  EXPECT_EQ((std::vector<int32_t>{caps.fields[0], caps.fields[1], caps.fields[2], caps.fields[3]}),
            (std::vector<int32_t>{250, 204, 1, 1}));
}

TEST_F(SpriteTest, StopEventsCloseAndPlayEventsFollowPausedAtStart) {
  Image();
  const MoaMmPlayerState state{1};
  MoaBool handled = 0;
  const MoaMmEventInfo stop{kMoaMmEvent_Stop, 0, 0, 0};
  // The player state still says playing, so the pause comes from the event alone; the video stays
  // open until the removal event below.
  SpriteEvent(&sprite, &stop, &state, &handled);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(video->state, kVideoPaused);
  props.pausedatstart = 1;
  const MoaMmEventInfo play{kMoaMmEvent_Play, 0, 0, 0};
  SpriteEvent(&sprite, &play, &state, &handled);
  EXPECT_EQ(video->state, kVideoPaused);
  const MoaMmEventInfo click{kMoaMmEvent_MouseDown, 0, 0, 0};
  SpriteEvent(&sprite, &click, &state, &handled);
  // The flag was 1 before, so the sprite must clear it itself for a click it doesn't use.
  EXPECT_EQ(handled, 0);  // no strip
  const MoaMmEventInfo removed{kMoaMmEvent_Removed, 0, 0, 0};
  SpriteEvent(&sprite, &removed, &state, &handled);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(video->state, kVideoClosed);
}

}  // namespace
}  // namespace vidarro
