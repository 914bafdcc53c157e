// kvx-sound on a packed file with a stored WAVE sound: its listing, and a render whose
// trace shows the opens, a play, its notice and completion, a replay cut short by a stop.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/base/temp_file.h"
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

class KvxSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::PcmAudio bell;
    for (int i = 0; i < 8000; ++i) bell.samples.push_back(static_cast<int16_t>((i % 40) * 200 - 4000));
    const std::vector<uint8_t> body = tools::SoundEntryBody(
        {.tag = MakeTag("7499"), .name = "bell", .stored_name = "bell.wav", .body = tools::FormatWav(bell)},
        1);
    std::string hex;
    for (uint8_t b : body) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", b);
      hex += digits;
    }
    std::vector<uint8_t> file;
    tools::PackError error;
    ASSERT_TRUE(tools::PackObjectFile(
        "version \"0951\"\nobject HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"
        "object \"7403\" { hex " + hex + " }\n", &file, &error)) << error.message;
    path_ = platform::base::CreateTempFile("kvs") + ".kvx";
    ASSERT_TRUE(tools::WriteFile(path_, file));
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
