// 16-bit PCM audio files for the tools and tests: RIFF WAVE (1 or 2 channels, any rate)
// and raw signed 16-bit little-endian samples. Readers treat the bytes as hostile: every
// size is bounded by what remains, unknown chunks are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plenar::tools {

struct PcmAudio {
  uint16_t channels = 1;
  uint32_t sample_rate = 8000;
  std::vector<int16_t> samples;  // interleaved when there are two channels

  size_t Frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// Parses a RIFF WAVE file of 16-bit PCM with 1 or 2 channels. A data chunk that claims
// more than the file holds is cut to what is there (whole sample frames). False with a
// reason when the bytes are no such file.
bool ParseWav(const uint8_t* data, size_t size, PcmAudio* audio, std::string* error);
// The most samples a WAVE file holds: its sizes are 32-bit, and the file with its 44-byte
// header stays below 4 GiB.
inline constexpr uint64_t kMaxWavDataBytes = (uint64_t{1} << 32) - 45;
inline bool WavHolds(size_t samples) { return samples <= kMaxWavDataBytes / 2; }
// The canonical file: a 44-byte header ("RIFF", "WAVE", "fmt " of 16 bytes, "data") and
// the samples; empty when WavHolds refuses them.
std::vector<uint8_t> FormatWav(const PcmAudio& audio);

// Raw samples; an odd byte count is an error.
bool ParseRawPcm(const uint8_t* data, size_t size, std::vector<int16_t>* samples,
                 std::string* error);
std::vector<uint8_t> FormatRawPcm(const std::vector<int16_t>& samples);

// Whole files, read as every input is (platform/base/file_bytes.h) and written under the
// output rule (platform/base/output_file.h): a WAVE file replaces only a WAVE file, raw
// samples only bare bytes, and named (a plain argument) the name must end in .wav or .raw.
// False with a reason on failure.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
bool ReadWavFile(const std::string& path, PcmAudio* audio, std::string* error);
bool WriteWavFile(const std::string& path, const PcmAudio& audio, std::string* error,
                  bool named = false);
bool ReadRawPcmFile(const std::string& path, std::vector<int16_t>* samples, std::string* error);
bool WriteRawPcmFile(const std::string& path, const std::vector<int16_t>& samples,
                     std::string* error, bool named = false);

}  // namespace plenar::tools
