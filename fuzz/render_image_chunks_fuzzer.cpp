// One image chunk read by its class. Leading bytes: a mode byte (bit 0 progressive, bit 1
// version "0100" strings, bits 2-4 the format for a chunk whose tag is no image format,
// the wavelet format included)
// and the piece size (u16; 1 + value % 4096), then the chunk: tag, length, body.
//
// Invariants: an image has pixels only for an allowed size; a whole read that succeeded
// writes back a chunk that reads again to the same pixels; the pixels that a listener
// asks for when the image announces new content (as a material does, for the renderer
// to keep) are the image's pixels for good: they never move or go while it lives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/peak_bytes.h"
#include "platform/base/byte_order.h"
#include "player/format/chunk_stream.h"
#include "player/format/content_base.h"
#include "player/scene/texture_bitmap.h"
#include "testing/render/image_chunks.h"

namespace {

// Checking every pixel of the largest images a progressive read may make (a gigabyte of
// untouched zero pages) would take each run too long; those get spot checks.
constexpr size_t kMaxCheckedPixels = size_t{1} << 20;

// Asks for the pixels at each announcement and keeps the blocks, reading a word of each
// so that uninitialised or freed memory trips the sanitizers.
struct PixelWatcher : plenar::CChunkObject {
  int HandleMessage(int id, plenar::MessageArg, plenar::MessageArg,
                    plenar::CChunkObject* sender) override {
    auto* image = dynamic_cast<plenar::CTextureBitmap*>(sender);
    if (id != plenar::kMsgContentChanged || !image) return 0;
    if (const uint32_t* pixels = image->GetPixels()) {
      volatile uint32_t sink = pixels[0];
      (void)sink;
      seen.push_back(pixels);
    }
    return 0;
  }
  std::vector<const uint32_t*> seen;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = plenar::tools::RegisterPlayerClasses();
  if (!registered || size < 3) return 0;
  const plenar::fuzz::CPeakWithinBudget peak(size);
  const uint8_t mode = data[0];
  const size_t piece = 1 + platform::base::LoadLE16(data + 1) % 4096;
  const uint32_t version = (mode & 2) ? plenar::kVersion0100 : plenar::kVersion0300;
  // An exact-size copy, so that reading past the chunk trips the sanitizer.
  const size_t length = size - 3;
  auto* chunk = static_cast<uint8_t*>(std::malloc(length ? length : 1));
  if (length) std::memcpy(chunk, data + 3, length);
  if (length >= 4) {
    const uint32_t tag = platform::base::LoadLE32(chunk);
    std::vector<uint32_t> formats = plenar::tools::WritableImageTags();
    formats.push_back(plenar::kTagImageWavelet);
    bool known = false;
    for (uint32_t format : formats) known = known || format == tag;
    if (!known) platform::base::StoreLE32(chunk, formats[((mode >> 2) & 7) % formats.size()]);
  }

  plenar::CContentBase owner;
  PixelWatcher watcher;
  owner.AddListener(plenar::kMsgContentChanged, plenar::kTagTextureBitmap, &watcher);
  auto result =
      plenar::tools::ReadImageChunk({chunk, length}, (mode & 1) ? piece : 0, version, &owner);
  if (plenar::CTextureBitmap* image = result.image.get()) {
    const uint32_t* pixels = image->GetPixels();
    for (const uint32_t* kept : watcher.seen) {
      if (kept != pixels) std::abort();
    }
    const int32_t width = image->GetWidth();
    const int32_t height = image->GetHeight();
    if (pixels && (width < 1 || height < 1 || width > plenar::kMaxImageSide ||
                   height > plenar::kMaxImageSide)) {
      std::abort();
    }
    if (pixels) {
      const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
      volatile uint32_t sink =
          image->GetTexel(-1, -1) ^ image->SampleTexel(0.5f, 2.5f) ^ pixels[count - 1];
      (void)sink;
      if (count <= kMaxCheckedPixels && result.read_ok && !result.progressive) {
        const std::vector<uint32_t> before(pixels, pixels + count);
        const std::vector<uint8_t> written = plenar::tools::WriteImageChunk(*image);
        auto again = plenar::tools::ReadImageChunk(written, 0, plenar::kVersion0300);
        const uint32_t* after = again.image ? again.image->GetPixels() : nullptr;
        if (!again.read_ok || !after || std::memcmp(after, before.data(), count * 4) != 0) {
          std::abort();
        }
      }
    }
  }
  std::free(chunk);
  return 0;
}
