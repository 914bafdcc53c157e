// Seeds of the music decoder fuzzer: frames that the encoder makes of synthetic tones,
// clicks and noise, one file per variant and signal, each led by the fuzzer's control
// byte.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "player/codecs/music/music_codec.h"

// Each row and signal gets a fresh encoder, and one handle then encodes eight frames in a row. The
// frames are stored back to back without lengths, which works because the fuzzer cuts its input by
// the same rounded-up frame size. A failed encoder open, encode or file open returns 1.
int main(int argc, char** argv) {
  using namespace plenar::music;
  if (argc != 2) return 1;
  const char* kSignals[3] = {"tone", "click", "noise"};
  for (int row = 0; row < kMusicCodecCount; ++row) {
    const MusicCodecEntry& entry = kMusicCodecTable[row];
    MusicCodecInfo info{};
    entry.GetInfo(&info);
    const size_t frame_bytes = (info.frame_bits + 7) / 8;
    const size_t samples = static_cast<size_t>(info.samples_per_frame) * info.channels;
    for (int signal = 0; signal < 3; ++signal) {
      MusicCodecHandle* handle = nullptr;
      if (entry.OpenEncoder(&handle) != kMusicOk) return 1;
      std::mt19937 random(row * 3 + signal);
      // 0x28 sets bit 3, the 558-byte buffer, and a lost pattern of 2, so the fuzzer loses frames
      // 1 and 5 of the click file.
      std::vector<uint8_t> file = {static_cast<uint8_t>(row | (signal == 1 ? 0x28 : 0))};
      std::vector<int16_t> pcm(samples);
      std::vector<uint8_t> frame(frame_bytes);
      for (int f = 0; f < 8; ++f) {
        for (size_t i = 0; i < samples; ++i) {
          // Time runs on across frames, so the sines do not jump at frame borders.
          const double t = static_cast<double>(f * samples + i) / info.channels;
          double v = 0;
          if (signal == 0) v = 9000 * std::sin(t * 0.07);
          if (signal == 1) v = (i % 700 == 3) ? 30000 : 200 * std::sin(t * 0.3);
          // The cast comes before the subtraction, which would wrap in unsigned arithmetic; values
          // span -10000 to 10000.
          if (signal == 2) v = static_cast<double>(random() % 20001) - 10000;
          pcm[i] = static_cast<int16_t>(v);
        }
        // The buffer is reused, so it is cleared of the previous frame's bits.
        std::fill(frame.begin(), frame.end(), 0);
        MusicFrame record{pcm.data(), 0, frame.data(), static_cast<uint16_t>(frame_bytes), 0, 0,
                          0,          0};
        if (entry.EncodeFrame(handle, &record) != kMusicOk) return 1;
        file.insert(file.end(), frame.begin(), frame.end());
      }
      entry.CloseEncoder(&handle);
      const std::string path =
          std::string(argv[1]) + "/" + std::to_string(row) + "_" + kSignals[signal];
      FILE* out = std::fopen(path.c_str(), "wb");
      if (out == nullptr) return 1;
      std::fwrite(file.data(), 1, file.size(), out);
      std::fclose(out);
    }
  }
  return 0;
}
