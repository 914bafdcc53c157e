// Quantisation of mesh attributes before prediction: colours (in YIQ form), texture
// coordinates and positions become integer levels, kept as integer-valued floats in the
// caller's arrays, and come back as floats through the inverse mappings.
//
//   colour Y, I, Q    N = 2^b - 1               q = round((Y + 0.0) / 0.9999 x N)
//                                                q = round((I + 0.5959) / 1.1918 x N)
//                                                q = round((Q + 0.5227) / 1.0453 x N)
//   texture u, v      N = 2^b - 1 (b < 8),      q = round(N x (u - min u) / range)
//                     else 2^b - 2^(b - 8)
//   position x, y, z  N = 2^b - 1 (b < 10),     q = round(N x (x - min x) / range)
//                     else 2^b - 2^(b - 10)
//
// Rounding is half away from zero. One range serves every axis of an attribute: the
// largest per-axis extent.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

namespace plenar::qc {

// A float holds integers exactly up to 2^24, so no attribute is quantised finer.
inline constexpr int kMaxQuantizationBits = 24;

// Half away from zero: x + 0.5 truncated for x >= 0, x - 0.5 truncated otherwise. NaN
// stays NaN. Inline: the predictors round every coordinate they form.
inline double RoundHalfAway(double x) {
  return x >= 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
}

// Levels N for b bits (0 for b <= 0 or b > kMaxQuantizationBits).
int32_t ColourLevels(int bits);
int32_t TexCoordLevels(int bits);
int32_t PositionLevels(int bits);

// Quantises (Y, I, Q) triples in place with bits[0..2] for the three channels. Levels
// are clamped to 0..N (NaN gives 0), so colours outside the unit cube stay codable.
void QuantizeColours(std::span<float> colours, const int bits[3]);

// The inverse, in single precision: Y = q / N x 0.9999 - 0.0, I = q / N x 1.1918 -
// 0.5959, Q = q / N x 1.0453 - 0.5227. A channel of 0 levels decodes to its offset.
// out must be as long as quantised.
void DequantizeColours(std::span<const float> quantised, const int bits[3], std::span<float> out);

// The bounds of (u, v) pairs: min starts at 32767 and max at -32768 per axis; range is
// the larger extent, or 1 when that is not positive (every value then quantises to 0).
void MeasureTexCoordBounds(std::span<const float> tex_coords, float min[2], float* range);

// Quantises (u, v) pairs in place, clamped to 0..N (NaN gives 0; a range that is not
// positive gives 0 everywhere).
void QuantizeTexCoords(std::span<float> tex_coords, int bits, const float min[2], float range);

// u = min u + range x (q / N), v = range x (q / N) + min v; 0 levels give the minimum.
void DequantizeTexCoords(std::span<const float> quantised, int bits, const float min[2],
                         float range, std::span<float> out);

// The positions of one face set and the vertices whose positions count (the coded ones).
struct PositionSet {
  std::span<const float> positions;     // x, y, z per vertex
  std::span<const int32_t> vertex_ids;  // indices into positions
};

// The bounds over the listed vertices of all sets, as for texture coordinates (ids
// outside a set's positions are skipped).
void MeasurePositionBounds(std::span<const PositionSet> sets, float min[3], float* range);

// Quantises (x, y, z) triples in place, clamped to 0..N as for texture coordinates.
void QuantizePositions(std::span<float> positions, int bits, const float min[3], float range);

// x = min x + range x (q / N); 0 levels give the minimum. out may be quantised itself.
void DequantizePositions(std::span<const float> quantised, int bits, const float min[3],
                         float range, std::span<float> out);

}  // namespace plenar::qc
