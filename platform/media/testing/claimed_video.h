// Test side: video files whose headers claim a duration their frames do not fill, made from
// honest files by rewriting the containers' duration fields in place.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace platform::media::testing {

using Bytes = std::vector<uint8_t>;

inline size_t FindBytes(const Bytes& b, const Bytes& what, size_t from = 0) {
  for (size_t at = from; at + what.size() <= b.size(); ++at) {
    if (std::memcmp(b.data() + at, what.data(), what.size()) == 0) return at;
  }
  return std::string::npos;
}

inline uint64_t BigEndian(const Bytes& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + i];
  return v;
}

inline void PutBigEndian(Bytes* b, size_t at, int bytes, uint64_t v) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) (*b)[at + i] = static_cast<uint8_t>(v);
}

inline void PutLittleEndian(Bytes* b, size_t at, int bytes, uint64_t v) {
  for (int i = 0; i < bytes; ++i, v >>= 8) (*b)[at + i] = static_cast<uint8_t>(v);
}

// An MP4 or QuickTime file claiming `seconds` in its movie, track and media headers.
inline Bytes ClaimMp4Duration(Bytes b, double seconds) {
  const size_t movie = FindBytes(b, {'m', 'v', 'h', 'd'});
  if (movie == std::string::npos) return {};
  const bool movie_long = b[movie + 4] == 1;
  const uint64_t movie_scale = BigEndian(b, movie + (movie_long ? 24 : 16), 4);
  // Offsets after the tag of the timescale and the duration, version 0 and 1.
  struct Box {
    uint8_t tag[4];
    size_t scale0, duration0, scale1, duration1;  // scale 0: the movie's
  };
  const Box boxes[] = {{{'m', 'v', 'h', 'd'}, 16, 20, 24, 28},
                       {{'t', 'k', 'h', 'd'}, 0, 24, 0, 32},
                       {{'m', 'd', 'h', 'd'}, 16, 20, 24, 28}};
  for (const Box& box : boxes) {
    const Bytes tag(box.tag, box.tag + 4);
    for (size_t at = FindBytes(b, tag); at != std::string::npos; at = FindBytes(b, tag, at + 4)) {
      const bool long_form = b[at + 4] == 1;
      const size_t scale_at = long_form ? box.scale1 : box.scale0;
      const uint64_t scale = scale_at ? BigEndian(b, at + scale_at, 4) : movie_scale;
      const uint64_t claim = static_cast<uint64_t>(std::llround(seconds * scale));
      PutBigEndian(&b, at + (long_form ? box.duration1 : box.duration0), long_form ? 8 : 4, claim);
    }
  }
  return b;
}

// An AVI file claiming `seconds` at `fps` in its main header's frame count and each
// stream header's length (in the stream's own units).
inline Bytes ClaimAviDuration(Bytes b, double seconds, int fps) {
  const size_t main = FindBytes(b, {'a', 'v', 'i', 'h'});
  if (main == std::string::npos) return {};
  PutLittleEndian(&b, main + 24, 4, static_cast<uint64_t>(std::llround(seconds * fps)));
  for (size_t at = FindBytes(b, {'s', 't', 'r', 'h'}); at != std::string::npos;
       at = FindBytes(b, {'s', 't', 'r', 'h'}, at + 4)) {
    uint64_t scale = 0, rate = 0;
    for (int i = 3; i >= 0; --i) {
      scale = scale << 8 | b[at + 28 + i];
      rate = rate << 8 | b[at + 32 + i];
    }
    if (scale == 0) continue;
    PutLittleEndian(&b, at + 40, 4, static_cast<uint64_t>(std::llround(seconds * rate / scale)));
  }
  return b;
}

// A Matroska file claiming `seconds` in its segment information (in milliseconds, the
// default timecode scale).
inline Bytes ClaimMatroskaDuration(Bytes b, double seconds) {
  const size_t at = FindBytes(b, {0x44, 0x89});
  if (at == std::string::npos) return {};
  const double ms = seconds * 1000;
  if (b[at + 2] == 0x88) {
    uint64_t bits;
    std::memcpy(&bits, &ms, 8);
    PutBigEndian(&b, at + 3, 8, bits);
  } else if (b[at + 2] == 0x84) {
    const float f = static_cast<float>(ms);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutBigEndian(&b, at + 3, 4, bits);
  } else {
    return {};
  }
  return b;
}

}  // namespace platform::media::testing
