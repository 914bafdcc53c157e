// The stored forms of a mesh. The "MESH" body has three generations, chosen by the
// stream's format version; all integers and floats are 4 bytes, little-endian. A data
// chunk is a chunk whose body is a method byte and the payload coded by that method
// (0 stored, 1 to 3 the chunk compression methods); its length counts the method byte.
//
// From "0300" on (written by this system):
//
//   i32      stored word
//   "NODE"   the node body (name, local transform, flags)
//   "BBOX"   the bounding box
//   "MCPS"   compressed geometry (mesh_codec_bridge.h), or
//   "MRAW"   data chunk, raw geometry:
//              u8 has texture indices (1), i32 polygon count P, P corner counts (signed
//              bytes; the writer writes 3), the vertex indices of all polygons, then
//              (when the first byte is 1) their texture indices, i32 vertex count V,
//              V x, V y, V z floats, i32 texture-coordinate count T, T u, T v floats
//   "MMAT"   data chunk: the material number of each polygon
//   "MSMO"   data chunk: the edge bits of each polygon (bit k: edge k is smooth)
//   "END "
//
// The chunks come in any order, except that "MMAT" and "MSMO" apply to the polygons of
// the geometry chunk read before them; other tags are skipped.
//
// "0200": i32 index columns (texture indices when above 1), i32 index count, i32 stored
// word, i32 polygon count, then "VIDX" and "UVI1" (packed index lists), "PGON" (polygon
// groups), "VERT" (i32 count, x y z each), "VTUV" (i32 count, u v each), "NODE", "BBOX",
// "END ". Index lists pack values in groups of up to four behind a control byte whose
// bit pairs, lowest first, give each value's byte length minus one. A "PGON" group is
// u32 w (material number w & 0xFFFFFF, corners w >> 24, at most 127), i32 polygons, and
// per polygon (corners + 7) / 8 bytes of edge bits; each polygon takes the next corners
// entries of both index lists.
//
// Before "0200": the name, 16 floats, six box floats (minimum x, maximum x, minimum y,
// ...), i32 flags (bit 0 hidden), then "PCHK" polygon groups (i32 material number, u16
// polygon count, u8 corners n, u8 flags with bit 0 texture indices present, per polygon
// n vertex indices each followed by its texture index when present, then one edge word
// per polygon), "VERT", "VTUV", nested "NODE" and "MESH" objects, "END ". Groups become
// triangle fans at once.
//
// Counts from a file are bounded: by kMaxElements, and by the bytes that remain where a
// chunk is stored uncompressed; arrays grow only with values that actually arrived.
#include <algorithm>
#include <functional>
#include <limits>
#include <new>

#include "platform/base/byte_order.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/format/sub_chunk_writer.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/mesh_codec_bridge.h"
#include "player/scene/scene_root.h"

namespace plenar {

using platform::base::LoadLE32;
namespace {

constexpr uint32_t kTagNodeChunk = MakeTag("NODE");
constexpr uint32_t kTagBox = MakeTag("BBOX");
constexpr uint32_t kTagRaw = MakeTag("MRAW");
constexpr uint32_t kTagCompressed = MakeTag("MCPS");
constexpr uint32_t kTagMaterials = MakeTag("MMAT");
constexpr uint32_t kTagSmoothing = MakeTag("MSMO");
constexpr uint32_t kTagVertexIndices = MakeTag("VIDX");
constexpr uint32_t kTagTexIndices = MakeTag("UVI1");
constexpr uint32_t kTagPolygons = MakeTag("PGON");
constexpr uint32_t kTagVertices = MakeTag("VERT");
constexpr uint32_t kTagTexCoords = MakeTag("VTUV");
constexpr uint32_t kTagPolygonGroup = MakeTag("PCHK");

// Values read at a time while an array grows.
constexpr size_t kReadBlock = 16384;
// The "MCPS" body kept when it cannot be decoded.
constexpr size_t kMaxUndecodedBytes = size_t{64} << 20;

// Whether count values of `size` bytes each may be read: not negative, at most
// kMaxElements, and not more than the chunk can still hold.
bool CountFits(const CChunkStream& stream, int64_t count, size_t size) {
  return count >= 0 && count <= CMesh::kMaxElements &&
         static_cast<uint64_t>(count) * size <= stream.Remaining();
}

bool ReadInts(CChunkStream& stream, int64_t count, std::vector<int32_t>* out) {
  if (!CountFits(stream, count, 4)) return false;
  return ReadGrowing(static_cast<size_t>(count), kReadBlock, out,
                     [&](int32_t* to, size_t n) { return stream.ReadIntArray(to, n); });
}

bool ReadFloats(CChunkStream& stream, int64_t count, std::vector<float>* out) {
  if (!CountFits(stream, count, 4)) return false;
  return ReadGrowing(static_cast<size_t>(count), kReadBlock, out,
                     [&](float* to, size_t n) { return stream.ReadFloatArray(to, n); });
}

bool ReadBytes(CChunkStream& stream, int64_t count, std::vector<uint8_t>* out) {
  if (!CountFits(stream, count, 1)) return false;
  return ReadGrowing(static_cast<size_t>(count), kReadBlock, out,
                     [&](uint8_t* to, size_t n) { return stream.ReadBytes(to, n); });
}

// A count followed by that many x, y, z triples ("VERT" of the older forms).
bool ReadPoints(CChunkStream& stream, std::vector<CVector3>* out) {
  int32_t count = 0;
  std::vector<float> values;
  if (!stream.ReadInt(&count) || !CountFits(stream, count, 12) ||
      !ReadFloats(stream, int64_t{count} * 3, &values)) {
    return false;
  }
  out->resize(static_cast<size_t>(count));
  for (size_t i = 0; i < out->size(); ++i) {
    (*out)[i] = {values[3 * i], values[3 * i + 1], values[3 * i + 2]};
  }
  return true;
}

// A count followed by that many u, v pairs ("VTUV" of the older forms).
bool ReadPairs(CChunkStream& stream, std::vector<CTexCoord>* out) {
  int32_t count = 0;
  std::vector<float> values;
  if (!stream.ReadInt(&count) || !CountFits(stream, count, 8) ||
      !ReadFloats(stream, int64_t{count} * 2, &values)) {
    return false;
  }
  out->resize(static_cast<size_t>(count));
  for (size_t i = 0; i < out->size(); ++i) (*out)[i] = {values[2 * i], values[2 * i + 1]};
  return true;
}

// A data chunk whose tag was taken: the chunk, and the stream of its payload decoded by
// its method byte. The decoder goes first when the record is destroyed.
struct DataChunk {
  std::unique_ptr<CChunkStream> chunk;
  std::unique_ptr<CChunkStream> payload;
};

DataChunk OpenDataChunk(CChunkStream& stream) {
  DataChunk data;
  data.chunk = CChunkStream::InitOverChunk(stream);
  uint8_t method = 0;
  data.chunk->ReadByte(&method);
  data.payload = CChunkStream::InitDecoder(*data.chunk, static_cast<int8_t>(method));
  return data;
}

int EdgeBit(uint32_t bits, int32_t k) { return k < 32 ? static_cast<int>((bits >> k) & 1) : 0; }

}  // namespace

bool CMesh::Read(CChunkStream& stream) {
  loading_.store(true, std::memory_order_release);
  // The readers fill the arrays in place.
  vertex_edits_.fetch_add(1, std::memory_order_relaxed);
  face_edits_.fetch_add(1, std::memory_order_relaxed);
  NoteSceneChange();
  CSceneRoot* root = SceneRootOf(*this);
  const uint32_t version = stream.version();
  try {
    if (VersionAtLeast(version, kVersion0300)) {
      stream.ReadInt(&stored_word_);
      if (!root) return false;
      ReadCurrent(stream, *root);
    } else if (!root) {
      return false;
    } else if (VersionAtLeast(version, kVersion0200)) {
      Read0200(stream, *root);
    } else {
      Read0100(stream, *root);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return stream.status() == StreamStatus::kOk;
}

void CMesh::EndRead() {
  MarkGeometryChanged();
  // Here, on the loading thread and charged to the load, rather than at the first cast,
  // which would stall a frame for as long as a large mesh takes. A refusal ends the read
  // with the mesh still loading, as any other refusal in it does.
  UpdateRayTree();
  loading_.store(false, std::memory_order_release);
  NoteSceneChange();
}

bool CMesh::ReadCurrent(CChunkStream& stream, CSceneRoot& root) {
  CPolygonList polygons;
  bool box_read = false;
  bool intact = true;
  while (intact) {
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd) break;
    if (tag != kTagNodeChunk && tag != kTagBox && tag != kTagRaw && tag != kTagCompressed &&
        tag != kTagMaterials && tag != kTagSmoothing) {
      stream.SkipChunk();
      continue;
    }
    stream.TakeTag();
    if (tag == kTagNodeChunk) {
      auto chunk = CChunkStream::InitOverChunk(stream);
      CNode::Read(*chunk);
    } else if (tag == kTagBox) {
      auto chunk = CChunkStream::InitOverChunk(stream);
      box_.Read(chunk.get());
      box_read = true;
    } else if (tag == kTagRaw) {
      DataChunk data = OpenDataChunk(stream);
      CChunkStream& in = *data.payload;
      uint8_t has_tex = 0;
      int32_t polygon_count = 0;
      std::vector<uint8_t> corner_counts;
      std::vector<int32_t> vertex_indices;
      std::vector<int32_t> tex_indices;
      std::vector<float> x, y, z, u, v;
      int32_t vertex_count = 0;
      int32_t tex_count = 0;
      in.ReadByte(&has_tex);
      intact = in.ReadInt(&polygon_count) && ReadBytes(in, polygon_count, &corner_counts);
      int64_t corners = 0;
      for (uint8_t count : corner_counts)
        corners += std::max(0, static_cast<int>(static_cast<int8_t>(count)));
      intact = intact && ReadInts(in, corners, &vertex_indices) &&
               (has_tex != 1 || ReadInts(in, corners, &tex_indices)) && in.ReadInt(&vertex_count) &&
               ReadFloats(in, vertex_count, &x) && ReadFloats(in, vertex_count, &y) &&
               ReadFloats(in, vertex_count, &z) && in.ReadInt(&tex_count) &&
               ReadFloats(in, tex_count, &u) && ReadFloats(in, tex_count, &v);
      if (!intact) break;
      polygons.Clear();
      polygons.Reserve(corner_counts.size(), vertex_indices.size());
      size_t at = 0;
      for (uint8_t count : corner_counts) {
        const size_t n =
            static_cast<size_t>(std::max(0, static_cast<int>(static_cast<int8_t>(count))));
        const std::span<const int32_t> tex =
            has_tex == 1 ? std::span<const int32_t>(tex_indices).subspan(at, n)
                         : std::span<const int32_t>();
        polygons.Add(std::span<const int32_t>(vertex_indices).subspan(at, n), tex, 0, nullptr);
        at += n;
      }
      vertices_.resize(static_cast<size_t>(vertex_count));
      for (size_t i = 0; i < vertices_.size(); ++i) vertices_[i] = {x[i], y[i], z[i]};
      tex_coords_.resize(static_cast<size_t>(tex_count));
      for (size_t i = 0; i < tex_coords_.size(); ++i) tex_coords_[i] = {u[i], v[i]};
    } else if (tag == kTagCompressed) {
      auto chunk = CChunkStream::InitOverChunk(stream);
      std::vector<uint8_t> body;
      const size_t size = std::min<size_t>(chunk->Remaining(), kMaxUndecodedBytes);
      intact = ReadGrowing(size, kReadBlock, &body,
                           [&](uint8_t* to, size_t n) { return chunk->ReadBytes(to, n); });
      if (!intact) break;
      // The four (count, bytes) slots, each bounded by what the body holds.
      std::array<std::span<const uint8_t>, 4> slots;
      size_t at = 0;
      for (auto& slot : slots) {
        if (body.size() - at < 4) {
          intact = false;
          break;
        }
        const uint32_t count = LoadLE32(body.data() + at);
        at += 4;
        if (count > body.size() - at) {
          intact = false;
          break;
        }
        slot = std::span<const uint8_t>(body).subspan(at, count);
        at += count;
      }
      if (!intact) break;
      DecodedMeshGeometry decoded;
      const MeshCodecStatus status = slots[0].empty() || slots[1].empty()
                                         ? MeshCodecStatus::kFailed
                                         : DecodeMeshGeometry(slots, &decoded, [&](uint64_t n) {
                                             return chunk->AdmitsAllocation(n);
                                           });
      if (status == MeshCodecStatus::kOk) {
        polygons = std::move(decoded.polygons);
        vertices_ = std::move(decoded.vertices);
        tex_coords_ = std::move(decoded.tex_coords);
        undecoded_geometry_.clear();
      } else {
        // Without the codec the body stays as it was read and the mesh stays empty.
        undecoded_geometry_ = std::move(body);
        intact = status == MeshCodecStatus::kUnavailable;
      }
    } else {
      DataChunk data = OpenDataChunk(stream);
      CChunkStream& in = *data.payload;
      for (size_t p = 0; p < polygons.size() && intact; ++p) {
        int32_t value = 0;
        intact = in.ReadInt(&value);
        if (!intact) break;
        if (tag == kTagMaterials) {
          polygons.SetMaterial(p, root.GetMaterialByNumber(value));
        } else {
          polygons.SetEdgeBits(p, static_cast<uint32_t>(value));
        }
      }
    }
  }
  if (!polygons.empty() && polygons.Material(0)) BuildFaces(polygons);
  ValidateFaces();
  // A body without a box gets the box of its vertices.
  if (!box_read) ComputeBoundingBox();
  EndRead();
  return intact;
}

bool CMesh::Read0200(CChunkStream& stream, CSceneRoot& root) {
  int32_t index_columns = 0;
  int32_t index_count = 0;
  int32_t polygon_count = 0;
  stream.ReadInt(&index_columns);
  stream.ReadInt(&index_count);
  stream.ReadInt(&stored_word_);
  stream.ReadInt(&polygon_count);
  if (index_count < 0 || index_count > kMaxElements || polygon_count < 0 ||
      polygon_count > kMaxElements) {
    return false;
  }
  std::vector<int32_t> vertex_list;
  std::vector<int32_t> tex_list;
  bool failed = false;
  for (;;) {
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd) break;
    if (tag != kTagVertexIndices && tag != kTagTexIndices && tag != kTagPolygons &&
        tag != kTagVertices && tag != kTagTexCoords && tag != kTagNodeChunk && tag != kTagBox) {
      stream.SkipChunk();
      continue;
    }
    stream.TakeTag();
    auto chunk = CChunkStream::InitOverChunk(stream);
    CChunkStream& in = *chunk;
    if (tag == kTagVertexIndices || tag == kTagTexIndices) {
      std::vector<int32_t>& list = tag == kTagVertexIndices ? vertex_list : tex_list;
      list.clear();
      // Every value takes at least one byte.
      if (!CountFits(in, index_count, 1)) {
        failed = true;
        break;
      }
      while (list.size() < static_cast<size_t>(index_count)) {
        uint8_t control = 0;
        if (in.ReadByte(&control) != 1) break;
        for (int k = 0; k < 4 && list.size() < static_cast<size_t>(index_count); ++k) {
          const size_t width = static_cast<size_t>((control >> (2 * k)) & 3) + 1;
          uint8_t bytes[4] = {0, 0, 0, 0};
          if (in.ReadBytes(bytes, width) != width) break;
          list.push_back(static_cast<int32_t>(LoadLE32(bytes)));
        }
      }
    } else if (tag == kTagPolygons) {
      CPolygonList polygons;
      size_t used = 0;
      int32_t read = 0;
      while (read < polygon_count) {
        uint32_t word = 0;
        int32_t count = 0;
        if (!in.ReadInt(&word) || !in.ReadInt(&count) || count < 0) break;
        const uint32_t corners = word >> 24;
        if (corners > 127) break;
        CMaterial* material = root.GetMaterialByNumber(static_cast<int32_t>(word & 0xFFFFFF));
        count = std::min(count, polygon_count - read);
        const size_t edge_bytes = (corners + 7) / 8;
        // A group of no corners holds no bytes and makes no polygon: passed whole, so its
        // claimed count costs no work.
        if (edge_bytes == 0) {
          read += count;
          continue;
        }
        bool whole = true;
        for (int32_t i = 0; i < count && whole; ++i) {
          uint8_t bytes[16] = {};
          if (in.ReadBytes(bytes, edge_bytes) != edge_bytes) {
            whole = false;
            break;
          }
          if (corners < 3) continue;
          if (used + corners > vertex_list.size()) {
            whole = false;
            break;
          }
          const bool tex = index_columns > 1 && used + corners <= tex_list.size();
          polygons.Add(std::span<const int32_t>(vertex_list).subspan(used, corners),
                       tex ? std::span<const int32_t>(tex_list).subspan(used, corners)
                           : std::span<const int32_t>(),
                       LoadLE32(bytes), material);
          used += corners;
        }
        if (!whole) break;
        read += count;
      }
      BuildFaces(polygons);
    } else if (tag == kTagVertices) {
      if (!ReadPoints(in, &vertices_)) {
        vertices_.clear();
        failed = true;
      }
    } else if (tag == kTagTexCoords) {
      if (!ReadPairs(in, &tex_coords_)) {
        tex_coords_.clear();
        failed = true;
      }
    } else if (tag == kTagNodeChunk) {
      CNode::Read(in);
    } else {
      box_.Read(&in);
    }
    if (in.status() == StreamStatus::kError) {
      failed = true;
      break;
    }
  }
  // Incomplete data leaves the mesh loading: no box, never prepared.
  if (failed) return false;
  ValidateFaces();
  ComputeBoundingBox();
  EndRead();
  return true;
}

bool CMesh::Read0100(CChunkStream& stream, CSceneRoot& root) {
  struct Group {
    int32_t material;
    bool tex;
    std::vector<int32_t> corners;  // three vertex and three texture indices per triangle
    std::vector<uint8_t> flags;
  };
  std::string name;
  if (stream.ReadString(&name) > 0) SetName(name.c_str());
  CMatrix4x4 local;
  local.Read(&stream);
  SetTransform(local);
  box_.Read(&stream);
  uint32_t flags = 0;
  stream.ReadInt(&flags);
  SetHidden((flags & 1) != 0, true);
  stored_word_ = 0;

  std::vector<Group> groups;
  int64_t triangles = 0;
  for (;;) {
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd) break;
    if (tag == kTagNodeChunk || tag == kTagMesh) {
      // Nested objects, read as children while the tree may grow deeper.
      if (GetDepth() < kMaxTreeDepth) {
        ReadChild(stream);
      } else {
        stream.SkipChunk();
      }
      continue;
    }
    if (tag != kTagPolygonGroup && tag != kTagVertices && tag != kTagTexCoords) {
      stream.SkipChunk();
      continue;
    }
    stream.TakeTag();
    auto chunk = CChunkStream::InitOverChunk(stream);
    CChunkStream& in = *chunk;
    if (tag == kTagVertices) {
      if (!ReadPoints(in, &vertices_)) vertices_.clear();
    } else if (tag == kTagTexCoords) {
      if (!ReadPairs(in, &tex_coords_)) tex_coords_.clear();
    } else {
      Group group;
      uint16_t count = 0;
      uint8_t n = 0;
      uint8_t group_flags = 0;
      in.ReadInt(&group.material);
      in.ReadShort(&count);
      in.ReadByte(&n);
      in.ReadByte(&group_flags);
      group.tex = (group_flags & 1) != 0;
      const size_t per_corner = group.tex ? 2 : 1;
      std::vector<int32_t> indices;
      std::vector<int32_t> edges;
      if (!ReadInts(in, int64_t{count} * n * static_cast<int64_t>(per_corner), &indices) ||
          !ReadInts(in, count, &edges)) {
        continue;
      }
      if (n <= 2) continue;
      // The triangle counts of old groups are 32-bit: a group of 65535 polygons with many
      // corners gives more triangles than a 16-bit count holds.
      triangles += int64_t{count} * (n - 2);
      if (triangles > kMaxElements) break;
      group.corners.reserve(static_cast<size_t>(count) * (n - 2) * 6);
      for (size_t p = 0; p < count; ++p) {
        const int32_t* polygon = indices.data() + p * n * per_corner;
        const auto vertex = [&](int c) { return polygon[static_cast<size_t>(c) * per_corner]; };
        const auto texture = [&](int c) {
          return group.tex ? polygon[static_cast<size_t>(c) * per_corner + 1] : 0;
        };
        const uint32_t edge = static_cast<uint32_t>(edges[p]);
        for (int k = 1; k <= n - 2; ++k) {
          for (int c : {k, k + 1, 0}) group.corners.push_back(vertex(c));
          for (int c : {k, k + 1, 0}) group.corners.push_back(texture(c));
          const int low = EdgeBit(edge, k) | (EdgeBit(edge, k + 1) << 1);
          group.flags.push_back(static_cast<uint8_t>(((edge & 1) << 2) | low));
        }
      }
      groups.push_back(std::move(group));
    }
  }
  CPolygonList polygons;
  for (const Group& group : groups) {
    CMaterial* material = root.GetMaterialByNumber(group.material);
    const bool tex = group.tex && !tex_coords_.empty();
    for (size_t t = 0; t < group.flags.size(); ++t) {
      const std::span<const int32_t> corners(group.corners.data() + 6 * t, 6);
      polygons.Add(corners.first(3), tex ? corners.last(3) : std::span<const int32_t>(),
                   group.flags[t], material);
    }
  }
  BuildFaces(polygons);
  ValidateFaces();
  ComputeBoundingBox();
  EndRead();
  return true;
}

bool CMesh::Write(CChunkStream& stream) {
  if (IsHidden()) PrepareGeometry();
  stream.WriteInt(stored_word_);
  ValidateFaces();
  WriteSubChunk(stream, kTagNodeChunk, false, [this](CChunkStream& out) { CNode::Write(out); });
  WriteSubChunk(stream, kTagBox, false, [this](CChunkStream& out) { box_.Write(&out); });
  if (VersionAtLeast(stream.version(), kVersion0300)) {
    // A compression that fails (or a build without the codec) falls back to the raw form.
    if (!write_compressed_ || !WriteCompressed(stream)) WriteRaw(stream);
  }
  stream.WriteInt(kTagEnd);
  return stream.status() == StreamStatus::kOk;
}

bool CMesh::WriteRaw(CChunkStream& stream) {
  if (faces_.empty() || vertices_.empty()) return true;
  const bool tex = HasTexCoordIndices();
  WriteSubChunk(stream, kTagRaw, true, [&](CChunkStream& out) {
    out.WriteByte(tex ? 1 : 0);
    out.WriteInt(GetFaceCount());
    std::vector<uint8_t> counts(faces_.size(), 3);
    out.WriteBytes(counts.data(), counts.size());
    for (int offset : {kFaceVertexIndex, kFaceTexIndex}) {
      if (offset == kFaceTexIndex && !tex) break;
      for (const CMeshFace& face : faces_) out.WriteIntArray(face.indices + offset, 3);
    }
    out.WriteInt(GetVertexCount());
    for (float CVector3::*axis : {&CVector3::x, &CVector3::y, &CVector3::z}) {
      for (const CVector3& vertex : vertices_) out.WriteFloat(vertex.*axis);
    }
    out.WriteInt(GetTexCoordCount());
    for (float CTexCoord::*axis : {&CTexCoord::u, &CTexCoord::v}) {
      for (const CTexCoord& pair : tex_coords_) out.WriteFloat(pair.*axis);
    }
  });
  WriteSubChunk(stream, kTagMaterials, true, [&](CChunkStream& out) {
    for (const CMeshFace& face : faces_) {
      out.WriteInt(face.material ? face.material->GetMaterialNumber() : -1);
    }
  });
  WriteSubChunk(stream, kTagSmoothing, true, [&](CChunkStream& out) {
    for (const CMeshFace& face : faces_) out.WriteInt(static_cast<uint32_t>(face.edge_flags));
  });
  return stream.status() == StreamStatus::kOk;
}

bool CMesh::WriteCompressed(CChunkStream& stream) {
  if (faces_.empty() || vertices_.empty()) return true;
  EncodedMeshGeometry encoded;
  if (EncodeMeshGeometry(*this, &encoded) != MeshCodecStatus::kOk) return false;
  // Every face a decoded polygon names must exist, and every corner list must end.
  for (int32_t face : encoded.polygon_map) {
    if (face < 0 || face >= GetFaceCount()) return false;
  }
  WriteSubChunk(stream, kTagCompressed, false, [&](CChunkStream& out) {
    for (const std::vector<uint8_t>& slot : encoded.slots) {
      out.WriteInt(static_cast<uint32_t>(slot.size()));
      out.WriteBytes(slot.data(), slot.size());
    }
  });
  WriteSubChunk(stream, kTagMaterials, true, [&](CChunkStream& out) {
    for (int32_t face : encoded.polygon_map) {
      const CMaterial* material = faces_[static_cast<size_t>(face)].material;
      out.WriteInt(material ? material->GetMaterialNumber() : -1);
    }
  });
  RemapVertexData(encoded.polygon_map, encoded.corner_lists, encoded.vertex_map);
  WriteSubChunk(stream, kTagSmoothing, true, [&](CChunkStream& out) {
    const std::span<const int32_t> lists(encoded.corner_lists);
    size_t at = 0;
    for (int32_t face : encoded.polygon_map) {
      size_t end = at;
      while (end < lists.size() && lists[end] != -1) ++end;
      out.WriteInt(DecodedEdgeFlags(faces_[static_cast<size_t>(face)].edge_flags,
                                    lists.subspan(at, end - at)));
      at = std::min(lists.size(), end + 1);
    }
  });
  return stream.status() == StreamStatus::kOk;
}

}  // namespace plenar
