/*
 * Converts 16-bit PCM between sample vectors and bytes, either as a WAVE file or as raw
 * little-endian samples without a header. ParseWav, FormatWav and their raw counterparts work in
 * memory; the file functions add reading or writing around them. Failures return false with a
 * message through an error pointer that may be null, except that FormatWav answers with an empty
 * vector.
 */
#include "testing/wav_io/wav_io.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/base/byte_order.h"
#include "platform/base/file_bytes.h"
#include "platform/base/output_file.h"

namespace plenar::tools {
namespace {

using platform::base::LoadLE16;
using platform::base::LoadLE32;
using platform::base::StoreLE16;
using platform::base::StoreLE32;

// Returns false so that a caller can report and leave in one statement.
bool Fail(std::string* error, const char* message) {
  if (error != nullptr) *error = message;
  return false;
}

// Replaces the old contents of samples. The caller guarantees 2 * count readable bytes; 0xFFFF
// becomes -1.
void DecodeSamples(const uint8_t* p, size_t count, std::vector<int16_t>* samples) {
  samples->resize(count);
  for (size_t i = 0; i < count; ++i) (*samples)[i] = int16_t(LoadLE16(p + 2 * i));
}

}  // namespace

// Walks the chunks until the first data chunk, skipping unknown ones. The format must come before
// the data, because the channel count decides how the data is cut into frames. On failure audio
// may already hold the channels and rate of a format chunk.
bool ParseWav(const uint8_t* data, size_t size, PcmAudio* audio, std::string* error) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
    return Fail(error, "not a RIFF WAVE file");
  }
  // The RIFF size is only trusted as far as the file goes.
  const size_t end = std::min<size_t>(size, size_t{8} + LoadLE32(data + 4));
  // Past "RIFF", the size and "WAVE".
  size_t pos = 12;
  bool have_format = false;
  // A RIFF size below its own header leaves end before pos.
  while (pos <= end && end - pos >= 8) {
    const uint8_t* chunk = data + pos;
    const uint32_t length = LoadLE32(chunk + 4);
    const size_t body = pos + 8;
    // The loop condition leaves room for the 8-byte chunk header, so body is at most end and this
    // cannot wrap.
    const size_t available = std::min<size_t>(length, end - body);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (available < 16) return Fail(error, "WAVE format chunk too short");
      // Not const: the extensible form replaces it with the two bytes at offset 24 of the body,
      // hence the test for 26 available bytes.
      uint16_t tag = LoadLE16(chunk + 8);
      const uint16_t channels = LoadLE16(chunk + 10);
      const uint32_t rate = LoadLE32(chunk + 12);
      const uint16_t block_align = LoadLE16(chunk + 20);
      const uint16_t bits = LoadLE16(chunk + 22);
      // WAVE_FORMAT_EXTENSIBLE names its real format in the first bytes of its subformat.
      if (tag == 0xFFFE && available >= 26) tag = LoadLE16(chunk + 32);
      if (tag != 1 || bits != 16) return Fail(error, "WAVE is not 16-bit PCM");
      if (channels != 1 && channels != 2) return Fail(error, "WAVE has neither 1 nor 2 channels");
      if (rate == 0) return Fail(error, "WAVE sample rate is 0");
      if (block_align != channels * 2) return Fail(error, "WAVE block alignment is wrong");
      // Stored once all checks have passed, so channels is 1 or 2 and the division for the data
      // chunk is never by 0.
      audio->channels = channels;
      audio->sample_rate = rate;
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return Fail(error, "WAVE data before its format");
      const size_t frame_bytes = size_t{2} * audio->channels;
      // A data chunk cut short still loads, in whole frames: 10 available stereo bytes make 10 / 4
      // = 2 frames, so 4 samples, and the last 2 bytes are dropped.
      DecodeSamples(data + body, available / frame_bytes * audio->channels, &audio->samples);
      return true;
    }
    // Nothing can follow a chunk that claims more than is left. Leaving here also keeps pos from
    // overflowing on a huge length.
    if (length > end - body) break;
    pos = body + length + (length & 1);  // chunks are padded to even sizes
    if (pos > end) break;
  }
  return Fail(error, have_format ? "WAVE has no data chunk" : "WAVE has no format chunk");
}

std::vector<uint8_t> FormatWav(const PcmAudio& audio) {
  // Checked before the byte count is narrowed to 32 bits.
  if (!WavHolds(audio.samples.size())) return {};
  const uint32_t data_bytes = uint32_t(audio.samples.size() * 2);
  std::vector<uint8_t> out(44 + size_t{data_bytes});
  uint8_t* h = out.data();
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, so 44 header bytes count as 36: 200 samples
  // give 400 data bytes, a RIFF size of 436 and a file of 444 bytes.
  StoreLE32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  StoreLE32(h + 16, 16);
  StoreLE16(h + 20, 1);
  StoreLE16(h + 22, audio.channels);
  StoreLE32(h + 24, audio.sample_rate);
  // Bytes per second: 48000 Hz stereo gives 48000 * 2 * 2 = 192000.
  StoreLE32(h + 28, audio.sample_rate * audio.channels * 2);
  StoreLE16(h + 32, uint16_t(audio.channels * 2));
  StoreLE16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  // Two bytes a sample keep this even, so no pad byte follows the data.
  StoreLE32(h + 40, data_bytes);
  for (size_t i = 0; i < audio.samples.size(); ++i)
    StoreLE16(h + 44 + 2 * i, uint16_t(audio.samples[i]));
  return out;
}

bool ParseRawPcm(const uint8_t* data, size_t size, std::vector<int16_t>* samples,
                 std::string* error) {
  // Refused before samples is touched. Empty input is accepted and gives no samples.
  if (size % 2 != 0) return Fail(error, "raw PCM has an odd number of bytes");
  DecodeSamples(data, size / 2, samples);
  return true;
}

// Channels and rate are not recorded, so a reader has to know them.
std::vector<uint8_t> FormatRawPcm(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) StoreLE16(out.data() + 2 * i, uint16_t(samples[i]));
  return out;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  // A local text, so that the caller's error pointer may be null.
  std::string why;
  if (platform::base::ReadInputBytes(path, bytes, &why)) return true;
  if (error != nullptr) *error = why;
  return false;
}

bool ReadWavFile(const std::string& path, PcmAudio* audio, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes, error)) return false;
  if (!ParseWav(bytes.data(), bytes.size(), audio, error)) {
    // Parse errors do not know the file, so the path is put in front here; a read error is passed
    // on as it came.
    if (error != nullptr) *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool WriteWavFile(const std::string& path, const PcmAudio& audio, std::string* error, bool named) {
  std::string why;
  // Tested here as well as in FormatWav, whose empty result would otherwise be handed on as the
  // file's contents, with no reason given.
  if (!WavHolds(audio.samples.size())) {
    why = path + ": " + std::to_string(audio.samples.size()) +
          " samples are more than a WAVE file holds";
  } else if (platform::base::WriteOutputFile(path, platform::base::kWavOutput, FormatWav(audio),
                                             &why, named)) {
    return true;
  }
  // Reached on both kinds of failure; success leaves error untouched.
  if (error != nullptr) *error = why;
  return false;
}

bool ReadRawPcmFile(const std::string& path, std::vector<int16_t>* samples, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes, error)) return false;
  if (!ParseRawPcm(bytes.data(), bytes.size(), samples, error)) {
    if (error != nullptr) *error = path + ": " + *error;
    return false;
  }
  return true;
}

// There is no sample limit as for WAVE, since raw output has no length field to overflow.
bool WriteRawPcmFile(const std::string& path, const std::vector<int16_t>& samples,
                     std::string* error, bool named) {
  std::string why;
  if (platform::base::WriteOutputFile(path, platform::base::kRawSamplesOutput,
                                      FormatRawPcm(samples), &why, named))
    return true;
  if (error != nullptr) *error = why;
  return false;
}

}  // namespace plenar::tools
