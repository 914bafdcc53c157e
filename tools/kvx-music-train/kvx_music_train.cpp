// kvx-music-train: trains the music coder's tables of one rate class from WAVE files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/output_file.h"
#include "platform/base/program.h"
#include "player/codecs/music/music_config.h"
#include "player/scene/number_text.h"
#include "testing/wav_io/wav_io.h"
#include "tools/kvx-music-train/music_trainer.h"

namespace {

// Goes to stdout for --help, and to stderr as part of the message for an unknown option or missing
// arguments.
constexpr const char* kUsage =
    "usage: kvx-music-train --class C [--passes K] [--seconds S] --out OUT WAV...\n"
    "\n"
    "Trains every table of rate class C (8, 11, 16, 22 or 44) of the music coder: the six\n"
    "spectrum codebooks of each bit rate of the class and its bark, peak-shape, LSP and\n"
    "predictor tables, and writes them as a C++ table file. The WAVE files are 16-bit PCM\n"
    "at the class's rate (8000, 11025, 16000, 22050 or 44100 Hz), mono or stereo (coded as\n"
    "mid and side). K passes (default 4) each run the encoder over all input and update\n"
    "every table once; S limits the seconds read from each file. One thread, fixed seeds:\n"
    "the same input gives the same file.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvx-music-train: %s\n", message.c_str());
  return 1;
}

// Accepts digits only, so a sign, a space or a suffix is refused, as are null (the option came
// last) and empty text. On failure *out keeps its earlier value.
bool ParseCount(const char* text, int low, int* out) {
  if (text == nullptr || *text == '\0') return false;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  const int value = plenar::ParseInt(text);
  if (value < low) return false;
  *out = value;
  return true;
}

int Main(int argc, char** argv) {
  using namespace plenar;
  int rate_class = -1;
  int passes = 4;
  // Zero means no limit. The option itself refuses 0, so this value only stands for an absent
  // --seconds.
  int seconds = 0;
  std::string out;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Looks one argument ahead and is null at the end of the line. Options that take a value step
    // over it with their own ++i.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--class") {
      if (!ParseCount(value, 0, &rate_class)) return Fail("--class needs 8, 11, 16, 22 or 44");
      ++i;
    } else if (arg == "--passes") {
      // Zero is allowed: TrainClass then returns the seed tables with just the fixed values
      // written in.
      if (!ParseCount(value, 0, &passes)) return Fail("--passes needs a count");
      ++i;
    } else if (arg == "--seconds") {
      if (!ParseCount(value, 1, &seconds)) return Fail("--seconds needs a positive count");
      ++i;
    } else if (arg == "--out") {
      if (value == nullptr) return Fail("--out needs a file");
      out = value;
      ++i;
    } else if (arg.rfind("--", 0) == 0) {
      // Only a double dash marks an unknown option; an argument such as -x falls through and is
      // taken as an input file.
      return Fail("unknown option " + arg + "\n" + kUsage);
    } else {
      inputs.push_back(arg);
    }
  }
  // One check serves both a missing --class, still -1 here, and a number that is no class; it
  // relies on ClassRate giving 0 for them.
  const int rate = music::ClassRate(rate_class);
  if (rate == 0) return Fail("--class needs 8, 11, 16, 22 or 44");
  if (out.empty() || inputs.empty()) return Fail(std::string("missing arguments\n") + kUsage);

  std::vector<music::TrainingInput> training;
  for (const std::string& path : inputs) {
    tools::PcmAudio audio;
    std::string error;
    if (!tools::ReadWavFile(path, &audio, &error)) return Fail(path + ": " + error);
    // Nothing is resampled, so a file at another rate ends the run before any training starts.
    if (static_cast<int>(audio.sample_rate) != rate) {
      return Fail(path + ": " + FormatInt(static_cast<int32_t>(audio.sample_rate)) +
                  " Hz, the class needs " + FormatInt(rate) + " Hz");
    }
    if (audio.channels != 1 && audio.channels != 2) return Fail(path + ": not mono or stereo");
    music::TrainingInput input;
    input.channels = audio.channels;
    input.samples = std::move(audio.samples);
    if (seconds > 0) {
      // Counts interleaved samples: 5 seconds of stereo at 8000 Hz is 5 * 8000 * 2 = 80000. The
      // cast comes first so that the product is not computed in int.
      const size_t limit = static_cast<size_t>(seconds) * rate * input.channels;
      if (input.samples.size() > limit) input.samples.resize(limit);
    }
    training.push_back(std::move(input));
  }
  const std::vector<music::OwnedCodebooks> sets = music::TrainClass(rate_class, training, passes);
  // The recorded command leaves out the output path and the input names, so runs that differ only
  // in --out still write identical text.
  std::string command =
      "kvx-music-train --class " + FormatInt(rate_class) + " --passes " + FormatInt(passes);
  if (seconds > 0) command += " --seconds " + FormatInt(seconds);
  const std::vector<std::string> header = {
      "The music coder's tables of rate class " + FormatInt(rate_class) +
          ": the project's own, trained from recordings",
      "by `" + command + "` over " + FormatInt(static_cast<int32_t>(inputs.size())) +
          " WAVE files.",
  };
  const std::string text = music::CodebookFileText(rate_class, sets, header);
  std::string error;
  if (!platform::base::WriteOutputFile(out, platform::base::kIncludeOutput, text, &error))
    return Fail(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("kvx-music-train", argc, argv, Main);
}
