// The pictures a texture is sampled from, the same on every device. Samplers address
// texels by masks, so level 0 has power-of-two sides: the bitmap's own pixels where its
// sides are powers of two, else the whole picture resampled to the nearest powers of two
// (so that texture coordinates 0 to 1 span all of it). Each further level halves the one
// before by averaging 2 x 2 texels (2 x 1 or 1 x 2 once a side is 1), down to 1 x 1: a
// surface seen small takes its colours from the level whose texels are about its pixels'
// size. Every channel, alpha included, is filtered alike, so colours premultiplied by
// their alpha stay so and transparent texels keep their alpha.
//
// Which level a pixel takes: x = |det J|, the texels its square covers (J = the
// derivatives of the texel coordinates along the screen's axes), gives the level
// ceil(log2 x) / 2 (rounded down, at least 0): level 0 up to x = 2, level 1 up to 8, ...,
// level k up to 2^(2k + 1).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace plenar {

class CTextureLevels {
 public:
  struct Level {
    const uint32_t* pixels = nullptr;  // width x height words, row 0 first
    int32_t width = 0, height = 0;     // powers of two
  };

  // Sides above this are resampled down to it when they are not powers of two already.
  static constexpr int32_t kMaxResampledSide = 4096;

  // The levels of width x height pixels (0xAARRGGBB). Level 0 points into `pixels` when
  // both sides are powers of two; the caller keeps that block alive and unchanged for as
  // long as the levels are used. Null without pixels, for a side below 1 or when memory
  // runs out.
  static std::shared_ptr<const CTextureLevels> Make(const uint32_t* pixels, int32_t width,
                                                    int32_t height);
  // The side a picture side is sampled at: itself when a power of two, else the power of
  // two nearest to it in ratio, at most kMaxResampledSide.
  static int32_t SampledSide(int32_t side);
  // The level for x texels per pixel (see above), before it is held to the levels there
  // are; 0 for x at most 2, NaN and below.
  static int LevelFor(float x);

  int Count() const { return static_cast<int>(levels_.size()); }
  const Level& Get(int level) const { return levels_[static_cast<size_t>(level)]; }

 private:
  CTextureLevels() = default;

  std::vector<Level> levels_;
  std::vector<std::unique_ptr<uint32_t[]>> blocks_;  // the levels this object made
};

}  // namespace plenar
