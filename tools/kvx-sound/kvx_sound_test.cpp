// kvx-sound on a packed file with a stored WAVE sound: its listing, and a render whose
// trace shows the opens, a play, its notice and completion, a replay cut short by a stop.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/base/temp_file.h"
#include "platform/media/media_test_files.h"
#include "tools/common/chunk_writer.h"
#include "tools/common/pack_writer.h"
#include "tools/common/sound_payload_writer.h"
#include "tools/wav-io/wav_io.h"

#ifndef KVX_SOUND
#error KVX_SOUND names the program under test
#endif

namespace plenar {
namespace {

std::string RunKvxSound(const std::string& arguments, int* status) {
  const std::string out = platform::base::CreateTempFile("kvs");
  *status = std::system((std::string(KVX_SOUND) + " " + arguments + " > " + out + " 2>&1").c_str());
  std::ifstream in(out);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A packed object file holding one stored sound entry.
std::string PackSound(const tools::SoundPayload& payload, uint8_t kind) {
  const std::vector<uint8_t> body = tools::SoundEntryBody(payload, kind);
  std::string hex;
  for (uint8_t b : body) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", b);
    hex += digits;
  }
  std::vector<uint8_t> file;
  tools::PackError error;
  EXPECT_TRUE(tools::PackObjectFile(
      "version \"0951\"\nobject HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"
      "object \"7403\" { hex " + hex + " }\n", &file, &error)) << error.message;
  const std::string path = platform::base::CreateTempFile("kvs") + ".kvx";
  EXPECT_TRUE(tools::WriteFile(path, file));
  return path;
}

class KvxSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::PcmAudio bell;
    for (int i = 0; i < 8000; ++i) bell.samples.push_back(static_cast<int16_t>((i % 40) * 200 - 4000));
    path_ = PackSound(
        {.tag = MakeTag("7499"), .name = "bell", .stored_name = "bell.wav", .body = tools::FormatWav(bell)},
        1);
    script_ = platform::base::CreateTempFile("kvs");
    // kvx-play's input commands run beside the sound ones.
    std::ofstream(script_) << "@2 move 10 10\n@3 play bell\n@40 play bell 0 200\n@41 zoom 1.5\n@45 stop bell\n";
  }
  std::string path_, script_;
};

TEST_F(KvxSoundTest, ListsAndRenders) {
  int status = 0;
  EXPECT_EQ(RunKvxSound("list " + path_, &status),
            "{\"load_status\": 0, \"sounds\": [\n"
            "  {\"name\": \"bell\", \"kind\": \"wave\", \"codec\": \"7499\", \"mode\": 0, \"status\": \"open\", "
            "\"file_size\": 16044, \"length_ms\": 1000, \"channels\": 1, \"rate\": 8000, \"bits\": 16}\n]}\n");
  EXPECT_EQ(status, 0);

  const std::string wav = platform::base::CreateTempFile("kvs") + ".wav";
  EXPECT_EQ(RunKvxSound("render --seconds 3 --rate 8000 --input " + script_ + " " + path_ + " --out " + wav, &status),
            "33\tmci\topen \"TEMP-0\" type waveaudio alias sws1\t0\t1\n"
            "33\tmci\tset sws1 time format milliseconds\t0\t\n"
            "33\tmci\tstatus sws1 length\t0\t1000\n"
            "33\tmci\tstatus sws1 bitspersample\t0\t16\n"
            "33\tmci\tstatus sws1 samplespersec\t0\t8000\n"
            "33\tmci\tstatus sws1 channels\t0\t1\n"
            "100\tmci\tplay sws1 from 0 to 1000 notify\t0\t\n"
            "1100\tnotify\t1\t1\t1\n"
            "1100\tcomplete\tbell\n"
            "1333\tmci\tplay sws1 from 0 to 200 notify\t0\t\n"
            "1500\tmci\tstop sws1\t0\t\n"
            "1500\tcomplete\tbell\n"
            "1533\tnotify\t1\t2\t4\n");
  EXPECT_EQ(status, 0);
  tools::PcmAudio mix;
  std::string error;
  ASSERT_TRUE(tools::ReadWavFile(wav, &mix, &error)) << error;
  EXPECT_EQ(mix.channels, 2);
  EXPECT_EQ(mix.Frames(), 3u * 8000);
  EXPECT_EQ(mix.samples[2 * 4000], (3200 % 40) * 200 - 4000);  // 0.5 s: the bell's sample 3200
  EXPECT_EQ(mix.samples[2 * 2 * 8000], 0);                               // 2 s: silence
}

// The play lines, notices and completions of a run's output.
std::vector<std::string> PlayEvents(const std::string& out) {
  std::vector<std::string> events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    const std::string event = line.substr(tab + 1);
    if (event.rfind("mci\tplay", 0) == 0 || event.rfind("notify", 0) == 0 ||
        event.rfind("complete", 0) == 0)
      events.push_back(event);
  }
  return events;
}

// A stored MIDI sound played in real time through GStreamer, as the players play it: the
// play ends with its notice and the sound's completion, whole or over a range of a file
// whose end marker lies 2^28 ticks after its note. (The synthesiser's start takes
// seconds: the run leaves it time.)
TEST(KvxSoundPlayTest, MidiPlayEndsAndNotifiesInRealTime) {
  using platform::media::testing::MidiFile;
  using platform::media::testing::MidiTrack;
  struct Case {
    const char* name;
    std::vector<uint8_t> midi;
    const char* play;
    const char* sent;
  };
  const Case kCases[] = {
      {"whole", MidiFile(0, 480, {MidiTrack().Note(0, 60, 240).End()}), "@3 play tune\n",
       "mci\tplay sws1 from 0 to 250 notify\t0\t"},
      {"a range of a file ending far later",
       MidiFile(0, 480, {MidiTrack().Note(0, 60, 240).End((1u << 28) - 1)}), "@1 play tune 0 500\n",
       "mci\tplay sws1 from 0 to 500 notify\t0\t"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = PackSound(
        {.tag = MakeTag("7499"), .name = "tune", .stored_name = "tune.mid", .body = c.midi}, 2);
    const std::string script = platform::base::CreateTempFile("kvs");
    std::ofstream(script) << c.play;
    int status = 0;
    const std::string out = RunKvxSound(
        "play --sink fake --fps 30 --seconds 10 --input " + script + " " + path, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(PlayEvents(out),
              (std::vector<std::string>{c.sent, "notify\t1\t1\t1", "complete\ttune"}))
        << out;
  }
}

// A range asked for on the first frame is the range played: the sound opens before the
// range is set, not after.
TEST_F(KvxSoundTest, RangeOnTheFirstFrameIsPlayed) {
  const std::string script = platform::base::CreateTempFile("kvs");
  std::ofstream(script) << "@1 play bell 0 700\n@2 play bell 100 300\n";
  int status = 0;
  const std::string out =
      RunKvxSound("render --seconds 2 --rate 8000 --input " + script + " " + path_ + " --out " +
                      platform::base::CreateTempFile("kvs") + ".wav",
                  &status);
  EXPECT_EQ(status, 0) << out;
  const std::vector<std::string> events = PlayEvents(out);
  ASSERT_GE(events.size(), 2u) << out;
  EXPECT_EQ(events[0], "mci\tplay sws1 from 0 to 700 notify\t0\t");
  EXPECT_EQ(events[1], "mci\tplay sws1 from 100 to 300 notify\t0\t");
}

TEST_F(KvxSoundTest, RefusesBadArgumentsAndScripts) {
  const std::string bad_script = platform::base::CreateTempFile("kvs");
  std::ofstream(bad_script) << "@1 sing bell\n";
  const std::string bad_input = platform::base::CreateTempFile("kvs");
  std::ofstream(bad_input) << "@1 play bell\n@2 zoom far\n";
  int status = 0;
  for (const std::string& args : {std::string("render ") + path_, std::string("list"),
                                  std::string("render --rate 7000 ") + path_ + " --out x.wav",
                                  std::string("render --input ") + bad_script + " " + path_ + " --out x.wav",
                                  std::string("render --input ") + bad_input + " " + path_ + " --out x.wav",
                                  std::string("list /no/such/file")}) {
    SCOPED_TRACE(args);
    RunKvxSound(args, &status);
    EXPECT_NE(status, 0);
  }
}

}  // namespace
}  // namespace plenar
