// Writes 16-bit (or other) PCM into a RIFF WAVE file as the sound decoders need it:
// "RIFF", size, "WAVE", "fmt " of 16 bytes (format tag 1, channels, samples per second,
// average bytes per second = channels x bits / 8 x rate, block alignment = channels x
// bits / 8, bits per sample), "data", size, the samples as written. Both sizes are filled
// in when the writer is closed; an odd data size is padded with one zero byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform::media {

struct WaveFormat {
  uint16_t channels = 1;
  uint32_t samples_per_second = 8000;
  uint16_t bits_per_sample = 16;
};

class WaveWriter {
 public:
  WaveWriter() = default;
  ~WaveWriter();  // closes
  WaveWriter(const WaveWriter&) = delete;
  WaveWriter& operator=(const WaveWriter&) = delete;

  // Creates (or truncates) the file and writes the header. False, with no file kept open,
  // when the file cannot be made.
  bool Open(const std::string& path, const WaveFormat& format);
  // Appends to "data"; false when not open or the write fails (the writer then stays
  // failed and writes nothing more).
  bool Write(const void* bytes, size_t count);
  // Fills in the sizes and closes; false when any write failed. Safe to call twice.
  bool Close();

  bool is_open() const { return file_ != nullptr; }
  uint64_t data_bytes() const { return data_bytes_; }

 private:
  bool Flush();

  std::FILE* file_ = nullptr;
  bool failed_ = false;
  uint64_t data_bytes_ = 0;
  std::vector<uint8_t> buffer_;
};

// The 44-byte header for `data_bytes` of samples, as the writer leaves it.
std::vector<uint8_t> WaveHeader(const WaveFormat& format, uint32_t data_bytes);

}  // namespace platform::media
