#include "platform/media/video_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/temp_file.h"
#include "platform/media/media_test_files.h"
#include "platform/media/video_writer.h"
#include "platform/window/backend.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"

namespace platform::media {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 32;  // at 25 fps: 1.28 s
constexpr double kFrameSeconds = 0.04;

// Frame k's top half is grey at this level; the bottom half is pure blue in every frame,
// so that the row order and channel order both show.
uint8_t Grey(int k) { return static_cast<uint8_t>(8 + 7 * k); }

// The frame a grabbed picture shows, from the grey of its top-left pixel; -1 when none
// is near. Levels 7 apart stay apart through the codecs' colour conversion.
int FrameOfGrey(uint8_t level) {
  for (int k = 0; k < kFrames; ++k)
    if (std::abs(level - Grey(k)) <= 3) return k;
  return -1;
}

// kFrames frames of kWidth x kHeight at 25 fps through `encoder` into an AVI file.
bool MakeVideo(const std::string& path, const std::string& encoder) {
  VideoFileLayout layout;
  layout.width = kWidth;
  layout.height = kHeight;
  layout.frames = kFrames;
  layout.encoder = encoder;
  return WriteVideoFile(path, layout, [](int k, uint8_t* bgrx) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* p = bgrx + (y * kWidth + x) * 4;
        const bool top = y < kHeight / 2;
        p[0] = top ? Grey(k) : 255;
        p[1] = top ? Grey(k) : 0;
        p[2] = top ? Grey(k) : 0;
        p[3] = 255;
      }
  });
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

struct Fixture {
  const char* name;
  const char* encoder;
};

const Fixture kFixtures[] = {
    {"raw", "video/x-raw,format=I420"},
    {"mjpeg", "jpegenc quality=95"},
};

class VideoGraphTest : public ::testing::TestWithParam<Fixture> {
 protected:
  static void SetUpTestSuite() {
    for (const Fixture& f : kFixtures) {
      const std::string path = platform::base::CreateTempFile("vid") + ".avi";
      ASSERT_TRUE(MakeVideo(path, f.encoder)) << f.name;
      paths().emplace_back(path);
    }
  }

  static std::vector<std::string>& paths() {
    static std::vector<std::string> list;
    return list;
  }

  const std::string& Path() const {
    size_t i = 0;
    while (std::string(kFixtures[i].name) != GetParam().name) ++i;
    return paths()[i];
  }

  // The grabbed frame, bottom row first.
  std::vector<uint8_t> Grab(VideoGraph& graph) {
    std::vector<uint8_t> pixels;
    GrabberFacet* grabber = graph.Grabber();
    size_t size = 0;
    if (!grabber || !grabber->GetCurrentBuffer(&size, nullptr)) return pixels;
    pixels.resize(size);
    grabber->GetCurrentBuffer(&size, pixels.data());
    pixels.resize(size);
    return pixels;
  }

  // The frame number the grabbed picture shows (-1 when unknown).
  int GrabbedFrame(VideoGraph& graph) {
    const std::vector<uint8_t> pixels = Grab(graph);
    if (pixels.size() != size_t{kWidth} * kHeight * 4) return -1;
    // The last row in memory is the picture's top.
    return FrameOfGrey(pixels[(kHeight - 1) * kWidth * 4 + 1]);
  }
};

TEST_P(VideoGraphTest, ScansSizeDurationAndFormat) {
  auto graph = VideoGraph::Create();
  ASSERT_TRUE(graph->RenderFile(Path()));
  EXPECT_NEAR(graph->Duration(), kFrames * kFrameSeconds, 1e-6);
  EXPECT_NEAR(graph->StopTime(), kFrames * kFrameSeconds, 1e-6);
  EXPECT_EQ(graph->Audio(), nullptr);
  ASSERT_NE(graph->Video(), nullptr);
  EXPECT_EQ(graph->Video()->Width(), kWidth);
  EXPECT_EQ(graph->Video()->Height(), kHeight);
  EXPECT_DOUBLE_EQ(graph->Video()->AverageFrameTime(), kFrameSeconds);
  GraphState state = GraphState::kRunning;
  EXPECT_TRUE(graph->GetState(0, &state));
  EXPECT_EQ(state, GraphState::kStopped);

  ASSERT_NE(graph->Grabber(), nullptr);
  const std::vector<uint8_t> format = graph->Grabber()->ConnectedFormat();
  ASSERT_EQ(format.size(), GrabberFacet::kFormatBlockSize);
  const size_t bih = GrabberFacet::kBitmapHeaderOffset;
  EXPECT_EQ(U32At(format, bih), 40u);
  EXPECT_EQ(U32At(format, bih + 4), uint32_t{kWidth});
  EXPECT_EQ(U32At(format, bih + 8), uint32_t{kHeight});  // positive: bottom-up rows
  EXPECT_EQ(format[bih + 12] | format[bih + 13] << 8, 1);
  EXPECT_EQ(format[bih + 14] | format[bih + 15] << 8, 32);
  EXPECT_EQ(U32At(format, bih + 16), 0u);
  EXPECT_EQ(U32At(format, bih + 20), uint32_t{kWidth * kHeight * 4});
  EXPECT_EQ(U32At(format, 40), 400000u);  // 40 ms in 100 ns units

  // The prerolled first frame: bottom row first, B, G, R, 0.
  const std::vector<uint8_t> pixels = Grab(*graph);
  ASSERT_EQ(pixels.size(), size_t{kWidth} * kHeight * 4);
  EXPECT_GE(pixels[0], 240);
  EXPECT_LE(pixels[1], 15);
  EXPECT_LE(pixels[2], 15);
  EXPECT_EQ(pixels[3], 0);
  EXPECT_EQ(pixels[pixels.size() - 1], 0);
  EXPECT_EQ(GrabbedFrame(*graph), 0);

  // A short destination takes only what fits.
  std::vector<uint8_t> short_buffer(10, 0xEE);
  size_t size = 8;
  ASSERT_TRUE(graph->Grabber()->GetCurrentBuffer(&size, short_buffer.data()));
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(short_buffer[8], 0xEE);
}

// Both ways: the demuxer's accurate seek, and the path taken when one lands late (from
// earlier, decoding forward).
TEST_P(VideoGraphTest, SeeksShowTheFrameWhoseIntervalHoldsTheTarget) {
  for (bool decode_forward : {false, true}) {
    SCOPED_TRACE(decode_forward ? "decoding forward" : "seeking");
    VideoGraphOptions options;
    options.always_decode_forward = decode_forward;
    auto graph = VideoGraph::Create(options);
    ASSERT_TRUE(graph->RenderFile(Path()));
    ASSERT_TRUE(graph->Pause());
    struct Case {
      double seconds;
      int frame;
    };
    // In no particular order, so that backward seeks are taken too.
    // Places at, past and far past the end, and before the start, are the nearest end.
    const Case kCases[] = {{0.5, 12}, {0.04, 1},    {0.0799, 1}, {1.2, 30},  {0.0, 0},
                           {1.2799, 31}, {0.72, 18}, {0.7199, 17}, {1.28, 31}, {5.0, 31},
                           {0.3, 7},  {500.0, 31},  {-2.0, 0}};
    const double end = kFrames * kFrameSeconds;
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.seconds);
      ASSERT_TRUE(graph->SetCurrentPosition(c.seconds));
      EXPECT_NEAR(graph->CurrentPosition(), std::clamp(c.seconds, 0.0, end), 1e-6);
      EXPECT_EQ(GrabbedFrame(*graph), c.frame);
    }
    GraphState state = GraphState::kStopped;
    EXPECT_TRUE(graph->GetState(1000, &state));
    EXPECT_EQ(state, GraphState::kPaused);
  }
}

TEST_P(VideoGraphTest, CompletesOnceAtTheEndAndAtTheStopTime) {
  auto graph = VideoGraph::Create({AudioSink::kFake, /*sync=*/false});
  ASSERT_TRUE(graph->RenderFile(Path()));
  int32_t code = 0;
  EXPECT_FALSE(graph->GetEvent(&code));

  ASSERT_TRUE(graph->Run());
  ASSERT_TRUE(graph->GetEvent(&code, 10000));
  EXPECT_EQ(code, kEcComplete);
  EXPECT_EQ(GrabbedFrame(*graph), kFrames - 1);
  EXPECT_FALSE(graph->GetEvent(&code));

  // A stop time ends the play early, with the last frame before it shown.
  ASSERT_TRUE(graph->Pause());
  ASSERT_TRUE(graph->SetStopTime(0.6));
  EXPECT_DOUBLE_EQ(graph->StopTime(), 0.6);
  ASSERT_TRUE(graph->SetCurrentPosition(0.2));
  EXPECT_EQ(GrabbedFrame(*graph), 5);
  ASSERT_TRUE(graph->Run());
  ASSERT_TRUE(graph->GetEvent(&code, 10000));
  EXPECT_EQ(code, kEcComplete);
  EXPECT_EQ(GrabbedFrame(*graph), 14);
  EXPECT_FALSE(graph->GetEvent(&code));
}

TEST_P(VideoGraphTest, RateTravelsWithSeeksAndChangesWhileRunning) {
  auto graph = VideoGraph::Create();
  ASSERT_TRUE(graph->RenderFile(Path()));
  ASSERT_TRUE(graph->SetRate(2.0));
  ASSERT_TRUE(graph->SetCurrentPosition(0.5));
  EXPECT_NEAR(graph->CurrentPosition(), 0.5, 1e-6);
  EXPECT_EQ(GrabbedFrame(*graph), 12);
  // Paced playback at double rate, halved while it runs; it still ends once.
  ASSERT_TRUE(graph->Run());
  EXPECT_TRUE(graph->SetRate(1.5));
  int32_t code = 0;
  ASSERT_TRUE(graph->GetEvent(&code, 10000));
  EXPECT_EQ(code, kEcComplete);
  EXPECT_FALSE(graph->GetEvent(&code));
  EXPECT_EQ(graph->Rate(), 1.5);

  // Stopped when ready, a seek prerolls where it was put and the graph stays stopped.
  ASSERT_TRUE(graph->StopWhenReady());
  ASSERT_TRUE(graph->SetCurrentPosition(0.3));
  GraphState state = GraphState::kRunning;
  EXPECT_TRUE(graph->GetState(0, &state));
  EXPECT_EQ(state, GraphState::kStopped);
  EXPECT_EQ(GrabbedFrame(*graph), 7);
}

// On manual time the picture and the position follow the clock exactly, at any rate.
TEST_P(VideoGraphTest, FollowsTheManualClock) {
  platform::base::ManualClock clock(5000);
  VideoGraphOptions options;
  options.manual_clock = true;
  auto graph = VideoGraph::Create(options);
  ASSERT_TRUE(graph->RenderFile(Path()));
  ASSERT_TRUE(graph->Run());
  EXPECT_EQ(GrabbedFrame(*graph), 0);
  clock.Advance(400);
  EXPECT_EQ(GrabbedFrame(*graph), 10);
  EXPECT_NEAR(graph->CurrentPosition(), 0.4, 1e-3);
  clock.Advance(39);
  EXPECT_EQ(GrabbedFrame(*graph), 10);
  clock.Advance(1);
  EXPECT_EQ(GrabbedFrame(*graph), 11);

  // Double rate, set after the seek as a sprite sets its member's rate: 200 ms of clock
  // play 400 ms of media.
  ASSERT_TRUE(graph->Pause());
  ASSERT_TRUE(graph->SetCurrentPosition(0.2));
  ASSERT_TRUE(graph->SetRate(2.0));
  ASSERT_TRUE(graph->Run());
  clock.Advance(200);
  EXPECT_EQ(GrabbedFrame(*graph), 15);
  EXPECT_NEAR(graph->CurrentPosition(), 0.6, 1e-3);
  int32_t code = 0;
  EXPECT_FALSE(graph->GetEvent(&code));
  clock.Advance(400);  // media 1.4 s, past the end
  ASSERT_TRUE(graph->GetEvent(&code, 10000));
  EXPECT_EQ(code, kEcComplete);
  EXPECT_EQ(GrabbedFrame(*graph), kFrames - 1);
}

// On manual time the end is reported by the advance that reaches it, also when the sink is
// slow to take it up: held between receiving its end and waiting for the end's time, the
// sink still gets that wait let go, and only then counts as ended.
TEST_P(VideoGraphTest, ManualClockReportsTheEndOfASinkHeldAtItsEnd) {
  platform::base::ManualClock clock(5000);
  std::atomic<int> held{0};
  VideoGraphOptions options;
  options.manual_clock = true;
  options.on_sink_end = [&held] {
    ++held;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  const struct {
    const char* what;
    double stop_s;  // set while running; 0: none
    int last_frame;
  } cases[] = {{"the file's end", 0, kFrames - 1}, {"a stop time set while running", 0.6, 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    held = 0;
    auto graph = VideoGraph::Create(options);
    ASSERT_TRUE(graph->RenderFile(Path()));
    ASSERT_TRUE(graph->Run());
    clock.Advance(200);
    if (c.stop_s > 0) {
      ASSERT_TRUE(graph->SetStopTime(c.stop_s));
    }
    clock.Advance(2000);
    EXPECT_EQ(held, 1);
    int32_t code = 0;
    ASSERT_TRUE(graph->GetEvent(&code));
    EXPECT_EQ(code, kEcComplete);
    EXPECT_EQ(GrabbedFrame(*graph), c.last_frame);
  }
}

// The scan graph reads the facts without sinks and never plays.
TEST_P(VideoGraphTest, ScanGraphReadsFactsAndDoesNotPlay) {
  VideoGraphOptions options;
  options.scan_only = true;
  auto graph = VideoGraph::Create(options);
  ASSERT_TRUE(graph->RenderFile(Path()));
  EXPECT_NEAR(graph->Duration(), kFrames * kFrameSeconds, 1e-6);
  ASSERT_NE(graph->Video(), nullptr);
  EXPECT_EQ(graph->Video()->Width(), kWidth);
  EXPECT_EQ(graph->Video()->Height(), kHeight);
  EXPECT_DOUBLE_EQ(graph->Video()->AverageFrameTime(), kFrameSeconds);
  EXPECT_EQ(graph->Grabber(), nullptr);
  EXPECT_EQ(graph->Window(), nullptr);
  EXPECT_FALSE(graph->Run());
  EXPECT_FALSE(graph->SetCurrentPosition(0.5));
  EXPECT_FALSE(graph->RenderFile(Path() + ".missing"));
  EXPECT_EQ(graph->Video(), nullptr);
  EXPECT_EQ(graph->Duration(), 0);
}

// The window facet paints the frame stretched into a child of the owner and hands the
// mouse messages it gets to the drain unchanged.
TEST_P(VideoGraphTest, WindowFacetPaintsAChildAndDrainsTheMouse) {
  namespace pw = platform::window;
  VideoGraphOptions options;
  options.grabber = false;
  auto graph = VideoGraph::Create(options);
  ASSERT_TRUE(graph->RenderFile(Path()));
  EXPECT_EQ(graph->Grabber(), nullptr);
  WindowFacet* window = graph->Window();
  ASSERT_NE(window, nullptr);
  const pw::WindowId owner = pw::CreateWindow(0, 0, 300, 200);
  const pw::WindowId drain = pw::CreateWindow(0, 0, 10, 10);
  window->SetWindowPosition(10, 20, kWidth * 2, kHeight * 2);
  ASSERT_TRUE(window->SetOwner(owner));
  window->SetMessageDrain(drain);
  const pw::WindowId child = window->VideoWindow();
  ASSERT_NE(child, 0u);
  EXPECT_EQ(pw::ChildWindows(owner), std::vector<pw::WindowId>{child});
  EXPECT_FALSE(pw::IsWindowVisible(child));  // hidden until shown
  window->SetWindowState(kSwShow);
  EXPECT_TRUE(pw::IsWindowVisible(child));
  pw::Rect placed;
  ASSERT_TRUE(pw::GetWindowRect(child, &placed));
  EXPECT_EQ(placed.left, 10);
  EXPECT_EQ(placed.top, 20);
  EXPECT_EQ(placed.right - placed.left, kWidth * 2);

  // Twice the size: the top half grey (frame 0), the bottom half blue.
  const std::vector<uint32_t> picture = pw::GetPicture(child);
  ASSERT_EQ(picture.size(), size_t{kWidth} * kHeight * 4);
  EXPECT_EQ(FrameOfGrey(picture[0] & 0xff), 0);
  const uint32_t bottom = picture.back();
  EXPECT_GE(bottom & 0xff, 240u);
  EXPECT_LE(bottom >> 16 & 0xff, 15u);

  ASSERT_TRUE(graph->SetCurrentPosition(10 * kFrameSeconds));
  window->Repaint();
  EXPECT_EQ(FrameOfGrey(pw::GetPicture(child)[0] & 0xff), 10);

  pw::SendMessage(child, 0x0201, 1, (7 << 16) | 5);  // left button down at (5, 7)
  pw::Message posted;
  ASSERT_TRUE(pw::PeekMessage(&posted, drain, 0, 0, pw::kPmRemove));
  EXPECT_EQ(posted.message, 0x0201u);
  EXPECT_EQ(posted.wparam, 1u);
  EXPECT_EQ(posted.lparam, (7 << 16) | 5);

  window->SetWindowState(kSwHide);
  EXPECT_FALSE(pw::IsWindowVisible(child));
  ASSERT_TRUE(window->SetOwner(0));
  EXPECT_FALSE(pw::IsWindow(child));
  pw::DestroyWindow(owner);
  pw::DestroyWindow(drain);
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoGraphTest, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VideoGraphFilesTest, MissingOrUnplayableFilesFail) {
  const std::string text = platform::base::CreateTempFile("vid") + ".avi";
  std::ofstream(text) << "not a video at all, only a few words of text";
  const std::string kPaths[] = {"/nonexistent/clip.avi", text, "/tmp"};
  for (const std::string& path : kPaths) {
    SCOPED_TRACE(path);
    auto graph = VideoGraph::Create();
    EXPECT_FALSE(graph->RenderFile(path));
    EXPECT_EQ(graph->Video(), nullptr);
    EXPECT_EQ(graph->Grabber(), nullptr);
    EXPECT_FALSE(graph->Run());
    EXPECT_EQ(graph->Duration(), 0);
  }
}

TEST(VideoGraphFilesTest, SoundOnlyFileHasAnAudioFacetAndNoPicture) {
  auto graph = VideoGraph::Create();
  ASSERT_TRUE(graph->RenderFile(testing::MakeWaveFile(500, 2)));
  EXPECT_NEAR(graph->Duration(), 0.5, 1e-3);
  EXPECT_EQ(graph->Video(), nullptr);
  EXPECT_EQ(graph->Grabber(), nullptr);
  AudioFacet* audio = graph->Audio();
  ASSERT_NE(audio, nullptr);
  struct Case {
    int32_t value;
    bool ok;
  };
  const Case kVolumes[] = {{0, true}, {-10000, true}, {-1378, true}, {1, false}, {-10001, false}};
  for (const Case& c : kVolumes) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(audio->SetVolume(c.value), c.ok);
  }
  EXPECT_EQ(audio->Volume(), -1378);
  const Case kBalances[] = {
      {10000, true}, {-10000, true}, {-100, true}, {10001, false}, {-10001, false}};
  for (const Case& c : kBalances) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(audio->SetBalance(c.value), c.ok);
  }
  EXPECT_EQ(audio->Balance(), -100);
}

// KVX_VIDEO_GRABBER=none turns the grabber off; the window still gets the frames.
TEST(VideoGraphFilesTest, GrabberCheckFollowsTheEnvironment) {
  EXPECT_TRUE(SystemCanGrab());
  const std::string path = platform::base::CreateTempFile("vid") + ".avi";
  ASSERT_TRUE(MakeVideo(path, "video/x-raw,format=I420"));
  setenv("KVX_VIDEO_GRABBER", "none", 1);
  EXPECT_FALSE(SystemCanGrab());
  auto graph = VideoGraph::Create();
  const bool rendered = graph->RenderFile(path);
  unsetenv("KVX_VIDEO_GRABBER");
  ASSERT_TRUE(rendered);
  EXPECT_EQ(graph->Grabber(), nullptr);
  EXPECT_NE(graph->Window(), nullptr);
  EXPECT_TRUE(SystemCanGrab());
  std::remove(path.c_str());
}

TEST(VideoGraphFilesTest, RefusesRatesAtOrBelowZero) {
  auto graph = VideoGraph::Create();
  for (double rate : {0.0, -1.0, -0.5}) EXPECT_FALSE(graph->SetRate(rate)) << rate;
  EXPECT_EQ(graph->Rate(), 1.0);
  EXPECT_TRUE(graph->SetRate(2.0));
  EXPECT_EQ(graph->Rate(), 2.0);
}

}  // namespace
}  // namespace platform::media
