/*
 * Translates between mesh geometry and the codec's face sets, in both directions. The two public
 * entry points wrap Decode and Encode and turn a failed allocation into kFailed. Decoding attaches
 * the stored slots to a bitstream set, decompresses them and cuts the first face set's index list
 * into polygons. Encoding flattens the mesh into one face set, compresses it and converts the
 * codec's remap tables to the mesh's own corner numbering. Results are built in locals and moved
 * to the caller's object as the last step, so a returned failure leaves that object as it was.
 */
#include "player/scene/mesh_codec_bridge.h"

#include <memory>
#include <new>
#include <utility>

#include "player/codecs/mesh/face_set.h"
#include "player/codecs/mesh/mesh_bitstream.h"
#include "player/codecs/mesh/mesh_codec_result.h"

namespace plenar {

namespace {

// Entries per face in the coordinate index list given to the codec: three corners and -1.
constexpr int32_t kFaceEntries = 4;

MeshCodecStatus Decode(const std::array<std::span<const uint8_t>, 4>& slots,
                       DecodedMeshGeometry* out, const qc::GraphCharge& charge) {
  if (slots[0].empty() || slots[1].empty()) return MeshCodecStatus::kFailed;
  qc::CMeshBitstreamSet set;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].empty()) continue;
    auto bitstream = std::make_unique<qc::CMeshBitstream>();
    // The bitstream is given its own copy of the bytes, because the spans only view the caller's
    // memory.
    if (bitstream->Attach(std::vector<uint8_t>(slots[i].begin(), slots[i].end())) != qc::kQcOk) {
      return MeshCodecStatus::kFailed;
    }
    // Here i is the position in the stored order, not the codec's slot number: i = 2 goes to slot
    // 4.
    if (set.SetSlot(kStoredMeshSlots[i], std::move(bitstream)) != qc::kQcOk) {
      return MeshCodecStatus::kFailed;
    }
  }
  qc::CMeshCodecModel model;
  if (set.Decompress(&model, nullptr, charge) != qc::kQcOk || model.GetFaceSets().empty() ||
      !model.GetFaceSets()[0]) {
    return MeshCodecStatus::kFailed;
  }
  const qc::CMeshCodecFaceSet& fs = *model.GetFaceSets()[0];
  if (!fs.coordinates) return MeshCodecStatus::kFailed;
  // The mesh holds no more than a file may give it.
  const std::vector<float>& xyz = fs.coordinates->values;
  // The division drops an incomplete last triple, so 10 floats give 3 vertices and the copy loop
  // stays within xyz.
  const size_t vertex_count = xyz.size() / 3;
  if (vertex_count > static_cast<size_t>(CMesh::kMaxElements) ||
      fs.coordinate_indices.size() > static_cast<size_t>(CMesh::kMaxElements) * kFaceEntries) {
    return MeshCodecStatus::kFailed;
  }
  DecodedMeshGeometry decoded;
  decoded.vertices.resize(vertex_count);
  for (size_t v = 0; v < vertex_count; ++v) {
    decoded.vertices[v] = {xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]};
  }
  // Texture coordinates only when they were stored and every corner has its index.
  const bool tex = !slots[2].empty() && fs.tex_coords &&
                   fs.tex_coord_indices.size() == fs.coordinate_indices.size() &&
                   fs.tex_coords->values.size() / 2 <= static_cast<size_t>(CMesh::kMaxElements);
  if (tex) {
    const std::vector<float>& uv = fs.tex_coords->values;
    decoded.tex_coords.resize(uv.size() / 2);
    for (size_t t = 0; t < decoded.tex_coords.size(); ++t) {
      decoded.tex_coords[t] = {uv[2 * t], uv[2 * t + 1]};
    }
  }
  const std::span<const int32_t> indices(fs.coordinate_indices);
  // Left empty without texture coordinates. Otherwise it is as long as indices, which lets one
  // offset and length cut both lists below.
  const std::span<const int32_t> tex_indices =
      tex ? std::span<const int32_t>(fs.tex_coord_indices) : std::span<const int32_t>();
  size_t at = 0;
  while (at < indices.size()) {
    // One pass takes one run up to the next -1. For 0 1 2 -1 2 1 3 -1 the first pass has at = 0,
    // end = 3, n = 3 and the second starts at 4. A last run without its -1 ends at the end of the
    // list, and two -1 in a row give a run of length 0.
    size_t end = at;
    while (end < indices.size() && indices[end] != -1) ++end;
    const size_t n = end - at;
    decoded.polygons.Add(indices.subspan(at, n), tex ? tex_indices.subspan(at, n) : tex_indices, 0,
                         nullptr);
    at = end + 1;
  }
  *out = std::move(decoded);
  return MeshCodecStatus::kOk;
}

MeshCodecStatus Encode(const CMesh& mesh, EncodedMeshGeometry* out) {
  const int32_t face_count = mesh.GetFaceCount();
  if (face_count == 0 || mesh.GetVertexCount() == 0) return MeshCodecStatus::kFailed;
  const bool tex = mesh.HasTexCoordIndices() && mesh.GetTexCoordCount() > 0;
  auto fs = std::make_shared<qc::CMeshCodecFaceSet>();
  fs->coordinates = std::make_shared<qc::CMeshCodecCoordinates>();
  std::vector<float>& xyz = fs->coordinates->values;
  xyz.reserve(static_cast<size_t>(mesh.GetVertexCount()) * 3);
  for (int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
    const CVector3& p = mesh.GetVertices()[v];
    xyz.insert(xyz.end(), {p.x, p.y, p.z});
  }
  if (tex) {
    fs->tex_coords = std::make_shared<qc::CMeshCodecTexCoords>();
    std::vector<float>& uv = fs->tex_coords->values;
    uv.reserve(static_cast<size_t>(mesh.GetTexCoordCount()) * 2);
    for (int32_t t = 0; t < mesh.GetTexCoordCount(); ++t) {
      uv.insert(uv.end(), {mesh.GetTexCoords()[t].u, mesh.GetTexCoords()[t].v});
    }
  }
  fs->coordinate_indices.reserve(static_cast<size_t>(face_count) * kFaceEntries);
  if (tex) fs->tex_coord_indices.reserve(static_cast<size_t>(face_count) * kFaceEntries);
  for (int32_t f = 0; f < face_count; ++f) {
    const int32_t* block = mesh.GetFaces()[f].indices;
    // Faces go in mesh order with four entries apiece, so face f's corners sit at 4f to 4f + 2.
    // The corner conversion after compression relies on this layout.
    fs->coordinate_indices.insert(
        fs->coordinate_indices.end(),
        {block[kFaceVertexIndex], block[kFaceVertexIndex + 1], block[kFaceVertexIndex + 2], -1});
    if (tex) {
      fs->tex_coord_indices.insert(
          fs->tex_coord_indices.end(),
          {block[kFaceTexIndex], block[kFaceTexIndex + 1], block[kFaceTexIndex + 2], -1});
    }
  }

  qc::CMeshCodecModel model;
  if (model.SetFaceSets({fs}) != qc::kQcOk ||
      model.SetParameterForAll(qc::kParameterPositionBits, mesh.GetPositionBits()) != qc::kQcOk ||
      model.SetParameterForAll(qc::kParameterTexCoordBits, mesh.GetTexCoordBits()) != qc::kQcOk) {
    return MeshCodecStatus::kFailed;
  }
  qc::CMeshBitstreamSet set;
  std::vector<qc::CMeshRemapTables> remaps;
  if (model.Compress(&set, &remaps) != qc::kQcOk || remaps.empty()) {
    return MeshCodecStatus::kFailed;
  }
  // A slot the mesh has no data for is stored with count 0.
  EncodedMeshGeometry encoded;
  for (size_t i = 0; i < kStoredMeshSlots.size(); ++i) {
    const qc::CMeshBitstream* bitstream = set.GetSlot(kStoredMeshSlots[i]);
    if (bitstream) encoded.slots[i].assign(bitstream->data().begin(), bitstream->data().end());
  }
  // Decode refuses input without these two slots, so such a result could not be read back.
  if (encoded.slots[0].empty() || encoded.slots[1].empty()) return MeshCodecStatus::kFailed;
  // The model was given a single face set, so its tables are the first.
  const qc::CMeshRemapTables& tables = remaps[0];
  encoded.vertex_map.assign(tables.GetTable(0).begin(), tables.GetTable(0).end());
  encoded.polygon_map.assign(tables.GetTable(1).begin(), tables.GetTable(1).end());
  // The codec counts four entries per face (with the -1); the mesh counts three.
  const std::span<const int32_t> corners = tables.GetTable(2);
  encoded.corner_lists.reserve(corners.size());
  for (int32_t entry : corners) {
    if (entry == -1) {
      encoded.corner_lists.push_back(-1);
      continue;
    }
    // Rejects entries that cannot name a corner: other negatives, the -1 places (3, 7, 11 and so
    // on) and faces past the end of the mesh.
    if (entry < 0 || entry % kFaceEntries == kFaceEntries - 1 ||
        entry / kFaceEntries >= face_count) {
      return MeshCodecStatus::kFailed;
    }
    // Entry 9 is corner 1 of face 2 (9 / 4 = 2, 9 % 4 = 1) and becomes 2 * 3 + 1 = 7.
    encoded.corner_lists.push_back(entry / kFaceEntries * 3 + entry % kFaceEntries);
  }
  *out = std::move(encoded);
  return MeshCodecStatus::kOk;
}

}  // namespace

MeshCodecStatus DecodeMeshGeometry(const std::array<std::span<const uint8_t>, 4>& slots,
                                   DecodedMeshGeometry* out,
                                   const std::function<bool(uint64_t bytes)>& charge) {
  try {
    // Buffer sizes here follow from the input, so running out of memory is reported as a failed
    // decode. Other exception types pass through.
    return Decode(slots, out, charge);
  } catch (const std::bad_alloc&) {
    return MeshCodecStatus::kFailed;
  }
}

MeshCodecStatus EncodeMeshGeometry(const CMesh& mesh, EncodedMeshGeometry* out) {
  try {
    return Encode(mesh, out);
  } catch (const std::bad_alloc&) {
    return MeshCodecStatus::kFailed;
  }
}

uint32_t DecodedEdgeFlags(uint32_t flags, std::span<const int32_t> corners) {
  const size_t n = corners.size();
  // These flags come back unmasked, unlike the results below, which keep just the low n bits.
  if (n == 0 || n > 32) return flags;
  size_t rotation = 0;
  for (size_t k = 1; k < n; ++k) {
    // A later descent replaces an earlier one. Corners 5 3 4 descend only at k = 1, so the
    // rotation is 1. As unsigned, a negative index counts as larger than a non-negative one.
    if (static_cast<uint32_t>(corners[k]) < static_cast<uint32_t>(corners[k - 1])) rotation = k;
  }
  // Shifting a 32-bit value by 32 is undefined, so n = 32 has its mask written out.
  const uint32_t mask = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
  const uint32_t bits = flags & mask;
  // Returning here also keeps the right shift below under 32 when n is 32.
  if (rotation == 0) return bits;
  // With n = 3, rotation 1 and bits 101, the left shift gives 1010, the right shift by 2 brings
  // the top bit round as 1, and the mask leaves 011.
  return ((bits << rotation) | (bits >> (n - rotation))) & mask;
}

}  // namespace plenar
