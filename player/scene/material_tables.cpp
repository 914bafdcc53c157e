// The shading data of a material: everything that depends only on the material is
// computed here once, when the tables are built, and only looked up while drawing. A
// rebuild reuses the tables, the highlight block and the images when their sizes still
// fit, so it allocates nothing after the first.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "player/scene/image_object.h"
#include "player/scene/material.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

// Angle steps of the two lighting curves: 2 pi / 1024 and 2 pi / 512.
constexpr float kDiffuseStep = 0.0061359233f;
constexpr float kSpecularStep = 0.012271847f;
// Bump heights per unit of bump amount.
constexpr float kBumpScale = 0.0005722046f;

// A channel value in 0..1 as a byte, truncated (NaN counts as 0).
uint32_t Truncated(float v) {
  // Written as a negated comparison because NaN fails every comparison; v <= 0 would let it
  // through to the cast, which is undefined for it.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  // Half intensity gives 127.5 and so 127, where Rounded gives 128; the lookup tables use this
  // form, most of the packed colours the other.
  return static_cast<uint32_t>(v * 255.0f);
}

// A channel value in 0..1 as a byte, rounded.
uint32_t Rounded(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint32_t>(v * 255.0f + 0.5f);
}

// A byte from an already scaled value, clamped to 0..255 (NaN counts as 0).
uint32_t ClampByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint32_t>(v);
}

// Each argument must be in 0..255, as a larger one would spill into the next channel. Callers pass
// alpha 0 when they OR their own alpha bits in afterwards.
uint32_t Pack(uint32_t alpha, uint32_t r, uint32_t g, uint32_t b) {
  return (alpha << 24) | (r << 16) | (g << 8) | b;
}

uint32_t PackTruncated(uint32_t alpha, float r, float g, float b) {
  return Pack(alpha, Truncated(r), Truncated(g), Truncated(b));
}

uint32_t PackRounded(uint32_t alpha, float r, float g, float b) {
  return Pack(alpha, Rounded(r), Rounded(g), Rounded(b));
}

float Power(float base, float exponent) {
  return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

float Sine(float angle) { return static_cast<float>(std::sin(static_cast<double>(angle))); }

// The image owned in slot, (re)made as "Dot3" of the source's size and pixels, or, when
// it already has that size, kept and marked changed. Null when memory runs out.
CTextureBitmap* RefreshImage(std::unique_ptr<CTextureBitmap>& slot, CTextureBitmap& source,
                             uint32_t* source_pixels) {
  const int32_t width = source.GetWidth();
  const int32_t height = source.GetHeight();
  // A kept image still holds what the last build wrote; nothing is copied from the source, so the
  // caller has to write the new colours itself. Only a new image starts as a copy of the source's
  // pixels.
  if (slot && slot->GetPixels() && slot->GetWidth() == width && slot->GetHeight() == height) {
    slot->MarkChanged();
    return slot.get();
  }
  // An old image of another size is deleted by this assignment, so pointers to it from earlier
  // builds end here.
  slot = MakeImageObject(kTagImage32, "Dot3", width, height,
                         DuplicatePixels(width, height, source_pixels));
  // An image without pixels is dropped, so the slot is left either empty or usable.
  if (slot && !slot->GetPixels()) slot.reset();
  return slot.get();
}

}  // namespace

// Makes the pending texture and reflection map the active ones, then derives everything from the
// current settings: two sampled curves, the two tables made from them, the highlight image with
// its falloff, and the packed colours. Failed allocations leave their part out and the rest is
// still computed; the next build tries them again.
void CMaterial::BuildLightingTables() {
  // Must come before the assignment below, after which the two pointers are equal and a change of
  // texture could no longer be seen.
  if (texture_.Get() != pending_texture_.Get()) dot3_base_stamp_ = -1;
  texture_ = pending_texture_;
  reflection_map_ = pending_reflection_;
  active_method_ = render_method_;
  ComputeRenderKey();
  const float opacity = 1.0f - transparency_;
  // Truncated, so a transparency of 0.5 gives 127.5 and alpha 0x7F.
  const uint32_t alpha = ClampByte(opacity * 255.0f);
  const uint32_t alpha_bits = alpha << 24;

  float diffuse_curve[kTableSize];
  float specular_curve[kTableSize];
  // Both curves end just short of a quarter turn, at 255 and 127 steps, so their last entries are
  // close to 1. The specular angle is negative below entry 128; clamping the sine to 0 there keeps
  // Power away from a negative base, which gives NaN for a fractional exponent.
  for (int j = 0; j < kTableSize; ++j) {
    diffuse_curve[j] = std::clamp(Sine(static_cast<float>(j) * kDiffuseStep), 0.0f, 1.0f);
    specular_curve[j] =
        Power(std::max(0.0f, Sine(static_cast<float>(j - 128) * kSpecularStep)), smoothness_);
  }

  if (!first_table_) first_table_.reset(new (std::nothrow) uint32_t[kTableSize]);
  if (!second_table_) second_table_.reset(new (std::nothrow) uint32_t[kTableSize]);
  UpdateTextureMask();
  // Only the table loses its specular term with this method; the highlight image further down
  // reads k_specular_ itself.
  const float k = render_method_ == kUnlitSpecularMethod ? 0.0f : k_specular_;
  // Not scaled by opacity, unlike the ambient and diffuse terms, so specular light keeps its
  // strength on a transparent material.
  const CVector3 specular = {k * specular_.x, k * specular_.y, k * specular_.z};
  const CVector3 amb = {ambient_.x * k_ambient_ * opacity, ambient_.y * k_ambient_ * opacity,
                        ambient_.z * k_ambient_ * opacity};
  if (first_table_ && second_table_) {
    for (int j = 0; j < kTableSize; ++j) {
      const float e = diffuse_curve[j];
      const float s = specular_curve[j];
      // With a texture name the first table holds all the light that is added, including the
      // diffuse share the texture leaves over, and the second a grey weight for the texture.
      // Without one, the first holds ambient and specular light and the second the diffuse colour.
      // The test asks for the name, not for a bound image.
      if (texture_name_) {
        const float lit = opacity * e * (1.0f - texture_opacity_) * k_diffuse_;
        first_table_[j] =
            PackTruncated(0xFF, std::min(1.0f, amb.x + lit * diffuse_.x + s * specular.x),
                          std::min(1.0f, amb.y + lit * diffuse_.y + s * specular.y),
                          std::min(1.0f, amb.z + lit * diffuse_.z + s * specular.z));
        // With opacity and texture opacity both 0.5, the last entry is about 0.25, stored as 63.
        const float grey = e * opacity * texture_opacity_;
        second_table_[j] = alpha_bits | PackTruncated(0, grey, grey, grey);
      } else {
        first_table_[j] = PackTruncated(0xFF, std::min(1.0f, amb.x + s * specular.x),
                                        std::min(1.0f, amb.y + s * specular.y),
                                        std::min(1.0f, amb.z + s * specular.z));
        second_table_[j] =
            alpha_bits | PackTruncated(0, std::min(1.0f, k_diffuse_ * diffuse_.x * e * opacity),
                                       std::min(1.0f, k_diffuse_ * diffuse_.y * e * opacity),
                                       std::min(1.0f, k_diffuse_ * diffuse_.z * e * opacity));
      }
    }
  }

  reflection_colour_ = PackRounded(0xFF, specular_.x * reflection_, specular_.y * reflection_,
                                   specular_.z * reflection_);

  // The cosine at which the highlight falls below one colour step.
  const float brightest = std::max({specular_.x, specular_.y, specular_.z});
  // These defaults stand for no highlight. With a span of 0, q below stays 1 and all pixels pass
  // the threshold test, so it is highlight_size_ at 0 that records the absence.
  float threshold = 1.0f;
  float span = 0.0f;
  highlight_size_ = 0.0f;
  if (brightest * k_specular_ > 0.0f) {
    // Solves brightest * k_specular_ * 255 * t^smoothness_ = 1 for t. With full white and
    // smoothness 1, t is 1/255, the span 254/255 and the size factor about 0.671. A product of
    // 0.002 gives t above 1, for which the square root below would have no real value.
    const float t = Power(1.0f / (brightest * k_specular_ * 255.0f), 1.0f / smoothness_);
    // A highlight that never reaches one colour step has none.
    if (t < 1.0f) {
      threshold = t;
      span = 1.0f - t;
      highlight_size_ = 0.66987294f / std::sqrt(1.0f - t);
    }
  }
  highlight_offset_ = kHighlightOffset;

  if (!highlight_) {
    // One block holds the square image and, directly behind its last pixel, the falloff bytes, so
    // its size must cover both.
    PixelBlock block = AllocatePixels(kHighlightWords);
    if (block) {
      highlight_.reset(new (std::nothrow)
                           CTextureBitmap(kHighlightSide, kHighlightSide, std::move(block)));
      if (highlight_) highlight_->SetTrailingBytes(kFalloffSize);
    }
  } else {
    highlight_->MarkChanged();
  }
  if (uint32_t* pixels = highlight_ ? highlight_->GetPixels() : nullptr) {
    const float r = std::clamp(k_specular_ * specular_.x, 0.0f, 1.0f);
    const float g = std::clamp(k_specular_ * specular_.y, 0.0f, 1.0f);
    const float b = std::clamp(k_specular_ * specular_.z, 0.0f, 1.0f);
    for (int row = 0; row < kHighlightSide; ++row) {
      for (int column = 0; column < kHighlightSide; ++column) {
        // Row and column 15 are the centre, and the axis runs from -1 at index 0 to 16/15 at 31,
        // so the last row and column lie outside the unit circle.
        const float y = static_cast<float>(row) / 15.0f - 1.0f;
        const float x = static_cast<float>(column) / 15.0f - 1.0f;
        // Falls linearly with the squared distance: 1 at the centre, and 1 - span, which is the
        // threshold, on the unit circle. In the corner at index 0 the squared distance is 2, so
        // with a span of 254/255 q is negative and the pixel stays 0.
        const float q = 1.0f - (x * x + y * y) * span;
        uint32_t pixel = 0;
        if (q >= threshold) {
          const float intensity = Power(q, smoothness_);
          const uint32_t a = intensity > 1.0f ? 0xFF : ClampByte(intensity * 255.0f);
          pixel = Pack(a, ClampByte(intensity * r * 255.0f + 0.5f),
                       ClampByte(intensity * g * 255.0f + 0.5f),
                       ClampByte(intensity * b * 255.0f + 0.5f));
        }
        pixels[row * kHighlightSide + column] = pixel;
      }
    }
    // Valid only while the block has kFalloffSize bytes behind the image's last pixel.
    auto* falloff = reinterpret_cast<uint8_t*>(pixels + kHighlightSide * kHighlightSide);
    for (int j = 0; j < kFalloffSize; ++j) {
      // The same curve in one dimension, with j / 450 in place of the squared distance. With
      // smoothness 1 and a span of 254/255, entry 225 has q = 0.502 and the value 128.
      const float q = 1.0f - static_cast<float>(j) / 450.0f * span;
      uint8_t value = 0;
      if (q >= threshold) {
        const float power = Power(q, smoothness_);
        if (power > 0.0f && power <= 1.0f) value = static_cast<uint8_t>(power * 255.0f + 0.5f);
      }
      falloff[j] = value;
    }
  }

  const float textured_diffuse = opacity * k_diffuse_ * (1.0f - texture_opacity_);
  // Here the bound image decides, not the name as in the tables, so a material whose named texture
  // has not been found gets its full diffuse colour.
  if (texture_.Get()) {
    packed_diffuse_ =
        alpha_bits | PackRounded(0, textured_diffuse * diffuse_.x, textured_diffuse * diffuse_.y,
                                 textured_diffuse * diffuse_.z);
  } else {
    packed_diffuse_ = alpha_bits | PackRounded(0, k_diffuse_ * diffuse_.x * opacity,
                                               k_diffuse_ * diffuse_.y * opacity,
                                               k_diffuse_ * diffuse_.z * opacity);
  }
  packed_ambient_ = PackRounded(0xFF, amb.x, amb.y, amb.z);
  // With 0.5 * 1 * 0.5 = 0.25 a channel is 63.75, rounded to 0x40. BuildPrelitTexture multiplies
  // the texels by this colour.
  const float modulation = texture_opacity_ * k_diffuse_ * opacity;
  packed_modulation_ = alpha_bits | PackRounded(0, modulation, modulation, modulation);
  // The same value as reflection_colour_, so a change to one formula belongs in both.
  packed_reflection_ = PackRounded(0xFF, reflection_ * specular_.x, reflection_ * specular_.y,
                                   reflection_ * specular_.z);
  const float base = (1.0f - texture_opacity_) * k_diffuse_ * opacity;
  const float ambient_part = opacity * k_ambient_;
  // The sum may exceed 1; Rounded limits it to 255.
  packed_base_ = PackRounded(0xFF, base * diffuse_.x + ambient_part * ambient_.x,
                             base * diffuse_.y + ambient_part * ambient_.y,
                             base * diffuse_.z + ambient_part * ambient_.z);

  ComputeRenderKey();
  // Only refreshes an image that an earlier direct call has made. It must stay below the packed
  // colours, because it reads packed_modulation_ and packed_diffuse_.
  if (prelit_ && texture_.Get() && bump_texture_.Get()) BuildPrelitTexture();
  // Materials are prepared on the render threads of any number of views.
  static std::atomic<uint64_t> builds{0};
  // Gives each build of any material its own number, starting at 1. Relaxed order is enough
  // because only uniqueness matters and no other data is passed through the counter.
  tables_build_ = builds.fetch_add(1, std::memory_order_relaxed) + 1;
  prepared_ = true;
  Touch();
}

// Treats the bump texture as a height field and stores the surface normal at each pixel as a
// colour: x in blue, y in green, z in red. Without bump pixels, or without memory for the map, it
// returns early and bump_work_ keeps its old value.
void CMaterial::BuildNormalMap() {
  Touch();
  CTextureBitmap* bump_texture = bump_texture_.Get();
  if (!bump_texture) return;
  uint32_t* bump = bump_texture->GetPixels();
  const int32_t width = bump_texture->GetWidth();
  const int32_t height = bump_texture->GetHeight();
  if (!bump || width <= 0 || height <= 0) return;
  CTextureBitmap* map = RefreshImage(normal_map_, *bump_texture, bump);
  uint32_t* out = map ? map->GetPixels() : nullptr;
  if (!out) return;
  bump_work_ = bump_;
  const float scale = bump_work_ * kBumpScale;
  // The weights add up to 255, so a height is at most 255 * 255 = 65025 and the sums of two below
  // fit easily. In an image one pixel wide the neighbour is the pixel itself, which gives no
  // slope.
  auto height_at = [&](int32_t row, int32_t column) {
    // Neighbours wrap around the image, whatever its size.
    const uint32_t p = bump[static_cast<size_t>(row % height) * static_cast<size_t>(width) +
                            static_cast<size_t>(column % width)];
    return static_cast<int32_t>(46 * (p & 0xFF) + 130 * ((p >> 8) & 0xFF) +
                                79 * ((p >> 16) & 0xFF));
  };
  for (int32_t i = 0; i < height; ++i) {
    for (int32_t j = 0; j < width; ++j) {
      const int32_t h00 = height_at(i, j);
      const int32_t h01 = height_at(i, j + 1);
      const int32_t h10 = height_at(i + 1, j);
      const int32_t h11 = height_at(i + 1, j + 1);
      // The slope is the right pair of the 2 x 2 block minus the left pair, and for dy the lower
      // pair minus the upper.
      const float dx = static_cast<float>(h01 + h11 - h00 - h10) * scale;
      const float dy = static_cast<float>(h10 + h11 - h00 - h01) * scale;
      const float n = 1.0f / std::sqrt(dx * dx + dy * dy + 1.0f);
      uint32_t& pixel =
          out[static_cast<size_t>(i) * static_cast<size_t>(width) + static_cast<size_t>(j)];
      // Maps -1..1 to 1..255. Flat ground has dx = dy = 0 and n = 1, which gives red 255 and green
      // and blue 128. Heights come from bump and not from out, so pixels already written do not
      // disturb their neighbours.
      pixel = (pixel & 0xFF000000u) | (ClampByte(n * 127.0f + 128.0f) << 16) |
              (ClampByte(dy * n * 127.0f + 128.0f) << 8) | ClampByte(dx * n * 127.0f + 128.0f);
    }
  }
}

// Bakes the lighting into a copy of the texture: each channel is scaled by the packed modulation
// and the packed diffuse is added. Both come from the last BuildLightingTables, so after a change
// of settings that has to run first.
void CMaterial::BuildPrelitTexture() {
  Touch();
  CTextureBitmap* texture = texture_.Get();
  if (!texture) return;
  uint32_t* source = texture->GetPixels();
  const int32_t width = texture->GetWidth();
  const int32_t height = texture->GetHeight();
  if (!source || width <= 0 || height <= 0) return;
  CTextureBitmap* prelit = RefreshImage(prelit_, *texture, source);
  uint32_t* out = prelit ? prelit->GetPixels() : nullptr;
  if (!out) return;
  const int blend = flags_ & 0x60;
  // Alpha survives when exactly one of the two bits is set; with neither or both the result is
  // opaque.
  const bool keep_alpha = blend == 0x20 || blend == 0x40;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t texel = source[i];
    uint32_t pixel = keep_alpha ? texel & 0xFF000000u : 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
      const uint32_t channel = (texel >> shift) & 0xFF;
      const uint32_t modulation = (packed_modulation_ >> shift) & 0xFF;
      const uint32_t diffuse = (packed_diffuse_ >> shift) & 0xFF;
      // A channel of 255 with modulation 128 and diffuse 64 gives 127 + 64 = 191. Dividing by 256
      // makes full modulation turn 255 into 254. The limit of 255 keeps a bright sum from running
      // into the next channel.
      pixel |= std::min<uint32_t>(255, channel * modulation / 256 + diffuse) << shift;
    }
    out[i] = pixel;
  }
}

}  // namespace plenar
