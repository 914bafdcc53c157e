/*
 * Weighs the size a picture or stream claims against fixed limits and against the bytes present,
 * using integer arithmetic alone. The JPEG path walks the marker segments to the frame header and
 * turns its sampling factors into a block count; the PNG path reads fixed offsets and computes the
 * unpacked row bytes. Both then ask FrameAreaAllowed before comparing with the data's size. Data
 * without a readable header yields true, so true does not mean that the picture is intact.
 */
#include "platform/media/frame_claims.h"

#include <algorithm>
#include <cstdint>

#include "platform/base/byte_order.h"

namespace platform::media {

bool FrameRateBelievable(int64_t numerator, int64_t denominator) {
  if (numerator <= 0 || denominator <= 0) return false;
  // 1/1000 <= n/d <= 1000 without dividing: a product that would overflow is past the other.
  constexpr int64_t kLimit = 1000;
  // The left side of each || must come first: it settles the case where the product would not fit
  // in int64_t. For 30000/1001 both products are computed: 30000 <= 1001000 and 30000000 >= 1001,
  // so the rate is believed.
  const bool not_too_fast = denominator > INT64_MAX / kLimit || numerator <= kLimit * denominator;
  const bool not_too_slow = numerator > INT64_MAX / kLimit || numerator * kLimit >= denominator;
  return not_too_fast && not_too_slow;
}

bool FrameAreaAllowed(int64_t width, int64_t height) {
  // The sides are bounded before they are multiplied, so the product is at most 2^28 and cannot
  // overflow.
  return width > 0 && height > 0 && width <= kMaxFrameSide && height <= kMaxFrameSide &&
         width * height <= kMaxFramePixels;
}

bool ReadJpegFrameClaim(const uint8_t* data, size_t size, JpegFrameClaim* claim) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return false;
    const uint8_t marker = data[at + 1];
    // Step a single byte, since the second FF may itself begin the marker.
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers stand alone with no length field; reading one would take the following bytes
    // for a length.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return false;  // a scan or the end before a frame
    const size_t length = size_t{data[at + 2]} << 8 | data[at + 3];
    // The length counts its own two bytes but not the marker's. Requiring the whole segment to lie
    // within the data is what lets the header fields below be read without further checks against
    // size.
    if (length < 2 || at + 2 + length > size) return false;
    // C4, C8 and CC lie in the frame range but are not frame headers: C4 and CC carry coding
    // tables and C8 is reserved.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      const uint8_t* p = data + at + 4;
      // Eight bytes cover the length, precision, height, width and component count; each component
      // adds three, so three components need 17.
      if (length < 8) return false;
      const int components = p[5];
      if (components < 1 || length < 8 + size_t(components) * 3) return false;
      claim->height = p[1] << 8 | p[2];
      claim->width = p[3] << 8 | p[4];
      claim->huffman = marker <= 0xC7;
      // Starting at 1 keeps the divisors below from being zero when the header gives sampling
      // factors of 0.
      int h_max = 1, v_max = 1;
      for (int c = 0; c < components; ++c) {
        h_max = std::max(h_max, p[6 + 3 * c + 1] >> 4);
        v_max = std::max(v_max, p[6 + 3 * c + 1] & 15);
      }
      claim->largest_component_blocks = 0;
      for (int c = 0; c < components; ++c) {
        const int h = std::max(1, p[6 + 3 * c + 1] >> 4);
        const int v = std::max(1, p[6 + 3 * c + 1] & 15);
        // Samples of this component, rounded up, then whole 8 x 8 blocks.
        const int64_t cols = (int64_t{claim->width} * h + h_max - 1) / h_max;
        const int64_t rows = (int64_t{claim->height} * v + v_max - 1) / v_max;
        // For a 4096 x 4096 frame with luma 2 x 2 and chroma 1 x 1, luma has 512 * 512 = 262144
        // blocks and each chroma component 256 * 256, so 262144 is kept.
        claim->largest_component_blocks =
            std::max(claim->largest_component_blocks, ((cols + 7) / 8) * ((rows + 7) / 8));
      }
      return true;
    }
    at += 2 + length;
  }
  return false;
}

bool JpegBytesHoldFrame(const uint8_t* data, size_t size) {
  JpegFrameClaim claim;
  if (!ReadJpegFrameClaim(data, size, &claim)) return true;
  // A height of 0 is set later by a DNL marker: the width alone is then bounded.
  if (!FrameAreaAllowed(claim.width, claim.height == 0 ? 1 : claim.height)) return false;
  // The right side is the data's size in bits: 850 bytes give 6800, far too few for 262144 blocks.
  // A height of 0 makes the block count 0, so such a picture passes here.
  return claim.largest_component_blocks <= static_cast<int64_t>(size) * 8;
}

bool PngBytesHoldFrame(const uint8_t* data, size_t size) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The signature, then the header chunk: length 13, "IHDR", width, height, depth, colour.
  if (size < 8 + 8 + 13 || !std::equal(kSignature, kSignature + 8, data) ||
      !std::equal(data + 12, data + 16, reinterpret_cast<const uint8_t*>("IHDR")))
    return true;
  const int64_t width = base::LoadBE32(data + 16);
  const int64_t height = base::LoadBE32(data + 20);
  if (!FrameAreaAllowed(width, height)) return false;
  const int depth = data[24];
  // Grey and palette pictures have one sample per pixel; an unknown colour type is counted the
  // same way, which gives the lowest floor.
  int channels = 1;
  switch (data[25]) {
    case 2:
      channels = 3;
      break;
    case 4:
      channels = 2;
      break;
    case 6:
      channels = 4;
      break;
    default:
      break;
  }
  // Each row's filter byte and pixels; interlaced pictures hold at least as many.
  const int64_t row_bytes = 1 + (width * depth * channels + 7) / 8;
  constexpr int64_t kDeflateMostPerByte = 1032;
  // A 64 x 48 RGB picture at 8 bits unpacks to 193 * 48 = 9264 bytes, so 9 bytes are enough to
  // pass. The size is that of the whole file, headers included, which makes the test lenient.
  return row_bytes * height <= static_cast<int64_t>(size) * kDeflateMostPerByte;
}

}  // namespace platform::media
