// The entry points of the compressed-mesh codec: CompressMesh turns indexed face sets into
// nine streams (and, on request, remap tables that tell the caller in which order the
// decoder will produce vertices and polygons); DecompressMesh turns the streams back into
// new face sets.
//
// The face-set options stream (kind 9), after the container header:
//   count (32 bits), then per face set: option 1, option 2, option 3 (1 bit each: 1 when
//   the option byte is not 0) and the angle (8 bits: angle / 3.141592653 x 255,
//   truncated, low 8 bits), then zero bits up to the byte boundary.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "player/codecs/mesh/codec_progress.h"
#include "player/codecs/mesh/face_set.h"
#include "player/codecs/mesh/mesh_stream.h"
#include "player/codecs/mesh/topology_remap.h"
#include "player/codecs/mesh/topology_stream_reader.h"

namespace plenar::qc {

// A row of coding parameters: ten ints, of which the codec reads four.
using MeshCodecParameters = std::array<int32_t, 10>;
inline constexpr int kParameterPositionBits = 0;    // 0..24, default 10
inline constexpr int kParameterColourSelector = 2;  // default 8, see ColourBitsForSelector
inline constexpr int kParameterTexCoordBits = 4;    // 0..15, default 8
inline constexpr int kParameterNormalBits = 6;      // 0..kMaxNormalTableBits, default 6

// The defaults: 10, 0, 8, 0, 8, 0, 6, 0, 0, 0.
MeshCodecParameters DefaultMeshCodecParameters();

// The nine streams of a mesh, each at its kind - 1: positions, topology, colours, colour
// indices, texture coordinates, texture-coordinate indices, normals, normal indices,
// options. An empty stream is absent.
template <typename Bytes>
struct MeshStreamArray {
  std::array<Bytes, 9> streams;

  Bytes& operator[](MeshStreamKind kind) { return streams[static_cast<size_t>(kind) - 1]; }
  const Bytes& operator[](MeshStreamKind kind) const {
    return streams[static_cast<size_t>(kind) - 1];
  }
};
using MeshStreams = MeshStreamArray<std::vector<uint8_t>>;
using MeshStreamViews = MeshStreamArray<std::span<const uint8_t>>;

// Views of the streams.
MeshStreamViews ViewsOf(const MeshStreams& streams);

// Compresses the face sets (not changed) with the parameters of the first row (the
// defaults without rows). Streams of properties that no face set has stay empty; the
// positions, topology and options streams are always written. remaps, when given,
// receives one entry per face set. Returns 0; kQcEmptyList without face sets;
// kQcErrInvalidGeometry for a malformed face set or one past the codec's limits;
// kQcErrInvalidParameter for parameters the streams cannot carry or more than 65535
// face sets; kQcErr for a surface the coder cannot walk; kQcErrOutOfMemory. On failure
// the outputs are unusable.
int CompressMesh(std::span<const CMeshCodecFaceSet* const> face_sets,
                 std::span<const MeshCodecParameters> rows, MeshStreams* streams,
                 std::vector<TopologyRemap>* remaps = nullptr, MeshCodecStages* stages = nullptr);

// Decompresses the streams into new face sets. Returns 0; kQcEmptyBitstream without a
// positions or topology stream; kQcErr for a stream without the codec header, of another
// kind, or corrupt; kQcErrOutOfMemory. A damaged options stream is ignored (every face
// set keeps its default options); on any other failure face_sets is empty.
// charge is asked for the memory of the connectivity graphs before they are built (see
// ReadTopologyStream); a refusal gives kQcErrOutOfMemory. An empty charge asks the budget
// in force on this thread instead, if any. stages may be null.
int DecompressMesh(const MeshStreamViews& streams,
                   std::vector<std::shared_ptr<CMeshCodecFaceSet>>* face_sets,
                   MeshCodecStages* stages, const GraphCharge& charge);

// Writes the options stream. Returns 0; kQcErrOutOfMemory.
int WriteFaceSetFlags(std::span<const CMeshCodecFaceSet* const> face_sets,
                      std::vector<uint8_t>* bytes);

// Reads the options into the face sets: at most as many as the stream lists, and never
// more than the face sets given. Returns 0; 1 (kQcEmptyBitstream) without bytes; kQcErr
// for a missing header or a stream that ends early (nothing is then changed);
// kQcErrOutOfMemory.
int ReadFaceSetFlags(std::span<const uint8_t> bytes,
                     std::span<const std::shared_ptr<CMeshCodecFaceSet>> face_sets);

// The kind (header byte 6) of a stream. Returns 0; kQcErr when the bytes do not begin
// with the codec header (the version is not compared).
int ReadMeshStreamKind(std::span<const uint8_t> bytes, int* kind);

}  // namespace plenar::qc
