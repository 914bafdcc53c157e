// Writes the seed corpus of the WAVE reader into the folder given: canonical files, one
// with extra chunks and an odd-sized one, and a stereo file.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/output_file.h"
#include "testing/wav_io/wav_io.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tools_wav_reader_seeds DIR\n");
    return 1;
  }
  const std::string dir = argv[1];
  plenar::tools::PcmAudio mono;
  for (int i = 0; i < 64; ++i) mono.samples.push_back(int16_t((i * 997) % 4000 - 2000));
  plenar::tools::PcmAudio stereo = mono;
  stereo.channels = 2;
  stereo.sample_rate = 22050;
  std::vector<uint8_t> extra = plenar::tools::FormatWav(mono);
  // A "LIST" chunk of 3 bytes (padded) between the format and the data.
  const uint8_t list[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  extra.insert(extra.begin() + 36, list, list + sizeof(list));
  extra[4] = uint8_t(extra.size() - 8);
  extra[5] = uint8_t((extra.size() - 8) >> 8);
  std::string error;
  bool ok = plenar::tools::WriteWavFile(dir + "/mono.wav", mono, &error) &&
            plenar::tools::WriteWavFile(dir + "/stereo.wav", stereo, &error) &&
            platform::base::WriteOutputFile(dir + "/extra_chunks.wav", platform::base::kWavOutput,
                                            extra, &error);
  if (!ok) {
    std::fprintf(stderr, "tools_wav_reader_seeds: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
