#include "xtras/vidarro/dshow_video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/temp_file.h"
#include "platform/media/testing/claimed_video.h"
#include "platform/media/video_writer.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"
#include "testing/video/test_video.h"
#include "xtras/common/xtra_wrapper.h"
#include "xtras/vidarro/member_host.h"
#include "xtras/vidarro/test_host.h"
#include "xtras/vidarro/video_asset.h"

namespace vidarro {
namespace {

namespace pw = platform::window;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 40;  // 1600 ms at 25 fps
constexpr int kDurationMs = 1600;

// Frame k is grey at this level all over, so that a frame shows which it is: the nearest
// level, when the codec's round trip kept it within 3.
uint8_t Grey(int k) { return static_cast<uint8_t>(20 + 6 * k); }
int FrameOfGrey(uint8_t level) {
  for (int k = 0; k < kFrames; ++k)
    if (std::abs(level - Grey(k)) <= 3 && (k + 1 == kFrames || level < Grey(k) + 3)) return k;
  return -1;
}

struct Files {
  std::string grey;   // numbered grey frames, no sound
  std::string sound;  // a test pattern with a sine track
};

const Files& TestFiles() {
  static const Files* files = [] {
    auto* f = new Files;
    f->grey = platform::base::CreateTempFile("dsv") + ".avi";
    platform::media::VideoFileLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.frames = kFrames;
    layout.encoder = "video/x-raw,format=I420";
    if (!platform::media::WriteVideoFile(f->grey, layout, [](int k, uint8_t* bgrx) {
          for (int i = 0; i < kWidth * kHeight * 4; ++i) bgrx[i] = Grey(k);
        }))
      f->grey.clear();
    f->sound = platform::base::CreateTempFile("dsv") + ".avi";
    plenar::tools::TestVideo video;
    video.format = "avi-raw";
    video.width = 32;
    video.height = 24;
    video.frames = 25;
    if (!plenar::tools::WriteTestVideo(video, f->sound).empty()) f->sound.clear();
    return f;
  }();
  return *files;
}

class DShowVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestFiles().grey.empty());
    ASSERT_FALSE(TestFiles().sound.empty());
  }

  // Opens the grey file off screen.
  void OpenOffScreen(DShowVideo& video) {
    ASSERT_TRUE(video.OnOpenDocument(TestFiles().grey.c_str(), 0, nullptr, 0, 0, kWidth, kHeight,
                                     0, 0, &host));
    ASSERT_EQ(video.state, kVideoStopped);
    ASSERT_TRUE(video.CanImageOffscreen());
  }

  // The frame the host image shows after servicing (-1 when none).
  int ShownFrame(DShowVideo& video) {
    video.ServiceMovie();
    ImageBuffer* buffer = video.image_buffer();
    if (!buffer || !buffer->bits() || buffer->bits_size() < 4) return -1;
    return FrameOfGrey(buffer->bits()[1]);
  }

  platform::base::ManualClock clock{1000};
  testing::TestHost host;
};

TEST_F(DShowVideoTest, SeeksAndStepsLandOnExactFrames) {
  DShowVideo video;
  OpenOffScreen(video);
  EXPECT_EQ(video.GetDuration(), kDurationMs);
  EXPECT_EQ(video.GetVideoWidth(), kWidth);
  EXPECT_EQ(video.GetVideoHeight(), kHeight);
  EXPECT_EQ(ShownFrame(video), 0);
  ASSERT_NE(video.image_buffer()->header(), nullptr);
  EXPECT_EQ(video.image_buffer()->header()->biHeight, kHeight);  // bottom-up, never flipped

  struct Step {
    const char* what;
    int seek_ms;  // -1: none
    int steps;    // forward when positive
    int frame;
    int time_ms;
  };
  const Step steps[] = {
      {"seek inside a frame", 410, 0, 10, 410},
      {"step forward", -1, 1, 11, 450},
      {"two steps back", -1, -2, 9, 370},
      {"seek to a frame's start", 800, 0, 20, 800},
      {"seek to the last frame", 1590, 0, 39, 1590},
      {"seek to the start", 0, 0, 0, 0},
      // The end, past it and far past it: the last frame, and the time reads the duration.
      {"seek to the end", kDurationMs, 0, kFrames - 1, kDurationMs},
      {"step forward at the end", -1, 1, kFrames - 1, kDurationMs},
      {"seek past the end", kDurationMs + 30, 0, kFrames - 1, kDurationMs},
      {"seek far past the end", 60000, 0, kFrames - 1, kDurationMs},
      {"step back from the end", -1, -1, kFrames - 1, kDurationMs - 40},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.seek_ms >= 0) video.SetCurrentStreamTime(s.seek_ms);
    for (int i = 0; i < s.steps; ++i) video.MediaStepFwd();
    for (int i = 0; i > s.steps; --i) video.MediaStepBack();
    EXPECT_EQ(ShownFrame(video), s.frame);
    EXPECT_EQ(video.GetCurrentStreamTime(), s.time_ms);
  }
  EXPECT_EQ(video.state, kVideoPaused);  // a step pauses
}

TEST_F(DShowVideoTest, PlaysOnTheManualClockAtItsRate) {
  DShowVideo video;
  OpenOffScreen(video);
  video.MediaPlay();
  EXPECT_EQ(video.state, kVideoRunning);
  clock.Advance(400);
  EXPECT_EQ(ShownFrame(video), 10);
  video.SetRate(2.0);
  EXPECT_DOUBLE_EQ(video.GetRate(), 2.0);
  clock.Advance(200);  // 400 ms more of media
  EXPECT_EQ(ShownFrame(video), 20);
  video.MediaPause();
  EXPECT_EQ(video.state, kVideoPaused);
  EXPECT_EQ(video.GetCurrentStreamTime() / 40, 20);

  // A member's rate, set as a sprite sets it when it starts: after the segment's seek and
  // before play. 100 ms of clock play 300 ms of media.
  video.SetActiveSegment(0, kDurationMs);
  video.SetRate(3.0);
  video.MediaPlay();
  clock.Advance(100);
  EXPECT_EQ(ShownFrame(video), 7);
  video.MediaPause();
  video.DeleteContents();
  EXPECT_EQ(video.state, kVideoClosed);
  EXPECT_EQ(video.GetRate(), 0.0);
  EXPECT_EQ(video.GetDuration(), 0);
}

// The end of the segment: a loop restarts at its start and forgets the cues passed;
// without the loop the video stops there. Play at the very end starts from 0.
TEST_F(DShowVideoTest, SegmentEndLoopsOrStops) {
  for (int16_t loop : {1, 0}) {
    SCOPED_TRACE(loop);
    DShowVideo video;
    video.loop = loop;
    OpenOffScreen(video);
    video.SetActiveSegment(400, 800);
    EXPECT_EQ(video.segment_start, 400);
    EXPECT_EQ(video.segment_end, 800);
    EXPECT_EQ(ShownFrame(video), 10);
    video.next_cue = 3;
    video.MediaPlay();
    clock.Advance(500);
    video.ServiceMovie();
    if (loop == 1) {
      EXPECT_EQ(video.state, kVideoRunning);
      EXPECT_EQ(video.next_cue, 0);
      EXPECT_EQ(ShownFrame(video), 10);  // back at the segment's first frame
    } else {
      EXPECT_EQ(video.state, kVideoStopped);
      EXPECT_EQ(video.next_cue, 3);
      EXPECT_EQ(video.GetCurrentStreamTime(), 800);
    }
  }
  DShowVideo video;
  OpenOffScreen(video);
  video.SetCurrentStreamTime(kDurationMs);
  ASSERT_EQ(video.GetCurrentStreamTime(), kDurationMs);
  video.MediaPlay();
  EXPECT_EQ(video.state, kVideoRunning);
  EXPECT_LT(video.GetCurrentStreamTime(), 40);
}

// A looping segment that holds no frame (at or past the end, or empty) stops at the end
// instead of being sought back there at every end.
TEST_F(DShowVideoTest, LoopingSegmentWithoutFramesStopsAtTheEnd) {
  const struct {
    int start_ms, end_ms;
  } segments[] = {{kDurationMs, kDurationMs}, {9000, 12000}, {800, 800}};
  for (const auto& segment : segments) {
    SCOPED_TRACE(segment.start_ms);
    DShowVideo video;
    video.loop = 1;
    OpenOffScreen(video);
    video.SetActiveSegment(segment.start_ms, segment.end_ms);
    video.MediaPlay();
    for (int i = 0; i < 20 && video.state == kVideoRunning; ++i) {
      clock.Advance(200);
      video.ServiceMovie();
    }
    EXPECT_EQ(video.state, kVideoStopped);
  }
  // An ordinary loop still loops, and plays on at the clock's pace after each end.
  DShowVideo video;
  video.loop = 1;
  OpenOffScreen(video);
  video.SetActiveSegment(1200, kDurationMs);
  video.MediaPlay();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    clock.Advance(400);
    video.ServiceMovie();
    EXPECT_EQ(video.state, kVideoRunning);
    clock.Advance(200);
    EXPECT_EQ(ShownFrame(video), 35);
    clock.Advance(200);
  }
}

// A stored member looping a segment the file's headers claim but its frames do not reach
// (an mp4 of 1.6 s claiming an hour): the loop ends at the frames' end instead of seeking
// back for ever, and the time never reads past it.
TEST_F(DShowVideoTest, LoopBeyondTheFramesAFileClaimsStopsWhereTheyEnd) {
  const std::string mp4 = platform::base::CreateTempFile("dsv") + ".mp4";
  platform::media::VideoFileLayout layout;
  layout.width = kWidth;
  layout.height = kHeight;
  layout.frames = kFrames;
  layout.muxer = "qtmux";
  ASSERT_TRUE(platform::media::WriteVideoFile(mp4, layout, [](int k, uint8_t* bgrx) {
    for (int i = 0; i < kWidth * kHeight * 4; ++i) bgrx[i] = Grey(k);
  }));
  std::vector<uint8_t> bytes;
  {
    std::FILE* in = std::fopen(mp4.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    for (int c; (c = std::fgetc(in)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(in);
  }
  bytes = platform::media::testing::ClaimMp4Duration(bytes, 3600);
  ASSERT_FALSE(bytes.empty());
  {
    std::FILE* out = std::fopen(mp4.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  for (const auto& segment : {std::pair{500000, 600000}, std::pair{1000, 600000}}) {
    SCOPED_TRACE(segment.first);
    DShowVideo video;
    video.loop = 1;
    ASSERT_TRUE(video.OnOpenDocument(mp4.c_str(), 0, nullptr, 0, 0, kWidth, kHeight, 0, 0, &host));
    EXPECT_EQ(video.GetDuration(), 3600000);  // the claim, until frames show otherwise
    video.SetActiveSegment(segment.first, segment.second);
    video.MediaPlay();
    int ends = 0;
    for (int i = 0; i < 40 && video.state == kVideoRunning; ++i) {
      clock.Advance(200);
      video.ServiceMovie();
      ends += video.next_cue == 0;
      video.next_cue = 1;
    }
    EXPECT_LE(video.GetCurrentStreamTime(), video.GetDuration());
    EXPECT_NEAR(video.GetDuration(), kDurationMs, 100);
    if (segment.first > kDurationMs) {
      EXPECT_EQ(video.state, kVideoStopped);
    } else {
      // A segment starting inside the frames loops as any other.
      EXPECT_EQ(video.state, kVideoRunning);
      EXPECT_GE(ends, 2);
    }
    EXPECT_LE(video.graph()->Grabber()->FramesDecoded(), uint64_t{12 * kFrames});
  }
  std::remove(mp4.c_str());
}

// A segment set while playing on the manual clock takes effect at once and plays on: the
// new end is sought flushing, never waiting for a streaming thread that waits for time.
TEST_F(DShowVideoTest, SegmentSetWhilePlayingOnTheManualClockPlaysOn) {
  for (const std::string& path : {TestFiles().grey, TestFiles().sound}) {
    SCOPED_TRACE(path);
    DShowVideo video;
    ASSERT_TRUE(video.OnOpenDocument(path.c_str(), 0, nullptr, 0, 0, kWidth, kHeight, 0, 0, &host));
    video.MediaPlay();
    clock.Advance(200);
    video.SetActiveSegment(400, 800);
    video.MediaPlay();
    EXPECT_EQ(video.state, kVideoRunning);
    clock.Advance(200);
    EXPECT_EQ(video.GetCurrentStreamTime() / 40, 15);
    clock.Advance(400);
    video.ServiceMovie();
    EXPECT_EQ(video.state, kVideoStopped);
    EXPECT_EQ(video.GetCurrentStreamTime(), 800);
  }
}

// On the manual clock the host thread hands out time, so no call of it may wait for time
// it has not given: seek, play, pause and a segment in every order, with sound and
// without, each followed by a few frames' worth of clock. No call waits out its bound (a
// change that can only complete once time moves on is given up early), and the frame
// shown is the one the time holds.
TEST_F(DShowVideoTest, EveryOrderOfCallsOnTheManualClockWaitsOnNothingToCome) {
  enum Op { kSeek, kPlay, kPause, kSegment };
  std::vector<Op> order = {kSeek, kPlay, kPause, kSegment};
  for (const std::string& path : {TestFiles().grey, TestFiles().sound}) {
    do {
      std::string name;
      for (Op op : order) name += "spPg"[op];
      SCOPED_TRACE(path + " " + name);
      DShowVideo video;
      ASSERT_TRUE(
          video.OnOpenDocument(path.c_str(), 0, nullptr, 0, 0, kWidth, kHeight, 0, 0, &host));
      // The order twice over: as it stands, then with a play after each call, so that each
      // call comes while stopped, paused and playing, and a play follows each.
      for (int round = 0; round < 2; ++round) {
        for (Op op : order) {
          switch (op) {
            case kSeek:  // as a sprite seeks: to the time, then paused
              video.SetCurrentStreamTime(300);
              video.MediaPause();
              break;
            case kPlay:
              video.MediaPlay();
              break;
            case kPause:
              video.MediaPause();
              break;
            case kSegment:
              video.SetActiveSegment(400, 1200);
              break;
          }
          for (int step = 0; step < 3; ++step) {
            clock.Advance(33);
            video.ServiceMovie();
          }
          if (round == 1) {
            video.MediaPlay();
            clock.Advance(33);
            video.ServiceMovie();
          }
        }
      }
      EXPECT_EQ(video.graph()->StalledWaits(), 0u);
      EXPECT_LE(video.GetCurrentStreamTime(), video.GetDuration());
      if (path == TestFiles().grey && video.state != kVideoRunning) {
        EXPECT_NEAR(ShownFrame(video), video.GetCurrentStreamTime() / 40, 1);
      }
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

TEST_F(DShowVideoTest, VolumeAndBalanceInHostUnits) {
  DShowVideo video;
  EXPECT_EQ(video.GetVolume(), 255);  // closed
  ASSERT_TRUE(video.OnOpenDocument(TestFiles().sound.c_str(), 0, nullptr, 0, 0, 32, 24, 0, 0,
                                   &host));
  platform::media::AudioFacet* audio = video.graph()->Audio();
  ASSERT_NE(audio, nullptr);
  struct Case {
    int16_t volume;
    int32_t centibels;
    int16_t reads;
  };
  const Case cases[] = {{255, 0, 255},     {128, -1378, 128}, {1, -10000, 0},
                        {0, -10000, 0},    {2, -9696, 2},     {64, -2764, 64},
                        {200, -485, 200},  {254, -7, 254}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    video.SetVolume(c.volume);
    EXPECT_EQ(audio->Volume(), c.centibels);
    EXPECT_EQ(video.GetVolume(), c.reads);
  }
  video.SetVolume(300);  // a positive level is refused; the last one stays
  EXPECT_EQ(audio->Volume(), -7);

  video.SetBalance(-100);
  EXPECT_EQ(audio->Balance(), -10000);
  EXPECT_EQ(video.GetBalance(), -100);
  ASSERT_TRUE(audio->SetBalance(-199));
  EXPECT_EQ(video.GetBalance(), -1);  // truncating division
}

// Direct to stage: the video's window and the hidden "vidarro_class" window lie on the
// parent; a click drained from the video reaches the parent in its own coordinates.
TEST_F(DShowVideoTest, WindowOnTheParentForwardsTheMouse) {
  const pw::WindowId parent = pw::CreateWindow(0, 0, 400, 300);
  DShowVideo video;
  ASSERT_TRUE(video.OnOpenDocument(TestFiles().grey.c_str(), parent, nullptr, 100, 50, kWidth,
                                   kHeight, 5, 1, &host));
  EXPECT_FALSE(video.CanImageOffscreen());
  EXPECT_EQ(video.image_buffer(), nullptr);
  ASSERT_NE(video.window(), 0u);
  EXPECT_FALSE(pw::IsWindowVisible(video.window()));
  platform::media::WindowFacet* facet = video.graph()->Window();
  ASSERT_NE(facet, nullptr);
  EXPECT_EQ(facet->Owner(), parent);
  EXPECT_EQ(facet->MessageDrain(), video.window());
  EXPECT_FALSE(facet->Visible());
  video.ShowWindow();
  EXPECT_TRUE(pw::IsWindowVisible(facet->VideoWindow()));

  pw::SendMessage(facet->VideoWindow(), 0x0201, 1, (20 << 16) | 10);
  pw::Message drained;
  ASSERT_TRUE(pw::PeekMessage(&drained, video.window(), 0, 0, pw::kPmRemove));
  pw::DispatchMessage(drained);
  pw::Message posted;
  ASSERT_TRUE(pw::PeekMessage(&posted, parent, 0, 0, pw::kPmRemove));
  EXPECT_EQ(posted.message, 0x0201u);
  EXPECT_EQ(posted.lparam, (70 << 16) | 110);

  video.SetRect(10, 10, 20, 20);
  int32_t x, y, w, h;
  facet->GetWindowPosition(&x, &y, &w, &h);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(w, 20);
  const pw::WindowId child = facet->VideoWindow();
  video.DeleteContents();
  EXPECT_FALSE(pw::IsWindow(child));
  EXPECT_EQ(video.window(), 0u);
  pw::DestroyWindow(parent);
}

TEST_F(DShowVideoTest, ShowWindowOffScreenDoesNothing) {
  DShowVideo video;
  OpenOffScreen(video);
  video.ShowWindow();
  platform::media::WindowFacet* facet = video.graph()->Window();
  ASSERT_NE(facet, nullptr);
  EXPECT_FALSE(facet->Visible());
  EXPECT_EQ(facet->VideoWindow(), 0u);
}

TEST_F(DShowVideoTest, ScansFactsAndRefusesMissingFiles) {
  DShowVideo video;
  ASSERT_TRUE(video.OnOpenToScan(TestFiles().grey.c_str()));
  EXPECT_EQ(video.state, kVideoStopped);
  EXPECT_EQ(video.GetDuration(), kDurationMs);
  EXPECT_EQ(video.GetVideoWidth(), kWidth);
  EXPECT_EQ(video.GetVideoHeight(), kHeight);
  const std::string missing = TestFiles().grey + ".gone";
  EXPECT_FALSE(video.OnOpenToScan(missing.c_str()));
  EXPECT_EQ(video.state, kVideoClosed);
  EXPECT_EQ(video.GetDuration(), 0);
  EXPECT_FALSE(video.OnOpenDocument(missing.c_str(), 0, nullptr, 0, 0, 1, 1, 0, 0, &host));
  EXPECT_FALSE(video.OnOpenDocument("", 0, nullptr, 0, 0, 1, 1, 0, 0, &host));
  EXPECT_EQ(video.state, kVideoClosed);
}

// A host image of the grabbed frame, as the grabber gives it; 1 without a grabber.
class FakeImages : public xtras::testing::Counted<IMoaMmImage> {
 public:
  MoaError NewImage(MoaLong width, MoaLong height, MoaLong depth, MoaLong, MoaLong,
                    MoaMmValue* image) override {
    made.push_back({width, height, depth});
    pixels.assign(static_cast<size_t>(width) * height * depth / 8, 0xEE);
    *image = 77;
    return kMoaErr_NoErr;
  }
  MoaError LockPixels(MoaMmValue, void** out) override {
    *out = pixels.data();
    return kMoaErr_NoErr;
  }
  MoaError UnlockPixels(MoaMmValue) override { return kMoaErr_NoErr; }
  std::vector<std::vector<MoaLong>> made;
  std::vector<uint8_t> pixels;
};

TEST_F(DShowVideoTest, GetImageCopiesTheFrameIntoANewHostImage) {
  FakeImages images;
  DShowVideo video;
  MoaMmValue value = 0;
  EXPECT_EQ(video.GetImage(&images, &value), 1);
  OpenOffScreen(video);
  video.SetCurrentStreamTime(120);
  ASSERT_EQ(video.GetImage(&images, &value), 0);
  EXPECT_EQ(value, 77);
  ASSERT_EQ(images.made.size(), 1u);
  EXPECT_EQ(images.made[0], (std::vector<MoaLong>{kWidth, kHeight, 32}));
  EXPECT_EQ(FrameOfGrey(images.pixels[0]), 3);
  EXPECT_EQ(images.pixels[3], 0);
  EXPECT_EQ(FrameOfGrey(images.pixels[images.pixels.size() - 2]), 3);  // the whole frame
}

// The member scans its linked file: duration and size, or all three 0 when it does not open.
TEST(AssetScanTest, ScanFileAndCanPlayVideo) {
  ASSERT_FALSE(TestFiles().grey.empty());
  testing::MemberHost host;
  void* member = host.NewInstance(CLSID_CAsset);
  ASSERT_NE(member, nullptr);
  auto* asset = static_cast<CAsset*>(member);
  host.paths.files = {TestFiles().grey};
  struct Case {
    std::string path;
    int32_t duration, width, height;
    MoaLong playable;
  };
  const Case cases[] = {
      {TestFiles().grey, kDurationMs, kWidth, kHeight, 1},
      {TestFiles().grey + ".gone", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    asset->paths->SetInitialPath(c.path.c_str(), -1);
    const MoaMmValue args[1] = {0};
    MoaMmValue result = 0;
    ASSERT_EQ(AssetCallFunction(asset, host.utils.Symbol("scanfile"), 1, args, &result), 0);
    EXPECT_EQ(asset->props.duration, c.duration);
    EXPECT_EQ(asset->props.videowidth, c.width);
    EXPECT_EQ(asset->props.videoheight, c.height);
    ASSERT_EQ(AssetCallFunction(asset, host.utils.Symbol("canPlayVideo"), 1, args, &result), 0);
    EXPECT_EQ(std::get<MoaLong>(*host.utils.Find(result)), c.playable);
  }
  xtras::HeaderOf(member)->unknown->Release();
}

}  // namespace
}  // namespace vidarro
