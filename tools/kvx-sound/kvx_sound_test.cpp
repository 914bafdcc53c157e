// kvx-sound on a packed file with a stored WAVE sound: its listing, and a render whose
// trace shows the opens, a play, its notice and completion, a replay cut short by a stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>

#include "platform/base/temp_file.h"
#include "platform/media/media_test_files.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/sound_payload_writer.h"
#include "testing/wav_io/wav_io.h"

#ifndef KVX_SOUND
#error KVX_SOUND names the program under test
#endif
#ifndef KVX_THREAD_PEAK
#error KVX_THREAD_PEAK names the library that counts the threads of a program
#endif

extern char** environ;

namespace plenar {
namespace {

std::string RunKvxSound(const std::string& arguments, int* status) {
  const std::string out = platform::base::CreateTempFile("kvs");
  *status = std::system((std::string(KVX_SOUND) + " " + arguments + " > " + out + " 2>&1").c_str());
  std::ifstream in(out);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A packed object file holding a stored sound object of each payload, all of one kind.
std::string PackSounds(const std::vector<tools::SoundPayload>& payloads, uint8_t kind) {
  std::string text =
      "version \"0951\"\nobject HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n";
  for (const tools::SoundPayload& payload : payloads) {
    std::string hex;
    for (uint8_t b : tools::SoundEntryBody(payload, kind)) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", b);
      hex += digits;
    }
    text += "object \"7403\" { hex " + hex + " }\n";
  }
  std::vector<uint8_t> file;
  tools::PackError error;
  EXPECT_TRUE(tools::PackObjectFile(text, &file, &error)) << error.message;
  const std::string path = platform::base::CreateTempFile("kvs") + ".kvx";
  EXPECT_TRUE(tools::WriteFile(path, file));
  return path;
}

// A packed object file holding one stored sound entry.
std::string PackSound(const tools::SoundPayload& payload, uint8_t kind) {
  return PackSounds({payload}, kind);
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

// A file of a few ordinary sounds, played one after another in real time through GStreamer,
// plays each to its end: its notice says it ended by itself, and then it is complete. The
// second sound takes the first one's player.
TEST(KvxSoundPlayTest, OrdinarySoundsPlayToTheirEnds) {
  std::vector<tools::SoundPayload> payloads;
  for (const auto& [name, ms] : {std::pair{"long", 300}, std::pair{"short", 150}}) {
    tools::PcmAudio pcm;
    for (int i = 0; i < ms * 8; ++i) pcm.samples.push_back(static_cast<int16_t>((i % 20) * 300));
    payloads.push_back({.tag = MakeTag("7499"),
                        .name = name,
                        .stored_name = std::string(name) + ".wav",
                        .body = tools::FormatWav(pcm)});
  }
  const std::string path = PackSounds(payloads, 1);
  const std::string script = platform::base::CreateTempFile("kvs");
  std::ofstream(script) << "@1 play long\n@20 play short\n";
  int status = 0;
  const std::string out =
      RunKvxSound("play --sink fake --fps 30 --seconds 2 --input " + script + " " + path, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(PlayEvents(out),
            (std::vector<std::string>{"mci\tplay sws1 from 0 to 300 notify\t0\t", "notify\t1\t1\t1",
                                      "complete\tlong", "mci\tplay sws2 from 0 to 150 notify\t0\t",
                                      "notify\t2\t1\t1", "complete\tshort"}))
      << out;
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

// What a run of kvx-sound cost the machine: its peak resident bytes (the kernel's count)
// and the most threads it ran at once (counted by the library KVX_THREAD_PEAK).
struct Cost {
  int status = -1;
  uint64_t peak_bytes = 0;
  int threads = 0;
  std::string out;
};

Cost RunCounted(const std::vector<std::string>& arguments) {
  Cost cost;
  const std::string out = platform::base::CreateTempFile("kvs");
  const std::string peak_file = platform::base::CreateTempFile("kvs");
  std::vector<std::string> words = {KVX_SOUND};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = {std::string("LD_PRELOAD=") + KVX_THREAD_PEAK,
                                          "KVX_THREAD_PEAK_FILE=" + peak_file};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("LD_PRELOAD=", 0) != 0) env_strings.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, KVX_SOUND, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return cost;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return cost;
  cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  cost.peak_bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  std::ifstream(peak_file) >> cost.threads;
  std::ifstream in(out);
  cost.out.assign(std::istreambuf_iterator<char>(in), {});
  return cost;
}

// Stored sounds of 40 ms WAVE files (or MIDI files of a note), named s0, s1, ..., alike or
// each its own.
std::string PackSmallSounds(int count, bool midi, bool alike) {
  std::vector<tools::SoundPayload> payloads;
  for (int i = 0; i < count; ++i) {
    const int variant = alike ? 0 : i;
    std::vector<uint8_t> body;
    if (midi) {
      using platform::media::testing::MidiFile;
      using platform::media::testing::MidiTrack;
      body = MidiFile(0, 480,
                      {MidiTrack().Note(0, static_cast<uint8_t>(40 + variant % 40), 48).End()});
    } else {
      tools::PcmAudio pcm;
      for (int k = 0; k < 320; ++k) pcm.samples.push_back(static_cast<int16_t>(variant * 7 + k));
      body = tools::FormatWav(pcm);
    }
    payloads.push_back({.tag = MakeTag("7499"),
                        .name = "s" + std::to_string(i),
                        .stored_name = midi ? "s.mid" : "s.wav",
                        .body = body});
  }
  return PackSounds(payloads, midi ? 2 : 1);
}

// A file of many sounds costs what a file of one sound does, and the load's allowance at
// most, in memory and in threads: its players are made at their plays, one of each kind
// for the engine. Each run plays a sound every frame for 20 frames: the one sound again and
// again, or the first 20 of the many one after another.
TEST(KvxSoundCostTest, ManySoundsCostWhatOneDoes) {
  struct Case {
    const char* name;
    int count;
    bool midi;
    bool alike;
  };
  const Case kCases[] = {
      {"1 WAVE", 1, false, true},          {"1 000 WAVEs alike", 1000, false, true},
      {"1 000 WAVEs", 1000, false, false}, {"1 MIDI", 1, true, true},
      {"50 MIDIs alike", 50, true, true},  {"150 MIDIs", 150, true, false},
  };
  std::string many_script, one_script;
  for (int frame = 1; frame <= 20; ++frame) {
    many_script += "@" + std::to_string(frame) + " play s" + std::to_string(frame - 1) + "\n";
    one_script += "@" + std::to_string(frame) + " play s0\n";
  }
  const std::string many = platform::base::CreateTempFile("kvs");
  const std::string one = platform::base::CreateTempFile("kvs");
  std::ofstream(many) << many_script;
  std::ofstream(one) << one_script;
  std::vector<std::future<Cost>> runs;
  std::vector<uint64_t> file_bytes;
  for (const Case& c : kCases) {
    const std::string path = PackSmallSounds(c.count, c.midi, c.alike);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    file_bytes.push_back(static_cast<uint64_t>(in.tellg()));
    runs.push_back(
        std::async(std::launch::async, RunCounted,
                   std::vector<std::string>{"play", "--sink", "fake", "--seconds", "1", "--input",
                                            c.count == 1 ? one : many, path}));
  }
  std::vector<Cost> costs;
  for (auto& run : runs) costs.push_back(run.get());
  // A play starts and stops GStreamer's threads as it goes, and when a stopping thread ends
  // beside a starting one depends on the machine's load: any run may reach twice the more of
  // the two runs of one sound, and a few more. A player per sound made hundreds.
  const int single_threads = std::max(costs[0].threads, costs[3].threads);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.name);
    const Cost& cost = costs[i];
    ASSERT_EQ(cost.status, 0) << cost.out;
    EXPECT_GT(cost.threads, 1);  // the players' threads were counted
    const Cost& single = costs[c.midi ? 3 : 0];
    const uint64_t allowance = (uint64_t{64} << 20) + 64 * file_bytes[i];
    EXPECT_LE(cost.peak_bytes, single.peak_bytes + allowance)
        << cost.peak_bytes << " bytes at the peak, one sound's run " << single.peak_bytes;
    EXPECT_LE(cost.threads, 2 * single_threads + 8) << "one sound's run: " << single_threads;
  }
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
