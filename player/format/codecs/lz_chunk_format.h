// The bit stream of chunk-compression method 1, shared by the decoder and the test-side
// encoder in tools/common.
//
// The coded bytes are one bit stream, most significant bit first within each byte. Tokens:
//
//   1 nnn  bbbbbbbb x (n+1)      literal run of n+1 bytes (1 to 8)
//   0 pppppppppppp               p = 0: end of data
//   0 pppppppppppp llll          p != 0: copy l+2 bytes (2 to 17) from window position p
//
// The decoder keeps a 4096-byte window W, zeroed at the start, and a write position w that
// starts at 1. Every output byte b, literal or copied, is stored as W[w] = b and w advances
// modulo 4096. A copy outputs W[(p + k) mod 4096] for k = 0 .. l+1 one byte at a time, so
// it may read bytes it has just written. p is an absolute window position, not a distance
// back, which is why position 0 can stand for the end.
#pragma once

#include <cstdint>

namespace plenar::lz_chunk {

inline constexpr uint32_t kWindowSize = 4096;
inline constexpr uint32_t kWindowMask = kWindowSize - 1;
inline constexpr uint32_t kFirstWritePosition = 1;
inline constexpr uint32_t kEndPosition = 0;

inline constexpr int kRunBits = 3;
inline constexpr int kPositionBits = 12;
inline constexpr int kLengthBits = 4;
inline constexpr int kLiteralHeaderBits = 1 + kRunBits;
inline constexpr int kEndTokenBits = 1 + kPositionBits;
inline constexpr int kCopyTokenBits = 1 + kPositionBits + kLengthBits;

inline constexpr uint32_t kMaxLiteralRun = 1u << kRunBits;
inline constexpr uint32_t kMinCopy = 2;
inline constexpr uint32_t kMaxCopy = kMinCopy + (1u << kLengthBits) - 1;

}  // namespace plenar::lz_chunk
