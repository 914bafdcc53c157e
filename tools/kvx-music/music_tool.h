// The commands of kvx-music over the music codec table: variant facts, frame budgets,
// encoding WAVE files into payload frames, decoding them (with chosen frames lost) and
// measuring the log-spectral distance of a result to its reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/wav_io/wav_io.h"

namespace plenar::music {

// The row of a variant name (MBS48, MB24, MBS20, MB10, MB8); -1 when unknown.
int VariantRow(const std::string& name);
const char* VariantName(int row);
// Bytes one coded frame of the row takes in a payload: ceil(bits per frame / 8).
int VariantFrameBytes(int row);

struct MusicStreamResult {
  int frames = 0;
  int64_t samples = 0;  // per channel
  int lost = 0;
  std::string error;  // empty on success
};

// Frames of N samples per channel (the last zero-padded) and two frames of zeros, each
// coded into its own frame_bytes bytes, appended to `coded`. The audio must be at the
// variant's rate and channel count.
MusicStreamResult EncodeMusic(int row, const tools::PcmAudio& audio, std::vector<uint8_t>* coded);
// One DecodeFrame per frame_bytes bytes (a short last frame zero-padded), each in a buffer
// of its own with positions 0; the frames listed in `lost` (0-based) are replaced by the
// lost-frame marker. `audio` receives every sample. The samples are charged to the decode
// budget in force (tools/common/decoder_input.h) before they are made; an error says so
// when it refuses them.
MusicStreamResult DecodeMusic(int row, const std::vector<uint8_t>& coded,
                              const std::vector<int>& lost, tools::PcmAudio* audio);

struct MusicDistance {
  int delay = 0;
  double lsd_db = 0;
  int frames = 0;
};
// The log-spectral distance of TEST to REF (both at `sample_rate`) at a delay, with the
// frames and band of `band_rate` (the sample rate when 0): F = 1024 at 22050 Hz and above,
// else 512, and the bins from 50 Hz to 0.45 x that rate; for stereo the mean of the two
// channels' distances (frames counted on the first).
MusicDistance CompareMusic(const tools::PcmAudio& ref, const tools::PcmAudio& test, int delay,
                           double sample_rate, double band_rate = 0);

// The whole command line of kvx-music; prints to stdout and stderr, returns the exit
// status.
int RunMusicTool(const std::vector<std::string>& args);

}  // namespace plenar::music
