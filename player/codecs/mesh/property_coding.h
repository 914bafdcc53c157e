// The property stages of the codec: after the topology of all face sets is coded, the
// positions ("geometry"), colours ("color"), normals ("normal") and texture coordinates
// ("texture") are coded one property at a time over all face sets, each preceded, when
// some face set binds it to corners, by its property-index stream ("propIndex"). Each
// stage reports its name after every face set.
//
// A face set's property is bound to corners when the property-index stage gave it
// wedges; it is then coded per distinct wedge, otherwise per vertex along the coding
// order.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "player/codecs/mesh/attribute_coding.h"
#include "player/codecs/mesh/codec_progress.h"
#include "player/codecs/mesh/connectivity_vertex.h"
#include "player/codecs/mesh/face_set_conversion.h"
#include "player/codecs/mesh/mesh_byte_buffer.h"
#include "player/codecs/mesh/mesh_stream.h"
#include "player/codecs/mesh/slot_finder.h"
#include "player/codecs/mesh/wedge.h"

namespace plenar::qc {

// The coded graphs of all face sets with their slot finders.
class FaceSetGraphs {
 public:
  // Builds the slot finders. Returns 0 or kQcErrOutOfMemory.
  int Build(std::span<TopologyCodingResult> coding);

  size_t size() const { return coding_.size(); }
  TopologyCodingResult& coding(size_t s) const { return coding_[s]; }
  const CSlotFinder& slots(size_t s) const { return slots_[s]; }
  CodingGraph graph(size_t s) const {
    return {coding_[s].graph, slots_[s], coding_[s].coded_order};
  }

 private:
  std::span<TopologyCodingResult> coding_;
  std::vector<CSlotFinder> slots_;
};

// One face set's corner binding of a property: its distinct wedges (empty when the
// property is bound to vertices) and the attribute index of every corner.
struct PropertyWedges {
  std::vector<CWedge> wedges;
  std::vector<int32_t> corner_indices;

  WedgeBinding binding() const { return {wedges, corner_indices}; }
};

// A face set's wedges of a property, or null when the property is bound to its vertices
// (no wedges, or no entry for the face set).
inline const PropertyWedges* CornerBound(std::span<const PropertyWedges> wedges, size_t s) {
  return s < wedges.size() && !wedges[s].wedges.empty() ? &wedges[s] : nullptr;
}

// The bits of Y, I and Q for a colour precision selector: 8 gives 8, 8, 8; 7 gives 8, 7,
// 7; 5 gives 6, 5, 5; any other value 7, 6, 6.
void ColourBitsForSelector(int selector, int bits[3]);

// Encoder stages. meshes and graphs hold one entry per face set; a wedge span may be
// empty (every face set bound to vertices). Each returns 0; kQcErrInvalidParameter for
// bits the stream cannot carry; kQcErr when a face set's data do not match its graph;
// kQcErrOutOfMemory.

// Quantises the positions of all face sets with one minimum and range and codes them.
// quantised receives each face set's quantised positions (by vertex index), as the
// decoder rebuilds them.
int EncodePositions(std::span<const FaceSetMesh> meshes, int bits, const FaceSetGraphs& graphs,
                    std::vector<std::vector<float>>* quantised,
                    std::unique_ptr<CMeshByteBuffer>* stream, MeshCodecStages* stages);
int EncodeColours(std::span<const FaceSetMesh> meshes, const int bits[3],
                  const FaceSetGraphs& graphs, std::span<const PropertyWedges> wedges,
                  std::unique_ptr<CMeshByteBuffer>* stream, MeshCodecStages* stages);
int EncodeNormals(std::span<const FaceSetMesh> meshes, int bits, const FaceSetGraphs& graphs,
                  std::span<const PropertyWedges> wedges,
                  std::span<const std::vector<float>> quantised_positions,
                  std::unique_ptr<CMeshByteBuffer>* stream, MeshCodecStages* stages);
int EncodeTexCoords(std::span<const FaceSetMesh> meshes, int bits, const FaceSetGraphs& graphs,
                    std::span<const PropertyWedges> wedges,
                    std::unique_ptr<CMeshByteBuffer>* stream, MeshCodecStages* stages);

// Codes the corner indices of the property that the kind names (kColourIndices,
// kTexCoordIndices or kNormalIndices) and gives each face set its wedges.
int EncodePropertyIndices(std::span<const FaceSetMesh> meshes, MeshStreamKind kind,
                          const FaceSetGraphs& graphs, std::vector<PropertyWedges>* wedges,
                          std::unique_ptr<CMeshByteBuffer>* stream, MeshCodecStages* stages);

// Decoder stages, filling the meshes' property fields. An empty stream gives every face
// set none of the property. Each returns 0; kQcErr for a stream that does not fit the
// topology or is corrupt; kQcErrOutOfMemory.
// DecodePositions gives each face set's quantised positions in quantised, which may be
// null when no later stage reads them.
int DecodePositions(std::span<const uint8_t> stream, const FaceSetGraphs& graphs,
                    std::span<DecodedFaceSetMesh> meshes,
                    std::vector<std::vector<float>>* quantised, MeshCodecStages* stages);
int DecodeColours(std::span<const uint8_t> stream, const FaceSetGraphs& graphs,
                  std::span<const PropertyWedges> wedges, std::span<DecodedFaceSetMesh> meshes,
                  MeshCodecStages* stages);
int DecodeNormals(std::span<const uint8_t> stream, const FaceSetGraphs& graphs,
                  std::span<const PropertyWedges> wedges,
                  std::span<const std::vector<float>> quantised_positions,
                  std::span<DecodedFaceSetMesh> meshes, MeshCodecStages* stages);
int DecodeTexCoords(std::span<const uint8_t> stream, const FaceSetGraphs& graphs,
                    std::span<const PropertyWedges> wedges, std::span<DecodedFaceSetMesh> meshes,
                    MeshCodecStages* stages);
// Decodes a property-index stream of the kind into wedges and per-corner indices (also
// stored in the meshes' corner index fields of the property).
int DecodePropertyIndices(std::span<const uint8_t> stream, MeshStreamKind kind,
                          const FaceSetGraphs& graphs, std::span<DecodedFaceSetMesh> meshes,
                          std::vector<PropertyWedges>* wedges, MeshCodecStages* stages);

}  // namespace plenar::qc
