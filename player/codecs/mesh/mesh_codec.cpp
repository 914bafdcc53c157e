/*
 * Turns a list of face sets into a group of separate byte streams, one per kind of data, and back.
 * Encoding converts each face set to a mesh, codes the connectivity, builds graphs from that
 * result, then codes positions and the optional colours, normals and texture coordinates over
 * those graphs. Decoding follows the same order, because the graphs need the connectivity and the
 * normals need the quantised positions. An empty stream means that the property is absent.
 * CompressMesh encodes twice and keeps the smaller result. Errors travel as result codes through
 * RETURN_IF and RETURN_IF_ERROR.
 */
#include "player/codecs/mesh/mesh_codec.h"

#include <algorithm>
#include <cmath>

#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/face_set_conversion.h"
#include "player/codecs/mesh/mesh_bit_reader.h"
#include "player/codecs/mesh/mesh_bit_writer.h"
#include "player/codecs/mesh/normal_table.h"
#include "player/codecs/mesh/property_coding.h"
#include "player/codecs/mesh/topology_decoder.h"
#include "player/codecs/mesh/topology_encoder.h"

namespace plenar::qc {

namespace {

// The low 8 bits of trunc(angle / 3.141592653 x 255); a value past every integer keeps
// the low bits it would have (fmod), and NaN gives 0.
uint32_t AngleByte(float angle) {
  // Half of pi gives 127.5, which truncates to 127; ReadFaceSetFlags turns that back into about
  // 1.5646. Only angles from 0 to pi come back close to their value: twice pi scales to 510, is
  // stored as 254 and reads back as about 3.129.
  const double scaled = std::trunc(static_cast<double>(angle) / kTablePi * 255.0);
  // Infinity also ends here as 0, since fmod of an infinite value would be NaN and casting that to
  // an integer is undefined.
  if (!std::isfinite(scaled)) return 0;
  // fmod brings the value between -256 and 256, so the cast to int64_t cannot overflow. The mask
  // then wraps negatives: -1 becomes 255.
  return static_cast<uint32_t>(static_cast<int64_t>(std::fmod(scaled, 256.0))) & 0xFFu;
}

void CopyStream(const std::unique_ptr<CMeshByteBuffer>& buffer, std::vector<uint8_t>* bytes) {
  bytes->assign(buffer->bytes().begin(), buffer->bytes().end());
}

bool AnyHas(std::span<const FaceSetMesh> meshes, MeshProperty FaceSetMesh::*property) {
  return std::any_of(meshes.begin(), meshes.end(),
                     [&](const FaceSetMesh& m) { return (m.*property).present; });
}

// A property counts as corner-bound when it carries its own corner indices. One such face set is
// enough for the whole list to get an index stream.
bool AnyCornerBound(std::span<const FaceSetMesh> meshes, MeshProperty FaceSetMesh::*property) {
  return std::any_of(meshes.begin(), meshes.end(), [&](const FaceSetMesh& m) {
    return (m.*property).present && !(m.*property).corner_indices.empty();
  });
}

// Codes one property: its index stream when some face set binds it to corners, then the
// values through encode_values(wedges, stream).
template <typename EncodeValues>
int EncodeProperty(std::span<const FaceSetMesh> meshes, MeshProperty FaceSetMesh::*property,
                   MeshStreamKind values_kind, MeshStreamKind index_kind,
                   const FaceSetGraphs& graphs, MeshStreams* streams, MeshCodecStages* stages,
                   EncodeValues encode_values) {
  // Leaves both streams empty, which is how DecodeProperty recognises an absent property.
  if (!AnyHas(meshes, property)) return kQcOk;
  std::vector<PropertyWedges> wedges;
  std::unique_ptr<CMeshByteBuffer> stream;
  // Without corner indices wedges stays empty, and the value coder receives an empty span.
  if (AnyCornerBound(meshes, property)) {
    RETURN_IF_ERROR(EncodePropertyIndices(meshes, index_kind, graphs, &wedges, &stream, stages));
    // Copied out before encode_values runs, because that call is handed the same pointer for its
    // own output.
    CopyStream(stream, &(*streams)[index_kind]);
  }
  RETURN_IF_ERROR(encode_values(std::span<const PropertyWedges>(wedges), &stream));
  CopyStream(stream, &(*streams)[values_kind]);
  return kQcOk;
}

// choose_starts: start each component of the connectivity coder where the positions
// predict best, rather than at its first vertex in record order.
int CompressBody(std::span<const CMeshCodecFaceSet* const> face_sets,
                 std::span<const MeshCodecParameters> rows, MeshStreams* streams,
                 std::vector<TopologyRemap>* remaps, MeshCodecStages* stages, bool choose_starts) {
  *streams = MeshStreams();
  // The streams are already reset here, so an empty list yields empty streams along with this
  // code.
  RETURN_IF(face_sets.empty(), kQcEmptyList);
  RETURN_IF_ERROR(WriteFaceSetFlags(face_sets, &(*streams)[MeshStreamKind::kFaceSetFlags]));

  std::vector<FaceSetMesh> meshes(face_sets.size());
  for (size_t s = 0; s < face_sets.size(); ++s) {
    // WriteFlagsBody accepts a null face set and writes defaults for it, but a mesh cannot be made
    // from one, so compression stops here.
    RETURN_IF(face_sets[s] == nullptr, kQcErrInvalidGeometry);
    RETURN_IF_ERROR(ConvertFaceSetToMesh(*face_sets[s], &meshes[s]));
    ReportMeshCodecStage(stages, "IFS to Mesh");
  }

  // One row serves all face sets: only rows[0] is read, and any further rows have no effect.
  const MeshCodecParameters parameters = rows.empty() ? DefaultMeshCodecParameters() : rows[0];
  int colour_bits[3];
  ColourBitsForSelector(parameters[kParameterColourSelector], colour_bits);

  std::vector<FaceSetTopology> topologies;
  for (const FaceSetMesh& mesh : meshes) {
    // Passing 0 instead of the position bits asks for the record-order starts; this argument is
    // the only difference between the two passes of CompressMesh.
    topologies.push_back(mesh.topology(choose_starts ? parameters[kParameterPositionBits] : 0));
  }
  std::vector<TopologyCodingResult> coding;
  std::unique_ptr<CMeshByteBuffer> stream;
  RETURN_IF_ERROR(EncodeTopology(topologies, &coding, &stream, stages));
  CopyStream(stream, &(*streams)[MeshStreamKind::kTopology]);
  FaceSetGraphs graphs;
  RETURN_IF_ERROR(graphs.Build(coding));

  // Filled by EncodePositions and read by EncodeNormals, so positions must be coded first.
  // DecompressBody hands DecodeNormals its own quantised positions in the same way; predicting
  // from the unquantised input here would make the two sides disagree.
  std::vector<std::vector<float>> quantised_positions;
  RETURN_IF_ERROR(EncodePositions(meshes, parameters[kParameterPositionBits], graphs,
                                  &quantised_positions, &stream, stages));
  CopyStream(stream, &(*streams)[MeshStreamKind::kPositions]);

  RETURN_IF_ERROR(EncodeProperty(
      meshes, &FaceSetMesh::colours, MeshStreamKind::kColours, MeshStreamKind::kColourIndices,
      graphs, streams, stages, [&](std::span<const PropertyWedges> wedges, auto* out) {
        return EncodeColours(meshes, colour_bits, graphs, wedges, out, stages);
      }));
  RETURN_IF_ERROR(EncodeProperty(
      meshes, &FaceSetMesh::normals, MeshStreamKind::kNormals, MeshStreamKind::kNormalIndices,
      graphs, streams, stages, [&](std::span<const PropertyWedges> wedges, auto* out) {
        return EncodeNormals(meshes, parameters[kParameterNormalBits], graphs, wedges,
                             quantised_positions, out, stages);
      }));
  RETURN_IF_ERROR(EncodeProperty(meshes, &FaceSetMesh::tex_coords, MeshStreamKind::kTexCoords,
                                 MeshStreamKind::kTexCoordIndices, graphs, streams, stages,
                                 [&](std::span<const PropertyWedges> wedges, auto* out) {
                                   return EncodeTexCoords(meshes,
                                                          parameters[kParameterTexCoordBits],
                                                          graphs, wedges, out, stages);
                                 }));

  // Built last, so a remap is produced only once all streams have been coded. Each one combines
  // the coding result with the corner and polygon numbering of the converted mesh, and remaps[s]
  // belongs to face_sets[s].
  if (remaps != nullptr) {
    remaps->assign(face_sets.size(), {});
    for (size_t s = 0; s < face_sets.size(); ++s) {
      RETURN_IF_ERROR(BuildTopologyRemap(coding[s], meshes[s].corner_triangles,
                                         meshes[s].polygon_numbers, &(*remaps)[s]));
    }
  }
  return kQcOk;
}

// Decodes one property: its index stream when present, then the values.
template <typename DecodeValues>
int DecodeProperty(const MeshStreamViews& streams, MeshStreamKind values_kind,
                   MeshStreamKind index_kind, const FaceSetGraphs& graphs,
                   std::span<DecodedFaceSetMesh> meshes, MeshCodecStages* stages,
                   DecodeValues decode_values) {
  // The values stream alone decides whether the property exists; an index stream without values is
  // not read.
  if (streams[values_kind].empty()) return kQcOk;
  std::vector<PropertyWedges> wedges;
  // Unlike the encoder, this calls the index coder even when the index stream is empty, so
  // DecodePropertyIndices has to accept empty input.
  RETURN_IF_ERROR(
      DecodePropertyIndices(streams[index_kind], index_kind, graphs, meshes, &wedges, stages));
  return decode_values(std::span<const PropertyWedges>(wedges));
}

int DecompressBody(const MeshStreamViews& streams,
                   std::vector<std::shared_ptr<CMeshCodecFaceSet>>* face_sets,
                   MeshCodecStages* stages, const GraphCharge& charge) {
  face_sets->clear();
  // Positions and connectivity are the two mandatory streams; the others may be empty.
  RETURN_IF(
      streams[MeshStreamKind::kPositions].empty() || streams[MeshStreamKind::kTopology].empty(),
      kQcEmptyBitstream);
  int kind = 0;
  RETURN_IF_ERROR(ReadMeshStreamKind(streams[MeshStreamKind::kTopology], &kind));
  // Catches streams handed over in the wrong slots before the topology decoder starts on them.
  RETURN_IF(kind != static_cast<int>(MeshStreamKind::kTopology), kQcErr);

  std::vector<DecodedTopology> topologies;
  std::vector<TopologyCodingResult> coding;
  // The topology is decoded before any property, so whether an index stream will follow has to be
  // worked out here and passed in.
  const bool indexed = !streams[MeshStreamKind::kColourIndices].empty() ||
                       !streams[MeshStreamKind::kNormalIndices].empty() ||
                       !streams[MeshStreamKind::kTexCoordIndices].empty();
  RETURN_IF_ERROR(DecodeTopology(streams[MeshStreamKind::kTopology], &topologies, &coding, stages,
                                 indexed, charge));
  std::vector<DecodedFaceSetMesh> meshes(topologies.size());
  for (size_t s = 0; s < meshes.size(); ++s) meshes[s].topology = std::move(topologies[s]);
  FaceSetGraphs graphs;
  RETURN_IF_ERROR(graphs.Build(coding));

  std::vector<std::vector<float>> quantised_positions;
  // Only the normals' predictions read the quantised positions.
  RETURN_IF_ERROR(DecodePositions(
      streams[MeshStreamKind::kPositions], graphs, meshes,
      streams[MeshStreamKind::kNormals].empty() ? nullptr : &quantised_positions, stages));
  RETURN_IF_ERROR(DecodeProperty(
      streams, MeshStreamKind::kColours, MeshStreamKind::kColourIndices, graphs, meshes, stages,
      [&](std::span<const PropertyWedges> wedges) {
        return DecodeColours(streams[MeshStreamKind::kColours], graphs, wedges, meshes, stages);
      }));
  RETURN_IF_ERROR(
      DecodeProperty(streams, MeshStreamKind::kNormals, MeshStreamKind::kNormalIndices, graphs,
                     meshes, stages, [&](std::span<const PropertyWedges> wedges) {
                       return DecodeNormals(streams[MeshStreamKind::kNormals], graphs, wedges,
                                            quantised_positions, meshes, stages);
                     }));
  RETURN_IF_ERROR(DecodeProperty(
      streams, MeshStreamKind::kTexCoords, MeshStreamKind::kTexCoordIndices, graphs, meshes, stages,
      [&](std::span<const PropertyWedges> wedges) {
        return DecodeTexCoords(streams[MeshStreamKind::kTexCoords], graphs, wedges, meshes, stages);
      }));

  // Destroys the coding results before the face sets are allocated. Nothing below reads them or
  // the graphs built from them.
  coding.clear();
  // Collected locally and moved to the caller at the very end, so a failure halfway never exposes
  // a partial list.
  std::vector<std::shared_ptr<CMeshCodecFaceSet>> made;
  for (DecodedFaceSetMesh& mesh : meshes) {
    auto face_set = std::make_shared<CMeshCodecFaceSet>();
    RETURN_IF_ERROR(ConvertMeshToFaceSet(std::move(mesh), face_set.get()));
    made.push_back(std::move(face_set));
    ReportMeshCodecStage(stages, "Mesh to IFS");
  }
  // The options are carried, not needed: a damaged stream leaves the defaults.
  RETURN_IF(ReadFaceSetFlags(streams[MeshStreamKind::kFaceSetFlags], made) == kQcErrOutOfMemory,
            kQcErrOutOfMemory);
  *face_sets = std::move(made);
  return kQcOk;
}

// Layout after the header: a 32-bit count, then for each face set its option bits followed by 8
// angle bits. ReadFaceSetFlags takes 3 option bits and 8 angle bits per face set, so both must
// change together.
int WriteFlagsBody(std::span<const CMeshCodecFaceSet* const> face_sets,
                   std::vector<uint8_t>* bytes) {
  CMeshBitWriter writer;
  std::unique_ptr<CMeshByteBuffer> buffer =
      writer.Open(static_cast<int>(MeshStreamKind::kFaceSetFlags), 0);
  RETURN_IF(buffer == nullptr, kQcErrOutOfMemory);
  writer.WriteBits(face_sets.size(), 32);
  for (const CMeshCodecFaceSet* face_set : face_sets) {
    // A null entry is written with default values rather than skipped, which keeps later entries
    // at their own index.
    const CMeshCodecFaceSet defaults;
    const CMeshCodecFaceSet& f = face_set != nullptr ? *face_set : defaults;
    for (uint8_t option : f.options) writer.WriteBit(option != 0 ? 1 : 0);
    writer.WriteBits(AngleByte(f.angle), 8);
  }
  // Must come before the copy, as bits still held by the writer would be missing from the buffer.
  // A failure to store the bits is picked up here.
  RETURN_IF(!writer.Flush(), kQcErrOutOfMemory);
  CopyStream(buffer, bytes);
  return kQcOk;
}

}  // namespace

// CompressBody uses these values when it is given no rows. Entries are looked up through the
// kParameter constants, so their order matters.
MeshCodecParameters DefaultMeshCodecParameters() { return {10, 0, 8, 0, 8, 0, 6, 0, 0, 0}; }

MeshStreamViews ViewsOf(const MeshStreams& streams) {
  MeshStreamViews views;
  for (size_t k = 0; k < streams.streams.size(); ++k) views.streams[k] = streams.streams[k];
  return views;
}

// On failure the streams may hold partial or first-pass output, so a caller must go by the result
// code. A failure in the second pass fails the whole call.
int CompressMesh(std::span<const CMeshCodecFaceSet* const> face_sets,
                 std::span<const MeshCodecParameters> rows, MeshStreams* streams,
                 std::vector<TopologyRemap>* remaps, MeshCodecStages* stages) {
  return internal::GuardAllocation([&] {
    RETURN_IF_ERROR(CompressBody(face_sets, rows, streams, remaps, stages, true));
    // The chosen starts are judged by an estimate of the residuals; the record-order
    // starts are coded too, without reporting stages, and kept when they come out smaller.
    MeshStreams plain;
    std::vector<TopologyRemap> plain_remaps;
    RETURN_IF_ERROR(CompressBody(face_sets, rows, &plain,
                                 remaps != nullptr ? &plain_remaps : nullptr, nullptr, false));
    // Sums all streams, not just positions, because a different start also changes the
    // connectivity and the order in which properties are predicted.
    auto bytes = [](const MeshStreams& m) {
      size_t total = 0;
      for (const std::vector<uint8_t>& stream : m.streams) total += stream.size();
      return total;
    };
    // A tie keeps the chosen starts. The remaps must move together with the streams, since they
    // describe the numbering of that particular pass.
    if (bytes(plain) < bytes(*streams)) {
      *streams = std::move(plain);
      if (remaps != nullptr) *remaps = std::move(plain_remaps);
    }
    return kQcOk;
  });
}

int DecompressMesh(const MeshStreamViews& streams,
                   std::vector<std::shared_ptr<CMeshCodecFaceSet>>* face_sets,
                   MeshCodecStages* stages, const GraphCharge& charge) {
  const int result =
      internal::GuardAllocation([&] { return DecompressBody(streams, face_sets, stages, charge); });
  // A caller gets either the full list or an empty one, whatever step failed.
  if (result != kQcOk) face_sets->clear();
  return result;
}

int WriteFaceSetFlags(std::span<const CMeshCodecFaceSet* const> face_sets,
                      std::vector<uint8_t>* bytes) {
  return internal::GuardAllocation([&] { return WriteFlagsBody(face_sets, bytes); });
}

int ReadFaceSetFlags(std::span<const uint8_t> bytes,
                     std::span<const std::shared_ptr<CMeshCodecFaceSet>> face_sets) {
  if (bytes.empty()) return kQcEmptyBitstream;
  CMeshBitReader reader;
  int version = 0, kind = 0, reserved = 0;
  RETURN_IF(!reader.Open(bytes, &version, &kind, &reserved), kQcErr);
  // Limits both the allocation and the loop to the face sets at hand: a stored count of 1000 with
  // 2 face sets reads 2 entries. If the stream holds fewer, the remaining face sets keep their
  // values.
  const uint64_t count = std::min<uint64_t>(reader.ReadBits(32), face_sets.size());
  struct Options {
    uint8_t options[3];
    float angle;
  };
  // Everything is read into this list first and applied only after the overrun check, so a
  // truncated stream changes no face set.
  std::vector<Options> read;
  const int result = internal::GuardAllocation([&] {
    read.resize(static_cast<size_t>(count));
    return kQcOk;
  });
  RETURN_IF_ERROR(result);
  for (Options& o : read) {
    for (uint8_t& option : o.options) option = static_cast<uint8_t>(reader.ReadBit());
    o.angle = static_cast<float>(static_cast<double>(reader.ReadBits(8)) / 255.0 * kTablePi);
  }
  // One check after the loop covers all the reads above, including the count.
  RETURN_IF(reader.overrun(), kQcErr);
  for (size_t s = 0; s < read.size(); ++s) {
    // The entry's bits were already consumed above, so skipping a null face set does not shift the
    // ones after it.
    if (face_sets[s] == nullptr) continue;
    std::copy(read[s].options, read[s].options + 3, face_sets[s]->options);
    face_sets[s]->angle = read[s].angle;
  }
  return kQcOk;
}

// Parses only the container header; kind is left untouched when that fails.
int ReadMeshStreamKind(std::span<const uint8_t> bytes, int* kind) {
  int version = 0, stored_kind = 0, reserved = 0;
  RETURN_IF(!ParseContainerHeader(bytes, &version, &stored_kind, &reserved), kQcErr);
  *kind = stored_kind;
  return kQcOk;
}

}  // namespace plenar::qc
