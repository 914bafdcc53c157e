// What a video file says about its frames (rate, size) is a claim: these checks decide,
// before a decoder allocates or a time is divided by a frame's length, whether a claim is
// believable. A rate that fails is treated as unknown; a size that fails refuses the file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::media {

// Frames per second from 1/1000 to 1000 (n / d, both positive) are believed; anything else
// is a rate the stream does not know.
bool FrameRateBelievable(int64_t numerator, int64_t denominator);

// The largest frame decoded: each side at most 16384 pixels and at most 36 MiB pixels in
// all (an 8192 x 4608 frame; 144 MiB as BGRx).
constexpr int64_t kMaxFrameSide = 16384;
constexpr int64_t kMaxFramePixels = int64_t{36} << 20;
bool FrameAreaAllowed(int64_t width, int64_t height);

// The frame header of a JPEG picture (baseline, extended, progressive or lossless; Huffman-
// or arithmetic-coded).
struct JpegFrameClaim {
  int32_t width = 0;
  int32_t height = 0;
  // 8 x 8 blocks of the component with most of them.
  int64_t largest_component_blocks = 0;
  bool huffman = false;
};

// Reads the frame header before the first scan; false when the data holds none.
bool ReadJpegFrameClaim(const uint8_t* data, size_t size, JpegFrameClaim* claim);

// Whether a JPEG picture of `size` bytes may be decoded: its frame is allowed, and its bytes
// can hold it. Huffman-coded, every block of every component costs at least one bit for its
// DC difference, so fewer bits than blocks is a size the data cannot fill and a decoder
// would invent. An arithmetic coder makes a flat picture of any size from a few bytes, so
// its bytes prove nothing: such a picture is held to the same floor, as pictures of that
// size come Huffman-coded. A picture without a frame header is left to the decoder.
bool JpegBytesHoldFrame(const uint8_t* data, size_t size);

// Whether a PNG picture of `size` bytes may be decoded: the size in its header is allowed,
// and its bytes can hold the rows it claims (deflate packs at most 1032 bytes into one).
// A picture without a readable header is left to the decoder.
bool PngBytesHoldFrame(const uint8_t* data, size_t size);

}  // namespace platform::media
