#include "player/codecs/mesh/attribute_quantizer.h"

#include <algorithm>
#include <cmath>

namespace plenar::qc {

namespace {

// Scale and offset of the colour channels: double precision when quantising, single
// precision when dequantising.
constexpr double kColourScale[3] = {0.9999, 1.1918, 1.0453};
constexpr double kColourOffset[3] = {0.0, 0.5959, 0.5227};
constexpr float kColourScaleF[3] = {0.9999f, 1.1918f, 1.0453f};
constexpr float kColourOffsetF[3] = {0.0f, 0.5959f, 0.5227f};

bool BitsInRange(int bits) { return bits > 0 && bits <= kMaxQuantizationBits; }

// round(x) clamped to the levels 0..n; NaN gives 0.
float ClampLevel(double x, int32_t n) {
  const double r = RoundHalfAway(x);
  if (!(r >= 0.0)) return 0.0f;
  return static_cast<float>(std::min(r, static_cast<double>(n)));
}

// round(n x (value - min) / range), as the texture and position quantisers share it.
void QuantizeAxes(std::span<float> values, size_t axes, int32_t n, const float* min, float range) {
  for (size_t i = 0; i + axes <= values.size(); i += axes) {
    for (size_t k = 0; k < axes; ++k) {
      const double scaled =
          range > 0.0f ? static_cast<double>(n) *
                             (static_cast<double>(values[i + k]) - static_cast<double>(min[k])) /
                             static_cast<double>(range)
                       : 0.0;
      values[i + k] = ClampLevel(scaled, n);
    }
  }
}

// The fraction q / n in single precision, 0 without levels.
float Fraction(float q, int32_t n) { return n > 0 ? q / static_cast<float>(n) : 0.0f; }

// min + range x (q / n) per axis, in single precision (Fraction's terms). Every decoded
// coordinate passes here: the level test is made once, the axis constants sit in locals
// and the axis loop is unrolled, which its constant count alone did not get.
template <size_t axes>
void DequantizeAxes(std::span<const float> quantised, int32_t n, const float* min, float range,
                    std::span<float> out) {
  const size_t end = std::min(quantised.size(), out.size());
  const float levels = static_cast<float>(n);
  float low[axes];
  for (size_t k = 0; k < axes; ++k) low[k] = min[k];
  const float* in = quantised.data();
  float* to = out.data();
  if (n <= 0) {
    for (size_t i = 0; i + axes <= end; i += axes) {
      for (size_t k = 0; k < axes; ++k) to[i + k] = low[k] + range * 0.0f;
    }
    return;
  }
  for (size_t i = 0; i + axes <= end; i += axes) {
#pragma GCC unroll 4
    for (size_t k = 0; k < axes; ++k) to[i + k] = low[k] + range * (in[i + k] / levels);
  }
}

// Grows the bounds by the point, starting from 32767 and -32768.
void Extend(const float* point, size_t axes, float* min, float* max) {
  for (size_t k = 0; k < axes; ++k) {
    min[k] = std::min(min[k], point[k]);
    max[k] = std::max(max[k], point[k]);
  }
}

// The larger extent, or 1 when it is not positive (all values equal or no values).
float RangeOf(const float* min, const float* max, size_t axes) {
  float range = max[0] - min[0];
  for (size_t k = 1; k < axes; ++k) range = std::max(range, max[k] - min[k]);
  return range > 0.0f ? range : 1.0f;
}

}  // namespace

int32_t ColourLevels(int bits) { return BitsInRange(bits) ? (int32_t{1} << bits) - 1 : 0; }

int32_t TexCoordLevels(int bits) {
  if (!BitsInRange(bits)) return 0;
  return bits < 8 ? (int32_t{1} << bits) - 1 : (int32_t{1} << bits) - (int32_t{1} << (bits - 8));
}

int32_t PositionLevels(int bits) {
  if (!BitsInRange(bits)) return 0;
  return bits < 10 ? (int32_t{1} << bits) - 1 : (int32_t{1} << bits) - (int32_t{1} << (bits - 10));
}

void QuantizeColours(std::span<float> colours, const int bits[3]) {
  for (size_t i = 0; i + 3 <= colours.size(); i += 3) {
    for (int k = 0; k < 3; ++k) {
      const int32_t n = ColourLevels(bits[k]);
      colours[i + k] = ClampLevel(
          (static_cast<double>(colours[i + k]) + kColourOffset[k]) / kColourScale[k] * n, n);
    }
  }
}

void DequantizeColours(std::span<const float> quantised, const int bits[3], std::span<float> out) {
  for (size_t i = 0; i + 3 <= quantised.size() && i + 3 <= out.size(); i += 3) {
    for (int k = 0; k < 3; ++k) {
      out[i + k] =
          Fraction(quantised[i + k], ColourLevels(bits[k])) * kColourScaleF[k] - kColourOffsetF[k];
    }
  }
}

void MeasureTexCoordBounds(std::span<const float> tex_coords, float min[2], float* range) {
  float max[2] = {-32768.0f, -32768.0f};
  min[0] = min[1] = 32767.0f;
  for (size_t i = 0; i + 2 <= tex_coords.size(); i += 2) Extend(&tex_coords[i], 2, min, max);
  *range = RangeOf(min, max, 2);
}

void QuantizeTexCoords(std::span<float> tex_coords, int bits, const float min[2], float range) {
  QuantizeAxes(tex_coords, 2, TexCoordLevels(bits), min, range);
}

void DequantizeTexCoords(std::span<const float> quantised, int bits, const float min[2],
                         float range, std::span<float> out) {
  DequantizeAxes<2>(quantised, TexCoordLevels(bits), min, range, out);
}

void MeasurePositionBounds(std::span<const PositionSet> sets, float min[3], float* range) {
  float max[3] = {-32768.0f, -32768.0f, -32768.0f};
  min[0] = min[1] = min[2] = 32767.0f;
  for (const PositionSet& set : sets) {
    for (int32_t id : set.vertex_ids) {
      if (id < 0 || 3 * static_cast<size_t>(id) + 3 > set.positions.size()) continue;
      Extend(&set.positions[3 * static_cast<size_t>(id)], 3, min, max);
    }
  }
  *range = RangeOf(min, max, 3);
}

void QuantizePositions(std::span<float> positions, int bits, const float min[3], float range) {
  QuantizeAxes(positions, 3, PositionLevels(bits), min, range);
}

void DequantizePositions(std::span<const float> quantised, int bits, const float min[3],
                         float range, std::span<float> out) {
  DequantizeAxes<3>(quantised, PositionLevels(bits), min, range, out);
}

}  // namespace plenar::qc
