// The plain (integer) span drawers: the stages of the software renderer's pixel programs.
// Each reads up to three 256-pixel registers or the colour buffer and writes one, over
// one batch of span records. Channels are bytes (blue, green, red, alpha from the least
// significant) and saturate at 0..255.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "player/render/span_pipeline.h"

namespace plenar {

class CTextureLevels;

// The arithmetic stages. Codes 0 "add", 2 "dp3", 4 "mad", 6 "mul", 9/14 blend, 10 blend
// with 255, 11 constant colour, 13 "mad" by a constant colour, 15 alpha product.
class CAddDrawer : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};
class CDot3Drawer : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};
class CMadDrawer : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};
class CMulDrawer : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};
class CBlendDrawer : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};
class CInverseBlendDrawer : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};
class CConstDrawer : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
  uint32_t colour = 0;
};
class CMadConstDrawer : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};
class CAlphaProductDrawer : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};

// A plain sampler's coordinate at a record's first pixel: a0 1024 + ((u da1 + v da2) >> 5)
// in 32-bit arithmetic, as the fixed-point registers hold it; and its step per pixel.
inline int32_t InterpolateSpan(int32_t base, int32_t u, int32_t v, int32_t d1, int32_t d2) {
  const int64_t sum = (int64_t{u} * d1 + int64_t{v} * d2) >> 5;
  return static_cast<int32_t>(static_cast<uint32_t>(base) * 1024u + static_cast<uint32_t>(sum));
}
inline int32_t StepSpan(int32_t du, int32_t dv, int32_t d1, int32_t d2) {
  return static_cast<int32_t>((int64_t{du} * d1 + int64_t{dv} * d2) >> 5);
}

// Interpolates vertex colour (destination register AND 7) across the triangle.
class CColourSpanDrawer : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
  static const CSpanRecord* ColourSpan(CSpanDrawer* drawer, const CSpanRecord* first);

  bool flat = false;
  uint32_t flat_colour = 0;
  uint32_t alpha = 0;
  int32_t base[3] = {}, delta1[3] = {}, delta2[3] = {};  // blue, green, red
};

// Texture samplers of layer (destination register AND 7), repeat addressing. Sizes that
// are not powers of two sample the picture resampled whole to powers of two
// (CTextureLevels), so that coordinates 0 to 1 span all of it and no lookup leaves it.
class CNearestSampler : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
  static const CSpanRecord* NearestSpan(CSpanDrawer* drawer, const CSpanRecord* first);

  const uint32_t* pixels = nullptr;
  int32_t width = 0;             // row pitch in texels
  int32_t umask = 0, vmask = 0;  // masks of column and row
  float scale_s = 0, scale_t = 0;
  int32_t s0 = 0, t0 = 0, ds1 = 0, ds2 = 0, dt1 = 0, dt2 = 0;
  int32_t half_texel = 0;  // subtracted from vertex coordinates (bilinear)

  // A surface seen small samples a halved level (CTextureLevels). Each level is addressed
  // as level 0 is, by 16.16 coordinates: those of level 0 become (s - bias) >> shift,
  // the bias keeping the bilinear half texel a half texel of the level.
  struct LevelView {
    const uint32_t* pixels;
    int32_t width, umask, vmask;
    int shift;
    uint32_t bias;
  };
  // Level 0 as a LevelView whose shift and bias are known to be 0, for the common loop.
  struct Level0View {
    const uint32_t* pixels;
    int32_t width, umask, vmask;
    static constexpr int shift = 0;
    static constexpr uint32_t bias = 0;
  };
  static constexpr int kMaxLevels = 17;
  LevelView level_views[kMaxLevels] = {};
  int level_count = 1;  // 1: level 0 only (light maps, or one texel)
  // The triangle's level choice. Within a triangle the texels a pixel covers are
  // detail x w^3 (w the pixel's depth, interpolated with the weights as
  // w_base + u w_u + v w_v): the same function of the screen position on every triangle
  // of one flat surface, so neighbours choose alike along their shared edges.
  struct LevelPlane {
    float detail = 0, w_base = 0, w_u = 0, w_v = 0;  // detail 0: level 0 throughout
  };
  LevelPlane plane;
  // The triangle's LevelPlane for the bound texture.
  LevelPlane LevelPlaneOf(const float* v0, const float* v1, const float* v2) const;
  // The level for the pixel at weights (u, v), 32768 = 1.0.
  int LevelAt(const LevelPlane& p, int32_t u, int32_t v) const;
  int LevelAt(int32_t u, int32_t v) const { return LevelAt(plane, u, v); }
  // The level of every pixel of the record, or -1 when its pixels take more than one.
  int RecordLevel(const CSpanRecord& record) const;
  // Sets `plane` for the triangle.
  void SetupLevels(const float* v0, const float* v1, const float* v2) {
    plane = LevelPlaneOf(v0, v1, v2);
  }
  // The level of each pixel of one record, in order.
  class LevelRun {
   public:
    LevelRun(const CNearestSampler& sampler, const CSpanRecord& record)
        : sampler_(sampler),
          level_(sampler.RecordLevel(record)),
          u_(LowWeight(record.weights)),
          v_(HighWeight(record.weights)),
          du_(LowWeight(record.step)),
          dv_(HighWeight(record.step)) {}
    const LevelView& Next() {
      const int k = level_ >= 0 ? level_ : sampler_.LevelAt(u_, v_);
      u_ += du_;
      v_ += dv_;
      return sampler_.level_views[k];
    }

   private:
    const CNearestSampler& sampler_;
    int level_;
    int32_t u_, v_, du_, dv_;
  };
  // The texel of `view` (a LevelView or Level0View) at level-0 16.16 coordinates (s, t),
  // wrapping.
  template <typename View>
  static uint32_t LevelTexel(const View& view, int32_t s, int32_t t) {
    const int32_t ls = static_cast<int32_t>(static_cast<uint32_t>(s) - view.bias) >> view.shift;
    const int32_t lt = static_cast<int32_t>(static_cast<uint32_t>(t) - view.bias) >> view.shift;
    return view.pixels[((lt >> 16) & view.vmask) * view.width + ((ls >> 16) & view.umask)];
  }

  // The triangle's coordinates of the bound layer at the bound scale, less half_texel:
  // s0, t0 and the differences of vertices 1 and 2 from vertex 0, wrapping in 32 bits.
  struct Coordinates {
    int32_t s0, t0, ds1, ds2, dt1, dt2;
  };
  Coordinates CoordinatesOf(const float* v0, const float* v1, const float* v2) const;
  // Stores CoordinatesOf in s0 .. dt2.
  void SetupCoordinates(const float* v0, const float* v1, const float* v2);

 protected:
  // Binds the layer's texture; false when there is none to sample. `whole` false binds
  // the bitmap's own block and its largest power-of-two corner (a light map reads the
  // bytes past its texels).
  bool BindTexture(bool whole = true);

 private:
  std::shared_ptr<const CTextureLevels> levels_;  // what `pixels` points into, when resampled
};

// texel(view, S, T) for the `record.count` pixels of a record into `out`, S and T from
// (s, t) stepping (step_s, step_t) in level-0 16.16 coordinates, each pixel at its level:
// one level for the whole record where its ends agree.
template <typename Texel>
void SampleRecord(const CNearestSampler& sampler, const CSpanRecord& record, uint32_t s, uint32_t t,
                  uint32_t step_s, uint32_t step_t, uint32_t* out, Texel&& texel) {
  const auto run = [&](const auto& view) {
    for (int i = 0; i < record.count; ++i, s += step_s, t += step_t) {
      out[i] = texel(view, static_cast<int32_t>(s), static_cast<int32_t>(t));
    }
  };
  // Copies of the view: stores to `out` would otherwise reload its fields every pixel.
  const int level = sampler.RecordLevel(record);
  if (level == 0) {
    const CNearestSampler::LevelView& zero = sampler.level_views[0];
    run(CNearestSampler::Level0View{zero.pixels, zero.width, zero.umask, zero.vmask});
    return;
  }
  if (level > 0) {
    run(CNearestSampler::LevelView(sampler.level_views[level]));
    return;
  }
  CNearestSampler::LevelRun levels(sampler, record);
  for (int i = 0; i < record.count; ++i, s += step_s, t += step_t) {
    out[i] = texel(levels.Next(), static_cast<int32_t>(s), static_cast<int32_t>(t));
  }
}

class CBilinearSampler : public CNearestSampler {
 public:
  CBilinearSampler();
  SpanRoutine GetRoutines(SetupRoutine* setup) override;

  // Weights of texels (x0, r0), (x1, r0), (x0, r1), (x1, r1) by sixteenths fx, fy.
  uint16_t weights[16][16][4];
};

// The radial light spot of a material's light map: a 32 x 32 texture followed by a
// 512-byte intensity table.
class CLightMapSampler : public CBilinearSampler {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;

  static constexpr int kSpotEntries = 512;

  // The spot at 16.16 coordinates (s, t): centred on texel 15.5, radius just under 16
  // texels.
  static uint32_t SpotAt(const uint32_t* spot, int32_t s, int32_t t) {
    const int64_t dx = (int64_t{s} - 15 * 65536) >> 6, dy = (int64_t{t} - 15 * 65536) >> 6;
    const int64_t q = dx * dx + dy * dy + (int64_t{1} << 20);
    return q > 268402689 ? 0 : spot[q >> 19];
  }
  enum class Coverage { kOutside, kInside, kBounded };
  // Whether the triangle's light map coordinates lie all outside the map (on one side),
  // all inside it, or neither.
  Coverage CoverageOf(const float* v0, const float* v1, const float* v2) const;
  // The light map's sample at (s, t) for the current triangle's coverage.
  uint32_t Sample(int32_t s, int32_t t) const { return Sample(coverage, s, t); }
  uint32_t Sample(Coverage covered, int32_t s, int32_t t) const {
    switch (covered) {
      case Coverage::kOutside:
        return 0;
      case Coverage::kInside:
        return SpotAt(spot, s, t);
      case Coverage::kBounded:
        break;
    }
    const int64_t limit = int64_t{umask} * 65536;
    if (s < 0 || s >= limit || t < 0 || t >= limit) return 0;
    return SpotAt(spot, s, t);
  }

  uint32_t colour = 0;
  const uint8_t* intensity = nullptr;  // kSpotEntries bytes after the texels
  uint32_t spot[kSpotEntries] = {};    // the colour scaled by each intensity entry
  Coverage coverage = Coverage::kBounded;

 private:
  // What `spot` was last built from.
  bool spot_built_ = false;
  uint32_t spot_colour_ = 0;
  uint8_t spot_intensity_[kSpotEntries] = {};
};

// The span routine of a light map sampler with its texture.
const CSpanRecord* LightMapSpanRoutine(CSpanDrawer* drawer, const CSpanRecord* first);

// Records shorter than this go through a fused routine; longer ones through the stages.
inline constexpr int kFusedRecordLimit = 16;

// The stage lists that fused routines stand for, by the routines of one column of drawers:
// - texture x colour + colour into the colour buffer (colours, a sampler, "mad"): the
//   fused routine takes the sampler and the colours multiplied and added;
// - colour x texture + light map, plus colour, into the colour buffer (colours, a light
//   map, a sampler, "mad" into a register, "add"): it takes the light map, the sampler,
//   the colour multiplied and the colour added.
// Every stage must write its own register, each read by a later stage.
// Each fused routine has its pixel routine (see PixelRoutine).
struct CFusionRoutines {
  SpanRoutine colour = nullptr, nearest = nullptr, light_map = nullptr;
  SpanRoutine mad[2] = {}, add[2] = {};  // classes alike but for their stores
  FusedRoutine texture_mad = nullptr, light_map_mad_add = nullptr;
  CPixelRoutines texture_mad_pixel, light_map_mad_add_pixel;
};
FusedRoutine MatchFusedStages(const CFusionRoutines& routines, const CStageShape* stages, int count,
                              CSpanDrawer** drawers, CPixelRoutines* pixel);

// The fused routine for compiled stages of the plain drawers or of the MMX and SSE ones,
// or null (see FuseRoutine).
FusedRoutine FuseSpanStages(const CStageShape* stages, int count, CSpanDrawer** drawers,
                            CPixelRoutines* pixel);
FusedRoutine FuseSimdSpanStages(const CStageShape* stages, int count, CSpanDrawer** drawers,
                                CPixelRoutines* pixel);

// The MMX or SSE drawer that the switches select for a row of the drawer table, or null
// where the plain class serves (always on processors without SSE2).
std::unique_ptr<CSpanDrawer> MakeSimdSpanDrawer(int row, bool mmx, bool sse);

// The drawers of one raster context, placed in its table: plain ones, or the MMX and SSE
// classes that the switches select.
class CSpanDrawerSet {
 public:
  explicit CSpanDrawerSet(bool mmx = false, bool sse = false);
  const CSpanDrawerTable& GetTable() const { return table_; }

 private:
  std::vector<std::unique_ptr<CSpanDrawer>> owned_;
  CSpanDrawerTable table_;
};

}  // namespace plenar
