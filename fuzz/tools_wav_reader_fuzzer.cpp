// The RIFF WAVE reader of the sound tools on hostile bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "testing/wav_io/wav_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plenar::tools::PcmAudio audio;
  std::string error;
  if (plenar::tools::ParseWav(data, size, &audio, &error)) {
    // Every sample read came from the input, whole frames only.
    if (audio.samples.size() * 2 > size || audio.samples.size() % audio.channels != 0) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
