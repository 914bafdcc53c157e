// Whole "CIS3.0" streams fed to the wavelet image decoder in blocks. Leading bytes: block
// size (16-bit) and flags (bit 0: the caller supplies the pixel buffer; bit 1: also run the
// one-shot record decoder and the level-step function).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/peak_bytes.h"
#include "platform/base/byte_order.h"
#include "player/codecs/image/wavelet_image_decoder.h"

namespace {

// Small images keep each run fast; the decoder's bounds are the same at any limit.
constexpr uint64_t kMaxPixels = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const plenar::fuzz::CPeakWithinBudget peak(size);
  const size_t block = 1 + platform::base::LoadLE16(data) % 4096;
  const uint8_t flags = data[2];
  const size_t length = size - 3;
  // An exact-size copy, so that reading past the stream trips the sanitizer.
  auto* stream = static_cast<uint8_t*>(std::malloc(length ? length : 1));
  if (length) std::memcpy(stream, data + 3, length);
  const std::span<const uint8_t> coded(stream, length);

  std::vector<uint32_t> caller_pixels;
  uint32_t width = 0, height = 0;
  if ((flags & 1) && plenar::GetWaveletImageSize(coded, &width, &height) &&
      uint64_t{width} * height <= kMaxPixels) {
    caller_pixels.resize(size_t{width} * height + 1, 0);  // one spare word, as a caller might
  }
  plenar::CWaveletImageDecoder decoder(coded, caller_pixels, kMaxPixels);
  size_t received = 0;
  int result = plenar::kWaveletNeedMoreData;
  while (received < length && result != plenar::kWaveletFinished && result >= 0) {
    received = std::min(length, received + block);
    decoder.set_bytes_received(received);
    do {
      result = decoder.Decode();
    } while (result == plenar::kWaveletPartial);
  }
  if (result == plenar::kWaveletFinished &&
      decoder.pixels().size() != size_t{decoder.width()} * decoder.height()) {
    std::abort();
  }
  if (flags & 2) {
    const size_t record_size = plenar::GetWaveletBitmapSize(coded, kMaxPixels);
    if (record_size > 0) {
      std::vector<uint8_t> record(record_size);
      plenar::DecodeWaveletImage(coded, record, kMaxPixels);
    }
    const size_t work_size = plenar::GetWaveletWorkBufferSize(coded, kMaxPixels);
    std::vector<int16_t> work(work_size);
    uint32_t levels = 0;
    for (int step = 0; step < 12; ++step) {
      if (plenar::DecodeWaveletImageLevel(coded, work, &levels, kMaxPixels) != plenar::kWaveletPartial) break;
    }
  }
  std::free(stream);
  return 0;
}
