/*
 * Keeps one uncompressed bitmap in a locked block of host memory, laid out as header, colour table
 * and pixel rows, and asks the host for an image over that same block. Bitmaps arrive from a
 * header in memory, from a video frame or from a named resource; each is measured against the
 * bytes at hand before Adopt copies it. A frame of unchanged shape is written straight over the
 * old pixels, while any other accepted bitmap replaces the block. The callback supplies the host
 * interfaces for allocating and for freeing, so it has to outlive the block.
 */
#include "xtras/vidarro/image_buffer.h"

#include <cstring>
#include <vector>

#include "xtras/common/xtra_entry.h"
#include "xtras/vidarro/host_ref.h"

namespace vidarro {
namespace {

// While this is null, CreateImageFromResource finds no bytes and returns kMoaErr_NotFound.
BitmapResourceLookup g_lookup = nullptr;

// Inclusive limit for the width and for the height in either direction, which keeps the size
// arithmetic bounded.
constexpr int32_t kMaxSide = 1 << 15;

}  // namespace

void SetBitmapResourceLookup(BitmapResourceLookup lookup) { g_lookup = lookup; }

size_t BitmapColourTableBytes(const MoaBitmapInfoHeader& header) {
  // A stated count wins over the bit depth; zero means the full table for 1, 4 or 8 bits and none
  // for deeper pixels. An 8-bit header with zero here gives 256 entries, 1024 bytes.
  size_t colours = header.biClrUsed;
  if (colours == 0) {
    switch (header.biBitCount) {
      case 1: colours = 2; break;
      case 4: colours = 16; break;
      case 8: colours = 256; break;
      default: colours = 0; break;
    }
  }
  // More entries than the bit count can index are not a colour table.
  if (colours > 256) return SIZE_MAX;
  return colours * 4;
}

// Returns 0 for a header that cannot be used, so callers must treat 0 as a refusal and not as an
// empty bitmap.
size_t BitmapPixelBytes(const MoaBitmapInfoHeader& header) {
  const int32_t w = header.biWidth;
  const int32_t h = header.biHeight;
  const int bits = header.biBitCount;
  if (header.biCompression != 0 || w <= 0 || w > kMaxSide || h == 0 || h < -kMaxSide ||
      h > kMaxSide) {
    return 0;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;
  // Rows are padded to whole 32-bit units: 3 pixels of 24 bits are 72 bits, which round up to 3
  // units, 12 bytes.
  const size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
  return stride * static_cast<size_t>(h < 0 ? -static_cast<int64_t>(h) : h);
}

ImageBuffer::ImageBuffer(IMoaCallback* callback) : callback_(callback) {
  if (callback_) callback_->AddRef();
}

// The block goes first, because DestroyImage still needs the callback to reach the handle
// interface.
ImageBuffer::~ImageBuffer() {
  DestroyImage();
  if (callback_) callback_->Release();
}

// The image goes before the memory it was built over. Every pointer is cleared, so a second call
// does nothing.
void ImageBuffer::DestroyImage() {
  if (image_) {
    image_->Release();
    image_ = nullptr;
  }
  if (handle_) {
    HostRef<IMoaHandle> handles;
    if (callback_ && callback_->QueryInterface(&IID_IMoaHandle, handles.out()) == kMoaErr_NoErr &&
        handles.p) {
      handles.p->Unlock(handle_);
      handles.p->Free(handle_);
    }
    handle_ = 0;
  }
  header_ = nullptr;
  bits_ = nullptr;
  bits_size_ = 0;
}

// Needs a callback and an already emptied buffer, since it overwrites the handle without freeing
// it. On success the handle stays locked until DestroyImage, which keeps header_ and bits_ valid.
MoaError ImageBuffer::Adopt(const uint8_t* bytes, size_t size, size_t colour_bytes,
                            size_t pixel_bytes) {
  HostRef<IMoaHandle> handles;
  MoaError result = callback_->QueryInterface(&IID_IMoaHandle, handles.out());
  // Success without an interface is turned into an error, so a caller never takes it for a stored
  // bitmap.
  if (result != kMoaErr_NoErr || !handles.p) return result ? result : kMoaErr_NoInterface;
  MoaHandle handle = 0;
  result = handles.p->Alloc(size, &handle);
  if (result != kMoaErr_NoErr || !handle) return result ? result : kMoaErr_OutOfMem;
  uint8_t* memory = static_cast<uint8_t*>(handles.p->Lock(handle));
  if (!memory || handles.p->GetSize(handle) < size) {
    if (memory) handles.p->Unlock(handle);
    handles.p->Free(handle);
    return kMoaErr_OutOfMem;
  }
  std::memcpy(memory, bytes, size);
  handle_ = handle;
  header_ = reinterpret_cast<MoaBitmapInfoHeader*>(memory);
  bits_ = memory + sizeof(MoaBitmapInfoHeader) + colour_bytes;
  bits_size_ = pixel_bytes;

  // A refused context keeps the memory; callers that find no image draw nothing.
  HostRef<IMoaMmUtils> utils;
  if (callback_->QueryInterface(&IID_IMoaMmUtils, utils.out()) == kMoaErr_NoErr && utils.p) {
    MoaMmNativeGCInfo info{kMoaMmNativeGC_Dib, 0, 0, header_, bits_};
    if (utils.p->NewGCFromNative(&info, &image_) != kMoaErr_NoErr) image_ = nullptr;
  }
  return kMoaErr_NoErr;
}

MoaError ImageBuffer::CreateImageFromBitmapHeader(const MoaBitmapInfoHeader* header,
                                                  size_t available) {
  if (!callback_) return kMoaErr_BadParam;
  // From here on a failure leaves the buffer empty. The header passed in must not lie in the
  // current block, as it is read after that block is freed.
  DestroyImage();
  if (!header || available < sizeof(MoaBitmapInfoHeader)) return kMoaErr_BadParam;
  const size_t colour_bytes = BitmapColourTableBytes(*header);
  const size_t pixel_bytes = BitmapPixelBytes(*header);
  // Subtracting step by step, each time after checking that enough is left, avoids a sum of sizes
  // that could wrap.
  if (pixel_bytes == 0 || colour_bytes == SIZE_MAX ||
      available - sizeof(MoaBitmapInfoHeader) < colour_bytes ||
      available - sizeof(MoaBitmapInfoHeader) - colour_bytes < pixel_bytes) {
    return kMoaErr_BadParam;
  }
  width_ = header->biWidth;
  height_ = header->biHeight;
  const size_t size = sizeof(MoaBitmapInfoHeader) + colour_bytes + pixel_bytes;
  MoaError result = Adopt(reinterpret_cast<const uint8_t*>(header), size, colour_bytes, pixel_bytes);
  // The stored image size is the one the copy holds, so readers of the header agree with it.
  if (result == kMoaErr_NoErr) header_->biSizeImage = static_cast<uint32_t>(pixel_bytes);
  return result;
}

// The height's sign counts, so a top-down frame does not fit a bottom-up image of the same size.
bool ImageBuffer::FitsFrame(const MoaBitmapInfoHeader& header, size_t frame_size) const {
  if (!header_ || !bits_) return false;
  const size_t expected = BitmapPixelBytes(header);
  return expected != 0 && header.biWidth == header_->biWidth && header.biHeight == header_->biHeight &&
         header.biBitCount == header_->biBitCount && BitmapColourTableBytes(header) == 0 &&
         expected == bits_size_ && frame_size == expected;
}

MoaError ImageBuffer::PutFrame(const MoaBitmapInfoHeader& header, const uint8_t* frame,
                               size_t frame_size) {
  if (!frame) return kMoaErr_BadParam;
  // A 64 by 48 frame of 32 bits over an image of that shape copies 12288 bytes and keeps the
  // handle and host image.
  if (FitsFrame(header, frame_size)) {
    std::memcpy(bits_, frame, bits_size_);
    return kMoaErr_NoErr;
  }
  // Frames carry no colour table; the rows follow the header directly.
  const size_t expected = BitmapPixelBytes(header);
  // Refused before anything is destroyed, so the previous image survives a bad frame. Surplus
  // bytes are accepted and dropped.
  if (expected == 0 || BitmapColourTableBytes(header) != 0 || frame_size < expected) {
    return kMoaErr_BadParam;
  }
  std::vector<uint8_t> block(sizeof(MoaBitmapInfoHeader) + expected);
  std::memcpy(block.data(), &header, sizeof(header));
  std::memcpy(block.data() + sizeof(header), frame, expected);
  return CreateImageFromBitmapHeader(reinterpret_cast<const MoaBitmapInfoHeader*>(block.data()),
                                     block.size());
}

MoaError ImageBuffer::CreateImageFromResource(const char* name) {
  if (!callback_ || !name) return kMoaErr_BadParam;
  DestroyImage();
  void* module = nullptr;
  MoaError result = callback_->BeginUsingResources(xtras::gXtraFileRef, &module);
  if (result != kMoaErr_NoErr) return result;
  // The bytes are used only until EndUsingResources; Adopt makes its own copy before that, and
  // each path from here reaches that call.
  const std::span<const uint8_t> bytes = g_lookup ? g_lookup(module, name) : std::span<const uint8_t>{};
  result = kMoaErr_NotFound;
  if (bytes.size() >= sizeof(MoaBitmapInfoHeader)) {
    // Copied out so that the fields can be read whatever the alignment of the resource bytes.
    MoaBitmapInfoHeader header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    const size_t colour_bytes = BitmapColourTableBytes(header);
    const size_t pixel_bytes = BitmapPixelBytes(header);
    const size_t after = bytes.size() - sizeof(header);
    if (pixel_bytes != 0 && colour_bytes != SIZE_MAX && after >= colour_bytes &&
        after - colour_bytes >= pixel_bytes) {
      result = Adopt(bytes.data(), bytes.size(), colour_bytes, pixel_bytes);
    } else {
      result = kMoaErr_BadParam;
    }
  }
  callback_->EndUsingResources(xtras::gXtraFileRef, module);
  return result;
}

}  // namespace vidarro
