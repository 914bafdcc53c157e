// kvx-speech-train --codec lq36 [--passes K] --out OUT WAV...: trains the LQ36 code books
// that the format leaves open on 8000 Hz mono recordings and writes them as the C++ table
// player/codecs/speech/lq36_books.inc includes.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/output_file.h"
#include "platform/base/program.h"
#include "testing/wav_io/wav_io.h"
#include "tools/common/usage.h"
#include "tools/kvx-speech-train/lq36_train.h"

namespace {

constexpr char kUsage[] = "usage: kvx-speech-train --codec lq36 [--passes K] --out OUT WAV...\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvx-speech-train: %s\n", message.c_str());
  return 1;
}

// Reads the options, checks them, gathers training frames from the recordings, trains, and writes
// the output last, so a recording that cannot be read ends the run before the output is touched.
// An option given twice keeps its later value, and options may stand between the WAV names.
int Main(int argc, char** argv) {
  std::string codec, out, passes_text = "4";
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (plenar::tools::IsHelpOption(arg)) return plenar::tools::PrintUsage(kUsage);
    if (arg == "--codec" || arg == "--passes" || arg == "--out") {
      if (i + 1 >= argc) return Fail(std::string(arg) + " needs a value");
      (arg == "--codec" ? codec : arg == "--passes" ? passes_text : out) = argv[++i];
    } else if (arg.starts_with("--")) {
      return plenar::tools::UsageError("kvx-speech-train", "unknown option " + std::string(arg),
                                       kUsage);
    } else {
      inputs.emplace_back(arg);
    }
  }
  if (codec != "lq36") return Fail("--codec lq36 is required");
  if (out.empty() || inputs.empty()) {
    return plenar::tools::UsageError("kvx-speech-train", "--out and a WAV are needed", kUsage);
  }
  int passes = 0;
  // from_chars stops at the first character that is no digit, so the end pointer is compared too:
  // "4x" parses as 4 but is refused because the x is left over.
  const auto [ptr, ec] =
      std::from_chars(passes_text.data(), passes_text.data() + passes_text.size(), passes);
  if (ec != std::errc() || ptr != passes_text.data() + passes_text.size() || passes < 1 ||
      passes > 100) {
    return Fail("--passes must be 1 to 100");
  }
  // One set gathers the frames of each recording in command line order.
  plenar::tools::Lq36TrainingSet set;
  for (const std::string& path : inputs) {
    plenar::tools::PcmAudio audio;
    std::string error;
    if (!plenar::tools::ReadWavFile(path, &audio, &error)) return Fail(error);
    if (audio.channels != 1 || audio.sample_rate != 8000) {
      return Fail(path + ": WAVE must be mono at 8000 Hz");
    }
    plenar::tools::AddTrainingSpeech(audio.samples, &set);
  }
  // These lines land ahead of the table in an included C++ file, so each starts with "//" and the
  // last ends in a newline.
  std::string header =
      "// The project's own LQ36 code books, trained by\n//   kvx-speech-train --codec lq36 "
      "--passes " +
      std::to_string(passes) + "\n// on " + std::to_string(inputs.size()) + " recordings (" +
      std::to_string(set.voiced.size()) + " frames); the order is that of VisitTrainedTables.\n";
  // The variable's text is added unchanged just before the table's declaration. It has to be valid
  // C++ there and end in a newline if it is a comment, or the declaration would become part of it.
  if (const char* extra = std::getenv("KVX_TRAIN_HEADER")) header += extra;
  const std::string text =
      plenar::tools::FormatLq36Books(plenar::tools::TrainLq36Books(set, passes), header);
  std::string error;
  if (!platform::base::WriteOutputFile(out, platform::base::kIncludeOutput, text, &error))
    return Fail(error);
  std::printf("{\"codec\": \"lq36\", \"frames\": %zu, \"passes\": %d}\n", set.voiced.size(),
              passes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("kvx-speech-train", argc, argv, Main);
}
