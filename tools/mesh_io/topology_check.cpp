/*
 * Sends one face set through conversion, encoding, remap building and decoding, then compares what
 * came out with the caller's own index list. The two sides number vertices and corners
 * differently, so the comparison goes through the remap tables built from the encoder's result.
 * Each codec step needs the output of the one before, and the first non-zero result ends the run.
 * A failed step is recorded apart from a difference, which means that the steps ran but the output
 * does not match.
 */
#include "tools/mesh_io/topology_check.h"

#include <algorithm>
#include <memory>
#include <span>

#include "player/codecs/mesh/face_set_conversion.h"
#include "player/codecs/mesh/topology_decoder.h"
#include "player/codecs/mesh/topology_remap.h"

namespace plenar::tools {

namespace {

// Any negative value ends a polygon. Two in a row give an empty polygon, which keeps later
// polygons at their index, but a final terminator adds none: {0,1,2,-1,3,4,5} gives two polygons
// with or without a closing -1.
std::vector<std::vector<int32_t>> SplitPolygons(std::span<const int32_t> list) {
  std::vector<std::vector<int32_t>> polygons;
  std::vector<int32_t> current;
  for (int32_t c : list) {
    if (c >= 0) {
      current.push_back(c);
      continue;
    }
    polygons.push_back(current);
    current.clear();
  }
  if (!current.empty()) polygons.push_back(current);
  return polygons;
}

std::string Join(const std::vector<int32_t>& values) {
  std::string text;
  for (int32_t v : values) text += " " + std::to_string(v);
  return text;
}

std::string Describe(const char* what, size_t polygon, const std::vector<int32_t>& values) {
  return std::string(what) + " of decoded polygon " + std::to_string(polygon) + ":" + Join(values);
}

// The checks, in order; returns the first difference or "".
std::string Compare(const qc::CMeshCodecFaceSet& face_set, const qc::FaceSetMesh& mesh,
                    const qc::TopologyRemap& remap, const qc::DecodedTopology& decoded,
                    const qc::TopologyCodingResult& decoded_coding) {
  if (decoded.triangle_count() != mesh.triangle_count()) {
    return "triangle count " + std::to_string(decoded.triangle_count()) + ", input has " +
           std::to_string(mesh.triangle_count());
  }
  // Decoded vertex numbers against the caller's vertices, through table 0.
  if (remap.vertex_order.size() != decoded_coding.coded_order.size()) {
    return "coded vertex count " + std::to_string(decoded_coding.coded_order.size()) +
           ", encoder coded " + std::to_string(remap.vertex_order.size());
  }
  // Several coded vertices may carry one decoded number, as split copies do, but all must lead to
  // the same input vertex. If two coded vertices with number 1 map to 7 and 7, that passes; 7 and
  // 9 is a difference. Numbers no coded vertex uses stay -1.
  std::vector<int32_t> caller_of(static_cast<size_t>(decoded.vertex_count), -1);
  for (size_t k = 0; k < decoded_coding.coded_order.size(); ++k) {
    const int32_t id = decoded_coding.graph.vertices[decoded_coding.coded_order[k]].vertex_id;
    if (id < 0 || id >= decoded.vertex_count) return "decoded vertex number out of range";
    if (caller_of[id] < 0) caller_of[id] = remap.vertex_order[k];
    if (caller_of[id] != remap.vertex_order[k]) {
      return "decoded vertex " + std::to_string(id) + " stands for input vertices " +
             std::to_string(caller_of[id]) + " and " + std::to_string(remap.vertex_order[k]);
    }
  }

  // Input polygons as ranges of positions in the coordinate index list.
  std::vector<std::vector<int32_t>> input_polygons;
  std::vector<int32_t> positions;
  // The extra step at p == size closes a last polygon that has no terminator: {4,5,6,-1,7,8,9}
  // gives positions {0,1,2} and {4,5,6}. A list that does end in -1 gets an empty polygon at its
  // end, which the final loop ignores.
  for (size_t p = 0; p <= face_set.coordinate_indices.size(); ++p) {
    if (p == face_set.coordinate_indices.size() || face_set.coordinate_indices[p] < 0) {
      input_polygons.push_back(positions);
      positions.clear();
      continue;
    }
    positions.push_back(static_cast<int32_t>(p));
  }
  const std::vector<std::vector<int32_t>> decoded_polygons = SplitPolygons(decoded.polygon_corners);
  const std::vector<std::vector<int32_t>> remapped = SplitPolygons(remap.corner_positions);
  // The loop below reads all three lists with the same index, so their lengths must agree first.
  if (decoded_polygons.size() != remapped.size() ||
      decoded_polygons.size() != remap.polygon_numbers.size()) {
    return "decoded " + std::to_string(decoded_polygons.size()) + " polygons, remap tables list " +
           std::to_string(remapped.size());
  }
  std::vector<uint8_t> seen(input_polygons.size(), 0);
  for (size_t p = 0; p < decoded_polygons.size(); ++p) {
    const std::vector<int32_t>& corners = decoded_polygons[p];
    const std::vector<int32_t>& where = remapped[p];
    if (corners.size() != where.size()) return Describe("corner count", p, corners);
    std::vector<int32_t> decoded_vertices;
    std::vector<int32_t> input_vertices;
    for (size_t i = 0; i < corners.size(); ++i) {
      // Decoded corners index the decoded vertex table, while remapped corners are positions in
      // the caller's list. Both are brought to input vertex numbers before comparing.
      const int32_t vertex = decoded.vertex_triangles[corners[i]];
      decoded_vertices.push_back(caller_of[vertex]);
      input_vertices.push_back(face_set.coordinate_indices[where[i]]);
    }
    if (decoded_vertices != input_vertices) {
      return Describe("vertices", p, decoded_vertices) + "; the input has" + Join(input_vertices);
    }
    const int32_t number = remap.polygon_numbers[p];
    if (number < 0 || static_cast<size_t>(number) >= input_polygons.size()) {
      return "polygon number " + std::to_string(number) + " out of range";
    }
    // Tests the old value and marks the polygon in one step.
    if (seen[number]++) return "input polygon " + std::to_string(number) + " decoded twice";
    // The decoded corners are the input polygon's, in its order, from another start.
    std::vector<int32_t> expected = input_polygons[number];
    // Positions are unique within a polygon even where a vertex repeats, so the start is
    // unambiguous. For expected {4,5,6,7} and where {6,7,4,5}, rotating to 6 gives a match;
    // {6,5,4,7} fails because the direction is reversed. An empty polygon searches for -1, which
    // is never a position, and is reported.
    const auto start = std::find(expected.begin(), expected.end(), where.empty() ? -1 : where[0]);
    if (start == expected.end()) return Describe("corner positions", p, where);
    std::rotate(expected.begin(), start, expected.end());
    if (expected != where) return Describe("corner positions", p, where);
  }
  for (size_t q = 0; q < input_polygons.size(); ++q) {
    // Polygons with fewer than three corners form no triangle, so they may be absent from the
    // output.
    if (!seen[q] && input_polygons[q].size() >= 3) {
      return "input polygon " + std::to_string(q) + " was not decoded";
    }
  }
  return "";
}

}  // namespace

TopologyRoundTrip RoundTripTopology(const qc::CMeshCodecFaceSet& face_set) {
  TopologyRoundTrip trip;
  // Returns the record with whatever earlier steps already filled in.
  auto fail = [&](int result, const char* step) {
    trip.result = result;
    trip.failed_step = step;
    return trip;
  };
  qc::FaceSetMesh mesh;
  if (int r = qc::ConvertFaceSetToMesh(face_set, &mesh); r != 0) return fail(r, "convert");
  trip.triangles = mesh.triangle_count();
  // The last number plus one, so polygon numbers skipped before it are counted too.
  trip.polygons = mesh.polygon_numbers.empty() ? 0 : mesh.polygon_numbers.back() + 1;
  {
    // Sorts a copy, because the mesh's corner order is still needed for encoding. Corners
    // {0,1,2,2,1,3} count as 4 vertices.
    std::vector<int32_t> used = mesh.vertex_triangles;
    std::sort(used.begin(), used.end());
    trip.vertices = std::unique(used.begin(), used.end()) - used.begin();
  }
  const qc::FaceSetTopology topology = mesh.topology();
  std::vector<qc::TopologyCodingResult> coding;
  std::unique_ptr<qc::CMeshByteBuffer> stream;
  if (int r = qc::EncodeTopology({&topology, 1}, &coding, &stream, nullptr, &trip.stream,
                                 &trip.commands);
      r != 0) {
    return fail(r, "encode");
  }
  trip.coded_vertices = static_cast<int64_t>(coding[0].coded_order.size());
  trip.stream_bytes.assign(stream->bytes().begin(), stream->bytes().end());
  qc::TopologyRemap remap;
  if (int r =
          qc::BuildTopologyRemap(coding[0], mesh.corner_triangles, mesh.polygon_numbers, &remap);
      r != 0) {
    return fail(r, "remap");
  }
  std::vector<qc::DecodedTopology> decoded;
  std::vector<qc::TopologyCodingResult> decoded_coding;
  // Decodes from the copied bytes alone, so nothing the encoder held in memory can help the
  // decoder.
  if (int r = qc::DecodeTopology(trip.stream_bytes, &decoded, &decoded_coding); r != 0) {
    return fail(r, "decode");
  }
  // The result stays 0 here since no step failed; the difference text alone makes the trip
  // inexact. It also guards the [0] accesses below.
  if (decoded.size() != 1) {
    trip.difference = "decoded " + std::to_string(decoded.size()) + " face sets";
    return trip;
  }
  trip.difference = Compare(face_set, mesh, remap, decoded[0], decoded_coding[0]);
  return trip;
}

}  // namespace plenar::tools
