/*
 * Rebuilds per-face-set positions, colours, normals, texture coordinates and corner indices from
 * their coded streams. The public functions at the end run the matching Body through
 * GuardAllocation, and each Body stops at the first error, leaving the face sets already handled
 * filled in. Graphs, meshes, wedges and quantised positions are parallel arrays indexed by face
 * set. Topology has to be decoded first, since vertex and triangle counts are read from it. A
 * property's index stream comes before its values, because the wedges it yields decide how many
 * values to expect, and positions come before normals, which are rebuilt from the quantised
 * positions.
 */
#include <algorithm>

#include "player/codecs/mesh/attribute_coding.h"
#include "player/codecs/mesh/attribute_quantizer.h"
#include "player/codecs/mesh/attribute_stream.h"
#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/index_stream.h"
#include "player/codecs/mesh/normal_table.h"
#include "player/codecs/mesh/property_coding.h"

namespace plenar::qc {

namespace {

// Per face set the entries its stream must hold when it has the property: one per
// distinct wedge, or one per decoded vertex.
std::vector<int64_t> ExpectedCounts(std::span<const PropertyWedges> wedges,
                                    std::span<const DecodedFaceSetMesh> meshes) {
  std::vector<int64_t> counts(meshes.size());
  for (size_t s = 0; s < meshes.size(); ++s) {
    // A null result selects the vertex-bound case. A face set with 8 vertices and 24 distinct
    // wedges expects 24 entries, and with no wedges bound it expects 8.
    const PropertyWedges* w = CornerBound(wedges, s);
    counts[s] =
        w != nullptr ? static_cast<int64_t>(w->wedges.size()) : meshes[s].topology.vertex_count;
  }
  return counts;
}

// Works in two passes, because one stream holds the entries of all face sets: the first prepares
// every record from its graph, the second rebuilds and dequantises. Unlike the other properties,
// positions have no early exit for an empty stream.
int PositionsBody(std::span<const uint8_t> stream, const FaceSetGraphs& graphs,
                  std::span<DecodedFaceSetMesh> meshes, std::vector<std::vector<float>>* quantised,
                  MeshCodecStages* stages) {
  RETURN_IF(meshes.size() != graphs.size(), kQcErr);
  std::vector<PositionRecord> records(meshes.size());
  std::vector<PositionPlan> plans(meshes.size());
  for (size_t s = 0; s < meshes.size(); ++s) {
    // The kinds follow from the graph alone, so the entries are set up before any stream data is
    // read, and the plan is kept for the reconstruction below.
    RETURN_IF_ERROR(PositionKindsForDecoding(graphs.graph(s), &records[s].entries, &plans[s]));
  }
  float min[3];
  float range = 0.0f;
  // One minimum and one range serve all face sets, while the bit count is taken from each record.
  RETURN_IF_ERROR(ReadPositionStream(stream, records, min, &range));
  if (quantised != nullptr) quantised->assign(meshes.size(), {});
  std::vector<float> unkept;
  for (size_t s = 0; s < meshes.size(); ++s) {
    DecodedFaceSetMesh& mesh = meshes[s];
    // Writes straight into the caller's vector when the levels are wanted, otherwise into a
    // scratch vector that becomes the mesh's positions.
    std::vector<float>& levels = quantised != nullptr ? (*quantised)[s] : unkept;
    RETURN_IF_ERROR(ReconstructPositions(graphs.graph(s), records[s].entries,
                                         mesh.topology.vertex_count, &levels, &plans[s]));
    if (quantised != nullptr) {
      // The caller's levels must survive for decoding the normals, so the dequantised values go
      // into a separate array of the same length.
      mesh.positions.resize(levels.size());
      DequantizePositions(levels, records[s].bits, min, range, mesh.positions);
    } else {
      // Not kept: dequantised where they are, which spares the positions a zero-fill.
      DequantizePositions(levels, records[s].bits, min, range, levels);
      mesh.positions = std::move(levels);
    }
    ReportMeshCodecStage(stages, "geometry");
  }
  return kQcOk;
}

// The wedges are those the colour index stream produced. They choose between reconstruction at
// wedges and at vertices, separately for each face set.
int ColoursBody(std::span<const uint8_t> stream, const FaceSetGraphs& graphs,
                std::span<const PropertyWedges> wedges, std::span<DecodedFaceSetMesh> meshes,
                MeshCodecStages* stages) {
  RETURN_IF(meshes.size() != graphs.size(), kQcErr);
  // An empty stream is valid and leaves the colours untouched, with no stage reported.
  if (stream.empty()) return kQcOk;
  std::vector<ColourRecord> records;
  RETURN_IF_ERROR(ReadColourStream(stream, ExpectedCounts(wedges, meshes), &records));
  for (size_t s = 0; s < meshes.size(); ++s) {
    const ColourRecord& record = records[s];
    // Empty residuals mean this face set has no colours, even though others in the stream may. The
    // stage below is reported either way.
    if (!record.residuals.empty()) {
      std::vector<float> quantised;
      if (const PropertyWedges* w = CornerBound(wedges, s)) {
        RETURN_IF_ERROR(ReconstructColoursAtWedges(graphs.graph(s), w->binding(), record.residuals,
                                                   &quantised));
      } else {
        RETURN_IF_ERROR(ReconstructColoursAtVertices(graphs.graph(s), record.residuals,
                                                     meshes[s].topology.vertex_count, &quantised));
      }
      meshes[s].colours.resize(quantised.size());
      DequantizeColours(quantised, record.bits, meshes[s].colours);
    }
    ReportMeshCodecStage(stages, "color");
  }
  return kQcOk;
}

int NormalsBody(std::span<const uint8_t> stream, const FaceSetGraphs& graphs,
                std::span<const PropertyWedges> wedges,
                std::span<const std::vector<float>> quantised_positions,
                std::span<DecodedFaceSetMesh> meshes, MeshCodecStages* stages) {
  // Normals need the levels that DecodePositions hands out when its quantised argument is not
  // null, one vector per face set.
  RETURN_IF(meshes.size() != graphs.size() || quantised_positions.size() != meshes.size(), kQcErr);
  if (stream.empty()) return kQcOk;
  std::vector<NormalRecord> records;
  RETURN_IF_ERROR(ReadNormalStream(stream, ExpectedCounts(wedges, meshes), &records));
  // One table per bits, each built once: face sets that alternate their bits must not
  // cost a rebuild each.
  std::vector<CNormalTable> tables(kMaxNormalTableBits + 1);
  for (size_t s = 0; s < meshes.size(); ++s) {
    const NormalRecord& record = records[s];
    if (!record.indices.empty()) {
      // The bit count is the slot number, hence the one extra slot for kMaxNormalTableBits itself.
      // Face sets with 6, 8 and 6 bits use slots 6, 8 and 6, and the third finds its table already
      // built.
      CNormalTable& table = tables[record.bits];
      if (table.bits != record.bits) RETURN_IF_ERROR(BuildNormalTable(&table, record.bits));
      if (const PropertyWedges* w = CornerBound(wedges, s)) {
        RETURN_IF_ERROR(ReconstructNormalsAtWedges(graphs.graph(s), w->binding(), record.indices,
                                                   quantised_positions[s], table,
                                                   &meshes[s].normals));
      } else {
        RETURN_IF_ERROR(ReconstructNormalsAtVertices(
            graphs.graph(s), record.indices, quantised_positions[s], table,
            meshes[s].topology.vertex_count, &meshes[s].normals));
      }
    }
    ReportMeshCodecStage(stages, "normal");
  }
  return kQcOk;
}

// Follows the same path as the colours, but the bounds needed to dequantise come with each record.
int TexCoordsBody(std::span<const uint8_t> stream, const FaceSetGraphs& graphs,
                  std::span<const PropertyWedges> wedges, std::span<DecodedFaceSetMesh> meshes,
                  MeshCodecStages* stages) {
  RETURN_IF(meshes.size() != graphs.size(), kQcErr);
  if (stream.empty()) return kQcOk;
  std::vector<TexCoordRecord> records;
  RETURN_IF_ERROR(ReadTexCoordStream(stream, ExpectedCounts(wedges, meshes), &records));
  for (size_t s = 0; s < meshes.size(); ++s) {
    const TexCoordRecord& record = records[s];
    if (!record.entries.empty()) {
      std::vector<float> quantised;
      if (const PropertyWedges* w = CornerBound(wedges, s)) {
        RETURN_IF_ERROR(ReconstructTexCoordsAtWedges(graphs.graph(s), w->binding(), record.entries,
                                                     &quantised));
      } else {
        RETURN_IF_ERROR(ReconstructTexCoordsAtVertices(
            graphs.graph(s), record.entries, meshes[s].topology.vertex_count, &quantised));
      }
      // Minimum and range belong to this face set alone, so they must not be carried over to the
      // next one.
      const float min[2] = {record.min_u, record.min_v};
      meshes[s].tex_coords.resize(quantised.size());
      DequantizeTexCoords(quantised, record.bits, min, record.range, meshes[s].tex_coords);
    }
    ReportMeshCodecStage(stages, "texture");
  }
  return kQcOk;
}

std::vector<int32_t>* CornerIndicesOf(DecodedFaceSetMesh& mesh, MeshStreamKind kind) {
  switch (kind) {
    case MeshStreamKind::kColourIndices:
      return &mesh.colour_corner_indices;
    case MeshStreamKind::kNormalIndices:
      return &mesh.normal_corner_indices;
    // Every kind other than colour and normal indices ends up at the texture coordinates.
    default:
      return &mesh.tex_coord_corner_indices;
  }
}

// Rebuilds the wedges of one property from its seams and indices. The result goes to two places:
// the corner indices into the mesh, and the same table with the distinct wedges into wedges, for
// the value decoder that follows.
int PropertyIndicesBody(std::span<const uint8_t> stream, MeshStreamKind kind,
                        const FaceSetGraphs& graphs, std::span<DecodedFaceSetMesh> meshes,
                        std::vector<PropertyWedges>* wedges, MeshCodecStages* stages) {
  RETURN_IF(meshes.size() != graphs.size(), kQcErr);
  // Sized before the empty-stream exit, so the caller gets one entry per face set even when no
  // property is bound to corners.
  wedges->assign(meshes.size(), {});
  if (stream.empty()) return kQcOk;
  std::vector<IndexStreamLimits> limits(meshes.size());
  for (size_t s = 0; s < meshes.size(); ++s) {
    const CodingGraph g = graphs.graph(s);
    const int64_t counted = graphs.coding(s).interior_edges;
    // A negative interior_edges means the count is not at hand, so the edges are counted here. The
    // reader gets the result as the limit on seam flags.
    limits[s].seams =
        static_cast<size_t>(counted >= 0 ? counted : CountInteriorEdges(g.graph, g.coded_order));
    // The degrees of the coded vertices add up to the wedge limit: four vertices of degree 3 allow
    // at most 12 wedges.
    for (int32_t v : g.coded_order) limits[s].max_wedges += g.graph.vertices[v].degree;
  }
  std::vector<CIndexStreamItem> items;
  RETURN_IF_ERROR(ReadIndexStream(stream, kind, limits, &items));
  for (size_t s = 0; s < meshes.size(); ++s) {
    const CIndexStreamItem& item = items[s];
    if (item.wedge_flags.empty()) {
      // Bound to vertices: the encoder writes nothing else either.
      RETURN_IF(!item.seams_a.empty() || !item.shared_ids.empty(), kQcErr);
    } else {
      const CodingGraph g = graphs.graph(s);
      std::vector<CWedge> all;
      // The seams must be turned into wedges first, because the flags and shared ids are then
      // applied to that list. The graph, slots and coded order have to match the encoder's, or the
      // flags would land on other wedges.
      RETURN_IF_ERROR(
          BuildWedges(g.graph, g.slots, g.coded_order, item.seams_a, item.seams_b, &all));
      RETURN_IF_ERROR(DecodeWedgeIndices(item.wedge_flags, item.shared_ids, all));
      PropertyWedges& out = (*wedges)[s];
      // Needs the wedge indices decoded just above. The mesh receives its copy only after both
      // remaining steps succeed.
      RETURN_IF_ERROR(BuildCornerIndexTable(g.graph, all, meshes[s].topology.triangle_count(),
                                            &out.corner_indices));
      RETURN_IF_ERROR(ListDistinctWedges(all, &out.wedges));
      *CornerIndicesOf(meshes[s], kind) = out.corner_indices;
    }
    ReportMeshCodecStage(stages, "propIndex");
  }
  return kQcOk;
}

}  // namespace

// Pass a quantised vector when normals will be decoded afterwards. With null the levels are
// dequantised in place and lost.
int DecodePositions(std::span<const uint8_t> stream, const FaceSetGraphs& graphs,
                    std::span<DecodedFaceSetMesh> meshes,
                    std::vector<std::vector<float>>* quantised, MeshCodecStages* stages) {
  return internal::GuardAllocation(
      [&] { return PositionsBody(stream, graphs, meshes, quantised, stages); });
}

int DecodeColours(std::span<const uint8_t> stream, const FaceSetGraphs& graphs,
                  std::span<const PropertyWedges> wedges, std::span<DecodedFaceSetMesh> meshes,
                  MeshCodecStages* stages) {
  return internal::GuardAllocation(
      [&] { return ColoursBody(stream, graphs, wedges, meshes, stages); });
}

int DecodeNormals(std::span<const uint8_t> stream, const FaceSetGraphs& graphs,
                  std::span<const PropertyWedges> wedges,
                  std::span<const std::vector<float>> quantised_positions,
                  std::span<DecodedFaceSetMesh> meshes, MeshCodecStages* stages) {
  return internal::GuardAllocation(
      [&] { return NormalsBody(stream, graphs, wedges, quantised_positions, meshes, stages); });
}

int DecodeTexCoords(std::span<const uint8_t> stream, const FaceSetGraphs& graphs,
                    std::span<const PropertyWedges> wedges, std::span<DecodedFaceSetMesh> meshes,
                    MeshCodecStages* stages) {
  return internal::GuardAllocation(
      [&] { return TexCoordsBody(stream, graphs, wedges, meshes, stages); });
}

// Call once per property, with its own kind and its own wedges vector, before decoding that
// property's values.
int DecodePropertyIndices(std::span<const uint8_t> stream, MeshStreamKind kind,
                          const FaceSetGraphs& graphs, std::span<DecodedFaceSetMesh> meshes,
                          std::vector<PropertyWedges>* wedges, MeshCodecStages* stages) {
  return internal::GuardAllocation(
      [&] { return PropertyIndicesBody(stream, kind, graphs, meshes, wedges, stages); });
}

}  // namespace plenar::qc
