/*
 * Builds the chain of pictures a texture is sampled from and picks a level for a given density of
 * texels. Make settles the sides with SampledSide, runs Resample when they change, and then feeds
 * each level to Halve until both sides are 1. Resample works from two tables made by AxisTaps, one
 * per axis. A level holds a plain pointer; blocks_ owns the pixels behind it, except for a level 0
 * that points into the caller's block.
 */
#include "player/device/texture_levels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

namespace plenar {

namespace {

// Source texels and weights of one destination texel along one axis.
struct Tap {
  int32_t index;
  float weight;
};
struct Taps {
  std::vector<Tap> taps;
  // Has one entry more than there are destination texels, so that the last one also finds its end.
  std::vector<size_t> first;  // destination d takes taps[first[d]] .. taps[first[d + 1] - 1]
};

// Enlarging interpolates between the two source texels around a destination texel's
// centre (held to the picture's edges, which do not wrap onto each other); shrinking
// averages the source span the destination texel covers.
Taps AxisTaps(int32_t source, int32_t destination) {
  Taps out;
  out.first.reserve(static_cast<size_t>(destination) + 1);
  const double ratio = static_cast<double>(source) / destination;
  for (int32_t d = 0; d < destination; ++d) {
    out.first.push_back(out.taps.size());
    if (destination >= source) {
      // From 3 texels to 4 the ratio is 0.75: destination 0 has its centre at -0.125, so below is
      // -1 and f is 0.875. Both indices are held to 0 and the weights 0.125 and 0.875 still add up
      // to 1. With equal sides f is 0 and each texel is taken as it is.
      const double centre = (d + 0.5) * ratio - 0.5;
      const double below = std::floor(centre);
      const float f = static_cast<float>(centre - below);
      const auto held = [&](double i) {
        return static_cast<int32_t>(std::clamp<double>(i, 0, source - 1));
      };
      out.taps.push_back({held(below), 1.0f - f});
      out.taps.push_back({held(below + 1), f});
    } else {
      // From 5 texels to 4 the ratio is 1.25: destination 1 spans 1.25 to 2.5 and takes 0.75 /
      // 1.25 = 0.6 of texel 1 and 0.5 / 1.25 = 0.4 of texel 2. The test against source keeps the
      // index in the picture should b be rounded upwards.
      const double a = d * ratio, b = (d + 1) * ratio;
      for (int32_t i = static_cast<int32_t>(a); i < source && i < b; ++i) {
        const double covered = std::min<double>(i + 1, b) - std::max<double>(i, a);
        out.taps.push_back({i, static_cast<float>(covered / ratio)});
      }
    }
  }
  out.first.push_back(out.taps.size());
  return out;
}

uint32_t RoundedPixel(const float* sums) {
  uint32_t pixel = 0;
  for (int c = 0; c < 4; ++c) {
    // The clamp comes before the cast, so a sum slightly outside 0 to 255 cannot spill into the
    // next channel.
    const float v = std::clamp(std::floor(sums[c] + 0.5f), 0.0f, 255.0f);
    pixel |= static_cast<uint32_t>(v) << (8 * c);
  }
  return pixel;
}

// Rows are combined first, into one row of float channels, then its columns.
void Resample(const uint32_t* source, int32_t sw, int32_t sh, uint32_t* out, int32_t dw,
              int32_t dh) {
  const Taps columns = AxisTaps(sw, dw), rows = AxisTaps(sh, dh);
  std::vector<float> row(static_cast<size_t>(sw) * 4);
  for (int32_t y = 0; y < dh; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    for (size_t k = rows.first[y]; k < rows.first[y + 1]; ++k) {
      const uint32_t* line = source + static_cast<size_t>(rows.taps[k].index) * sw;
      const float weight = rows.taps[k].weight;
      for (int32_t x = 0; x < sw; ++x) {
        for (int c = 0; c < 4; ++c) {
          row[4 * static_cast<size_t>(x) + c] +=
              weight * static_cast<float>((line[x] >> (8 * c)) & 0xFF);
        }
      }
    }
    uint32_t* target = out + static_cast<size_t>(y) * dw;
    for (int32_t x = 0; x < dw; ++x) {
      float sums[4] = {};
      for (size_t k = columns.first[x]; k < columns.first[x + 1]; ++k) {
        const float* texel = &row[4 * static_cast<size_t>(columns.taps[k].index)];
        for (int c = 0; c < 4; ++c) sums[c] += columns.taps[k].weight * texel[c];
      }
      target[x] = RoundedPixel(sums);
    }
  }
}

// The next level: each texel the rounded average of the 2 x 2 it stands for.
void Halve(const CTextureLevels::Level& from, uint32_t* out, int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; ++y) {
    // Holding the row to the last one makes top and bottom the same row once the height is 1, so
    // the average of four becomes an average of two.
    const uint32_t* top =
        from.pixels + static_cast<size_t>(std::min(2 * y, from.height - 1)) * from.width;
    const uint32_t* bottom =
        from.pixels + static_cast<size_t>(std::min(2 * y + 1, from.height - 1)) * from.width;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t x0 = std::min(2 * x, from.width - 1), x1 = std::min(2 * x + 1, from.width - 1);
      uint32_t pixel = 0;
      for (int c = 0; c < 32; c += 8) {
        const uint32_t sum = ((top[x0] >> c) & 0xFF) + ((top[x1] >> c) & 0xFF) +
                             ((bottom[x0] >> c) & 0xFF) + ((bottom[x1] >> c) & 0xFF);
        // Adding 2 rounds to nearest: 0, 255, 0 and 255 sum to 510, and 512 >> 2 is 128. Four
        // times 255 gives 255, so no channel overflows.
        pixel |= ((sum + 2) >> 2) << c;
      }
      out[static_cast<size_t>(y) * w + x] = pixel;
    }
  }
}

}  // namespace

int32_t CTextureLevels::SampledSide(int32_t side) {
  if (side <= 1) return 1;
  const auto n = static_cast<uint32_t>(side);
  if (std::has_single_bit(n)) return side;
  const uint64_t below = std::bit_floor(n);
  // Compares n with below times the square root of 2, squared to stay in integers; 64 bits keep
  // the squares from overflowing. For 181, 32761 is not above 32768 and the side is 128; for 182,
  // 33124 is, and it is 256.
  const uint64_t nearest = uint64_t{n} * n > 2 * below * below ? 2 * below : below;
  return static_cast<int32_t>(std::min<uint64_t>(nearest, kMaxResampledSide));
}

int CTextureLevels::LevelFor(float x) {
  // The negated test also sends NaN to 0. What passes is positive, so the shift below yields the
  // exponent without a sign bit.
  if (!(x > 2.0f)) return 0;
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const int exponent = static_cast<int>(bits >> 23) - 127;
  // Any mantissa bit means x lies above its power of two. 8 has exponent 3 and gives 3 >> 1 = 1;
  // 8.5 is raised to 4 and gives 2.
  const int ceiling = exponent + ((bits & 0x7FFFFFu) != 0 ? 1 : 0);
  return ceiling >> 1;
}

std::shared_ptr<const CTextureLevels> CTextureLevels::Make(const uint32_t* pixels, int32_t width,
                                                           int32_t height) {
  if (!pixels || width < 1 || height < 1) return nullptr;
  std::shared_ptr<CTextureLevels> made(new (std::nothrow) CTextureLevels);
  if (!made) return nullptr;
  try {
    const int32_t w0 = SampledSide(width), h0 = SampledSide(height);
    Level level{pixels, w0, h0};
    if (w0 != width || h0 != height) {
      std::unique_ptr<uint32_t[]> block(new (std::nothrow) uint32_t[size_t(w0) * h0]);
      if (!block) return nullptr;
      Resample(pixels, width, height, block.get(), w0, h0);
      level.pixels = block.get();
      made->blocks_.push_back(std::move(block));
    }
    made->levels_.push_back(level);
    while (level.width > 1 || level.height > 1) {
      const int32_t w = std::max(1, level.width / 2), h = std::max(1, level.height / 2);
      std::unique_ptr<uint32_t[]> block(new (std::nothrow) uint32_t[size_t(w) * h]);
      if (!block) return nullptr;
      Halve(level, block.get(), w, h);
      level = {block.get(), w, h};
      // Moving the block hands over its ownership but not its address, so the pointer already
      // stored in level stays valid.
      made->blocks_.push_back(std::move(block));
      made->levels_.push_back(level);
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return made;
}

}  // namespace plenar
