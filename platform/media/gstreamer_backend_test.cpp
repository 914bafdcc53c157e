#include "platform/media/gstreamer_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/base/clock.h"
#include "platform/media/media_test_files.h"
#include "platform/media/simulated_backend.h"
#include "platform/media/wave_writer.h"

namespace platform::media {
namespace {

// A control over GStreamer with a fake sink on a test clock: nothing is heard and time
// moves only when the test says.
class GStreamerBackendTest : public ::testing::Test {
 protected:
  GStreamerBackendTest() {
    auto backend = std::make_unique<GStreamerBackend>(GStreamerOptions{AudioSink::kFake, true});
    backend_ = backend.get();
    control_ = std::make_unique<MediaControl>(std::move(backend));
    control_->SetNotifySink([this](NotifyWindow, uint32_t, uint64_t wparam, uint64_t) {
      std::lock_guard<std::mutex> lock(mutex_);
      flags_.push_back(wparam);
      arrived_.notify_all();
    });
  }

  // Moves the test clock on in steps until a notice arrives; its flags (0 when none came
  // after `limit_ms` of clock time). Each call takes the next notice.
  uint64_t RunUntilNotice(uint32_t limit_ms) {
    for (uint32_t t = 0; t <= limit_ms; t += 50) {
      backend_->AdvanceTestClock(50);
      std::unique_lock<std::mutex> lock(mutex_);
      if (arrived_.wait_for(lock, std::chrono::milliseconds(20),
                            [&] { return flags_.size() > taken_; }))
        return flags_[taken_++];
    }
    return 0;
  }

  // Steps the clock as the streams ask until a notice arrives or `limit_ms` of clock time
  // has passed: the notice's flags (0 when none) and the clock time taken.
  std::pair<uint64_t, uint64_t> CrankUntilNotice(uint32_t limit_ms) {
    const uint64_t start = backend_->TestClockMs();
    int idle = 0;
    while (backend_->TestClockMs() - start <= limit_ms && idle < 20) {
      idle = backend_->CrankTestClock(100) ? 0 : idle + 1;
      const uint64_t now = backend_->TestClockMs();
      std::unique_lock<std::mutex> lock(mutex_);
      if (arrived_.wait_for(lock, std::chrono::milliseconds(idle ? 50 : 0),
                            [&] { return flags_.size() > taken_; }))
        return {flags_[taken_++], now - start};
    }
    return {0, backend_->TestClockMs() - start};
  }

  GStreamerBackend* backend_ = nullptr;
  std::unique_ptr<MediaControl> control_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<uint64_t> flags_;
  size_t taken_ = 0;
};

TEST_F(GStreamerBackendTest, WavePlayEndsWhenTheClockPassesItsRange) {
  const std::string wave = testing::MakeWaveFile(1000);
  char ret[512];
  ASSERT_EQ(control_->SendString("open \"" + wave + "\" type waveaudio alias w", ret, 512, 0), 0u);
  ASSERT_EQ(control_->SendString("status w length", ret, 512, 0), 0u);
  EXPECT_STREQ(ret, "1000");
  ASSERT_EQ(control_->SendString("play w from 200 to 500 notify", ret, 512, 5), 0u);
  EXPECT_EQ(RunUntilNotice(5000), kNotifySuccessful);
}

TEST_F(GStreamerBackendTest, StopAbortsAndMidiOpensWithItsLength) {
  const std::string midi = testing::WriteTempFile(
      testing::MidiFile(0, 480, {testing::MidiTrack().Note(0, 60, 1920).End()}), ".mid");
  char ret[512];
  ASSERT_EQ(control_->SendString("open \"" + midi + "\" type sequencer alias m", ret, 512, 0), 0u);
  ASSERT_EQ(control_->SendString("status m length", ret, 512, 0), 0u);
  EXPECT_STREQ(ret, "2000");
  ASSERT_EQ(control_->SendString("play m from 0 to 2000 notify", ret, 512, 5), 0u);
  ASSERT_EQ(control_->SendString("stop m", ret, 512, 0), 0u);
  std::lock_guard<std::mutex> lock(mutex_);
  ASSERT_EQ(flags_.size(), 1u);
  EXPECT_EQ(flags_[0], kNotifyAborted);
}

// The MIDI parser ends its stream with a number of its own: the play still ends with its
// notice, and plays again (a loop or a repeat) as often as asked, whole or in part.
TEST_F(GStreamerBackendTest, MidiPlayEndsAndPlaysAgain) {
  const std::string midi = testing::WriteTempFile(
      testing::MidiFile(0, 480, {testing::MidiTrack().Note(0, 60, 480).End()}), ".mid");
  char ret[512];
  ASSERT_EQ(control_->SendString("open \"" + midi + "\" type sequencer alias m", ret, 512, 0), 0u);
  ASSERT_EQ(control_->SendString("status m length", ret, 512, 0), 0u);
  EXPECT_STREQ(ret, "500");
  for (const char* play : {"play m from 0 to 500 notify", "play m from 0 notify",
                           "play m from 100 to 400 notify"}) {
    SCOPED_TRACE(play);
    ASSERT_EQ(control_->SendString(play, ret, 512, 5), 0u);
    EXPECT_EQ(RunUntilNotice(5000), kNotifySuccessful);
    ASSERT_EQ(control_->SendString("status m mode", ret, 512, 0), 0u);
    EXPECT_STREQ(ret, "stopped");
  }
}

// MIDI files whose events or end marker lie far past the range played end with the
// range, by the clock: the file handed to the synthesiser is the range itself, so its
// parser neither walks on to the file's end nor renders what comes before the range.
TEST_F(GStreamerBackendTest, MidiRangeEndsWhereItsPlaySays) {
  using testing::MidiFile;
  using testing::MidiTrack;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint32_t from, to;
  };
  const Case kCases[] = {
      {"end marker 2^27 ticks after the note",
       MidiFile(0, 480, {MidiTrack().Note(0, 60, 480).End(1u << 27)}), 0, 500},
      {"one note, then 150 s of silence",
       MidiFile(0, 480, {MidiTrack().Note(0, 60, 480).Note(144000, 62, 480).End()}), 0, 500},
      {"format 1, tempo track ending 2^27 ticks away",
       MidiFile(1, 480,
                {MidiTrack().Tempo(0, 500000).End(1u << 27),
                 MidiTrack().Note(0, 60, 480).Note(0, 62, 480).End()}),
       0, 500},
      {"a range in the middle of a long file",
       MidiFile(0, 480, {MidiTrack().Note(0, 60, 480).Note(480000, 62, 480).End(1u << 27)}), 250000,
       250500},
  };
  uint32_t device = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string midi = testing::WriteTempFile(c.file, ".mid");
    ++device;
    char ret[512];
    ASSERT_EQ(control_->SendString("open \"" + midi + "\" type sequencer alias m", ret, 512, 0),
              0u);
    const std::string play =
        "play m from " + std::to_string(c.from) + " to " + std::to_string(c.to) + " notify";
    ASSERT_EQ(control_->SendString(play, ret, 512, 5), 0u);
    backend_->Settle(device);
    // The notice comes by the clock's time at the range's end, plus 300 ms at most.
    const auto [flags, elapsed] = CrankUntilNotice(c.to - c.from + 300);
    EXPECT_EQ(flags, kNotifySuccessful);
    EXPECT_GE(elapsed + 20, c.to - c.from);  // a buffer's time
    EXPECT_LE(elapsed, c.to - c.from + 300);
    ASSERT_EQ(control_->SendString("close m", ret, 512, 0), 0u);
  }
}

// Re-triggered around its end again and again, a play is ended only by its own end: never
// by one of the play before it, queued or posted just as the stop came.
TEST_F(GStreamerBackendTest, RetriggeredPlaysNeverEndEarly) {
  const std::string wave = testing::MakeWaveFile(40);
  char ret[512];
  ASSERT_EQ(control_->SendString("open \"" + wave + "\" alias w", ret, 512, 0), 0u);
  std::vector<uint64_t> lparams;
  control_->SetNotifySink([&](NotifyWindow, uint32_t, uint64_t wparam, uint64_t lparam) {
    std::lock_guard<std::mutex> lock(mutex_);
    flags_.push_back(wparam);
    lparams.push_back(lparam);
    arrived_.notify_all();
  });
  int early = 0;
  for (uint32_t round = 1; round <= 60; ++round) {
    ASSERT_EQ(control_->SendString("play w from 0 to 40 notify", ret, 512, 5), 0u);
    backend_->Settle(1);
    // The clock reaches the play's end while the next round stops and plays again: the
    // end is reported around the stop, before it or after.
    backend_->AdvanceTestClock(38 + round % 5);
    for (uint32_t i = 0; i < round % 7; ++i) std::this_thread::yield();
    ASSERT_EQ(control_->SendString("stop w", ret, 512, 0), 0u);
    ASSERT_EQ(control_->SendString("play w from 0 to 40 notify", ret, 512, 5), 0u);
    backend_->Settle(1);
    // No clock time has passed for the new play: nothing may end it yet.
    const uint32_t serial = 2 * round;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = 0; i < flags_.size(); ++i)
        if (lparams[i] >> 32 == serial && flags_[i] == kNotifySuccessful) ++early;
    }
    ASSERT_EQ(control_->SendString("status w mode", ret, 512, 0), 0u);
    EXPECT_STREQ(ret, "playing") << "round " << round;
    ASSERT_EQ(control_->SendString("stop w", ret, 512, 0), 0u);
  }
  EXPECT_EQ(early, 0);
  control_->SetNotifySink(nullptr);
}

// A real-time control whose play ends while it is destroyed, or whose sink is cleared
// then, calls nothing it no longer owns and waits for the end being reported.
TEST(GStreamerControlTest, ControlGoesWhileAPlayEnds) {
  const std::string wave = testing::MakeWaveFile(40);
  for (int round = 0; round < 12; ++round) {
    auto backend = std::make_unique<GStreamerBackend>(GStreamerOptions{AudioSink::kFake, true});
    GStreamerBackend* gst = backend.get();
    auto control = std::make_unique<MediaControl>(std::move(backend));
    auto owned = std::make_unique<std::atomic<int>>(0);
    control->SetNotifySink([counter = owned.get()](NotifyWindow, uint32_t, uint64_t, uint64_t) {
      ++*counter;
      std::this_thread::yield();
      ++*counter;
    });
    ASSERT_EQ(control->SendString("open \"" + wave + "\" alias w", nullptr, 0, 0), 0u);
    ASSERT_EQ(control->SendString("play w from 0 to 40 notify", nullptr, 0, 3), 0u);
    gst->AdvanceTestClock(100);
    // Rounds alternate between clearing the sink before its owner goes and destroying the
    // control with the sink still set.
    for (int i = 0; i < round % 4; ++i) std::this_thread::yield();
    if (round % 2 == 0) {
      control->SetNotifySink(nullptr);
      EXPECT_EQ(*owned % 2, 0);  // no call is half done
      owned.reset();
      control.reset();
    } else {
      control.reset();
      EXPECT_EQ(*owned % 2, 0);
    }
  }
}

// A world that beeps every frame costs one worker thread and a few queued tones, however
// many beeps come; the backend's end joins the worker.
TEST(GStreamerBeepTest, BeepsShareOneWorkerAndABoundedQueue) {
  GStreamerBackend backend(GStreamerOptions{AudioSink::kFake, false});
  EXPECT_EQ(backend.BeepThreads(), 0u);
  for (int i = 0; i < 500; ++i) {
    backend.Beep(3000, 20);
    EXPECT_LE(backend.QueuedBeeps(), GStreamerBackend::kMaxQueuedBeeps);
  }
  EXPECT_EQ(backend.BeepThreads(), 1u);
}

TEST(GStreamerDecodeTest, DecodesWaveToStereoAtTheAskedRate) {
  const std::string wave = testing::MakeWaveFile(500, 1, 8000);
  std::vector<int16_t> stereo;
  ASSERT_TRUE(DecodeFileToStereo(wave, 16000, &stereo));
  EXPECT_NEAR(static_cast<double>(stereo.size()), 16000.0, 64.0);  // 0.5 s, 2 channels
  const std::string junk = testing::WriteTempFile({'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'}, ".wav");
  EXPECT_FALSE(DecodeFileToStereo(junk, 16000, &stereo));

  // A range keeps just its frames: those before are passed over, decoding stops after.
  std::vector<int16_t> part;
  ASSERT_TRUE(DecodeFileToStereo(wave, 16000, 1000, 2000, &part));
  ASSERT_EQ(part.size(), 2000u * 2);
  ASSERT_TRUE(DecodeFileToStereo(wave, 16000, &stereo));
  EXPECT_TRUE(std::equal(part.begin(), part.end(), stereo.begin() + 2000));
  ASSERT_TRUE(DecodeFileToStereo(wave, 16000, 7000, 5000, &part));
  EXPECT_NEAR(static_cast<double>(part.size()), 2000.0, 64.0);  // the file ends first

  // A WAVE file of a codec the player does not play never reaches a decoder.
  std::vector<uint8_t> bytes = WaveHeader({1, 8000, 16}, 800);
  bytes.resize(bytes.size() + 800);
  bytes[20] = 0x55;  // an MPEG layer 3 tag
  const std::string other = testing::WriteTempFile(bytes, ".wav");
  EXPECT_FALSE(DecodeFileToStereo(other, 16000, &stereo));
}

// Where notes start in a mixdown: 10 ms windows whose energy jumps well above the window
// 30 ms before, in ms.
std::vector<uint32_t> Onsets(const std::vector<int16_t>& stereo, uint32_t rate) {
  const size_t window = rate / 100;
  std::vector<double> energy;
  for (size_t at = 0; at + window <= stereo.size() / 2; at += window) {
    double sum = 0;
    for (size_t f = at; f < at + window; ++f) sum += double(stereo[f * 2]) * stereo[f * 2];
    energy.push_back(sum / window);
  }
  std::vector<uint32_t> onsets;
  for (size_t i = 0; i < energy.size(); ++i) {
    const double before = i >= 3 ? energy[i - 3] : 0;
    if (energy[i] > 1e4 && energy[i] > 8 * before &&
        (onsets.empty() || i * 10 > onsets.back() + 100))
      onsets.push_back(static_cast<uint32_t>(i * 10));
  }
  return onsets;
}

// A mixdown of MIDI files whose tempo changes, as the simulated backend renders it through
// the synthesiser: each note starts where the tempo map puts it, and a tempo of 0 plays at
// the default.
TEST(GStreamerDecodeTest, MidiMixdownFollowsTheTempoMap) {
  using testing::MidiFile;
  using testing::MidiTrack;
  auto quarters = [](uint32_t tempo_tick, uint32_t tempo) {
    MidiTrack notes;
    for (uint8_t i = 0; i < 8; ++i)
      notes.Note(i == 0 ? 0 : 360, static_cast<uint8_t>(60 + 2 * i), 120);
    return MidiFile(1, 480, {MidiTrack().Tempo(tempo_tick, tempo).End(), notes.End()});
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<uint32_t> onsets;  // ms
  };
  const Case kCases[] = {
      {"tempo halves after four quarters",
       quarters(1920, 1000000),
       {0, 500, 1000, 1500, 2000, 3000, 4000, 5000}},
      {"tempo doubles after two quarters",
       quarters(960, 250000),
       {0, 500, 1000, 1250, 1500, 1750, 2000, 2250}},
      {"tempo of 0", quarters(0, 0), {0, 500, 1000, 1500, 2000, 2500, 3000, 3500}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::base::ManualClock clock(0);
    MediaControl control(std::make_unique<SimulatedBackend>());
    const std::string midi = testing::WriteTempFile(c.file, ".mid");
    char ret[64];
    ASSERT_EQ(control.SendString("open \"" + midi + "\" alias m", ret, sizeof ret, 0), 0u);
    ASSERT_EQ(control.SendString("play m", ret, sizeof ret, 0), 0u);
    clock.Set(c.onsets.back() + 500);
    auto& backend = static_cast<SimulatedBackend&>(control.backend());
    const std::vector<uint32_t> onsets =
        Onsets(backend.Mixdown(16000, c.onsets.back() + 500), 16000);
    ASSERT_EQ(onsets.size(), c.onsets.size()) << ::testing::PrintToString(onsets);
    for (size_t i = 0; i < onsets.size(); ++i)
      EXPECT_NEAR(double(onsets[i]), double(c.onsets[i]), 30.0) << "note " << i + 1;
  }
}

// Hostile WAVE headers: each file is refused or decodes to no more than its data bytes
// can make at the asked rate, however long its header says it is; no byte makes more than
// the lowest rate played (1 kHz, 8-bit mono) would make of it.
TEST(GStreamerDecodeTest, HostileWaveDecodesNoMoreThanItsDataHolds) {
  constexpr uint32_t kRate = 16000;
  constexpr uint64_t kEdge = 256;  // what a resampler may add
  constexpr uint64_t kPerByte = kRate / 1000;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t max_frames;
  };
  auto with = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
  };
  // 6000 data bytes: 3000 frames at 8 kHz.
  const std::vector<uint8_t> pcm = testing::WaveRecord(1, 1, 8000, 2, 16, 6000);
  const uint64_t pcm_frames = 3000 * kRate / 8000 + kEdge;
  const std::vector<uint8_t> pcm8 = testing::WaveRecord(1, 1, 8000, 1, 8, 6000);
  const Case kCases[] = {
      {"data claiming hours", with(pcm, 40, 0xFFFFFF00u), pcm_frames},
      {"average rate of 1 byte a second", with(pcm, 28, 1), pcm_frames},
      {"data claiming nothing", with(pcm, 40, 0), kEdge},
      {"RIFF claiming hours", with(pcm, 4, 0xFFFFFFF0u), pcm_frames},
      {"IMA ADPCM of 16 bits", testing::WaveRecord(0x11, 1, 8000, 2, 16, 6000), pcm_frames},
      {"A-law stereo", testing::WaveRecord(6, 2, 8000, 2, 8, 6000), pcm_frames},
      {"rate of 1 Hz", with(pcm8, 24, 1), 6000 * kPerByte + kEdge},
      {"rate of 3 Hz, average 3", with(with(pcm8, 24, 3), 28, 3), 6000 * kPerByte + kEdge},
      {"rate of 4 GHz", with(pcm, 24, 0xFFFFFFF0u), 6000 * kPerByte + kEdge},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = testing::WriteTempFile(c.bytes, ".wav");
    std::vector<int16_t> stereo;
    DecodeFileToStereo(path, kRate, &stereo);
    EXPECT_LE(stereo.size() / 2, c.max_frames);
  }
}

// The bound on what a file yields never cuts a well-formed file short: every ADPCM block
// decodes whole, up to the largest block played.
TEST(GStreamerDecodeTest, WellFormedCodedWaveDecodesWhole) {
  struct Case {
    const char* name;
    uint16_t tag, channels, align, bits;
    uint32_t data_bytes;
    uint64_t frames;  // at 8 kHz
  };
  const Case kCases[] = {
      {"IMA mono", 0x11, 1, 256, 4, 256 * 5, 505 * 5},
      {"IMA stereo, largest block", 0x11, 2, 4096, 4, 4096 * 3, 4089 * 3},
      {"A-law stereo", 6, 2, 2, 8, 8000, 4000},
      {"mu-law mono", 7, 1, 1, 8, 8000, 8000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Zero bytes are silence in every one of these codecs (an ADPCM block of step 0).
    const std::string path = testing::WriteTempFile(
        testing::WaveRecord(c.tag, c.channels, 8000, c.align, c.bits, c.data_bytes), ".wav");
    std::vector<int16_t> stereo;
    ASSERT_TRUE(DecodeFileToStereo(path, 16000, &stereo));
    EXPECT_NEAR(static_cast<double>(stereo.size() / 2), c.frames * 2.0, 64.0);
  }
}

// Well-formed MIDI files (running status, system exclusive, meta events, one track or
// several) still reach the synthesiser and sound; a file the parser would read past the end
// of (a note cut short after the end marker) never reaches it.
TEST(GStreamerDecodeTest, DecodesWellFormedMidiAndRefusesTheRest) {
  using testing::MidiFile;
  using testing::MidiTrack;
  MidiTrack rich{{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xFF,
                  0x03, 0x01, 'a',  0x00, 0xC0, 0x00, 0x00, 0x90, 60,   100,
                  0x00, 64,   100,  0x83, 0x60, 60,   0,    0x00, 64,   0}};
  const std::pair<const char*, std::vector<uint8_t>> kFiles[] = {
      {"format 0", MidiFile(0, 480, {MidiTrack(rich).End()})},
      {"format 1", MidiFile(1, 480, {MidiTrack().Tempo(0, 400000).End(), MidiTrack(rich).End()})},
  };
  for (const auto& [name, bytes] : kFiles) {
    SCOPED_TRACE(name);
    std::vector<int16_t> stereo;
    ASSERT_TRUE(DecodeFileToStereo(testing::WriteTempFile(bytes, ".mid"), 16000, &stereo));
    EXPECT_TRUE(std::any_of(stereo.begin(), stereo.end(), [](int16_t s) { return s != 0; }));
  }
  std::vector<int16_t> stereo;
  const std::string hostile = testing::WriteTempFile(testing::kMidiNoteAfterTheEnd, ".mid");
  EXPECT_FALSE(DecodeFileToStereo(hostile, 16000, &stereo));
  EXPECT_TRUE(stereo.empty());
}

}  // namespace
}  // namespace platform::media

namespace platform::media {
namespace {

// A control on a clock that only the test moves: the simulated backend on a manual clock,
// or GStreamer (fake sink) on its test clock.
class Rig {
 public:
  explicit Rig(bool gstreamer) : clock_(0) {
    std::unique_ptr<MediaBackend> backend;
    if (gstreamer) {
      auto gst = std::make_unique<GStreamerBackend>(GStreamerOptions{AudioSink::kFake, true});
      gst_ = gst.get();
      backend = std::move(gst);
    } else {
      backend =
          std::make_unique<SimulatedBackend>([](const std::string&, uint32_t, uint64_t, uint64_t,
                                                std::vector<int16_t>*) { return true; });
    }
    control_ = std::make_unique<MediaControl>(std::move(backend));
    control_->SetNotifySink([this](NotifyWindow, uint32_t, uint64_t wparam, uint64_t lparam) {
      std::lock_guard<std::mutex> lock(mutex_);
      notices_.emplace_back(wparam, static_cast<uint32_t>(lparam >> 32));
    });
  }
  ~Rig() { control_->SetNotifySink(nullptr); }

  void Send(const std::string& command) {
    ASSERT_EQ(control_->SendString(command, nullptr, 0, 5), 0u) << command;
    // The play is under way and whatever it posted as it started has been reported.
    if (gst_) gst_->Settle(1);
    Deliver();
  }
  // GStreamer: the end of the play before comes once more, as a pipeline may post it when
  // it starts the next play (nothing on the simulated backend, whose ends come by the clock).
  void RepostLastEnd() {
    if (!gst_) return;
    gst_->RepostLastEnd(1);
    Deliver();
  }
  // Moves the clock on by ms, as the streams ask, and delivers what became due.
  void Advance(uint32_t ms) {
    if (gst_) {
      gst_->AdvanceTestClock(ms);
      gst_->Settle(1);
    } else {
      clock_.Advance(ms);
    }
    Deliver();
  }
  // The notices of the play with that serial: (flags).
  std::vector<uint64_t> NoticesOf(uint32_t serial) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint64_t> flags;
    for (const auto& [f, s] : notices_)
      if (s == serial) flags.push_back(f);
    return flags;
  }
  // Clock time until the play of that serial has a notice (at most limit_ms).
  uint32_t RunUntilNoticeOf(uint32_t serial, uint32_t limit_ms) {
    uint32_t ran = 0;
    for (; ran < limit_ms && NoticesOf(serial).empty(); ran += 5) Advance(5);
    // GStreamer's end may be on its way once the clock has passed it.
    for (int i = 0; i < 200 && gst_ && NoticesOf(serial).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      Deliver();
    }
    return ran;
  }

 private:
  void Deliver() {
    if (gst_) gst_->SettleReports();
    control_->Pump();
  }

  platform::base::ManualClock clock_;
  GStreamerBackend* gst_ = nullptr;
  std::unique_ptr<MediaControl> control_;
  std::mutex mutex_;
  std::vector<std::pair<uint64_t, uint32_t>> notices_;  // flags, serial
};

// A play's end is its own, whatever the timing of the next play: a 40 ms sound re-triggered
// after its end, at it, or just before it, with or without a stop, gets no end before its
// own range has played, and then exactly one, on either backend.
TEST(RetriggerTest, EachPlayIsEndedOnlyByItsOwnEnd) {
  struct Case {
    const char* name;
    int before_ms;  // clock time the first play runs before the re-trigger; -1: to its end
    bool stop;      // a stop comes between the plays
  };
  const Case kCases[] = {
      {"after its end, with a stop", -1, true},
      {"after its end, played over", -1, false},
      {"at its end, with a stop", 40, true},
      {"just before its end, with a stop", 35, true},
      {"just before its end, played over", 35, false},
  };
  const std::string wave = testing::MakeWaveFile(40);
  for (const bool gstreamer : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(gstreamer ? "GStreamer, " : "simulated, ") + c.name);
      Rig rig(gstreamer);
      rig.Send("open \"" + wave + "\" alias w");
      for (uint32_t round = 0; round < 3; ++round) {
        const uint32_t first = 2 * round + 1;
        rig.Send("play w from 0 to 40 notify");
        if (c.before_ms < 0) {
          rig.RunUntilNoticeOf(first, 1000);
          ASSERT_EQ(rig.NoticesOf(first), std::vector<uint64_t>{kNotifySuccessful});
        } else {
          rig.Advance(static_cast<uint32_t>(c.before_ms));
        }
        if (c.stop) rig.Send("stop w");
        rig.Send("play w from 0 to 40 notify");
        rig.RepostLastEnd();
        // No clock time has passed for the second play: nothing may have ended it.
        EXPECT_TRUE(rig.NoticesOf(first + 1).empty()) << "round " << round;
        const uint32_t ran = rig.RunUntilNoticeOf(first + 1, 1000);
        EXPECT_EQ(rig.NoticesOf(first + 1), std::vector<uint64_t>{kNotifySuccessful})
            << "round " << round;
        EXPECT_GE(ran, 30u) << "round " << round;  // its range, less a buffer's time
        EXPECT_EQ(rig.NoticesOf(first).size(), 1u) << "round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace platform::media

namespace platform::media {
namespace {

// However many files an owner opens and plays, its plays run through one pipeline of each
// kind, made at its first play: one playbin, one synthesiser. Another owner has its own.
// A file opened and never played makes nothing, and each play still ends by itself.
TEST(GStreamerPoolTest, AnOwnerPlaysEveryFileThroughOnePipelineOfEachKind) {
  GStreamerBackend* backend = nullptr;
  auto owned = std::make_unique<GStreamerBackend>(GStreamerOptions{AudioSink::kFake, true});
  backend = owned.get();
  MediaControl control(std::move(owned));
  std::mutex mutex;
  std::vector<std::pair<uint64_t, uint32_t>> notices;  // flags, device
  control.SetNotifySink([&](NotifyWindow, uint32_t, uint64_t wparam, uint64_t lparam) {
    std::lock_guard<std::mutex> lock(mutex);
    notices.emplace_back(wparam, static_cast<uint32_t>(lparam));
  });
  const std::string wave = testing::MakeWaveFile(40);
  const std::string midi = testing::WriteTempFile(
      testing::MidiFile(0, 480, {testing::MidiTrack().Note(0, 60, 96).End()}), ".mid");
  constexpr int kWaves = 60;
  constexpr int kMidis = 6;
  for (int i = 1; i <= kWaves + kMidis; ++i) {
    const std::string& path = i <= kWaves ? wave : midi;
    ASSERT_EQ(
        control.SendString("open \"" + path + "\" alias s" + std::to_string(i), nullptr, 0, 0), 0u);
  }
  EXPECT_EQ(backend->PipelinesMade(), 0u);
  // Each file played in turn by one of two owners (windows 5 and 6), each play to its end.
  uint32_t ended = 0;
  for (int i = 1; i <= kWaves + kMidis; ++i) {
    SCOPED_TRACE(i);
    const NotifyWindow owner = i % 3 == 0 ? 6 : 5;
    ASSERT_EQ(
        control.SendString("play s" + std::to_string(i) + " from 0 notify", nullptr, 0, owner), 0u);
    backend->Settle(static_cast<uint32_t>(i));
    // The clock steps as the stream asks; an end on its way once the stream is done.
    for (int step = 0; step < 100; ++step) {
      backend->CrankTestClock(20);
      backend->SettleReports();
      std::lock_guard<std::mutex> lock(mutex);
      if (notices.size() > ended) break;
    }
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(notices.size(), ended + 1);
    EXPECT_EQ(notices.back(), std::make_pair(kNotifySuccessful, static_cast<uint32_t>(i)));
    ++ended;
  }
  // Two owners, two kinds.
  EXPECT_EQ(backend->PipelinesMade(), 4u);
  // A play of another file of the pool ends the one under way, as a failure.
  ASSERT_EQ(control.SendString("play s1 from 0 to 40 notify", nullptr, 0, 5), 0u);
  backend->Settle(1);
  ASSERT_EQ(control.SendString("play s2 from 0 to 40 notify", nullptr, 0, 5), 0u);
  backend->Settle(2);
  backend->SettleReports();
  {
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(notices.size(), ended + 1);
    EXPECT_EQ(notices.back(), std::make_pair(kNotifyFailure, 1u));
  }
  EXPECT_EQ(backend->PipelinesMade(), 4u);
  control.SetNotifySink(nullptr);
}

}  // namespace
}  // namespace platform::media
