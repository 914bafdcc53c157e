/*
 * Works out how far quantisation may move a mesh's values, then checks a decoded mesh against its
 * input corner by corner. The tolerances come from measuring the input with the codec's own bound
 * and level functions, so they follow the same parameters as the encoder. The comparison splits
 * the decoded polygons and the remap's corner positions into parallel runs, so one polygon and
 * corner number selects the same corner in both. The remap entry then leads to the input's values.
 * Counts and list sizes are checked first, because the corner loop relies on them for its
 * indexing.
 */
#include "tools/mesh_io/mesh_compare.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "player/codecs/mesh/attribute_quantizer.h"
#include "player/codecs/mesh/property_coding.h"

namespace plenar::tools {

namespace {

// Splits at negative entries: {0, 1, 2, -1, 3, 4, 5, -1} gives {0, 1, 2} and {3, 4, 5}. The last
// separator opens an empty run, which is dropped, so a list with or without a final separator
// gives the same runs. Empty runs further forward are kept, so that polygon numbers don't shift.
std::vector<std::vector<int32_t>> SplitRuns(const std::vector<int32_t>& list) {
  std::vector<std::vector<int32_t>> runs(1);
  for (int32_t v : list) {
    if (v >= 0) {
      runs.back().push_back(v);
    } else {
      runs.emplace_back();
    }
  }
  if (runs.back().empty()) runs.pop_back();
  return runs;
}

double Magnitude(const std::vector<float>& values) {
  double m = 0;
  for (float v : values) m = std::max(m, std::fabs(static_cast<double>(v)));
  return m;
}

// The largest component difference of two values of n floats.
double Difference(const float* a, const float* b, int n) {
  double d = 0;
  for (int k = 0; k < n; ++k) {
    // Widened before subtracting, so that the measurement adds no float rounding of its own.
    d = std::max(d, std::fabs(static_cast<double>(a[k]) - static_cast<double>(b[k])));
  }
  return d;
}

// The angle between two directions, or 0 when the first is too short to have one.
double Angle(const float* a, const float* b) {
  const double la = std::sqrt(double{a[0]} * a[0] + double{a[1]} * a[1] + double{a[2]} * a[2]);
  const double lb = std::sqrt(double{b[0]} * b[0] + double{b[1]} * b[1] + double{b[2]} * b[2]);
  // A direction that collapsed to nothing gets 3.2, which is more than pi and more than the 3.15
  // cap on the normal tolerance, so it fails at any bit count.
  if (!(la > 1e-20) || !(lb > 1e-20)) return la > 1e-20 ? 3.2 : 0.0;
  const double c = (double{a[0]} * b[0] + double{a[1]} * b[1] + double{a[2]} * b[2]) / (la * lb);
  // Rounding can push the cosine of parallel vectors just past 1, where acos would return NaN.
  return std::acos(std::clamp(c, -1.0, 1.0));
}

std::string At(size_t polygon, size_t corner) {
  return " at corner " + std::to_string(corner) + " of decoded polygon " + std::to_string(polygon);
}

}  // namespace

MeshTolerances QuantisationTolerances(const MeshFile& input,
                                      const qc::MeshCodecParameters& parameters) {
  MeshTolerances t;
  // One entry per corner, repeats included, without the separators, which are not vertex numbers.
  std::vector<int32_t> used;
  for (int32_t v : input.polygons) {
    if (v >= 0) used.push_back(v);
  }
  const qc::PositionSet set{input.positions, used};
  float min[3];
  float range = 1;
  qc::MeasurePositionBounds({&set, 1}, min, &range);
  const int32_t n = qc::PositionLevels(parameters[qc::kParameterPositionBits]);
  const double slack = 1e-6 * (Magnitude(input.positions) + range);
  // Rounding to the nearest level errs by at most half a step: a range of 2 over 1000 levels gives
  // 2 / 2000 = 0.001. With no levels the whole range is allowed. The slack grows with the
  // coordinates because float rounding does too.
  t.position = (n > 0 ? range / (2.0 * n) : range) + slack;

  if (!input.tex_coords.empty()) {
    float tex_min[2];
    float tex_range = 1;
    qc::MeasureTexCoordBounds(input.tex_coords, tex_min, &tex_range);
    const int32_t tn = qc::TexCoordLevels(parameters[qc::kParameterTexCoordBits]);
    t.tex_coord = (tn > 0 ? tex_range / (2.0 * tn) : tex_range) +
                  1e-6 * (Magnitude(input.tex_coords) + tex_range);
  }
  const int normal_bits = parameters[qc::kParameterNormalBits];
  // With 10 bits this is 8.2 / 1024 + 0.0001, about 0.0081 radians. The cap matters at very low
  // bit counts: 1 bit would give 4.1, beyond the largest possible angle.
  t.normal_angle = std::min(3.15, 8.2 / std::ldexp(1.0, normal_bits) + 1e-4);

  int bits[3];
  qc::ColourBitsForSelector(parameters[qc::kParameterColourSelector], bits);
  const double half[3] = {0.9999 / (2.0 * qc::ColourLevels(bits[0])),
                          1.1918 / (2.0 * qc::ColourLevels(bits[1])),
                          1.0453 / (2.0 * qc::ColourLevels(bits[2]))};
  // Rows of the conversion back to red, green and blue; its inexact inverse adds < 3e-4.
  const double rows[3][2] = {{0.9562, 0.621}, {0.2717, 0.6485}, {1.1053, 1.702}};
  // The coefficients carry no sign, so the three errors add up as in the worst case, and the
  // largest row bounds every channel. With 255 levels for each component the last row wins, at
  // about 0.0080 before the margin below.
  for (const auto& row : rows) {
    t.colour = std::max(t.colour, half[0] + row[0] * half[1] + row[1] * half[2]);
  }
  t.colour += 1e-3;
  return t;
}

// Fills errors only when the whole mesh passes; on a returned message it is left as it was.
std::string CompareDecodedMesh(const MeshFile& input, const MeshFile& decoded,
                               const qc::TopologyRemap& remap, const MeshTolerances& tolerances,
                               MeshErrors* errors) {
  MeshErrors found;
  const std::vector<std::vector<int32_t>> polygons = SplitRuns(decoded.polygons);
  const std::vector<std::vector<int32_t>> positions = SplitRuns(remap.corner_positions);
  if (polygons.size() != positions.size() || polygons.size() != remap.polygon_numbers.size()) {
    return "decoded " + std::to_string(polygons.size()) + " polygons, remap tables list " +
           std::to_string(positions.size());
  }
  if (static_cast<int64_t>(polygons.size()) != input.polygon_count()) {
    return "decoded " + std::to_string(polygons.size()) + " polygons, input has " +
           std::to_string(input.polygon_count());
  }
  const bool tex = !input.tex_coord_indices.empty();
  const bool normals = !input.normal_indices.empty();
  const bool colours = !input.colours.empty();
  // These lists run parallel to the polygon list, separators included, so sizes must match for one
  // index to serve both. Colours belong to vertices instead and are measured against the
  // positions.
  if (tex && decoded.tex_coord_indices.size() != decoded.polygons.size()) {
    return "texture coordinates lost";
  }
  if (normals && decoded.normal_indices.size() != decoded.polygons.size()) return "normals lost";
  if (colours && decoded.colours.size() != decoded.positions.size()) return "colours lost";

  size_t first_corner = 0;
  for (size_t j = 0; j < polygons.size(); ++j) {
    if (polygons[j].size() != positions[j].size()) {
      return "decoded polygon " + std::to_string(j) + " has " + std::to_string(polygons[j].size()) +
             " corners, remap tables list " + std::to_string(positions[j].size());
    }
    for (size_t k = 0; k < polygons[j].size(); ++k) {
      const size_t at = first_corner + k;  // position in the decoded lists
      const int32_t position = positions[j][k];
      // The remap gives a place in input.polygons, not a vertex number, so the same value also
      // selects the corner's entries in the input's texture and normal index lists.
      if (position < 0 || static_cast<size_t>(position) >= input.polygons.size()) {
        return "remap position out of range" + At(j, k);
      }
      const int32_t in_v = input.polygons[position];
      const int32_t out_v = polygons[j][k];
      // Only the upper end needs checking, since SplitRuns keeps no negative entries. Vertex 7
      // needs 7 * 3 + 3 = 24 floats.
      if (static_cast<size_t>(out_v) * 3 + 3 > decoded.positions.size()) {
        return "decoded vertex out of range" + At(j, k);
      }
      found.position = std::max(
          found.position, Difference(&input.positions[3 * in_v], &decoded.positions[3 * out_v], 3));
      // The maximum runs over all corners so far, but earlier ones have passed, so this corner is
      // the one that exceeded it.
      if (found.position > tolerances.position) return "position differs" + At(j, k);
      if (colours) {
        found.colour = std::max(
            found.colour, Difference(&input.colours[3 * in_v], &decoded.colours[3 * out_v], 3));
        if (found.colour > tolerances.colour) return "colour differs" + At(j, k);
      }
      // A property bound through index lists: the values at both corners.
      auto compare = [&](const char* what, const std::vector<float>& in_values,
                         const std::vector<int32_t>& in_indices,
                         const std::vector<float>& out_values,
                         const std::vector<int32_t>& out_indices, size_t components, auto measure,
                         double tolerance, double* largest) -> std::string {
        const int32_t a = in_indices[position];
        const int32_t b = out_indices[at];
        if (b < 0 || static_cast<size_t>(b) * components + components > out_values.size()) {
          return std::string(what) + " index out of range" + At(j, k);
        }
        *largest =
            std::max(*largest, measure(&in_values[components * a], &out_values[components * b]));
        return *largest > tolerance ? std::string(what) + " differs" + At(j, k) : "";
      };
      if (tex) {
        const std::string difference = compare(
            "texture coordinate", input.tex_coords, input.tex_coord_indices, decoded.tex_coords,
            decoded.tex_coord_indices, 2,
            [](const float* x, const float* y) { return Difference(x, y, 2); },
            tolerances.tex_coord, &found.tex_coord);
        if (!difference.empty()) return difference;
      }
      if (normals) {
        const std::string difference =
            compare("normal", input.normals, input.normal_indices, decoded.normals,
                    decoded.normal_indices, 3, Angle, tolerances.normal_angle, &found.normal_angle);
        if (!difference.empty()) return difference;
      }
    }
    // The extra 1 steps over the separator: after a first polygon of 4 corners, the second starts
    // at 5.
    first_corner += polygons[j].size() + 1;
  }
  if (errors != nullptr) *errors = found;
  return "";
}

}  // namespace plenar::tools
