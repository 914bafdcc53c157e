// make-test-video FORMAT OUT [--size WxH] [--fps N] [--frames N] [--gop N] [--audio HZ]
// Writes a test video and prints "OUT W H FPS FRAMES". --audio is the tone's frequency.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/output_file.h"
#include "platform/base/program.h"
#include "testing/video/test_video.h"
#include "tools/common/usage.h"

namespace {

// The values in parentheses are typed in by hand. Main sets no defaults of its own, so they must
// match what a fresh TestVideo holds.
constexpr char kUsage[] =
    "usage: make-test-video avi-mjpeg|avi-raw|mp4|mov|mpg|m2v OUT [--size WxH] [--fps N]"
    " [--frames N] [--gop N] [--audio HZ]\n"
    "  --size WxH   even sides, 16 to 4096 (320x240)\n"
    "  --fps N      1 to 120 (25); mpg and m2v: 24, 25, 30, 50 or 60, the whole frame rates\n"
    "               MPEG video codes\n"
    "  --frames N   1 to 100000 (125)\n"
    "  --gop N      frames between key frames, 1 to 250 (25)\n"
    "  --audio HZ   the test tone's frequency, 0 (no sound track) to 23999 (440); the sound\n"
    "               is always sampled at 48000 Hz\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Accepts a whole decimal number and leaves *out alone on failure. "25" gives 25, while "" fails
// because strtol consumes nothing and "25x" fails on the leftover character. The limits keep the
// cast to int exact, and they also reject the extreme values strtol returns on overflow, so errno
// need not be read.
bool ParseInt(const char* text, int* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end || value < -1000000 || value > 1000000) return false;
  *out = static_cast<int>(value);
  return true;
}

const platform::base::OutputKind* OutputKindOfFormat(std::string_view format) {
  if (format == "avi-mjpeg" || format == "avi-raw") return &platform::base::kAviOutput;
  if (format == "mp4") return &platform::base::kMp4Output;
  if (format == "mov") return &platform::base::kMovOutput;
  if (format == "mpg") return &platform::base::kMpegOutput;
  if (format == "m2v") return &platform::base::kMpegVideoOutput;
  return nullptr;
}

int Main(int argc, char** argv) {
  // Must come before the count check, which would treat a lone help option as a usage error.
  if (argc == 2 && plenar::tools::IsHelpOption(argv[1])) return plenar::tools::PrintUsage(kUsage);
  if (argc < 3) return Usage();
  plenar::tools::TestVideo video;
  video.format = argv[1];
  const std::string out = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    // Every option takes a value, so a trailing option without one stops here, before argv is read
    // past its last argument.
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    bool ok = false;
    if (option == "--size") {
      const std::string text = value;
      const size_t x = text.find('x');
      // For "640x360" x is 3, which leaves "640" and "360". "640x360x2" fails because the second
      // part still has text after its number.
      ok = x != std::string::npos && ParseInt(text.substr(0, x).c_str(), &video.width) &&
           ParseInt(text.substr(x + 1).c_str(), &video.height);
    } else if (option == "--fps") {
      ok = ParseInt(value, &video.fps);
    } else if (option == "--frames") {
      ok = ParseInt(value, &video.frames);
    } else if (option == "--gop") {
      ok = ParseInt(value, &video.gop);
    } else if (option == "--audio") {
      ok = ParseInt(value, &video.audio_hz);
    }
    // Catches a bad value and also an unknown option, which matches no branch and leaves ok false.
    // A repeated option is accepted, and the last value wins.
    if (!ok) return Usage();
  }
  if (const std::string refusal = plenar::tools::TestVideoRefusal(video); !refusal.empty()) {
    std::fprintf(stderr, "make-test-video: %s\n", refusal.c_str());
    return 2;
  }
  // The format says the output's kind; its name must say the same.
  const platform::base::OutputKind* kind = OutputKindOfFormat(video.format);
  // A null kind gives an empty refusal, so *kind is evaluated only when there is a kind to refer
  // to.
  if (const std::string refusal =
          kind == nullptr ? "" : platform::base::NamedOutputRefusal(out, *kind);
      !refusal.empty()) {
    std::fprintf(stderr, "make-test-video: %s\n", refusal.c_str());
    return 1;
  }
  const std::string failure = plenar::tools::WriteTestVideo(video, out);
  if (!failure.empty()) {
    std::fprintf(stderr, "make-test-video: %s\n", failure.c_str());
    return 1;
  }
  // Printed only after a successful write. Messages about failures go to stderr, so a script can
  // read this line from stdout.
  std::printf("%s %d %d %d %d\n", out.c_str(), video.width, video.height, video.fps, video.frames);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("make-test-video", argc, argv, Main);
}
