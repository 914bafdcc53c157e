/*
 * Fills spans of pixels in software: stage routines interpolate, sample and combine 32-bit colours
 * for batches of span records. A drawer's GetRoutines comes first; it binds a constant or texture
 * where one is needed and returns a span routine, plus a set-up routine for interpolators and
 * bound samplers. The set-up stores per-triangle values in the drawer, and the span routine reads
 * them there. FuseSpanStages recognises certain stage sequences by their routine addresses and
 * replaces them with one loop, paired with a routine that computes a single pixel from the
 * vertices. CSpanDrawerSet owns the drawers and fills the table that refers to them.
 */
#include "player/render/span_drawers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "player/device/render_state.h"
#include "player/device/texture_levels.h"
#include "player/render/raster_convert.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {

namespace {

// Channel 0 is blue, 1 green, 2 red and 3 alpha, counted from the lowest byte.
inline uint32_t Channel(uint32_t pixel, int k) { return (pixel >> (8 * k)) & 0xFF; }
inline uint32_t Saturate(uint32_t value) { return value > 255 ? 255 : value; }

// Four saturating byte additions in one word: the low seven bits of each byte are added
// without crossing into the next byte, the top bits are added by exclusive or, and a byte
// that overflowed (both top bits, or one and the carry out of the low seven) becomes 255.
inline uint32_t AddBytesSaturated(uint32_t a, uint32_t b) {
  // For the bytes 0xF0 and 0x20, low is 0x70 + 0x20 = 0x90 and high is 0x80. Since both have the
  // top bit set, the byte overflowed (240 + 32 = 272) and ends as 0xFF.
  const uint32_t low = (a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu);
  const uint32_t high = (a ^ b) & 0x80808080u;
  const uint32_t overflow = ((a & b) | (high & low)) & 0x80808080u;
  // The shift leaves a 1 at the bottom of each overflowed byte, and multiplying by 0xFF turns it
  // into 255 without a carry into the neighbouring byte.
  return (low ^ high) | ((overflow >> 7) * 0xFFu);
}
inline uint32_t Alpha(uint32_t pixel) { return pixel >> 24; }

// Differences of coordinates that wrap, as 32-bit registers do.
int32_t WrappingDifference(int32_t a, int32_t b) {
  // Signed overflow would be undefined, so the subtraction is done unsigned, modulo 2^32, and the
  // result is read back as signed.
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Runs `op` (d = op(s1, s2, s3)) over every pixel of one batch, each operand addressed
// through its mask.
template <typename Op>
const CSpanRecord* Arithmetic(CSpanDrawer* drawer, const CSpanRecord* first, Op op) {
  const CSpanOperands& o = drawer->GetOperands();
  return ForEachGroup(first, [&](uint32_t* pixel, int count, int offset, const CSpanRecord*, int) {
    uint32_t* d = OperandAddress(o.dst, pixel, offset);
    const uint32_t* a = OperandAddress(o.src1, pixel, offset);
    const uint32_t* b = OperandAddress(o.src2, pixel, offset);
    const uint32_t* c = OperandAddress(o.src3, pixel, offset);
    // The three sources of a pixel are read before its result is stored, so a stage may write to
    // the same place it reads from.
    for (int i = 0; i < count; ++i) d[i] = op(a[i], b[i], c[i]);
  });
}

// Blue, green and red by `f`; alpha 0, as the plain classes write it.
template <typename F>
inline uint32_t ColourChannels(F f) {
  // `f` must return at most 255 for each channel, or its excess bits would spill into the next
  // one. Callers either saturate or divide a byte product by 256.
  return f(0) | (f(1) << 8) | (f(2) << 16);
}

inline int32_t Interpolate(int32_t base, int32_t u, int32_t v, int32_t d1, int32_t d2) {
  return InterpolateSpan(base, u, v, d1, d2);
}
inline int32_t Step(int32_t du, int32_t dv, int32_t d1, int32_t d2) {
  return StepSpan(du, dv, d1, d2);
}

// The vertex slot holds a packed colour in the storage of a float. The bits are copied unchanged,
// as a numeric conversion would destroy them.
uint32_t VertexWord(const float* vertex, int word) { return std::bit_cast<uint32_t>(vertex[word]); }

// The largest power of two at or below `size`, at most 2^16.
int32_t PowerOfTwoBelow(int32_t size) {
  // A size of 100 gives 64 and a size of 64 gives 64. Sizes of 1 and below give 1, so a mask made
  // from the result minus one is never negative.
  int32_t p = 1;
  while (p * 2 <= size && p < 65536) p *= 2;
  return p;
}

}  // namespace

namespace {

// Computes a * b / 256 + c in each colour channel. Dividing by 256 and not 255 means that white
// times white is 255 * 255 / 256 = 254. The sum can reach 509 and is therefore saturated. The
// plain mad stage and the fused loops share this function, which keeps their pixels identical.
inline uint32_t MadPixel(uint32_t a, uint32_t b, uint32_t c) {
  return ColourChannels(
      [&](int k) { return Saturate(Channel(a, k) * Channel(b, k) / 256 + Channel(c, k)); });
}

// A named function and not a lambda in GetRoutines, because FuseSpanStages identifies an add stage
// by comparing this address. Unlike the mad stage, it adds the alpha byte too.
const CSpanRecord* AddSpan(CSpanDrawer* d, const CSpanRecord* first) {
  return Arithmetic(d, first,
                    [](uint32_t a, uint32_t b, uint32_t) { return AddBytesSaturated(a, b); });
}

// The mad stage is likewise recognised for fusion by this function's address.
const CSpanRecord* MadSpan(CSpanDrawer* d, const CSpanRecord* first) {
  return Arithmetic(d, first, &MadPixel);
}

}  // namespace

// A null set-up means that the stage keeps no per-triangle values; it works on the operands of
// each pixel alone.
SpanRoutine CAddDrawer::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  return &AddSpan;
}

SpanRoutine CDot3Drawer::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  // Channels are signed values stored with an offset of 128. Two bytes of 255 contribute 127 * 127
  // = 16129, and 16129 >> 6 = 252, so a pair of vectors along one axis comes out near full
  // brightness. Negative sums clamp to 0, and three full channels (48387 >> 6 = 756) clamp to 255.
  return [](CSpanDrawer* d, const CSpanRecord* first) {
    return Arithmetic(d, first, [](uint32_t a, uint32_t b, uint32_t) {
      int32_t x = 0;
      for (int k = 0; k < 3; ++k) {
        x += (static_cast<int32_t>(Channel(a, k)) - 128) *
             (static_cast<int32_t>(Channel(b, k)) - 128);
      }
      const uint32_t value = static_cast<uint32_t>(std::clamp(x >> 6, 0, 255));
      // Copies the byte into all four channels, alpha included, so that a later stage can use the
      // result as a colour or as an alpha.
      return value * 0x01010101u;
    });
  };
}

SpanRoutine CMadDrawer::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  return &MadSpan;
}

SpanRoutine CMulDrawer::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  return [](CSpanDrawer* d, const CSpanRecord* first) {
    return Arithmetic(d, first, [](uint32_t a, uint32_t b, uint32_t) {
      // The product is at most 254, so it needs no saturation.
      return ColourChannels([&](int k) { return Channel(a, k) * Channel(b, k) / 256; });
    });
  };
}

// Colours are premultiplied by alpha: the new colour s3 is added, only the old colour s2
// is attenuated.
SpanRoutine CBlendDrawer::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  return [](CSpanDrawer* d, const CSpanRecord* first) {
    return Arithmetic(d, first, [](uint32_t a, uint32_t b, uint32_t c) {
      // With alpha 0 the factor is 256 and the old colour passes through exactly. With alpha 255
      // it is 1, and 255 * 1 >> 8 = 0 removes the old colour completely.
      const uint32_t t = 256 - Alpha(a);
      return ColourChannels(
          [&](int k) { return Saturate((Channel(b, k) * t >> 8) + Channel(c, k)); });
    });
  };
}

SpanRoutine CInverseBlendDrawer::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  return [](CSpanDrawer* d, const CSpanRecord* first) {
    return Arithmetic(d, first, [](uint32_t a, uint32_t b, uint32_t c) {
      // The factor is one less than in CBlendDrawer. At alpha 0 an old channel of 255 becomes 255
      // * 255 >> 8 = 254, so a transparent source darkens the old colour slightly; at alpha 255
      // the factor is exactly 0.
      const uint32_t t = 255 - Alpha(a);
      return ColourChannels(
          [&](int k) { return Saturate((Channel(b, k) * t >> 8) + Channel(c, k)); });
    });
  };
}

SpanRoutine CConstDrawer::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  // The constant is copied here, so a later change to the render state shows only after
  // GetRoutines has run again. The register number is masked to 0-7, and without a state the
  // colour is 0.
  colour = state_ ? state_->constants[src1_ & 7] : 0;
  return [](CSpanDrawer* d, const CSpanRecord* first) {
    const uint32_t value = static_cast<CConstDrawer*>(d)->colour;
    return Arithmetic(d, first, [value](uint32_t, uint32_t, uint32_t) { return value; });
  };
}

SpanRoutine CMadConstDrawer::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  return [](CSpanDrawer* d, const CSpanRecord* first) {
    // src3 is used here as the number of a constant, not as an operand address. The constant is
    // read once per batch, when the span routine runs, in contrast to CConstDrawer, which copies
    // it in GetRoutines.
    const uint32_t constant = d->GetState() ? d->GetState()->constants[d->GetSrc3() & 7] : 0;
    return Arithmetic(d, first, [constant](uint32_t a, uint32_t b, uint32_t) {
      return ColourChannels([&](int k) {
        // The constant takes the place of the second factor, and the second operand is the one
        // added: s1 * constant / 256 + s2.
        return Saturate(Channel(a, k) * Channel(constant, k) / 256 + Channel(b, k));
      });
    });
  };
}

SpanRoutine CAlphaProductDrawer::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  return [](CSpanDrawer* d, const CSpanRecord* first) {
    return Arithmetic(d, first, [](uint32_t a, uint32_t b, uint32_t) {
      // Two alphas of 128 give 128 * 128 >> 8 = 64, written to alpha and red as 0x40400000. The
      // largest product is 254, so it fits a byte.
      const uint32_t product = (Alpha(a) * Alpha(b)) >> 8;
      return (product << 24) | ((product & 0xFF) << 16);
    });
  };
}

namespace {

// A colour interpolator's channel k of the vertex colours c0, c1, c2: base a0 64 + 32 and
// the differences (ak - a0) 64.
struct ColourChannel {
  // One channel level is 64 units, so the 32 added to the base is half a level and makes the later
  // truncation round to nearest. Corners of 100 and 200 give a base of 6432 and a delta1 of 6400.
  ColourChannel(uint32_t c0, uint32_t c1, uint32_t c2, int k) {
    const int32_t a0 = static_cast<int32_t>(Channel(c0, k));
    base = a0 * 64 + 32;
    delta1 = (static_cast<int32_t>(Channel(c1, k)) - a0) * 64;
    delta2 = (static_cast<int32_t>(Channel(c2, k)) - a0) * 64;
  }
  int32_t base, delta1, delta2;
};

// The vertex colours of the interpolator of destination `dst`.
struct VertexColours {
  VertexColours(const float* v0, const float* v1, const float* v2, int dst) {
    // The packed colours start at word 4 of a vertex, one word for each interpolator, and the low
    // three bits of the destination register choose among them.
    const int word = 4 + (dst & 7);
    c0 = VertexWord(v0, word), c1 = VertexWord(v1, word), c2 = VertexWord(v2, word);
  }
  // Compares whole words, alpha included. Corners that differ in alpha alone are not flat, and are
  // then drawn with the alpha of the first corner.
  bool Flat() const { return c0 == c1 && c0 == c2; }
  uint32_t c0, c1, c2;
};

// The interpolator's colour at a record's first pixel (weights u, v) from its set-up
// values: bits 16-23 of each accumulator are its channel.
inline uint32_t ColourPixel(uint32_t alpha, uint32_t blue, uint32_t green, uint32_t red) {
  return alpha | ((blue >> 16) & 0xFFu) | ((green >> 8) & 0xFF00u) | (red & 0xFF0000u);
}

// The colour the set-up and span routine give the first pixel of a record at packed
// `weights`, without a drawer.
uint32_t FirstColour(const VertexColours& c, uint32_t weights) {
  if (c.Flat()) return c.c0;
  const int32_t u = LowWeight(weights), v = HighWeight(weights);
  uint32_t acc[3];
  for (int k = 0; k < 3; ++k) {
    const ColourChannel channel(c.c0, c.c1, c.c2, k);
    acc[k] = static_cast<uint32_t>(Interpolate(channel.base, u, v, channel.delta1, channel.delta2));
  }
  return ColourPixel(c.c0 & 0xFF000000u, acc[0], acc[1], acc[2]);
}

}  // namespace

// The set-up runs per triangle, before its records are drawn, and leaves in the drawer what
// ColourSpan and ColourRun read.
SpanRoutine CColourSpanDrawer::GetRoutines(SetupRoutine* setup) {
  *setup = [](CSpanDrawer* d, const float* v0, const float* v1, const float* v2) {
    auto* self = static_cast<CColourSpanDrawer*>(d);
    const VertexColours c(v0, v1, v2, self->GetDst());
    // When the triangle is flat, base and the deltas keep the values of an earlier triangle.
    // Readers must therefore test `flat` before they touch them.
    self->flat = c.Flat();
    self->flat_colour = c.c0;
    // A flat fill reads nothing else; a lit face of one normal is flat.
    if (self->flat) return;
    // Alpha is not interpolated: the first corner's alpha holds for the whole triangle.
    self->alpha = c.c0 & 0xFF000000u;
    for (int k = 0; k < 3; ++k) {
      const ColourChannel channel(c.c0, c.c1, c.c2, k);
      self->base[k] = channel.base;
      self->delta1[k] = channel.delta1;
      self->delta2[k] = channel.delta2;
    }
  };
  return &ColourSpan;
}

namespace {

// The vertex colours of one record, pixel by pixel.
class ColourRun {
 public:
  ColourRun(const CColourSpanDrawer& self, const CSpanRecord& record) : flat_(self.flat) {
    if (flat_) {
      value_ = self.flat_colour;
      return;
    }
    const int32_t u = LowWeight(record.weights), v = HighWeight(record.weights);
    const int32_t du = LowWeight(record.step), dv = HighWeight(record.step);
    for (int k = 0; k < 3; ++k) {
      acc_[k] =
          static_cast<uint32_t>(Interpolate(self.base[k], u, v, self.delta1[k], self.delta2[k]));
      // A step depends on the record's weight steps as well as on the triangle's deltas, so it is
      // worked out anew for each record.
      step_[k] = static_cast<uint32_t>(Step(du, dv, self.delta1[k], self.delta2[k]));
    }
    alpha_ = self.alpha;
  }
  // Returns the current pixel and then moves on, so the first call gives the record's first pixel.
  // It must be called exactly once per pixel, or the colour drifts from its place.
  uint32_t Next() {
    if (flat_) return value_;
    // The accumulators wrap as 32-bit registers do.
    const uint32_t pixel = ColourPixel(alpha_, acc_[0], acc_[1], acc_[2]);
    for (int k = 0; k < 3; ++k) acc_[k] += step_[k];
    return pixel;
  }

 private:
  bool flat_;
  uint32_t value_ = 0, alpha_ = 0;
  uint32_t acc_[3] = {}, step_[3] = {};
};

}  // namespace

const CSpanRecord* CColourSpanDrawer::ColourSpan(CSpanDrawer* d, const CSpanRecord* first) {
  auto* self = static_cast<CColourSpanDrawer*>(d);
  // The colours go to the stage's destination register, from which later stages of the same batch
  // read them.
  return IntoRegister(d, first, [self](const CSpanRecord& record, uint32_t* out) {
    if (self->flat) {
      std::fill(out, out + record.count, self->flat_colour);
      return;
    }
    const int32_t u = LowWeight(record.weights), v = HighWeight(record.weights);
    const int32_t du = LowWeight(record.step), dv = HighWeight(record.step);
    int32_t acc[3], step[3];
    for (int k = 0; k < 3; ++k) {
      acc[k] = Interpolate(self->base[k], u, v, self->delta1[k], self->delta2[k]);
      step[k] = Step(du, dv, self->delta1[k], self->delta2[k]);
    }
    // Bits 16-23 of each accumulator are its channel; the accumulators wrap as 32-bit
    // registers do.
    uint32_t blue = static_cast<uint32_t>(acc[0]), green = static_cast<uint32_t>(acc[1]),
             red = static_cast<uint32_t>(acc[2]);
    // A falling channel has a negative step, which in unsigned form is a large number. Adding it
    // modulo 2^32 still subtracts: -64 becomes 0xFFFFFFC0.
    const uint32_t step_blue = static_cast<uint32_t>(step[0]),
                   step_green = static_cast<uint32_t>(step[1]),
                   step_red = static_cast<uint32_t>(step[2]);
    const uint32_t alpha = self->alpha;
    for (int i = 0; i < record.count; ++i) {
      out[i] = alpha | ((blue >> 16) & 0xFFu) | ((green >> 8) & 0xFF00u) | (red & 0xFF0000u);
      blue += step_blue;
      green += step_green;
      red += step_red;
    }
  });
}

// Turns the vertices' texture coordinates into a base and two differences. It only reads the
// drawer, so the pixel routines can use it without disturbing the values set up for the current
// triangle. It needs a successful BindTexture, which sets the scales and ensures a state.
CNearestSampler::Coordinates CNearestSampler::CoordinatesOf(const float* v0, const float* v1,
                                                            const float* v2) const {
  const int word = state_->first_attribute + 2 * state_->coordinate_sets[dst_ & 7];
  const float* v[3] = {v0, v1, v2};
  int32_t s[3], t[3];
  for (int k = 0; k < 3; ++k) {
    // The scale is the texture's side times 64, so coordinates are counted in 1/64 texel. A
    // coordinate of 0.5 on a side of 256 becomes 0.5 * 16384 = 8192, which is texel 128;
    // half_texel (32 when filtering) then moves the origin to a texel centre.
    s[k] = WrappingDifference(ConvertFloatBits(v[k][word] * scale_s), half_texel);
    t[k] = WrappingDifference(ConvertFloatBits(v[k][word + 1] * scale_t), half_texel);
  }
  return {s[0],
          t[0],
          WrappingDifference(s[1], s[0]),
          WrappingDifference(s[2], s[0]),
          WrappingDifference(t[1], t[0]),
          WrappingDifference(t[2], t[0])};
}

void CNearestSampler::SetupCoordinates(const float* v0, const float* v1, const float* v2) {
  const Coordinates c = CoordinatesOf(v0, v1, v2);
  s0 = c.s0, t0 = c.t0, ds1 = c.ds1, ds2 = c.ds2, dt1 = c.dt1, dt2 = c.dt2;
}

// Checks the layer and prepares scales, masks and level views. The caller must set half_texel
// first, as the level biases depend on it. On false `pixels` is null, and callers switch to
// ZeroSpanRoutine without a set-up, so no coordinates are computed from a missing state or
// texture.
bool CNearestSampler::BindTexture(bool whole) {
  // The previous binding is dropped before any check, so a failure cannot leave the drawer
  // pointing at an old texture.
  pixels = nullptr;
  levels_.reset();
  if (!state_) return false;
  const int layer = dst_ & 7;
  if (layer >= state_->layer_count) return false;
  CTextureBitmap* texture = state_->layer_textures[layer];
  if (!texture || texture->GetWidth() <= 0 || texture->GetHeight() <= 0) return false;
  const int set = state_->coordinate_sets[layer];
  // The vertices carry a limited number of coordinate pairs. A set beyond it would make
  // CoordinatesOf read past the vertex's data.
  if (set >= state_->CoordinatePairs()) return false;
  const uint32_t* block = texture->GetPixels();
  if (!block) return false;
  int32_t w = 0, h = 0;
  level_count = 1;
  const bool powers_of_two = std::has_single_bit(static_cast<uint32_t>(texture->GetWidth())) &&
                             std::has_single_bit(static_cast<uint32_t>(texture->GetHeight()));
  if (whole) levels_ = texture->GetSampledLevels();
  // Without its levels (memory ran out) a picture of power-of-two sides is still sampled
  // whole from its own block, at level 0.
  if (whole && !levels_ && !powers_of_two) return false;
  if (levels_) {
    const CTextureLevels::Level& level = levels_->Get(0);
    block = level.pixels;
    width = w = level.width;
    h = level.height;
    // Limited to kMaxLevels so that the loop stays within level_views.
    level_count = std::min(levels_->Count(), kMaxLevels);
    for (int k = 0; k < level_count; ++k) {
      const CTextureLevels::Level& l = levels_->Get(k);
      // Coordinates have already lost half a texel of level 0, but filtering level k needs half a
      // texel of that level, which is 2^k times as wide. The bias is the remainder in 16.16: for k
      // = 2 it is 3 * 32768 = 98304, or 1.5 texels of level 0.
      const uint32_t bias = half_texel != 0 ? ((1u << k) - 1u) * 32768u : 0u;
      level_views[k] = {l.pixels, l.width, l.width - 1, l.height - 1, k, bias};
    }
  } else {
    width = texture->GetWidth();
    // `width` stays the real length of a row, while w is the part that is sampled. A row of 100
    // pixels keeps width 100 but gets w = 64 and a mask of 63, so rows are still found at the
    // right addresses.
    w = PowerOfTwoBelow(width);
    h = PowerOfTwoBelow(texture->GetHeight());
  }
  // Masking with side minus one wraps a coordinate correctly only for a power-of-two side.
  umask = w - 1;
  vmask = h - 1;
  // Level 0 is written for both branches, so a texture without levels also has one valid view.
  level_views[0] = {block, width, umask, vmask, 0, 0};
  scale_s = static_cast<float>(w) * 64.0f;
  scale_t = static_cast<float>(h) * 64.0f;
  pixels = block;
  return true;
}

// Returns what LevelAt needs to find the level at any weights of the triangle. The plane is
// returned as constructed when there is a single level, a corner without positive reciprocal
// depth, a triangle without screen area, a result that is not finite, or no pixel beyond level 0.
CNearestSampler::LevelPlane CNearestSampler::LevelPlaneOf(const float* v0, const float* v1,
                                                          const float* v2) const {
  // A triangle maps the screen onto its texels projectively: at a pixel of depth w the
  // texels per pixel are |texel area / screen area| x q0 q1 q2 x w^3, q the corners'
  // reciprocal depths. The weights interpolate w itself linearly.
  LevelPlane p;
  if (level_count <= 1) return p;
  const int word = state_->first_attribute + 2 * state_->coordinate_sets[dst_ & 7];
  const float tw = static_cast<float>(level_views[0].umask + 1);
  const float th = static_cast<float>(level_views[0].vmask + 1);
  const float ds1f = v1[word] - v0[word], ds2f = v2[word] - v0[word];
  const float dt1f = v1[word + 1] - v0[word + 1], dt2f = v2[word + 1] - v0[word + 1];
  // Both areas are twice the triangle's area, so the factor cancels in the ratio. A 256 x 256
  // texture laid once over 64 x 64 pixels gives 65536 / 4096 = 16 texels per pixel when all depths
  // are 1.
  const float texels = (ds1f * dt2f - ds2f * dt1f) * tw * th;
  const float ex1 = v1[0] - v0[0], ey1 = v1[1] - v0[1], ex2 = v2[0] - v0[0], ey2 = v2[1] - v0[1];
  const float screen = ex1 * ey2 - ex2 * ey1;
  const float q0 = v0[3], q1 = v1[3], q2 = v2[3];
  // The negated comparison also rejects NaN, for which each comparison is false. The zero test
  // guards the division that follows.
  if (!(q0 > 0.0f && q1 > 0.0f && q2 > 0.0f) || screen == 0.0f) return p;
  const float detail = std::fabs(texels / screen) * q0 * q1 * q2;
  if (!std::isfinite(detail)) return p;
  const float w0 = 1.0f / q0, w1 = 1.0f / q1, w2 = 1.0f / q2;
  // w is greatest at a corner: a triangle that no corner would sample past level 0 is
  // level 0 throughout, and its records skip the choice.
  const float w_max = std::max(std::max(w0, w1), w2);
  if (!(detail * w_max * w_max * w_max > 2.0f)) return p;
  // Weights count 1/32768 of the way to a corner, so w_u and w_v are the change of w for one
  // weight unit.
  constexpr float kWeight = 1.0f / 32768.0f;
  p.detail = detail;
  p.w_base = w0;
  p.w_u = (w1 - w0) * kWeight;
  p.w_v = (w2 - w0) * kWeight;
  return p;
}

// Interpolates the depth w and cubes it, as the mapping requires, to get texels per pixel. The
// result is capped at the last level, since a far pixel may ask for a smaller level than the
// texture has.
int CNearestSampler::LevelAt(const LevelPlane& p, int32_t u, int32_t v) const {
  const float w = p.w_base + static_cast<float>(u) * p.w_u + static_cast<float>(v) * p.w_v;
  return std::min(CTextureLevels::LevelFor(p.detail * w * w * w), level_count - 1);
}

// Gives the level shared by the whole record, or -1 when its two ends differ and the level has to
// be chosen along the way.
int CNearestSampler::RecordLevel(const CSpanRecord& record) const {
  if (plane.detail == 0.0f) return 0;
  const int32_t u = LowWeight(record.weights), v = HighWeight(record.weights);
  // The last pixel is count - 1 steps from the first: a record of 9 pixels with a weight step of
  // 100 ends at u + 800.
  const int32_t last = record.count - 1;
  // Texels per pixel change monotonically along a record (as w does): ends that agree
  // hold every pixel between them.
  const int first = LevelAt(u, v);
  const int end = LevelAt(u + last * LowWeight(record.step), v + last * HighWeight(record.step));
  return first == end ? first : -1;
}

namespace {

// The per-triangle setup shared by the samplers.
void SamplerSetup(CSpanDrawer* d, const float* v0, const float* v1, const float* v2) {
  auto* self = static_cast<CNearestSampler*>(d);
  self->SetupCoordinates(v0, v1, v2);
  self->SetupLevels(v0, v1, v2);
}

// Calls texel(view, S, T) with 16.16 texel coordinates of level 0 and the view of the
// level each pixel takes, for every pixel of a batch.
template <typename Texel>
const CSpanRecord* SampleLevels(CNearestSampler* self, const CSpanRecord* first, Texel texel) {
  return IntoRegister(self, first, [&](const CSpanRecord& record, uint32_t* out) {
    const int32_t u = LowWeight(record.weights), v = HighWeight(record.weights);
    const int32_t du = LowWeight(record.step), dv = HighWeight(record.step);
    // Held unsigned so that a coordinate leaving the 32-bit range wraps; the texture masks discard
    // the high bits anyway.
    uint32_t s = static_cast<uint32_t>(Interpolate(self->s0, u, v, self->ds1, self->ds2));
    uint32_t t = static_cast<uint32_t>(Interpolate(self->t0, u, v, self->dt1, self->dt2));
    const uint32_t step_s = static_cast<uint32_t>(Step(du, dv, self->ds1, self->ds2));
    const uint32_t step_t = static_cast<uint32_t>(Step(du, dv, self->dt1, self->dt2));
    SampleRecord(*self, record, s, t, step_s, step_t, out, texel);
  });
}

// SampleLevels for samplers of one level (light maps): texel(S, T).
template <typename Texel>
const CSpanRecord* Sample(CNearestSampler* self, const CSpanRecord* first, Texel texel) {
  return SampleLevels(self, first, [&](const auto&, int32_t s, int32_t t) { return texel(s, t); });
}

}  // namespace

SpanRoutine CNearestSampler::GetRoutines(SetupRoutine* setup) {
  // No half-texel shift: the integer part of a coordinate is then the texel that contains it. It
  // is set before BindTexture, which derives the level biases from it.
  half_texel = 0;
  if (!BindTexture()) {
    *setup = nullptr;
    return &ZeroSpanRoutine;
  }
  *setup = &SamplerSetup;
  return &NearestSpan;
}

const CSpanRecord* CNearestSampler::NearestSpan(CSpanDrawer* d, const CSpanRecord* first) {
  auto* self = static_cast<CNearestSampler*>(d);
  // A lambda, not the function's address, so that the lookup is inlined into the loop.
  return SampleLevels(
      self, first, [](const auto& view, int32_t s, int32_t t) { return LevelTexel(view, s, t); });
}

// Tabulates the four corner weights for each pair of 4-bit fractions. Fractions of 4 and 8 give
// 96, 32, 96 and 32, which add up to 256 as each entry's weights do. A weight can itself be 256,
// at fractions 0 and 0, so 16 bits are needed.
CBilinearSampler::CBilinearSampler() {
  for (int fx = 0; fx < 16; ++fx) {
    for (int fy = 0; fy < 16; ++fy) {
      weights[fx][fy][0] = static_cast<uint16_t>((16 - fx) * (16 - fy));
      weights[fx][fy][1] = static_cast<uint16_t>(fx * (16 - fy));
      weights[fx][fy][2] = static_cast<uint16_t>((16 - fx) * fy);
      weights[fx][fy][3] = static_cast<uint16_t>(fx * fy);
    }
  }
}

SpanRoutine CBilinearSampler::GetRoutines(SetupRoutine* setup) {
  // 32 of 64 units is half a texel. It moves the origin to texel centres, so that the fraction
  // measures the distance between two neighbouring centres.
  half_texel = 32;
  if (!BindTexture()) {
    *setup = nullptr;
    return &ZeroSpanRoutine;
  }
  *setup = &SamplerSetup;
  return [](CSpanDrawer* d, const CSpanRecord* first) {
    auto* self = static_cast<CBilinearSampler*>(d);
    return SampleLevels(self, first, [self](const auto& view, int32_t s0, int32_t t0) {
      // Level 0 coordinates are brought to the chosen level: the bias is removed while they are
      // still in level 0 units, then each level halves them. The subtraction wraps, and the signed
      // shift keeps negative coordinates negative.
      const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(s0) - view.bias) >> view.shift;
      const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(t0) - view.bias) >> view.shift;
      // The right neighbour is masked as well, so on a side of 256 column 255 blends with column
      // 0.
      const int32_t x0 = (s >> 16) & view.umask, x1 = (x0 + 1) & view.umask;
      const int32_t r0 = (t >> 16) & view.vmask, r1 = (r0 + 1) & view.vmask;
      // The four bits just below the 16.16 point are the fraction, giving steps of 1/16 texel.
      const uint16_t* w = self->weights[(s >> 12) & 15][(t >> 12) & 15];
      const uint32_t* row0 = view.pixels + r0 * view.width;
      const uint32_t* row1 = view.pixels + r1 * view.width;
      const uint32_t t00 = row0[x0], t01 = row0[x1], t10 = row1[x0], t11 = row1[x1];
      // The weights sum to 256, so red and blue share a word in 16-bit lanes without
      // carrying into each other, and green keeps to its own.
      constexpr uint32_t kRedBlue = 0x00FF00FFu, kGreen = 0x0000FF00u;
      const uint32_t red_blue = w[0] * (t00 & kRedBlue) + w[1] * (t01 & kRedBlue) +
                                w[2] * (t10 & kRedBlue) + w[3] * (t11 & kRedBlue);
      const uint32_t green = w[0] * (t00 & kGreen) + w[1] * (t01 & kGreen) + w[2] * (t10 & kGreen) +
                             w[3] * (t11 & kGreen);
      // Only colours are filtered; alpha is taken unchanged from the upper left texel.
      return (t00 & 0xFF000000u) | ((red_blue >> 8) & kRedBlue) | ((green >> 8) & kGreen);
    });
  };
}

// Prepares a square light map whose pixels are reduced to one colour scaled by an intensity table.
// Failing any of the checks leaves `intensity` null and selects ZeroSpanRoutine.
SpanRoutine CLightMapSampler::GetRoutines(SetupRoutine* setup) {
  half_texel = 32;
  intensity = nullptr;
  // The intensity table follows the w x w pixels, either in bytes the block declares
  // past its pixels or in extra rows; a texture too small to hold it is not a light map
  // and samples as transparent black.
  const CTextureBitmap* texture =
      BindTexture(/*whole=*/false) ? state_->layer_textures[dst_ & 7] : nullptr;
  // A side of at least 2 keeps the centre index from going negative, and the width must itself be
  // a power of two. For a width of 64 the block needs 64 * 64 * 4 + 512 = 16896 bytes: 66 rows, or
  // 64 rows and 512 trailing bytes. The sums are 64-bit so that large sides do not overflow.
  if (!texture || umask + 1 < 2 || width != umask + 1 ||
      static_cast<int64_t>(texture->GetHeight()) * width * 4 + texture->GetTrailingBytes() <
          static_cast<int64_t>(width) * width * 4 + 512) {
    *setup = nullptr;
    return &ZeroSpanRoutine;
  }
  // The map is treated as square whatever its height, because extra rows hold the table and not
  // picture. A map 4 wide that keeps its table in rows needs 36 of them, for which BindTexture had
  // chosen a height of 32.
  vmask = umask;
  scale_t = scale_s;
  // For a width of 64 this is 31, so the colour comes from the pixel in row 31 and column 31, just
  // above and left of the middle.
  const int centre = width / 2 - 1;
  colour = pixels[centre * width + centre];
  intensity = reinterpret_cast<const uint8_t*>(pixels + width * width);
  // The spot's pixel for every intensity entry, so that a pixel costs one lookup. Every
  // batch binds anew, mostly the same light map: the table is built again only when the
  // colour or an intensity byte differs from those it was built from.
  if (!spot_built_ || colour != spot_colour_ ||
      std::memcmp(spot_intensity_, intensity, kSpotEntries) != 0) {
    for (int i = 0; i < kSpotEntries; ++i) {
      const uint32_t k = intensity[i];
      // Each channel is scaled by intensity / 256: a red of 200 at intensity 128 gives 100. Alpha
      // stays 0.
      spot[i] = (((Channel(colour, 2) * k) >> 8) << 16) | (((Channel(colour, 1) * k) >> 8) << 8) |
                ((Channel(colour, 0) * k) >> 8);
    }
    // Copies of the bytes and the colour are kept, not the pointer, so a texture whose contents
    // change in place is noticed at the next binding.
    std::memcpy(spot_intensity_, intensity, kSpotEntries);
    spot_colour_ = colour;
    spot_built_ = true;
  }
  *setup = [](CSpanDrawer* d, const float* v0, const float* v1, const float* v2) {
    auto* self = static_cast<CLightMapSampler*>(d);
    self->coverage = self->CoverageOf(v0, v1, v2);
    SamplerSetup(d, v0, v1, v2);
  };
  return &LightMapSpanRoutine;
}

// Classifies a triangle by its corners, so that the span loop can leave out the bounds test where
// it is not needed. It reads the drawer without changing it, which lets the pixel routine use it
// too.
CLightMapSampler::Coverage CLightMapSampler::CoverageOf(const float* v0, const float* v1,
                                                        const float* v2) const {
  const int word = state_->first_attribute + 2 * state_->coordinate_sets[dst_ & 7];
  const float* v[3] = {v0, v1, v2};
  int below_s = 0, below_t = 0, above_s = 0, above_t = 0;
  for (const float* vertex : v) {
    // A coordinate of exactly 1.0 already counts as above.
    below_s += vertex[word] < 0.0f, above_s += vertex[word] >= 1.0f;
    below_t += vertex[word + 1] < 0.0f, above_t += vertex[word + 1] >= 1.0f;
  }
  // Coordinates are linear over the triangle, so if the three corners lie beyond the same edge no
  // pixel can come back inside. Corners at s = -0.5, 0.5 and 1.5 share no edge and therefore give
  // kBounded.
  if (below_s == 3 || below_t == 3 || above_s == 3 || above_t == 3) return Coverage::kOutside;
  if (below_s + below_t + above_s + above_t == 0) return Coverage::kInside;
  return Coverage::kBounded;
}

const CSpanRecord* LightMapSpanRoutine(CSpanDrawer* d, const CSpanRecord* first) {
  auto* self = static_cast<CLightMapSampler*>(d);
  // 64-bit because a side of 65536 gives 65535 * 65536, which does not fit in 32 signed bits.
  const int64_t limit = int64_t{self->umask} * 65536;
  const uint32_t* spot = self->spot;
  auto at = [spot](int32_t s, int32_t t) -> uint32_t {
    return CLightMapSampler::SpotAt(spot, s, t);
  };
  switch (self->coverage) {
    case CLightMapSampler::Coverage::kOutside:
      return Sample(self, first, [](int32_t, int32_t) -> uint32_t { return 0; });
    case CLightMapSampler::Coverage::kInside:
      return Sample(self, first, at);
    case CLightMapSampler::Coverage::kBounded:
      break;
  }
  return Sample(self, first, [&](int32_t s, int32_t t) -> uint32_t {
    // Coordinates are measured from the centre of the first texel, so the accepted range runs from
    // there to the centre of the last: for a side of 64, from 0 up to 63 * 65536. Beyond it the
    // light is 0, where a texture would repeat.
    if (s < 0 || s >= limit || t < 0 || t >= limit) return 0;
    return at(s, t);
  });
}

namespace {

// A plain sampler's coordinates along one record.
struct PlainCoordinates {
  PlainCoordinates(const CNearestSampler& self, const CSpanRecord& record) {
    const int32_t u = LowWeight(record.weights), v = HighWeight(record.weights);
    const int32_t du = LowWeight(record.step), dv = HighWeight(record.step);
    s = static_cast<uint32_t>(Interpolate(self.s0, u, v, self.ds1, self.ds2));
    t = static_cast<uint32_t>(Interpolate(self.t0, u, v, self.dt1, self.dt2));
    step_s = static_cast<uint32_t>(Step(du, dv, self.ds1, self.ds2));
    step_t = static_cast<uint32_t>(Step(du, dv, self.dt1, self.dt2));
  }
  int32_t S() const { return static_cast<int32_t>(s); }
  int32_t T() const { return static_cast<int32_t>(t); }
  void Advance() {
    s += step_s;
    t += step_t;
  }
  uint32_t s, t, step_s, step_t;
};

// Computes texel * product + sum in one pass, with `drawers` in the order MatchFusedStages stores
// them. The drawers' set-up routines must have run for the triangle. It stops at the end of the
// batch or at a record of kFusedRecordLimit pixels or more, and returns that record so that the
// caller can tell where it stopped.
const CSpanRecord* FusedTextureMad(CSpanDrawer* const* drawers, const CSpanRecord* record) {
  const auto& sampler = *static_cast<const CNearestSampler*>(drawers[0]);
  const auto& product = *static_cast<const CColourSpanDrawer*>(drawers[1]);
  const auto& sum = *static_cast<const CColourSpanDrawer*>(drawers[2]);
  for (; record->address != nullptr && record->count < kFusedRecordLimit; ++record) {
    PlainCoordinates st(sampler, *record);
    CNearestSampler::LevelRun levels(sampler, *record);
    ColourRun a(product, *record), b(sum, *record);
    // Writes straight to the record's pixels; the registers of the replaced stages are not filled.
    uint32_t* out = record->address;
    for (int i = 0; i < record->count; ++i, st.Advance()) {
      const uint32_t texel = CNearestSampler::LevelTexel(levels.Next(), st.S(), st.T());
      const uint32_t colour = a.Next();
      out[i] = MadPixel(texel, colour, b.Next());
    }
  }
  return record;
}

// The pixel routine of FusedTextureMad.
uint32_t TextureMadPixel(CSpanDrawer* const* drawers, const float* v0, const float* v1,
                         const float* v2, uint32_t weights) {
  const auto& sampler = *static_cast<const CNearestSampler*>(drawers[0]);
  const CNearestSampler::Coordinates st = sampler.CoordinatesOf(v0, v1, v2);
  const int32_t u = LowWeight(weights), v = HighWeight(weights);
  const int level = sampler.LevelAt(sampler.LevelPlaneOf(v0, v1, v2), u, v);
  const uint32_t texel = CNearestSampler::LevelTexel(sampler.level_views[level],
                                                     Interpolate(st.s0, u, v, st.ds1, st.ds2),
                                                     Interpolate(st.t0, u, v, st.dt1, st.dt2));
  return MadPixel(texel, FirstColour(VertexColours(v0, v1, v2, drawers[1]->GetDst()), weights),
                  FirstColour(VertexColours(v0, v1, v2, drawers[2]->GetDst()), weights));
}

// Does the work of six stages: product * texel + light, then + sum. The limit and the returned
// record follow the same rule as in FusedTextureMad.
const CSpanRecord* FusedLightMapMadAdd(CSpanDrawer* const* drawers, const CSpanRecord* record) {
  const auto& light = *static_cast<const CLightMapSampler*>(drawers[0]);
  const auto& sampler = *static_cast<const CNearestSampler*>(drawers[1]);
  const auto& product = *static_cast<const CColourSpanDrawer*>(drawers[2]);
  const auto& sum = *static_cast<const CColourSpanDrawer*>(drawers[3]);
  for (; record->address != nullptr && record->count < kFusedRecordLimit; ++record) {
    PlainCoordinates lm(light, *record), st(sampler, *record);
    CNearestSampler::LevelRun levels(sampler, *record);
    ColourRun a(product, *record), b(sum, *record);
    uint32_t* out = record->address;
    for (int i = 0; i < record->count; ++i, lm.Advance(), st.Advance()) {
      const uint32_t texel = CNearestSampler::LevelTexel(levels.Next(), st.S(), st.T());
      const uint32_t lit = MadPixel(a.Next(), texel, light.Sample(lm.S(), lm.T()));
      // MadPixel leaves alpha 0, so the alpha written is that of the sum's colour. The two
      // additions saturate one after the other, as they do in separate stages.
      out[i] = AddBytesSaturated(lit, b.Next());
    }
  }
  return record;
}

// The pixel routine of FusedLightMapMadAdd.
uint32_t LightMapMadAddPixel(CSpanDrawer* const* drawers, const float* v0, const float* v1,
                             const float* v2, uint32_t weights) {
  const auto& light = *static_cast<const CLightMapSampler*>(drawers[0]);
  const auto& sampler = *static_cast<const CNearestSampler*>(drawers[1]);
  const int32_t u = LowWeight(weights), v = HighWeight(weights);
  const CNearestSampler::Coordinates lm = light.CoordinatesOf(v0, v1, v2);
  const CNearestSampler::Coordinates st = sampler.CoordinatesOf(v0, v1, v2);
  // The coverage is worked out from these vertices and passed in, as the one stored in the drawer
  // belongs to the last triangle set up.
  const uint32_t spot =
      light.Sample(light.CoverageOf(v0, v1, v2), Interpolate(lm.s0, u, v, lm.ds1, lm.ds2),
                   Interpolate(lm.t0, u, v, lm.dt1, lm.dt2));
  const int level = sampler.LevelAt(sampler.LevelPlaneOf(v0, v1, v2), u, v);
  const uint32_t texel = CNearestSampler::LevelTexel(sampler.level_views[level],
                                                     Interpolate(st.s0, u, v, st.ds1, st.ds2),
                                                     Interpolate(st.t0, u, v, st.dt1, st.dt2));
  const uint32_t lit =
      MadPixel(FirstColour(VertexColours(v0, v1, v2, drawers[2]->GetDst()), weights), texel, spot);
  return AddBytesSaturated(lit,
                           FirstColour(VertexColours(v0, v1, v2, drawers[3]->GetDst()), weights));
}

// The stage before `before` that writes register `reg`, or -1.
int WriterOf(const CStageShape* stages, int before, int reg) {
  for (int i = 0; i < before; ++i) {
    if (stages[i].dst == reg) return i;
  }
  return -1;
}

bool IsOneOf(SpanRoutine routine, const SpanRoutine (&set)[2]) {
  // The null test keeps a missing routine from matching an unset entry of the set.
  return routine != nullptr && (routine == set[0] || routine == set[1]);
}

}  // namespace

// Looks for a sequence that one of the fused routines can replace. Stages are found through the
// registers they write, so the order of the interpolators and samplers before the mad does not
// matter. On success it fills `drawers` in the order the fused routine expects and sets `pixel`;
// otherwise it returns null with `pixel` cleared and `drawers` untouched.
FusedRoutine MatchFusedStages(const CFusionRoutines& r, const CStageShape* stages, int count,
                              CSpanDrawer** drawers, CPixelRoutines* pixel) {
  *pixel = {};
  // Every stage writes a register of its own: then each value read is the one its single
  // writer made for the same pixel, which the fused routines hand over directly.
  for (int i = 0; i < count; ++i) {
    if (WriterOf(stages, i, stages[i].dst) >= 0) return nullptr;
  }
  const auto is = [&](int stage, SpanRoutine routine) {
    // The test for -1 comes first, as a register that no earlier stage wrote must not be used as
    // an index.
    return stage >= 0 && routine != nullptr && stages[stage].routine == routine;
  };
  if (count == 4 && r.texture_mad) {
    const CStageShape& mad = stages[3];
    const int texture = WriterOf(stages, 3, mad.src1), product = WriterOf(stages, 3, mad.src2),
              sum = WriterOf(stages, 3, mad.src3);
    // The result must go to the buffer and no operand may come from it. With product and sum
    // distinct, and the texture being of another kind, the three sources account for all three
    // earlier stages, so fusing drops none.
    if (IsOneOf(mad.routine, r.mad) && mad.to_buffer && mad.buffer_sources == 0 &&
        is(texture, r.nearest) && is(product, r.colour) && is(sum, r.colour) && product != sum) {
      drawers[0] = stages[texture].drawer;
      drawers[1] = stages[product].drawer;
      drawers[2] = stages[sum].drawer;
      *pixel = r.texture_mad_pixel;
      return r.texture_mad;
    }
  }
  if (count == 6 && r.light_map_mad_add) {
    const CStageShape& mad = stages[4];
    const CStageShape& add = stages[5];
    const int product = WriterOf(stages, 4, mad.src1), texture = WriterOf(stages, 4, mad.src2),
              light = WriterOf(stages, 4, mad.src3), sum = WriterOf(stages, 4, add.src2);
    // Here the mad must stay in a register and feed the add's first operand. The mask 3 leaves out
    // the add's third source, which AddSpan does not use. The four distinct sources again account
    // for the four stages before the mad.
    if (IsOneOf(mad.routine, r.mad) && !mad.to_buffer && mad.buffer_sources == 0 &&
        IsOneOf(add.routine, r.add) && add.to_buffer && (add.buffer_sources & 3) == 0 &&
        add.src1 == mad.dst && is(light, r.light_map) && is(texture, r.nearest) &&
        is(product, r.colour) && is(sum, r.colour) && product != sum) {
      drawers[0] = stages[light].drawer;
      drawers[1] = stages[texture].drawer;
      drawers[2] = stages[product].drawer;
      drawers[3] = stages[sum].drawer;
      *pixel = r.light_map_mad_add_pixel;
      return r.light_map_mad_add;
    }
  }
  return nullptr;
}

// Tries the plain routines first and hands anything unmatched to the SIMD matcher, which knows its
// own routines.
FusedRoutine FuseSpanStages(const CStageShape* stages, int count, CSpanDrawer** drawers,
                            CPixelRoutines* pixel) {
  CFusionRoutines plain;
  plain.colour = &CColourSpanDrawer::ColourSpan;
  plain.nearest = &CNearestSampler::NearestSpan;
  plain.light_map = &LightMapSpanRoutine;
  // The set has two places for a mad and an add routine; there is only one plain version of each,
  // so it fills both.
  plain.mad[0] = plain.mad[1] = &MadSpan;
  plain.add[0] = plain.add[1] = &AddSpan;
  plain.texture_mad = &FusedTextureMad;
  plain.light_map_mad_add = &FusedLightMapMadAdd;
  plain.texture_mad_pixel.one = &TextureMadPixel;
  plain.light_map_mad_add_pixel.one = &LightMapMadAddPixel;
  if (FusedRoutine fused = MatchFusedStages(plain, stages, count, drawers, pixel)) return fused;
  return FuseSimdSpanStages(stages, count, drawers, pixel);
}

#if !defined(__SSE2__)
// Other processors have no MMX or SSE switch that could be on.
std::unique_ptr<CSpanDrawer> MakeSimdSpanDrawer(int, bool, bool) { return nullptr; }
// Clears `pixel` like MatchFusedStages, so a caller finds no leftover pixel routine when nothing
// was fused.
FusedRoutine FuseSimdSpanStages(const CStageShape*, int, CSpanDrawer**, CPixelRoutines* pixel) {
  *pixel = {};
  return nullptr;
}
#endif

// Builds the drawers and the table that points to them. The table holds plain pointers, so it is
// valid only as long as this set exists.
CSpanDrawerSet::CSpanDrawerSet(bool mmx, bool sse) {
  table_.fuse = &FuseSpanStages;
  auto fill_row = [&](int row, auto make) {
    // Each column gets its own drawer, because drawers keep state such as the bound texture and
    // the triangle's values. A SIMD drawer is preferred, and the plain one is made where none is
    // offered.
    for (int column = 0; column < kDrawerColumns; ++column) {
      std::unique_ptr<CSpanDrawer> drawer = MakeSimdSpanDrawer(row, mmx, sse);
      owned_.push_back(drawer ? std::move(drawer) : make());
      // The pointer leads to the drawer itself and not into the vector, so it stays good when
      // owned_ grows and moves its elements.
      table_.drawers[row][column] = owned_.back().get();
    }
  };
  fill_row(0, [] { return std::make_unique<CAddDrawer>(); });
  fill_row(2, [] { return std::make_unique<CDot3Drawer>(); });
  fill_row(4, [] { return std::make_unique<CMadDrawer>(); });
  fill_row(6, [] { return std::make_unique<CMulDrawer>(); });
  fill_row(kTextureOp, [] { return std::make_unique<CNearestSampler>(); });
  fill_row(9, [] { return std::make_unique<CBlendDrawer>(); });
  fill_row(10, [] { return std::make_unique<CInverseBlendDrawer>(); });
  fill_row(11, [] { return std::make_unique<CConstDrawer>(); });
  fill_row(kColourInterpolatorRow, [] { return std::make_unique<CColourSpanDrawer>(); });
  fill_row(13, [] { return std::make_unique<CMadConstDrawer>(); });
  // The same class as row 9, but with drawers of its own.
  fill_row(kBlendRow, [] { return std::make_unique<CBlendDrawer>(); });
  fill_row(kAlphaProductRow, [] { return std::make_unique<CAlphaProductDrawer>(); });
  fill_row(kSamplerRow + 0, [] { return std::make_unique<CNearestSampler>(); });
  fill_row(kSamplerRow + 1, [] { return std::make_unique<CBilinearSampler>(); });
  fill_row(kSamplerRow + 2, [] { return std::make_unique<CLightMapSampler>(); });
  // The last two light map and constant rows are chosen like samplers, by their offset from
  // kSamplerRow; two offsets lead to the light map.
  fill_row(kSamplerRow + 3, [] { return std::make_unique<CLightMapSampler>(); });
  fill_row(kSamplerRow + 4, [] { return std::make_unique<CConstDrawer>(); });
}

}  // namespace plenar
