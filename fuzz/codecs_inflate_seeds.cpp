// Seeds of the inflater fuzzer: members of text, smooth tracks and runs at every deflate
// level and strategy (leading byte 0), and the same data for the round trip (leading byte
// odd, carrying the level and strategy).
#include <cstdio>
#include <string>
#include <vector>

#include "testing/codecs/keyframe/packed_member.h"

namespace {

bool Write(const std::string& path, uint8_t control, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fputc(control, file);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace plenar::tools;
  if (argc != 2) return 1;
  const std::string dir = argv[1];
  const std::string text =
      "Every adjacent pair of keys that arrives completes a segment, and every frame whose "
      "seven channels are complete is handed to the animation at once. ";
  std::vector<std::vector<uint8_t>> samples = {
      {text.begin(), text.end()},
      SmoothTrackBytes(600, 1),
      std::vector<uint8_t>(3000, 'r'),
      {},
  };
  int n = 0;
  for (size_t s = 0; s < samples.size(); ++s) {
    for (int strategy = 0; strategy < 5; ++strategy) {
      for (int level : {0, 1, 6, 9}) {
        const auto member = PackMember(samples[s], level, static_cast<DeflateStrategy>(strategy));
        if (!Write(dir + "/member-" + std::to_string(n++), 0, member)) return 1;
      }
      const uint8_t control = static_cast<uint8_t>(1 | (6 << 1) | (strategy << 5));
      if (!Write(dir + "/roundtrip-" + std::to_string(n++), control, samples[s])) return 1;
    }
  }
  return 0;
}
