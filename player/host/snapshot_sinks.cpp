/*
 * Turns a frame into PNG bytes, delivers such bytes to a file or a browser navigation, and packs
 * and unpacks that navigation as one byte string. Encoding goes through libpng, which pushes its
 * output into a malloc'ed buffer that is copied to the caller's vector after success. Both sinks
 * report failure by returning false, and the packet parser returns nothing for input that is cut
 * short.
 */
#include "player/host/snapshot_sinks.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/byte_order.h"

namespace plenar {
namespace {

// The encoder's output: a C block, so that libpng's error jumps leave nothing to destroy.
struct CGrowBuffer {
  uint8_t* data = nullptr;
  size_t capacity = 0;
  size_t length = 0;
};

// Called by libpng with each piece of output. Errors leave through png_error, which jumps back to
// the setjmp in WritePng and does not return here.
void AppendToBuffer(png_structp png, png_bytep bytes, size_t size) {
  auto* buffer = static_cast<CGrowBuffer*>(png_get_io_ptr(png));
  // Keeps length + size at or below SIZE_MAX / 2, so that neither the sum nor the doubling below
  // can overflow.
  if (size > SIZE_MAX / 2 - buffer->length) png_error(png, "snapshot too large");
  size_t capacity = buffer->capacity;
  while (capacity < buffer->length + size) capacity = capacity * 2 + 1;
  if (capacity != buffer->capacity) {
    // A failed realloc leaves the old block allocated and buffer->data still pointing to it, so
    // EncodeSnapshotPng can free it after the jump.
    auto* grown = static_cast<uint8_t*>(std::realloc(buffer->data, capacity));
    if (!grown) png_error(png, "out of memory");
    buffer->data = grown;
    buffer->capacity = capacity;
  }
  std::memcpy(buffer->data + buffer->length, bytes, size);
  buffer->length += size;
}

void FlushNothing(png_structp) {}

// libpng reports errors by longjmp back into this function, so it holds nothing with a
// destructor.
bool WritePng(png_structp png, png_infop info, png_bytepp rows, uint32_t width, uint32_t height,
              CGrowBuffer* buffer) {
  // Must come before the libpng calls below: an error in one of them lands here a second time,
  // with a nonzero value, and becomes a false return.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, buffer, AppendToBuffer, FlushNothing);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

void IgnoreWarning(png_structp, png_const_charp) {}

bool StartsWithHttp(const std::string& url) {
  static const char kHttp[] = "http:";
  if (url.size() < 5) return false;
  for (size_t i = 0; i < 5; ++i) {
    const char c = url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] + 32) : url[i];
    if (c != kHttp[i]) return false;
  }
  return true;
}

}  // namespace

bool EncodeSnapshotPng(const CFrameImage& frame, std::vector<uint8_t>* out) {
  out->clear();
  if (frame.IsEmpty()) return false;
  const auto width = static_cast<uint32_t>(frame.GetWidth());
  const auto height = static_cast<uint32_t>(frame.GetHeight());
  // Three bytes a pixel with no row padding; rows points into this block, so both must live until
  // WritePng has returned.
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  std::vector<png_bytep> rows(height);
  const std::vector<uint32_t>& pixels = frame.GetPixels();
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = &rgb[static_cast<size_t>(y) * width * 3];
    rows[y] = row;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t pixel = pixels[static_cast<size_t>(y) * width + x];
      // Red goes first, as PNG wants it: 0x00A0B0C0 becomes the bytes A0, B0, C0.
      row[3 * x] = static_cast<uint8_t>(pixel >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(pixel >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(pixel);
    }
  }

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  CGrowBuffer buffer;
  // An ample first guess that mostly spares reallocations: a 2 x 2 frame has 12 bytes of RGB and
  // gets 2 * 2 * 4 + 1000 = 1016.
  buffer.capacity = static_cast<size_t>(width) * height * 4 + 1000;
  buffer.data = static_cast<uint8_t*>(std::malloc(buffer.capacity));
  const bool ok = buffer.data && WritePng(png, info, rows.data(), width, height, &buffer);
  png_destroy_write_struct(&png, &info);
  if (ok) out->assign(buffer.data, buffer.data + buffer.length);
  // Reached after success and failure alike, since the buffer belongs to this function and not to
  // libpng; freeing null is harmless.
  std::free(buffer.data);
  return ok;
}

bool CSnapshotHttpSink::Send(const uint8_t* data, size_t size) {
  if (!host_ || !StartsWithHttp(url_)) return false;
  return host_->PostNavigateRequest(url_.c_str(), target_.c_str(), data, size);
}

bool CSnapshotFileSink::Send(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path_.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  // Closing flushes what stdio still holds, so a full disk may show up only here; that is why its
  // result counts as much as the write's.
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  std::remove(path_.c_str());
  return false;
}

// Checks every length against the packet before copying anything out. For "a" NUL "b" NUL, a count
// of 1 and one data byte (9 bytes), the target starts at 2, the count at 4 and the data at 8.
// Bytes after the counted data are ignored.
std::optional<NavigationPacket> ParseNavigationPacket(std::span<const uint8_t> packet) {
  if (packet.empty()) return std::nullopt;
  NavigationPacket parsed;
  const auto* text = reinterpret_cast<const char*>(packet.data());
  const void* url_end = std::memchr(text, 0, packet.size());
  if (!url_end) return std::nullopt;
  const size_t url_length = static_cast<const char*>(url_end) - text;
  const size_t target_start = url_length + 1;
  const void* target_end = std::memchr(text + target_start, 0, packet.size() - target_start);
  if (!target_end) return std::nullopt;
  const size_t target_length = static_cast<const char*>(target_end) - (text + target_start);
  size_t at = target_start + target_length + 1;
  // The target's NUL lies inside the packet, so `at` is at most its size and the subtraction
  // cannot wrap.
  if (packet.size() - at < 4) return std::nullopt;
  const uint32_t count = platform::base::LoadLE32(packet.data() + at);
  at += 4;
  if (count > packet.size() - at) return std::nullopt;
  parsed.url.assign(text, url_length);
  parsed.target.assign(text + target_start, target_length);
  parsed.data.assign(packet.begin() + at, packet.begin() + at + count);
  return parsed;
}

std::vector<uint8_t> MakeNavigationPacket(const NavigationPacket& packet) {
  std::vector<uint8_t> bytes(packet.url.begin(), packet.url.end());
  bytes.push_back(0);
  bytes.insert(bytes.end(), packet.target.begin(), packet.target.end());
  bytes.push_back(0);
  const auto count = static_cast<uint32_t>(packet.data.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(count >> (8 * i)));
  bytes.insert(bytes.end(), packet.data.begin(), packet.data.end());
  return bytes;
}

}  // namespace plenar
