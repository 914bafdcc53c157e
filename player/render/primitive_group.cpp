#include "player/render/primitive_group.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "player/scene/mesh.h"

namespace plenar {
namespace {

// A record of the build's chain table: the texture coordinates one local vertex is used
// with, one record each, linked from the vertex's head record.
struct ChainRecord {
  int32_t next = -1;  // index of the next record, -1 at the end of the chain
  int32_t tex = -1;   // local texture-coordinate id; -1 in an unused head
  int32_t pair = -1;  // the pair's index in the group's expanded vertex array
};

// Whether a face's index block names only existing positions, normal slots and texture
// coordinates. Faces that do not are left out of every group.
bool FaceIndicesValid(const int32_t* block, int32_t positions, int32_t slots, bool with_tex,
                      int32_t tex_count) {
  for (int c = 0; c < 3; ++c) {
    if (block[kFaceVertexIndex + c] < 0 || block[kFaceVertexIndex + c] >= positions) return false;
    if (block[kFaceNormalIndex + c] < 0 || block[kFaceNormalIndex + c] >= slots) return false;
    if (with_tex && (block[kFaceTexIndex + c] < 0 || block[kFaceTexIndex + c] >= tex_count)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void NormalizeTangentFrame(CTangentFrame& frame) {
  for (int row = 0; row < 3; ++row) {
    float* r = frame.m + 3 * row;
    const float scale = 1.0f / std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + kNormaliseBias);
    r[0] *= scale;
    r[1] *= scale;
    r[2] *= scale;
  }
}

void AccumulateTangentFrame(CTangentFrame& sum, const CTangentFrame& frame) {
  for (int i = 0; i < 9; ++i) sum.m[i] += frame.m[i];
}

bool MeshHasGroupTexCoords(const CMesh& mesh) {
  return mesh.GetTexCoordCount() > 0 && mesh.HasTexCoordIndices();
}

std::vector<std::unique_ptr<CPrimitiveGroup>> BuildPrimitiveGroups(const CMesh& mesh) {
  std::vector<std::unique_ptr<CPrimitiveGroup>> groups;
  const int32_t slot_count = mesh.GetNormalCount();
  const int32_t face_count = mesh.GetFaceCount();
  const int32_t position_count = mesh.GetVertexCount();
  const CVector3* positions = mesh.GetVertices();
  const CVector3* normals = mesh.GetVertexNormals();
  const CVector3* face_normals = mesh.GetFaceNormals();
  const CMeshFace* mesh_faces = mesh.GetFaces();
  const bool with_tex = MeshHasGroupTexCoords(mesh);
  const CTexCoord* mesh_tex = mesh.GetTexCoords();
  // Without texture coordinates every face uses coordinate 0, so each vertex has one pair.
  const int32_t tex_count = with_tex ? mesh.GetTexCoordCount() : 1;
  // Normals are what the groups are lit and face-tested with; without them nothing can
  // be drawn.
  if (slot_count <= 0 || face_count <= 0 || position_count <= 0 || face_normals == nullptr) {
    return groups;
  }

  // Faces that cannot be drawn (no material, an index out of range) count as used from
  // the start.
  std::vector<uint8_t> used(static_cast<size_t>(face_count), 0);
  // Normal slot -> position index. Every face with valid indices maps its slots, a face
  // without a material too, so that the last face naming a slot decides its position.
  std::vector<int32_t> position_of(static_cast<size_t>(slot_count), 0);
  for (int32_t f = 0; f < face_count; ++f) {
    const int32_t* block = mesh_faces[f].indices;
    if (block == nullptr ||
        !FaceIndicesValid(block, position_count, slot_count, with_tex, tex_count)) {
      used[static_cast<size_t>(f)] = 1;
      continue;
    }
    if (mesh_faces[f].material == nullptr) used[static_cast<size_t>(f)] = 1;
    for (int c = 0; c < 3; ++c) {
      position_of[static_cast<size_t>(block[kFaceNormalIndex + c])] = block[kFaceVertexIndex + c];
    }
  }

  std::vector<int32_t> vertex_id(static_cast<size_t>(slot_count), -1);  // slot -> local id
  std::vector<int32_t> tex_id(static_cast<size_t>(tex_count), -1);      // coord -> local id
  // The first slot_count records are the chain heads of the local vertices; the rest are
  // spares, at most three per face taken.
  std::vector<ChainRecord> chain(static_cast<size_t>(slot_count) +
                                 3 * static_cast<size_t>(face_count));
  std::vector<int32_t> vertex_slots;  // local id -> normal slot
  std::vector<int32_t> tex_slots;     // local id -> mesh texture coordinate
  std::vector<int32_t> taken;         // faces of the group in work
  int32_t first_unused = 0;           // every face before it is used

  auto corner_tex = [&](const int32_t* block, int c) {
    return with_tex ? block[kFaceTexIndex + c] : 0;
  };
  // The pair id of (local vertex, local texture id), set once the pass is over.
  auto pair_of = [&](int32_t local_vertex, int32_t local_tex) {
    for (int32_t r = local_vertex; r >= 0; r = chain[static_cast<size_t>(r)].next) {
      if (chain[static_cast<size_t>(r)].tex == local_tex) return chain[static_cast<size_t>(r)].pair;
    }
    return 0;  // unreachable: every corner's pair was entered while its face was taken
  };

  for (;;) {
    CMaterial* material = nullptr;
    bool have_material = false;
    int32_t pairs = 0;
    size_t spare = static_cast<size_t>(slot_count);
    taken.clear();
    for (int32_t f = first_unused; f < face_count; ++f) {
      if (used[static_cast<size_t>(f)]) continue;
      const CMeshFace& face = mesh_faces[f];
      if (!have_material) {
        material = face.material;
        have_material = true;
        first_unused = f;
      } else if (face.material != material) {
        continue;
      }
      used[static_cast<size_t>(f)] = 1;
      taken.push_back(f);
      const int32_t* block = face.indices;
      int32_t local_vertex[3];
      int32_t local_tex[3];
      for (int c = 0; c < 3; ++c) {
        int32_t& id = vertex_id[static_cast<size_t>(block[kFaceNormalIndex + c])];
        if (id < 0) {
          id = static_cast<int32_t>(vertex_slots.size());
          vertex_slots.push_back(block[kFaceNormalIndex + c]);
        }
        local_vertex[c] = id;
      }
      for (int c = 0; c < 3; ++c) {
        int32_t& id = tex_id[static_cast<size_t>(corner_tex(block, c))];
        if (id < 0) {
          id = static_cast<int32_t>(tex_slots.size());
          tex_slots.push_back(corner_tex(block, c));
        }
        local_tex[c] = id;
      }
      for (int c = 0; c < 3; ++c) {
        ChainRecord* record = &chain[static_cast<size_t>(local_vertex[c])];
        if (record->tex < 0) {
          record->tex = local_tex[c];
          ++pairs;
          continue;
        }
        for (;;) {
          if (record->tex == local_tex[c]) break;
          if (record->next < 0) {
            record->next = static_cast<int32_t>(spare);
            chain[spare] = {-1, local_tex[c], -1};
            ++spare;
            ++pairs;
            break;
          }
          record = &chain[static_cast<size_t>(record->next)];
        }
      }
      if (static_cast<int32_t>(vertex_slots.size()) > kGroupLimit ||
          static_cast<int32_t>(tex_slots.size()) > kGroupLimit || pairs > kGroupLimit) {
        break;
      }
    }
    if (taken.empty()) break;

    auto group = std::make_unique<CPrimitiveGroup>();
    group->material = material;
    group->pair_count = pairs;
    const size_t local_count = vertex_slots.size();

    // Pair table: (local texture id, local vertex) per pair, numbered vertex by vertex in
    // chain order.
    std::vector<std::pair<int32_t, int32_t>> pair_table;
    std::vector<CGroupTexCoord> local_tex_coords;
    if (with_tex) {
      local_tex_coords.reserve(tex_slots.size());
      for (int32_t t : tex_slots) {
        local_tex_coords.push_back({mesh_tex[t].u, mesh_tex[t].v});
      }
      pair_table.reserve(static_cast<size_t>(pairs));
      for (size_t v = 0; v < local_count; ++v) {
        for (int32_t r = static_cast<int32_t>(v); r >= 0; r = chain[static_cast<size_t>(r)].next) {
          ChainRecord& record = chain[static_cast<size_t>(r)];
          record.pair = static_cast<int32_t>(pair_table.size());
          pair_table.emplace_back(record.tex, static_cast<int32_t>(v));
        }
      }
    }

    group->faces.reserve(taken.size());
    for (int32_t f : taken) {
      const int32_t* block = mesh_faces[f].indices;
      CGroupFace out{};
      for (int c = 0; c < 3; ++c) {
        const int32_t v = vertex_id[static_cast<size_t>(block[kFaceNormalIndex + c])];
        const int32_t index =
            with_tex ? pair_of(v, tex_id[static_cast<size_t>(corner_tex(block, c))]) : v;
        out.vertices[c] = static_cast<uint16_t>(index);
      }
      const CVector3& n = face_normals[f];
      const CVector3& p = positions[block[kFaceVertexIndex]];
      out.nx = n.x;
      out.ny = n.y;
      out.nz = n.z;
      out.d = n.x * p.x + n.y * p.y + n.z * p.z;
      group->faces.push_back(out);
    }

    std::vector<CGroupVertex> local_vertices;
    local_vertices.reserve(local_count);
    for (int32_t slot : vertex_slots) {
      const CVector3& p = positions[position_of[static_cast<size_t>(slot)]];
      const CVector3& n = normals[slot];
      local_vertices.push_back({p.x, p.y, p.z, n.x, n.y, n.z});
    }

    if (with_tex) {
      // One vertex per pair, so that each carries exactly one texture coordinate.
      group->vertices.reserve(pair_table.size());
      group->tex_coords.reserve(pair_table.size());
      for (const auto& [tex, vertex] : pair_table) {
        group->vertices.push_back(local_vertices[static_cast<size_t>(vertex)]);
        group->tex_coords.push_back(local_tex_coords[static_cast<size_t>(tex)]);
      }
    } else {
      group->vertices = std::move(local_vertices);
    }
    groups.push_back(std::move(group));

    // Back to the pass-start state, touching only what this pass used.
    for (size_t v = 0; v < local_count; ++v) {
      vertex_id[static_cast<size_t>(vertex_slots[v])] = -1;
      chain[v] = ChainRecord{};
    }
    for (size_t r = static_cast<size_t>(slot_count); r < spare; ++r) chain[r] = ChainRecord{};
    for (int32_t t : tex_slots) tex_id[static_cast<size_t>(t)] = -1;
    vertex_slots.clear();
    tex_slots.clear();
  }

  // The list runs from the last group made to the first.
  std::reverse(groups.begin(), groups.end());
  return groups;
}

void BuildTangentFrames(CPrimitiveGroup& group, uint32_t geometry_version) {
  if (group.tangent_stamp == static_cast<int64_t>(geometry_version)) return;
  group.tangent_stamp = geometry_version;
  const size_t face_count = group.faces.size();
  group.face_indices.assign(face_count + 8, 0);
  group.tangent_frames.clear();
  if (!group.HasTexCoords() || group.tex_coords.size() != group.vertices.size()) return;
  group.tangent_frames.assign((face_count + 3) * 3, CTangentFrame{});
  std::vector<CTangentFrame> sums(group.vertices.size(), CTangentFrame{});
  const size_t vertex_count = group.vertices.size();

  for (size_t f = 0; f < face_count; ++f) {
    const uint16_t* corner = group.faces[f].vertices;
    if (corner[0] >= vertex_count || corner[1] >= vertex_count || corner[2] >= vertex_count) {
      continue;
    }
    CVector3 p[3];
    CGroupTexCoord t[3];
    for (int c = 0; c < 3; ++c) {
      const CGroupVertex& v = group.vertices[corner[c]];
      p[c] = {v.x, v.y, v.z};
      t[c] = group.tex_coords[corner[c]];
    }
    float du1 = t[1].u - t[0].u;
    float dv1 = t[1].v - t[0].v;
    float du2 = t[2].u - t[0].u;
    float dv2 = t[2].v - t[0].v;
    const bool first_zero = du1 == 0.0f && dv1 == 0.0f;
    const bool second_zero = du2 == 0.0f && dv2 == 0.0f;
    if (first_zero && second_zero) {
      // No texture mapping to follow: the identity mapping of the face's edges.
      du1 = 1.0f;
      dv1 = 0.0f;
      du2 = 0.0f;
      dv2 = 1.0f;
    } else if (second_zero) {
      du2 = -dv1;
      dv2 = du1;
    } else if (first_zero) {
      du1 = -dv2;
      dv1 = du2;
    }
    const CVector3 e1 = p[1] - p[0];
    const CVector3 e2 = p[2] - p[0];
    const CVector3 n = Normalised(Cross(e1, e2));
    // The tiny term keeps a degenerate mapping from dividing by zero.
    const float k = -1.0f / (dv2 * du1 - dv1 * du2 + 1e-19f);
    const CVector3 tangent = Normalised(k * (dv1 * e2 - dv2 * e1));
    const CVector3 binormal = Normalised(k * (du2 * e1 - du1 * e2));
    CVector3 normal = Normalised(Cross(tangent, binormal));
    if (Dot(normal, n) < 0.0f) normal = -1.0f * normal;
    CTangentFrame frame{{tangent.x, binormal.x, normal.x, tangent.y, binormal.y, normal.y,
                         tangent.z, binormal.z, normal.z}};
    NormalizeTangentFrame(frame);
    for (int c = 0; c < 3; ++c) {
      group.tangent_frames[3 * f + static_cast<size_t>(c)] = frame;
      AccumulateTangentFrame(sums[corner[c]], frame);
    }
  }

  for (CTangentFrame& sum : sums) NormalizeTangentFrame(sum);
  // Corners take the smoothed frame of their vertex.
  for (size_t f = 0; f < face_count; ++f) {
    const uint16_t* corner = group.faces[f].vertices;
    for (int c = 0; c < 3; ++c) {
      if (corner[c] >= vertex_count) continue;
      CTangentFrame& frame = group.tangent_frames[3 * f + static_cast<size_t>(c)];
      frame = sums[corner[c]];
      NormalizeTangentFrame(frame);
    }
  }
}

}  // namespace plenar
