#include "player/scene/mesh.h"

#include "player/scene/ray_tree.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "player/device/prefetch.h"
#include "player/device/rasterizer.h"
#include "player/device/render_device.h"
#include "player/scene/ray_tree.h"

namespace plenar {
namespace {

// Determinants of triangles whose front faces the pick ray are at most this.
constexpr float kFacingDeterminant = -1.880791e-37f;

// Row r of the matrix applied to (p, 1).
float Row(const CMatrix4x4& m, int r, const CVector3& p) {
  const float* row = m.m + 4 * r;
  return row[0] * p.x + row[1] * p.y + row[2] * p.z + row[3];
}

// Bit k of a polygon's edge bits; edges past the word are creases.
int EdgeBit(uint32_t bits, int32_t k) { return k < 32 ? static_cast<int>((bits >> k) & 1) : 0; }

// The outcode of a point in view space against the view pyramid between near_limit and
// the far plane z = -1.
int Outcode(const CMatrix4x4& matrix, const CVector3& corner, float near_limit) {
  const float x = Row(matrix, 0, corner);
  const float y = Row(matrix, 1, corner);
  const float z = Row(matrix, 2, corner);
  int code = 0;
  if (x < z) code |= 1;
  if (x > -z) code |= 2;
  if (y < z) code |= 4;
  if (y > -z) code |= 8;
  if (z > near_limit) code |= 16;
  if (z < -1.0f) code |= 32;
  return code;
}

// Triangulates one polygon of n corners into (corner, corner, corner, edge flags)
// records: one triangle for n = 3; for larger n a first triangle (0, t, 2t), t = n / 3,
// then the three corner ranges split in halves, depth first, the right half first. So
// triangles stay compact rather than forming long slivers of a fan.
template <typename Emit>
void Triangulate(int32_t n, uint32_t e, Emit&& emit,
                 std::vector<std::pair<int32_t, int32_t>>& stack) {
  if (n < 3) return;
  if (n == 3) {
    emit(0, 1, 2, static_cast<uint8_t>(e & 7));
    return;
  }
  const int32_t t = n / 3;
  const int f0 = t == 1 ? EdgeBit(e, 0) : 1;
  const int f1 = t == 1 ? EdgeBit(e, t) : 1;
  const int f2 = n - 2 * t == 1 ? EdgeBit(e, 2 * t) : 1;
  emit(0, t, 2 * t, static_cast<uint8_t>(f0 | (f1 << 1) | (f2 << 2)));
  stack.clear();
  stack.emplace_back(0, t);
  stack.emplace_back(t, 2 * t);
  stack.emplace_back(2 * t, n);
  while (!stack.empty()) {
    const auto [s, end] = stack.back();
    stack.pop_back();
    if (end - s < 2) continue;
    const int32_t m = s + (end - s) / 2;
    const int g0 = m - s == 1 ? EdgeBit(e, s) : 1;
    const int g1 = end - m == 1 ? EdgeBit(e, m) : 1;
    emit(s, m, end % n, static_cast<uint8_t>(g0 | (g1 << 1) | (1 << 2)));
    stack.emplace_back(s, m);
    stack.emplace_back(m, end);
  }
}

}  // namespace

CMesh::CMesh() {
  SetTag(kTagMesh);
  // Drawing a node asks for its first kRenderBytes ahead (see CNode::PrefetchRender).
  assert(reinterpret_cast<const char*>(box_.corners + 8) - reinterpret_cast<const char*>(this) <=
         static_cast<std::ptrdiff_t>(kRenderBytes));
}

CMesh::~CMesh() = default;

int CMesh::HandleMessage(int id, MessageArg, MessageArg, CChunkObject*) {
  if (id == kMsgChanged) PrepareGeometry();
  return 0;
}

void CMesh::PrepareGeometry() {
  // A mesh that is read may be written by its loader meanwhile: its arrays are not
  // touched before the read ends.
  if (preparing_ || IsBusy()) return;
  preparing_ = true;
  if (!vertices_.empty() && !faces_.empty()) {
    BuildNormals();
    prepared_.store(true, std::memory_order_release);
    NotifySubscribers(kMsgContentChanged, 0, 0);
  }
  preparing_ = false;
}

CBoundingBox* CMesh::GetBoundingBox() { return IsBusy() ? nullptr : &box_; }

bool CMesh::CopyBoundingBox(CBoundingBox* out) {
  if (IsBusy()) return false;
  *out = box_;
  return true;
}

void CMesh::ComputeBoundingBox() {
  if (!vertices_.empty()) box_.FromVertices(vertices_.data(), GetVertexCount());
  NoteSceneChange();
}

void CMesh::UpdateBoundingBox() {
  if (!IsBusy()) box_.Transform(GetWorldTransform());
}

void CMesh::PrefetchRender(int level) const {
  // The mesh's own fields that drawing reads, up to its box's corners, lie within the
  // first kRenderBytes the caller asks for.
  if (level == 1) {
    // Not through the rasteriser's own table: that is in the lines asked for here.
    if (rasterizer_) PrefetchLines(rasterizer_.get(), CRasterizer::kFirstBytes);
  } else if (level > 1 && rasterizer_) {
    rasterizer_->Prefetch(level - 1);
  }
}

bool CMesh::Render(CRenderDevice* device, CCommandBuffer* opaque, CCommandBuffer* blended,
                   const CMatrix4x4& view) {
  // The first touch of the rasteriser, whose still record starts it, overlaps with this
  // mesh's own.
  if (const char* r = reinterpret_cast<const char*>(rasterizer_.get())) {
    for (int line = 0; line < 6; ++line) __builtin_prefetch(r + 64 * line);
  }
  if (IsBusy() || vertices_.empty() || faces_.empty()) return true;
  if (!IsPrepared()) PrepareGeometry();
  if (!device) return false;
  if (rasterizer_ && IsPrepared()) {
    // A still node under a still camera: what it drew the frame before, without the
    // per-group work.
    rasterizer_->SetMesh(this);
    const int still = rasterizer_->RenderIfStill(device, opaque, blended, view);
    if (still >= 0) return still != 0;
  }
  rasterizer_.reset(device->GetRasterizer(rasterizer_.release()));
  if (!rasterizer_) return false;
  rasterizer_->SetMesh(this);
  if (rasterizer_->RefreshGroupFlags()) BuildNormals();
  return rasterizer_->Render(device, opaque, blended, view);
}

bool RayIntersectsBox(const CBoundingBox& box, const CVector3& origin, const CVector3& direction,
                      float* distance) {
  const float lows[3] = {box.x_min, box.y_min, box.z_min};
  const float highs[3] = {box.x_max, box.y_max, box.z_max};
  const float starts[3] = {origin.x, origin.y, origin.z};
  const float steps[3] = {direction.x, direction.y, direction.z};
  float entry = -FLT_MAX;
  float exit = FLT_MAX;
  for (int axis = 0; axis < 3; ++axis) {
    float near_t = -FLT_MAX;
    float far_t = FLT_MAX;
    if (steps[axis] != 0.0f) {
      const float r = 1.0f / steps[axis];
      const float a = (lows[axis] - starts[axis]) * r;
      const float b = (highs[axis] - starts[axis]) * r;
      near_t = r > 0.0f ? a : b;
      far_t = r > 0.0f ? b : a;
    }
    if (near_t > entry) entry = near_t;
    if (far_t < exit) exit = far_t;
  }
  if (!(entry <= exit && exit > 0.0f)) return false;
  *distance = entry < 0.0f ? 0.0f : entry;
  return true;
}

CPickHit CMesh::Pick(const CMatrix4x4& view, float x, float y, float near_limit) {
  CPickHit best;
  if (IsBusy() || !IsPickable() || faces_.empty() || vertices_.empty() || face_normals_.empty() ||
      vertex_normals_.empty()) {
    return best;
  }
  // Compared bit for bit: the matrices are a function of these two alone.
  PickMatrices& cache = pick_matrices_;
  if (!cache.valid || std::memcmp(cache.view.m, view.m, sizeof(view.m)) != 0 ||
      std::memcmp(cache.world.m, GetWorldTransform().m, sizeof(cache.world.m)) != 0) {
    cache.view = view;
    cache.world = GetWorldTransform();
    view.Multiply(&cache.to_view, cache.world);
    cache.to_view.Inverse(&cache.from_view);
    cache.valid = true;
  }
  const CMatrix4x4& to_view = cache.to_view;
  const float* mi = cache.from_view.m;
  const CVector3 origin = {mi[3], mi[7], mi[11]};
  const CVector3 target = {mi[0] * x + mi[1] * y - mi[2] + mi[3],
                           mi[4] * x + mi[5] * y - mi[6] + mi[7],
                           mi[8] * x + mi[9] * y - mi[10] + mi[11]};
  CVector3 d = target - origin;
  const float scale = 1.0f / std::sqrt(Dot(d, d) + kNormaliseBias);
  d = {d.x * scale, d.y * scale, d.z * scale};

  float distance = 0.0f;
  if (!RayIntersectsBox(box_, origin, d, &distance)) return best;
  const CVector3 entry = {origin.x + distance * d.x, origin.y + distance * d.y,
                          origin.z + distance * d.z};
  if (Row(to_view, 2, entry) < -1.0f) return best;

  const uint32_t vertex_count = static_cast<uint32_t>(vertices_.size());
  const uint32_t tex_count = static_cast<uint32_t>(tex_coords_.size());
  for (size_t i = 0; i < faces_.size(); ++i) {
    const int32_t* block = faces_[i].indices;
    const uint32_t i0 = static_cast<uint32_t>(block[0]);
    const uint32_t i1 = static_cast<uint32_t>(block[1]);
    const uint32_t i2 = static_cast<uint32_t>(block[2]);
    if (i0 >= vertex_count || i1 >= vertex_count || i2 >= vertex_count) continue;
    const CVector3& p0 = vertices_[i0];
    const CVector3 e1 = vertices_[i1] - p0;
    const CVector3 e2 = vertices_[i2] - p0;
    const CVector3 r = Cross(d, e2);
    const float det = Dot(e1, r);
    if (!(det <= kFacingDeterminant)) continue;
    const CVector3 t = origin - p0;
    const float u = Dot(t, r);
    if (!(det <= u && u <= 0.0f)) continue;
    const CVector3 q = Cross(t, e1);
    const float w = Dot(d, q);
    if (!(w <= 0.0f && u + w >= det)) continue;
    const float s = Dot(e2, q) / det;
    const CVector3 hit = {origin.x + s * d.x, origin.y + s * d.y, origin.z + s * d.z};
    const float depth = Row(to_view, 2, hit);
    if (!(depth >= -1.0f && depth <= near_limit && depth > best.depth)) continue;
    best.hit = true;
    best.depth = depth;
    best.face_index = static_cast<int32_t>(i);
    best.face = &faces_[i];
    best.node = this;
    best.material = faces_[i].material;
    best.u = 0.0f;
    best.v = 0.0f;
    if (tex_count > 0 && HasTexCoordIndices()) {
      const uint32_t t0 = static_cast<uint32_t>(block[kFaceTexIndex]);
      const uint32_t t1 = static_cast<uint32_t>(block[kFaceTexIndex + 1]);
      const uint32_t t2 = static_cast<uint32_t>(block[kFaceTexIndex + 2]);
      if (t0 < tex_count && t1 < tex_count && t2 < tex_count) {
        const float a = u / det;
        const float b = w / det;
        const float c = 1.0f - a - b;
        best.u = c * tex_coords_[t0].u + a * tex_coords_[t1].u + b * tex_coords_[t2].u;
        best.v = c * tex_coords_[t0].v + a * tex_coords_[t1].v + b * tex_coords_[t2].v;
      }
    }
  }
  return best;
}

bool CMesh::IsBoxInView(const CMatrix4x4& matrix, float near_limit) const {
  int all = 0x3F;
  for (const CVector3& corner : box_.corners) all &= Outcode(matrix, corner, near_limit);
  return all == 0;
}

bool CMesh::IsBoxInsideView(const CMatrix4x4& matrix, float near_limit) const {
  int any = 0;
  for (const CVector3& corner : box_.corners) any |= Outcode(matrix, corner, near_limit);
  return any == 0;
}

int CMesh::ClassifyBox(const CMatrix4x4& matrix, float near_limit) const {
#if defined(__SSE2__)
  // Every frame asks this of every node: the eight corners four at a time, each row in
  // Row's order of operations, and each plane's test as one mask over the corners.
  float xs[8], ys[8], zs[8];
  for (int i = 0; i < 8; ++i) {
    xs[i] = box_.corners[i].x;
    ys[i] = box_.corners[i].y;
    zs[i] = box_.corners[i].z;
  }
  const auto row = [&matrix](int r, __m128 px, __m128 py, __m128 pz) {
    const float* e = matrix.m + 4 * r;
    const __m128 sum =
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(e[0]), px), _mm_mul_ps(_mm_set1_ps(e[1]), py));
    return _mm_add_ps(_mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(e[2]), pz)), _mm_set1_ps(e[3]));
  };
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 near = _mm_set1_ps(near_limit);
  const __m128 far = _mm_set1_ps(-1.0f);
  // Bit k of masks[p]: corner k lies outside plane p (the outcode bits in order).
  unsigned masks[6] = {};
  for (int half = 0; half < 2; ++half) {
    const __m128 px = _mm_loadu_ps(xs + 4 * half);
    const __m128 py = _mm_loadu_ps(ys + 4 * half);
    const __m128 pz = _mm_loadu_ps(zs + 4 * half);
    const __m128 x = row(0, px, py, pz);
    const __m128 y = row(1, px, py, pz);
    const __m128 z = row(2, px, py, pz);
    const __m128 minus_z = _mm_xor_ps(z, sign);
    const __m128 outside[6] = {_mm_cmplt_ps(x, z),    _mm_cmpgt_ps(x, minus_z),
                               _mm_cmplt_ps(y, z),    _mm_cmpgt_ps(y, minus_z),
                               _mm_cmpgt_ps(z, near), _mm_cmplt_ps(z, far)};
    for (int p = 0; p < 6; ++p) {
      masks[p] |= static_cast<unsigned>(_mm_movemask_ps(outside[p])) << (4 * half);
    }
  }
  int all = 0x3F, any = 0;
  for (int p = 0; p < 6; ++p) {
    if (masks[p] != 0xFF) all &= ~(1 << p);
    if (masks[p] != 0) any |= 1 << p;
  }
  return (all == 0 ? 1 : 0) | (any == 0 ? 2 : 0);
#else
  // One outcode a corner serves both answers: every frame asks this of every node.
  int all = 0x3F, any = 0;
  for (const CVector3& corner : box_.corners) {
    const int code = Outcode(matrix, corner, near_limit);
    all &= code;
    any |= code;
  }
  return (all == 0 ? 1 : 0) | (any == 0 ? 2 : 0);
#endif
}

bool CMesh::SetVertices(std::vector<CVector3> vertices) {
  if (!vertices.empty()) {
    vertices_ = std::move(vertices);
    vertex_edits_.fetch_add(1, std::memory_order_relaxed);
    NoteSceneChange();
    // The faces may name vertices that are gone: the next preparation checks them.
    prepared_.store(false, std::memory_order_release);
  }
  return !vertices_.empty();
}

bool CMesh::SetTexCoords(std::vector<CTexCoord> tex_coords) {
  if (!tex_coords.empty()) {
    tex_coords_ = std::move(tex_coords);
    prepared_.store(false, std::memory_order_release);
    NoteSceneChange();
  }
  return !tex_coords_.empty();
}

void CMesh::DropNormals() {
  face_normals_ = {};
  vertex_normals_ = {};
  prepared_.store(false, std::memory_order_release);
  NoteSceneChange();
}

void CMesh::ReplaceFaces(std::vector<CMeshFace> faces, std::vector<int32_t> storage, int stride) {
  face_edits_.fetch_add(1, std::memory_order_relaxed);
  faces_ = std::move(faces);
  index_storage_ = std::move(storage);
  index_stride_ = stride;
  DropNormals();
}

bool CMesh::BuildFaces(const CPolygonList& polygons) {
  ReplaceFaces({}, {}, index_stride_);
  if (polygons.empty()) return false;
  size_t face_count = 0;
  for (size_t p = 0; p < polygons.size(); ++p) {
    const int32_t n = polygons.CornerCount(p);
    if (polygons.Material(p) && n >= 3) face_count += static_cast<size_t>(n - 2);
  }
  const int stride = polygons.AnyTexCoords() ? 9 : 6;
  if (face_count > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 9)) return false;
  std::vector<CMeshFace> faces;
  std::vector<int32_t> storage;
  try {
    faces.resize(face_count);
    storage.resize(face_count * static_cast<size_t>(stride));
    std::vector<std::pair<int32_t, int32_t>> stack;
    size_t next = 0;
    for (size_t p = 0; p < polygons.size(); ++p) {
      CMaterial* material = polygons.Material(p);
      if (!material) continue;
      const std::span<const int32_t> corners = polygons.Vertices(p);
      const std::span<const int32_t> tex = polygons.TexCoords(p);
      auto emit = [&](int32_t a, int32_t b, int32_t c, uint8_t flags) {
        CMeshFace& face = faces[next];
        int32_t* block = storage.data() + next * static_cast<size_t>(stride);
        face.material = material;
        face.edge_flags = flags;
        face.indices = block;
        block[0] = corners[a];
        block[1] = corners[b];
        block[2] = corners[c];
        if (stride == 9 && !tex.empty()) {
          block[kFaceTexIndex] = tex[a];
          block[kFaceTexIndex + 1] = tex[b];
          block[kFaceTexIndex + 2] = tex[c];
        }
        ++next;
      };
      Triangulate(polygons.CornerCount(p), polygons.EdgeBits(p), emit, stack);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  ReplaceFaces(std::move(faces), std::move(storage), stride);
  return true;
}

CPolygonList CMesh::MakePolygons() const {
  CPolygonList list;
  list.Reserve(faces_.size(), faces_.size() * 3);
  for (const CMeshFace& face : faces_) {
    const std::span<const int32_t> tex =
        HasTexCoordIndices() ? std::span<const int32_t>(face.indices + kFaceTexIndex, 3)
                             : std::span<const int32_t>();
    list.Add(std::span<const int32_t>(face.indices, 3), tex, face.edge_flags, face.material);
  }
  return list;
}

bool CMesh::ValidateFaces() {
  bool clean = true;
  // Told once the faces are mended, on every way out. Only a repair in place changes the
  // faces (a rebuild counts itself): checking alone leaves the ray tree as it is.
  struct NoteOnExit {
    std::atomic<uint32_t>& edits;
    const bool& clean;
    ~NoteOnExit() {
      if (!clean) edits.fetch_add(1, std::memory_order_relaxed);
      CChunkObject::NoteSceneChange();
    }
  } note{face_edits_, clean};
  const uint32_t vertex_count = static_cast<uint32_t>(vertices_.size());
  const uint32_t tex_count = static_cast<uint32_t>(tex_coords_.size());
  for (;;) {
    bool repeated = false;
    for (CMeshFace& face : faces_) {
      int32_t* block = face.indices;
      for (int k = 0; k < 3; ++k) {
        if (static_cast<uint32_t>(block[k]) >= vertex_count) {
          block[k] = 0;
          clean = false;
        }
        if (HasTexCoordIndices() && tex_count > 0 &&
            static_cast<uint32_t>(block[kFaceTexIndex + k]) >= tex_count) {
          block[kFaceTexIndex + k] = 0;
          clean = false;
        }
      }
      if (block[0] == block[1] || block[1] == block[2] || block[0] == block[2]) repeated = true;
    }
    if (!repeated) return clean;
    // Triangles that collapse to an edge or a point are dropped. The rebuild leaves none,
    // so the next round ends the loop.
    const CPolygonList all = MakePolygons();
    CPolygonList kept;
    try {
      kept.Reserve(all.size(), all.CornerTotal());
      for (size_t p = 0; p < all.size(); ++p) {
        const std::span<const int32_t> v = all.Vertices(p);
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
        kept.Add(v, all.TexCoords(p), all.EdgeBits(p), all.Material(p));
      }
    } catch (const std::bad_alloc&) {
      kept.Clear();
    }
    BuildFaces(kept);
  }
}

void CMesh::SetFaceMaterial(int32_t face, CMaterial* material) {
  if (face < 0 || face >= GetFaceCount()) return;
  faces_[static_cast<size_t>(face)].material = material;
  NoteSceneChange();
}

inline CMesh::RayTreeKey CMesh::CurrentRayTreeKey() const {
  return {face_edits_.load(std::memory_order_relaxed),
          vertex_edits_.load(std::memory_order_relaxed),
          faces_.data(),
          index_storage_.data(),
          vertices_.data(),
          faces_.size(),
          vertices_.size()};
}

inline bool CMesh::RayTreeKey::SameFaces(const RayTreeKey& other) const {
  return face_edits == other.face_edits && faces == other.faces && indices == other.indices &&
         face_count == other.face_count && vertex_count == other.vertex_count;
}

inline bool CMesh::RayTreeKey::SameVertices(const RayTreeKey& other) const {
  return vertex_edits == other.vertex_edits && vertices == other.vertices;
}

void CMesh::UpdateRayTree() {
  if (faces_.empty() || vertices_.empty()) {
    ray_tree_.reset();
    return;
  }
  const RayTreeKey key = CurrentRayTreeKey();
  const bool same_faces = ray_tree_ && key.SameFaces(ray_tree_key_);
  const bool same_vertices = key.SameVertices(ray_tree_key_);
  if (same_faces && same_vertices) return;
  // A tree shared with a clone is never changed in place: this mesh takes its own.
  std::shared_ptr<CMeshRayTree> tree =
      ray_tree_ && ray_tree_.use_count() == 1 ? ray_tree_ : std::make_shared<CMeshRayTree>();
  if (!same_faces) {
    tree->Build(*this);
    ++ray_tree_work_.builds;
  } else {
    if (tree != ray_tree_) *tree = *ray_tree_;
    tree->Refit(*this);
    ++ray_tree_work_.refits;
  }
  ray_tree_ = std::move(tree);
  ray_tree_key_ = key;
}

const CMeshRayTree* CMesh::GetRayTree() {
  UpdateRayTree();
  return ray_tree_.get();
}

bool CMesh::ShareRayTreeOf(const CMesh& source) {
  const RayTreeKey current = source.CurrentRayTreeKey();
  if (!source.ray_tree_ || !current.SameFaces(source.ray_tree_key_) ||
      !current.SameVertices(source.ray_tree_key_))
    return false;
  // The tree names faces by their place and copies their corners: it serves only a mesh
  // whose faces and vertices are the same, in the same order, to the bit.
  const size_t vertex_bytes = vertices_.size() * sizeof(CVector3);
  if (faces_.size() != source.faces_.size() || vertices_.size() != source.vertices_.size() ||
      std::memcmp(vertices_.data(), source.vertices_.data(), vertex_bytes) != 0)
    return false;
  for (size_t f = 0; f < faces_.size(); ++f) {
    if (!std::equal(faces_[f].indices, faces_[f].indices + 3, source.faces_[f].indices))
      return false;
  }
  ray_tree_ = source.ray_tree_;
  ray_tree_key_ = CurrentRayTreeKey();
  return true;
}

}  // namespace plenar
