/*
 * Codes the positions, colours, normals, texture coordinates and corner indices of all face sets
 * into one stream per property. The public functions at the end run the matching Body through
 * GuardAllocation. A Body fills one record per face set, and the stream is written only after all
 * of them succeed. Two results are passed between calls: EncodePositions yields the quantised
 * positions that EncodeNormals needs, and EncodePropertyIndices yields the wedges that the value
 * encoder of the same property needs. The steps mirror the decoder's, so graph order and wedge
 * order must stay the same on both sides.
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

const MeshProperty& PropertyOf(const FaceSetMesh& mesh, MeshStreamKind kind) {
  switch (kind) {
    case MeshStreamKind::kColourIndices:
      return mesh.colours;
    case MeshStreamKind::kNormalIndices:
      return mesh.normals;
    default:
      // Every kind other than colour and normal indices selects the texture coordinates, as in the
      // decoder.
      return mesh.tex_coords;
  }
}

// Measures all face sets before quantising the first, because a single minimum and range is shared
// by the whole stream. Separate bounds would need a change to the stream as well.
int PositionsBody(std::span<const FaceSetMesh> meshes, int bits, const FaceSetGraphs& graphs,
                  std::vector<std::vector<float>>* quantised,
                  std::unique_ptr<CMeshByteBuffer>* stream, MeshCodecStages* stages) {
  // Zero bits and kMaxQuantizationBits itself are both accepted.
  RETURN_IF(bits < 0 || bits > kMaxQuantizationBits, kQcErrInvalidParameter);
  RETURN_IF(meshes.size() != graphs.size(), kQcErr);
  std::vector<std::vector<int32_t>> ids(meshes.size());
  std::vector<PositionSet> sets;
  for (size_t s = 0; s < meshes.size(); ++s) {
    // Lists the vertex ids in coded order, so the bounds are measured with the vertices that get
    // coded. If the coded order visits graph vertices 2 and 0, whose ids are 7 and 4, the list is
    // 7, 4.
    for (int32_t v : graphs.coding(s).coded_order) {
      ids[s].push_back(graphs.coding(s).graph.vertices[v].vertex_id);
    }
    sets.push_back({meshes[s].positions, ids[s]});
  }
  float min[3];
  float range = 1.0f;
  MeasurePositionBounds(sets, min, &range);
  quantised->assign(meshes.size(), {});
  std::vector<PositionRecord> records(meshes.size());
  for (size_t s = 0; s < meshes.size(); ++s) {
    (*quantised)[s] = meshes[s].positions;
    // Quantises the copy in place. The input mesh stays as it is, and the copy is also what the
    // caller later passes to EncodeNormals.
    QuantizePositions((*quantised)[s], bits, min, range);
    // Residuals are taken from the quantised levels rather than the input positions, since the
    // levels are what the decoder rebuilds.
    RETURN_IF_ERROR(
        PositionResidualsAtVertices(graphs.graph(s), (*quantised)[s], &records[s].entries));
    records[s].bits = bits;
    ReportMeshCodecStage(stages, "geometry");
  }
  return WritePositionStream(records, min, range, stream);
}

// Takes three bit counts, which apply to every face set that has colours.
int ColoursBody(std::span<const FaceSetMesh> meshes, const int bits[3], const FaceSetGraphs& graphs,
                std::span<const PropertyWedges> wedges, std::unique_ptr<CMeshByteBuffer>* stream,
                MeshCodecStages* stages) {
  RETURN_IF(meshes.size() != graphs.size(), kQcErr);
  std::vector<ColourRecord> records(meshes.size());
  for (size_t s = 0; s < meshes.size(); ++s) {
    const MeshProperty& colours = meshes[s].colours;
    // A face set without colours keeps an empty record, which holds its place in the stream. The
    // decoder recognises it by the empty residuals.
    if (colours.present) {
      std::vector<float> quantised = colours.values;
      QuantizeColours(quantised, bits);
      // The choice between wedges and vertices must agree with the index stream, because the
      // decoder derives the number of entries it expects from the same binding.
      if (const PropertyWedges* w = CornerBound(wedges, s)) {
        RETURN_IF_ERROR(ColourResidualsAtWedges(graphs.graph(s), w->binding(), quantised,
                                                &records[s].residuals));
      } else {
        RETURN_IF_ERROR(
            ColourResidualsAtVertices(graphs.graph(s), quantised, &records[s].residuals));
      }
      // Stored per record, as the decoder dequantises each face set with the bits of its own
      // record.
      std::copy(bits, bits + 3, records[s].bits);
    }
    ReportMeshCodecStage(stages, "color");
  }
  return WriteColourStream(records, stream);
}

// Unlike colours and texture coordinates, the normals are passed on unquantised and become indices
// with the help of the table.
int NormalsBody(std::span<const FaceSetMesh> meshes, int bits, const FaceSetGraphs& graphs,
                std::span<const PropertyWedges> wedges,
                std::span<const std::vector<float>> quantised_positions,
                std::unique_ptr<CMeshByteBuffer>* stream, MeshCodecStages* stages) {
  RETURN_IF(meshes.size() != graphs.size() || quantised_positions.size() != meshes.size(), kQcErr);
  CNormalTable table;
  // All face sets share the same bits here, so one table is enough. It is built before the loop,
  // so an error from it ends the call even if no face set has normals.
  RETURN_IF_ERROR(BuildNormalTable(&table, bits));
  std::vector<NormalRecord> records(meshes.size());
  for (size_t s = 0; s < meshes.size(); ++s) {
    const MeshProperty& normals = meshes[s].normals;
    if (normals.present) {
      if (const PropertyWedges* w = CornerBound(wedges, s)) {
        // Uses the quantised positions because the decoder has no others: indices coded against
        // the original positions could come out as different normals.
        RETURN_IF_ERROR(NormalIndicesAtWedges(graphs.graph(s), w->binding(), normals.values,
                                              quantised_positions[s], table, &records[s].indices));
      } else {
        RETURN_IF_ERROR(NormalIndicesAtVertices(
            graphs.graph(s), normals.values, quantised_positions[s], table, &records[s].indices));
      }
      records[s].bits = bits;
    }
    ReportMeshCodecStage(stages, "normal");
  }
  return WriteNormalStream(records, stream);
}

// Each face set gets its own bounds, so one with a small texture area keeps its precision next to
// one with a large area.
int TexCoordsBody(std::span<const FaceSetMesh> meshes, int bits, const FaceSetGraphs& graphs,
                  std::span<const PropertyWedges> wedges, std::unique_ptr<CMeshByteBuffer>* stream,
                  MeshCodecStages* stages) {
  // The stream's 4-bit field.
  RETURN_IF(bits < 0 || bits > 15, kQcErrInvalidParameter);
  RETURN_IF(meshes.size() != graphs.size(), kQcErr);
  std::vector<TexCoordRecord> records(meshes.size());
  for (size_t s = 0; s < meshes.size(); ++s) {
    const MeshProperty& tex_coords = meshes[s].tex_coords;
    if (tex_coords.present) {
      TexCoordRecord& record = records[s];
      float min[2];
      // Measured on the original values, before the copy below is quantised with these bounds. The
      // record carries them so that the decoder can undo the step.
      MeasureTexCoordBounds(tex_coords.values, min, &record.range);
      record.min_u = min[0];
      record.min_v = min[1];
      record.bits = bits;
      std::vector<float> quantised = tex_coords.values;
      QuantizeTexCoords(quantised, bits, min, record.range);
      if (const PropertyWedges* w = CornerBound(wedges, s)) {
        RETURN_IF_ERROR(
            TexCoordResidualsAtWedges(graphs.graph(s), w->binding(), quantised, &record.entries));
      } else {
        RETURN_IF_ERROR(TexCoordResidualsAtVertices(graphs.graph(s), quantised, &record.entries));
      }
    }
    ReportMeshCodecStage(stages, "texture");
  }
  return WriteTexCoordStream(records, stream);
}

// Finds the seams of one property, builds its wedges and codes their indices. It has to run before
// that property's values are encoded, which use the wedges filled in here.
int PropertyIndicesBody(std::span<const FaceSetMesh> meshes, MeshStreamKind kind,
                        const FaceSetGraphs& graphs, std::vector<PropertyWedges>* wedges,
                        std::unique_ptr<CMeshByteBuffer>* stream, MeshCodecStages* stages) {
  RETURN_IF(meshes.size() != graphs.size(), kQcErr);
  wedges->assign(meshes.size(), {});
  std::vector<CIndexStreamItem> items(meshes.size());
  for (size_t s = 0; s < meshes.size(); ++s) {
    const MeshProperty& property = PropertyOf(meshes[s], kind);
    // A property that is absent and one bound to vertices both leave an empty item, so the index
    // stream does not tell them apart. The value stream does, through its empty or filled record.
    if (property.present && !property.corner_indices.empty()) {
      const CodingGraph g = graphs.graph(s);
      CIndexStreamItem& item = items[s];
      // Texture coordinates have their own seam test. Both tests fill the same two flag lists, so
      // the steps below do not depend on the kind.
      if (kind == MeshStreamKind::kTexCoordIndices) {
        RETURN_IF_ERROR(TexCoordSeamFlags(g.graph, g.slots, g.coded_order, property.values,
                                          property.corner_indices, &item.seams_a, &item.seams_b));
      } else {
        RETURN_IF_ERROR(AttributeSeamFlags(g.graph, g.slots, g.coded_order, property.values,
                                           property.corner_indices, &item.seams_a, &item.seams_b));
      }
      std::vector<CWedge> all;
      // Built from the seam flags about to be written, exactly as the decoder does, so both sides
      // get the same wedges in the same order.
      RETURN_IF_ERROR(
          BuildWedges(g.graph, g.slots, g.coded_order, item.seams_a, item.seams_b, &all));
      PropertyWedges& out = (*wedges)[s];
      // A working copy, as the input mesh is read-only. It is handed on through wedges to the
      // value encoder.
      out.corner_indices = property.corner_indices;
      RETURN_IF_ERROR(AssignWedgeIndices(g.graph, out.corner_indices, all));
      RETURN_IF_ERROR(SpreadWedgeIndices(g.graph, out.corner_indices, all));
      // Runs after the indices are assigned and spread, since it codes the wedges as those two
      // steps leave them.
      RETURN_IF_ERROR(EncodeWedgeIndices(all, &item.wedge_flags, &item.shared_ids));
      RETURN_IF_ERROR(ListDistinctWedges(all, &out.wedges));
    }
    ReportMeshCodecStage(stages, "propIndex");
  }
  return WriteIndexStream(items, kind, stream);
}

}  // namespace

int EncodePositions(std::span<const FaceSetMesh> meshes, int bits, const FaceSetGraphs& graphs,
                    std::vector<std::vector<float>>* quantised,
                    std::unique_ptr<CMeshByteBuffer>* stream, MeshCodecStages* stages) {
  return internal::GuardAllocation(
      [&] { return PositionsBody(meshes, bits, graphs, quantised, stream, stages); });
}

int EncodeColours(std::span<const FaceSetMesh> meshes, const int bits[3],
                  const FaceSetGraphs& graphs, std::span<const PropertyWedges> wedges,
                  std::unique_ptr<CMeshByteBuffer>* stream, MeshCodecStages* stages) {
  return internal::GuardAllocation(
      [&] { return ColoursBody(meshes, bits, graphs, wedges, stream, stages); });
}

// Expects quantised_positions from EncodePositions for the same meshes, one vector per face set,
// or the call fails.
int EncodeNormals(std::span<const FaceSetMesh> meshes, int bits, const FaceSetGraphs& graphs,
                  std::span<const PropertyWedges> wedges,
                  std::span<const std::vector<float>> quantised_positions,
                  std::unique_ptr<CMeshByteBuffer>* stream, MeshCodecStages* stages) {
  return internal::GuardAllocation([&] {
    return NormalsBody(meshes, bits, graphs, wedges, quantised_positions, stream, stages);
  });
}

int EncodeTexCoords(std::span<const FaceSetMesh> meshes, int bits, const FaceSetGraphs& graphs,
                    std::span<const PropertyWedges> wedges,
                    std::unique_ptr<CMeshByteBuffer>* stream, MeshCodecStages* stages) {
  return internal::GuardAllocation(
      [&] { return TexCoordsBody(meshes, bits, graphs, wedges, stream, stages); });
}

// Resets wedges on every call, so use a separate vector for each property whose wedges are still
// needed.
int EncodePropertyIndices(std::span<const FaceSetMesh> meshes, MeshStreamKind kind,
                          const FaceSetGraphs& graphs, std::vector<PropertyWedges>* wedges,
                          std::unique_ptr<CMeshByteBuffer>* stream, MeshCodecStages* stages) {
  return internal::GuardAllocation(
      [&] { return PropertyIndicesBody(meshes, kind, graphs, wedges, stream, stages); });
}

}  // namespace plenar::qc
