/*
 * Writes PCM samples to a WAVE file whose sizes are known only at the end. Open queues a header
 * with zero sizes, Write gathers samples in a buffer that Flush sends to the file, and Close adds
 * the pad byte and goes back to fill in both sizes. A failure sets failed_, which stops further
 * writing until the next Open and makes Close return false.
 */
#include "platform/media/wave_writer.h"

#include <algorithm>
#include <cstring>

namespace platform::media {
namespace {

constexpr size_t kBufferBytes = 1 << 16;

// Low byte first whatever the host's byte order: 0x5622 is stored as 22 56.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutTag(std::vector<uint8_t>* out, const char* tag) { out->insert(out->end(), tag, tag + 4); }

}  // namespace

std::vector<uint8_t> WaveHeader(const WaveFormat& format, uint32_t data_bytes) {
  const uint32_t block_align = uint32_t{format.channels} * format.bits_per_sample / 8;
  const uint32_t padded = data_bytes + (data_bytes & 1);
  std::vector<uint8_t> h;
  h.reserve(44);
  PutTag(&h, "RIFF");
  // Counts everything after this field: 36 bytes of header plus the padded data, so 8 data bytes
  // give 44.
  Put32(&h, 4 + 8 + 16 + 8 + padded);
  PutTag(&h, "WAVE");
  PutTag(&h, "fmt ");
  Put32(&h, 16);
  Put16(&h, 1);
  Put16(&h, format.channels);
  Put32(&h, format.samples_per_second);
  Put32(&h, uint32_t{format.channels} * (format.bits_per_sample / 8) * format.samples_per_second);
  Put16(&h, block_align & 0xFFFF);
  Put16(&h, format.bits_per_sample);
  PutTag(&h, "data");
  Put32(&h, data_bytes);
  return h;
}

WaveWriter::~WaveWriter() { Close(); }

bool WaveWriter::Open(const std::string& path, const WaveFormat& format) {
  Close();
  failed_ = false;
  data_bytes_ = 0;
  buffer_.clear();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  // The sizes are placeholders until Close.
  buffer_ = WaveHeader(format, 0);
  return true;
}

bool WaveWriter::Flush() {
  if (!file_ || failed_) return false;
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
    failed_ = true;
  // Dropped even after a failed write, since failed_ already bars any retry.
  buffer_.clear();
  return !failed_;
}

bool WaveWriter::Write(const void* bytes, size_t count) {
  if (!file_ || failed_) return false;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  // The RIFF sizes are 32-bit: a file never grows past what they can describe.
  if (count > 0xFFFFFFF0u - 36 - data_bytes_) {
    // The largest data size is 0xFFFFFFCC, which makes the RIFF size 0xFFFFFFF0. Subtracting from
    // the limit, not adding to count, keeps a huge count from wrapping past the test.
    failed_ = true;
    return false;
  }
  buffer_.insert(buffer_.end(), p, p + count);
  data_bytes_ += count;
  if (buffer_.size() >= kBufferBytes) return Flush();
  return true;
}

bool WaveWriter::Close() {
  if (!file_) return !failed_;
  Flush();
  // The pad must follow the last sample, hence after Flush; data_bytes_ does not count it.
  if (!failed_ && (data_bytes_ & 1)) {
    const uint8_t pad = 0;
    if (std::fwrite(&pad, 1, 1, file_) != 1) failed_ = true;
  }
  if (!failed_) {
    const uint32_t data = static_cast<uint32_t>(data_bytes_);
    const uint32_t riff = 4 + 8 + 16 + 8 + data + (data & 1);
    uint8_t field[4] = {static_cast<uint8_t>(riff), static_cast<uint8_t>(riff >> 8),
                        static_cast<uint8_t>(riff >> 16), static_cast<uint8_t>(riff >> 24)};
    // The RIFF size sits at offset 4 and the data size at offset 40, fixed by the 44-byte header.
    if (std::fseek(file_, 4, SEEK_SET) != 0 || std::fwrite(field, 1, 4, file_) != 4) failed_ = true;
    for (int i = 0; i < 4; ++i) field[i] = static_cast<uint8_t>(data >> (8 * i));
    if (!failed_ && (std::fseek(file_, 40, SEEK_SET) != 0 || std::fwrite(field, 1, 4, file_) != 4))
      failed_ = true;
  }
  // Closing can flush bytes still held by stdio, so its result counts too.
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

}  // namespace platform::media
