#include "platform/media/media_control.h"

#include <gtest/gtest.h>

#include <map>

#include <cmath>

#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "platform/media/media_test_files.h"
#include "platform/media/simulated_backend.h"

namespace platform::media {
namespace {

struct Notice {
  NotifyWindow window;
  uint64_t flags;
  uint32_t device;
  uint32_t serial;
  bool operator==(const Notice&) const = default;
};

// The simulated control on a manual clock; notices are collected, the mixdown decoder
// gives every file a constant level (1000 for the first path decoded, 2000 for the next).
class MediaControlTest : public ::testing::Test {
 protected:
  MediaControlTest() : clock_(1000) {
    auto backend = std::make_unique<SimulatedBackend>(
        [this](const std::string& path, uint32_t rate, uint64_t first, uint64_t count,
               std::vector<int16_t>* pcm) {
          const int16_t level = static_cast<int16_t>(1000 * ++decoded_);
          const uint64_t frames = uint64_t{rate} * 2;  // every file holds 2 s
          pcm->assign(first < frames ? std::min(count, frames - first) * 2 : 0, level);
          return true;
        });
    backend_ = backend.get();
    control_ = std::make_unique<MediaControl>(std::move(backend));
    control_->SetNotifySink([this](NotifyWindow w, uint32_t message, uint64_t wparam, uint64_t lparam) {
      EXPECT_EQ(message, kMciNotifyMessage);
      notices_.push_back({w, wparam, static_cast<uint32_t>(lparam), static_cast<uint32_t>(lparam >> 32)});
    });
  }

  uint32_t Send(const std::string& command, std::string* ret = nullptr, NotifyWindow window = 0) {
    char text[512] = "junk";
    const uint32_t result = control_->SendString(command, text, sizeof text, window);
    if (ret) *ret = text;
    return result;
  }
  std::vector<Notice> TakeNotices() {
    control_->Pump();
    return std::exchange(notices_, {});
  }

  platform::base::ManualClock clock_;
  int decoded_ = 0;
  SimulatedBackend* backend_ = nullptr;
  std::unique_ptr<MediaControl> control_;
  std::vector<Notice> notices_;
};

// A MIDI file the parser behind playback could not walk safely, or that it does not play,
// fails to open like any undecodable file, takes no id, reaches no decoder, and says why
// in the log.
TEST_F(MediaControlTest, MalformedMidiFailsToOpenWithALogLine) {
  std::vector<std::string> lines;
  platform::base::SetLogSink(
      [&](platform::base::LogLevel, std::string_view message) { lines.emplace_back(message); });
  const std::string hostile = testing::WriteTempFile(testing::kMidiNoteAfterTheEnd, ".mid");
  EXPECT_EQ(Send("open \"" + hostile + "\" type sequencer alias m"), kMciErrInvalidFile);
  EXPECT_EQ(Send("open \"" + hostile + "\" alias m"), kMciErrInvalidFile);
  platform::base::SetLogSink(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(hostile), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("end of track"), std::string::npos) << lines[0];

  // Well-formed files that the synthesiser does not play fail here too, on every backend.
  const testing::MidiTrack note = testing::MidiTrack().Note(0, 60, 960).End();
  const std::pair<std::vector<uint8_t>, const char*> kUnplayed[] = {
      {testing::MidiFile(2, 480, {note, note}), "format 2"},
      {testing::MidiFile(0, 0xE728, {note}), "SMPTE"},
  };
  for (const auto& [bytes, reason] : kUnplayed) {
    SCOPED_TRACE(reason);
    lines.clear();
    platform::base::SetLogSink(
        [&](platform::base::LogLevel, std::string_view message) { lines.emplace_back(message); });
    EXPECT_EQ(Send("open \"" + testing::WriteTempFile(bytes, ".mid") + "\" alias m"),
              kMciErrInvalidFile);
    platform::base::SetLogSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(reason), std::string::npos) << lines[0];
  }

  const std::string midi = testing::WriteTempFile(testing::MidiFile(0, 480, {note}), ".mid");
  std::string ret;
  ASSERT_EQ(Send("open \"" + midi + "\" alias m", &ret), 0u);
  EXPECT_EQ(ret, "1");
  EXPECT_EQ(decoded_, 0);
}

TEST_F(MediaControlTest, CommandStringsOpenStatusAndClose) {
  const std::string wave = testing::MakeWaveFile(1500, 2, 22050);
  const std::string midi = testing::WriteTempFile(
      testing::MidiFile(0, 480, {testing::MidiTrack().Note(0, 60, 960).End()}), " with blank.mid");
  std::string ret;
  ASSERT_EQ(Send("open \"" + wave + "\" type waveaudio alias sws1", &ret), 0u);
  EXPECT_EQ(ret, "1");
  EXPECT_EQ(Send("set sws1 time format milliseconds", &ret), 0u);
  EXPECT_EQ(ret, "");
  struct Query {
    const char* command;
    uint32_t error;
    const char* ret;
  };
  const Query kWave[] = {
      {"status sws1 length", 0, "1500"},       {"status SWS1 bitspersample", 0, "16"},
      {"status sws1 samplespersec", 0, "22050"}, {"status sws1 channels", 0, "2"},
      {"status sws1 position", 0, "0"},        {"status sws1 mode", 0, "stopped"},
      {"status sws1 volume", kMciErrUnrecognizedKeyword, ""},
      {"status sws9 length", kMciErrInvalidDeviceName, ""},
      {"set sws1 time format frames", kMciErrBadTimeFormat, ""},
      {"rewind sws1", kMciErrUnrecognizedCommand, ""},
      {"play sws1 from 0 to 1501", kMciErrOutOfRange, ""},
      {"play sws1 from 900 to 800", kMciErrOutOfRange, ""},
  };
  for (const Query& q : kWave) {
    SCOPED_TRACE(q.command);
    EXPECT_EQ(Send(q.command, &ret), q.error);
    EXPECT_EQ(ret, q.ret);
  }

  // A sequencer has a length but no sample format; the path holds a blank.
  ASSERT_EQ(Send("open \"" + midi + "\" type sequencer alias sws2", &ret), 0u);
  EXPECT_EQ(ret, "2");
  EXPECT_EQ(Send("status sws2 length", &ret), 0u);
  EXPECT_EQ(ret, "1000");
  EXPECT_NE(Send("status sws2 channels", &ret), 0u);

  // Failures take no id; ids are never reused after a close.
  EXPECT_EQ(Send("open \"" + wave + "\" type waveaudio alias sws2"), kMciErrDuplicateAlias);
  EXPECT_EQ(Send("open \"/no/such/file.wav\" type waveaudio alias sws3"), kMciErrFileNotFound);
  EXPECT_EQ(Send("open \"" + midi + "\" type waveaudio alias sws3"), kMciErrInvalidFile);
  EXPECT_EQ(Send("open \"" + wave + "\" type cdaudio alias sws3"), kMciErrInvalidDeviceName);
  EXPECT_EQ(Send("close sws1"), 0u);
  ASSERT_EQ(Send("open \"" + wave + "\" alias sws1", &ret), 0u);  // type by extension
  EXPECT_EQ(ret, "3");
  EXPECT_EQ(Send("close all"), 0u);
  EXPECT_EQ(Send("status sws2 length"), kMciErrInvalidDeviceName);
}

TEST_F(MediaControlTest, NoticesCarryFlagsDeviceAndSerial) {
  const std::string wave = testing::MakeWaveFile(1000);
  ASSERT_EQ(Send("open \"" + wave + "\" type waveaudio alias a"), 0u);
  ASSERT_EQ(Send("play a from 0 to 1000 notify", nullptr, 7), 0u);
  clock_.Advance(999);
  EXPECT_TRUE(TakeNotices().empty());
  clock_.Advance(1);
  EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{7, kNotifySuccessful, 1, 1}}));

  // A replay while playing supersedes the old notify; a stop aborts the new one.
  ASSERT_EQ(Send("play a from 200 to 600 notify", nullptr, 7), 0u);
  clock_.Advance(100);
  std::string position;
  Send("status a position", &position);
  EXPECT_EQ(position, "300");
  ASSERT_EQ(Send("play a from 0 to 1000 notify", nullptr, 7), 0u);
  EXPECT_EQ(Send("stop a"), 0u);
  clock_.Advance(5000);
  EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{7, kNotifySuperseded, 1, 2}, {7, kNotifyAborted, 1, 3}}));

  // No window, no notice; an empty range ends at once; close aborts a pending notify.
  ASSERT_EQ(Send("play a from 0 to 1000 notify", nullptr, 0), 0u);
  clock_.Advance(2000);
  EXPECT_TRUE(TakeNotices().empty());
  ASSERT_EQ(Send("play a from 500 to 500 notify", nullptr, 9), 0u);
  EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{9, kNotifySuccessful, 1, 5}}));
  ASSERT_EQ(Send("play a from 0 to 1000 notify", nullptr, 9), 0u);
  EXPECT_EQ(Send("close a"), 0u);
  EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{9, kNotifyAborted, 1, 6}}));
}

// A sink and an observer that send commands themselves, as an engine does that replays a
// looping sound when its play ends: nothing of the control may be locked while they run.
TEST_F(MediaControlTest, SinkAndObserverMaySendCommands) {
  const std::string wave = testing::MakeWaveFile(1000);
  ASSERT_EQ(Send("open \"" + wave + "\" type waveaudio alias a"), 0u);
  int replays = 0;
  control_->SetNotifySink([&](NotifyWindow w, uint32_t, uint64_t wparam, uint64_t lparam) {
    notices_.push_back({w, wparam, static_cast<uint32_t>(lparam), static_cast<uint32_t>(lparam >> 32)});
    if (wparam == kNotifySuccessful && replays < 2) {
      ++replays;
      EXPECT_EQ(control_->SendString("play a from 0 to 1000 notify", nullptr, 0, w), 0u);
    }
  });
  std::string mode;
  control_->SetCommandObserver([&](std::string_view command, uint32_t, std::string_view) {
    if (command.starts_with("play")) control_->SendString("status a mode", nullptr, 0, 0);
  });
  ASSERT_EQ(Send("play a from 0 to 1000 notify", nullptr, 7), 0u);
  for (int round = 0; round < 3; ++round) {
    clock_.Advance(1000);
    control_->Pump();
  }
  EXPECT_EQ(notices_, (std::vector<Notice>{{7, kNotifySuccessful, 1, 1},
                                           {7, kNotifySuccessful, 1, 2},
                                           {7, kNotifySuccessful, 1, 3}}));
  Send("status a mode", &mode);
  EXPECT_EQ(mode, "stopped");
}

TEST_F(MediaControlTest, MixdownSumsPlaysOverTheirSpans) {
  const std::string one = testing::MakeWaveFile(1000);
  const std::string two = testing::MakeWaveFile(1000);
  ASSERT_EQ(Send("open \"" + one + "\" type waveaudio alias one"), 0u);
  ASSERT_EQ(Send("open \"" + two + "\" type waveaudio alias two"), 0u);
  clock_.Set(100);
  ASSERT_EQ(Send("play one from 0 to 300"), 0u);  // 100..400
  clock_.Set(200);
  ASSERT_EQ(Send("play two from 0 to 1000"), 0u);  // 200..300, stopped
  clock_.Set(300);
  Send("stop two");
  control_->backend().Beep(1000, 50);  // 300..350
  clock_.Set(1000);
  control_->Pump();
  const std::vector<int16_t> mix = backend_->Mixdown(8000, 500);
  ASSERT_EQ(mix.size(), 4000u * 2);
  auto at = [&](uint32_t ms) { return mix[ms * 8 * 2]; };
  EXPECT_EQ(at(50), 0);
  EXPECT_EQ(at(150), 1000);
  EXPECT_EQ(at(250), 3000);
  EXPECT_EQ(at(399), 1000);
  EXPECT_EQ(at(450), 0);
  // The beep is a sine on top of the first sound.
  int16_t peak = 0;
  for (uint32_t f = 300 * 8; f < 350 * 8; ++f) peak = std::max<int16_t>(peak, mix[f * 2] - 1000);
  EXPECT_GT(peak, 7000);
}

// A simulated backend whose ends the test reports itself, as a real-time backend may report
// them: late, after the play they belong to was stopped and another began.
class LateEndBackend : public SimulatedBackend {
 public:
  using SimulatedBackend::SimulatedBackend;
  bool Play(uint32_t device, uint32_t play, uint32_t from_ms, uint32_t to_ms,
            NotifyWindow owner) override {
    plays.push_back(play);
    return SimulatedBackend::Play(device, play, from_ms, to_ms, owner);
  }
  void ReportEnd(uint32_t device, uint32_t play) {
    listener_.load()->OnPlayEnded(device, play, false);
  }
  std::vector<uint32_t> plays;
};

// Only a play's own end ends it: the end of a play stopped, replaced or re-triggered
// since, however late it comes, leaves the current play running and owes no notice.
TEST(MediaControlPlayTest, OnlyAPlaysOwnEndEndsIt) {
  platform::base::ManualClock clock(0);
  auto owned = std::make_unique<LateEndBackend>(
      [](const std::string&, uint32_t, uint64_t, uint64_t, std::vector<int16_t>*) { return true; });
  LateEndBackend* backend = owned.get();
  MediaControl control(std::move(owned));
  std::vector<std::pair<uint64_t, uint32_t>> notices;  // flags, serial
  control.SetNotifySink([&](NotifyWindow, uint32_t, uint64_t wparam, uint64_t lparam) {
    notices.emplace_back(wparam, static_cast<uint32_t>(lparam >> 32));
  });
  const std::string wave = testing::MakeWaveFile(40);
  ASSERT_EQ(control.SendString("open \"" + wave + "\" alias w", nullptr, 0, 0), 0u);
  auto mode = [&] {
    char ret[32];
    control.SendString("status w mode", ret, sizeof ret, 0);
    return std::string(ret);
  };
  struct Case {
    const char* name;
    const char* between;  // what comes between the two plays ("" for a replay)
  };
  const Case kCases[] = {{"stop, then play", "stop w"},
                         {"play over play", ""},
                         {"empty range, then play", "play w from 10 to 10"}};
  uint32_t serial = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    ASSERT_EQ(control.SendString("play w from 0 to 40 notify", nullptr, 0, 3), 0u);
    const uint32_t old_play = backend->plays.back();
    if (*c.between) {
      ASSERT_EQ(control.SendString(c.between, nullptr, 0, 0), 0u);
    }
    ASSERT_EQ(control.SendString("play w from 0 to 40 notify", nullptr, 0, 3), 0u);
    const uint32_t new_play = backend->plays.back();
    ASSERT_NE(old_play, new_play);
    backend->ReportEnd(1, old_play);
    control.Pump();
    EXPECT_EQ(mode(), "playing");
    ASSERT_EQ(notices.size(), 1u);  // the first play's abort or supersession only
    EXPECT_EQ(notices[0].second, serial + 1);
    backend->ReportEnd(1, new_play);
    control.Pump();
    EXPECT_EQ(mode(), "stopped");
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1], std::make_pair(kNotifySuccessful, serial + 2));
    serial += 2;
  }
}

// An empty range ends the play it replaces: the device stops there and then.
TEST_F(MediaControlTest, EmptyRangeStopsThePlayItReplaces) {
  const std::string wave = testing::MakeWaveFile(2000);
  ASSERT_EQ(Send("open \"" + wave + "\" alias w"), 0u);
  ASSERT_EQ(Send("play w from 0 to 2000"), 0u);
  clock_.Advance(300);
  ASSERT_EQ(Send("play w from 500 to 500 notify", nullptr, 4), 0u);
  std::string mode, before, after;
  Send("status w mode", &mode);
  Send("status w position", &before);
  clock_.Advance(150);
  Send("status w position", &after);
  EXPECT_EQ(mode, "stopped");
  EXPECT_EQ(before, after);
  EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{4, kNotifySuccessful, 1, 1}}));
}

// A control that goes ends its devices as "close all" does: a notify play under way gets
// its notice, whether the control is the process's (replaced) or its owner's.
TEST(MediaControlPlayTest, ControlThatGoesSendsThePendingNotices) {
  platform::base::ManualClock clock(0);
  const std::string wave = testing::MakeWaveFile(1000);
  std::vector<uint64_t> flags;
  auto make = [&] {
    auto control = std::make_unique<MediaControl>(
        std::make_unique<SimulatedBackend>([](const std::string&, uint32_t, uint64_t, uint64_t,
                                              std::vector<int16_t>*) { return true; }));
    control->SetNotifySink(
        [&](NotifyWindow, uint32_t, uint64_t wparam, uint64_t) { flags.push_back(wparam); });
    EXPECT_EQ(control->SendString("open \"" + wave + "\" alias w", nullptr, 0, 0), 0u);
    EXPECT_EQ(control->SendString("play w from 0 to 1000 notify", nullptr, 0, 5), 0u);
    return control;
  };
  make().reset();
  EXPECT_EQ(flags, std::vector<uint64_t>{kNotifyAborted});
  SetProcessMediaControl(make());
  SetProcessMediaControl(make());  // the first goes
  EXPECT_EQ(flags, (std::vector<uint64_t>{kNotifyAborted, kNotifyAborted}));
  SetProcessMediaControl(nullptr);
  EXPECT_EQ(flags.size(), 3u);
}

// Opening a WAVE file reads its chunk headers and format record, never its samples,
// however large it is; a RIFF RMID file opens as the MIDI file in its data chunk.
TEST_F(MediaControlTest, OpeningReadsHeadersOnly) {
  const std::string wave = testing::MakeWaveFile(60000, 2, 44100);  // 10 MB
  MediaInfo info;
  uint64_t bytes = 0;
  ASSERT_TRUE(ReadMediaInfo(wave, MediaKind::kNone, &info, &bytes));
  EXPECT_EQ(info.length_ms, 60000u);
  EXPECT_LE(bytes, 64u);
  // Chunks before the data are passed over by their headers.
  std::vector<uint8_t> padded = testing::WaveRecord(1, 1, 8000, 2, 16, 0);
  std::vector<uint8_t> data(padded.end() - 8, padded.end());
  padded.resize(padded.size() - 8);
  const uint32_t skipped = 1 << 20;
  padded.insert(padded.end(), {'J', 'U', 'N', 'K', 0, 0, 0x10, 0});
  padded.resize(padded.size() + skipped);
  data[4] = 0x40;  // 64 bytes of samples
  padded.insert(padded.end(), data.begin(), data.end());
  padded.resize(padded.size() + 64);
  ASSERT_TRUE(
      ReadMediaInfo(testing::WriteTempFile(padded, ".wav"), MediaKind::kWave, &info, &bytes));
  EXPECT_EQ(info.data_bytes, 64u);
  EXPECT_LE(bytes, 64u);

  const std::string rmid = testing::WriteTempFile(
      testing::Rmid(testing::MidiFile(0, 480, {testing::MidiTrack().Note(0, 60, 960).End()})),
      ".rmi");
  std::string ret;
  ASSERT_EQ(Send("open \"" + rmid + "\" alias r"), 0u);
  EXPECT_EQ(Send("status r length", &ret), 0u);
  EXPECT_EQ(ret, "1000");
}

TEST_F(MediaControlTest, MixdownSaturates) {
  SimulatedBackend loud([](const std::string&, uint32_t, uint64_t, uint64_t count,
                           std::vector<int16_t>* pcm) {
    pcm->assign(count * 2, 30000);
    return true;
  });
  loud.Open(1, "a", {});
  loud.Open(2, "b", {});
  loud.Play(1, 1, 0, 500);
  loud.Play(2, 2, 0, 500);
  clock_.Advance(500);
  const std::vector<int16_t> mix = loud.Mixdown(8000, 1500);
  EXPECT_EQ(mix[1200 * 8 * 2], 32767);
}

// A 35-minute file played for two seconds from minute one costs two seconds of decoding:
// the decoder is asked for the heard frames only, once per file and span.
TEST_F(MediaControlTest, MixdownDecodesOnlyWhatIsHeard) {
  struct Asked {
    uint64_t first, count;
  };
  std::vector<Asked> asked;
  SimulatedBackend backend([&](const std::string&, uint32_t, uint64_t first, uint64_t count,
                               std::vector<int16_t>* pcm) {
    asked.push_back({first, count});
    pcm->assign(count * 2, 100);
    return true;
  });
  backend.Open(1, "long", {});
  backend.Open(2, "short", {});
  backend.Play(1, 1, 60000, 35 * 60000);
  backend.Play(2, 2, 0, 250);
  clock_.Advance(2000);
  const std::vector<int16_t> mix = backend.Mixdown(8000, 3000);
  ASSERT_EQ(mix.size(), 3000u * 8 * 2);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].first, 60000u * 8);
  EXPECT_EQ(asked[0].count, 2000u * 8);
  EXPECT_EQ(asked[1].first, 0u);
  EXPECT_EQ(asked[1].count, 250u * 8);
  EXPECT_EQ(mix[(1000 + 100) * 8 * 2], 200);  // both
  EXPECT_EQ(mix[(1000 + 500) * 8 * 2], 100);  // the long one alone
  // Another mixdown asks for the same spans again, nothing more.
  backend.Mixdown(8000, 3000);
  EXPECT_EQ(asked.size(), 4u);
}

// A long mixdown holds a block at a time: the decoders are asked for a block's frames at
// most, each sounding file is read on in order, and the blocks come out in order, however
// long the mixdown and its sounds.
TEST_F(MediaControlTest, LongMixdownHoldsABlockAtATime) {
  std::map<std::string, uint64_t> next;  // where each file's next read starts
  uint64_t largest_read = 0, reads = 0;
  SimulatedBackend backend([&](const std::string& path, uint32_t, uint64_t first, uint64_t count,
                               std::vector<int16_t>* pcm) {
    EXPECT_EQ(first, next[path]) << path;
    next[path] = first + count;
    largest_read = std::max(largest_read, count);
    ++reads;
    pcm->assign(count * 2, 100);
    return true;
  });
  backend.Open(1, "hour", {});
  backend.Open(2, "minute", {});
  backend.Play(1, 1, 0, 3600 * 1000);
  clock_.Advance(60000);
  backend.Play(2, 2, 0, 60000);
  clock_.Advance(600 * 1000 - 60000);
  constexpr uint32_t kRate = 8000;
  const uint64_t block = uint64_t{SimulatedBackend::kMixBlockMs} * kRate / 1000;
  uint64_t written = 0, largest_block = 0;
  bool both = false;
  ASSERT_TRUE(
      backend.MixdownTo(kRate, 1000 + 600 * 1000, [&](const int16_t* stereo, size_t frames) {
        largest_block = std::max<uint64_t>(largest_block, frames);
        // 61 s into the mix: both files sound.
        if (written <= 62 * kRate && written + frames > 62 * kRate)
          both = stereo[(62 * kRate - written) * 2] == 200;
        written += frames;
        return true;
      }));
  EXPECT_EQ(written, uint64_t{601} * kRate);
  EXPECT_LE(largest_block, block);
  EXPECT_LE(largest_read, block);
  EXPECT_TRUE(both);
  EXPECT_EQ(next["hour"], uint64_t{600} * kRate);
  EXPECT_EQ(next["minute"], uint64_t{60} * kRate);
}

// A file that fails to decode is given up for the rest of the mixdown: its other spans
// cost no more decoder calls, and they are heard as silence.
TEST_F(MediaControlTest, MixdownGivesUpAFileThatFailedToDecode) {
  std::map<std::string, int> calls;
  SimulatedBackend backend([&](const std::string& path, uint32_t, uint64_t, uint64_t count,
                               std::vector<int16_t>* pcm) {
    ++calls[path];
    pcm->assign(count * 2, 100);
    return path != "bad";
  });
  backend.Open(1, "bad", {});
  backend.Open(2, "good", {});
  for (uint32_t from : {0, 100, 200}) {
    backend.Play(1, 1, from, from + 100);
    backend.Play(2, 2, from, from + 100);
    clock_.Advance(100);
  }
  const std::vector<int16_t> mix = backend.Mixdown(8000, 1300);
  EXPECT_EQ(calls["bad"], 1);
  EXPECT_EQ(calls["good"], 3);
  EXPECT_EQ(mix[(1000 + 250) * 8 * 2], 100);  // the good file alone
}

}  // namespace
}  // namespace platform::media
