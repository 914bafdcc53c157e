#include "player/codecs/mesh/face_set_conversion.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "player/codecs/mesh/codec_internal.h"

namespace plenar::qc {

namespace {

// Fan triangulation of a coordinate index list. A polygon needs three entries before
// its first -1; a list may end without -1, and an unfinished polygon of fewer than
// three entries at its end yields no triangle.
int Triangulate(const std::vector<int32_t>& indices, FaceSetMesh* mesh) {
  const size_t n = indices.size();
  // Pass 1: count triangles and check the polygons.
  size_t triangles = 0;
  size_t corner = 0;
  std::vector<int32_t> polygon;
  auto check_polygon = [&]() {
    std::sort(polygon.begin(), polygon.end());
    const bool repeated = std::adjacent_find(polygon.begin(), polygon.end()) != polygon.end();
    polygon.clear();
    return !repeated;
  };
  for (size_t p = 0; p < n; ++p) {
    if (indices[p] == -1) {
      RETURN_IF(corner < 3, kQcErrInvalidGeometry);
      RETURN_IF(!check_polygon(), kQcErrInvalidGeometry);
      corner = 0;
      continue;
    }
    polygon.push_back(indices[p]);
    if (++corner >= 3) ++triangles;
  }
  RETURN_IF(!check_polygon(), kQcErrInvalidGeometry);
  RETURN_IF(triangles > static_cast<size_t>(INT32_MAX / 3), kQcErrInvalidGeometry);

  // Pass 2: fans around each polygon's first entry.
  mesh->corner_triangles.reserve(3 * triangles);
  mesh->edge_flags.reserve(3 * triangles);
  mesh->polygon_numbers.reserve(triangles);
  int32_t polygon_number = 0;
  size_t first = 0;
  corner = 0;
  for (size_t p = 0; p < n; ++p) {
    if (indices[p] == -1) {
      ++polygon_number;
      corner = 0;
      continue;
    }
    if (corner == 0) first = p;
    if (++corner < 3) continue;
    if (corner > 3) mesh->edge_flags.back() = 0;  // the shared diagonal (first, p - 1)
    mesh->corner_triangles.push_back(static_cast<int32_t>(first));
    mesh->corner_triangles.push_back(static_cast<int32_t>(p - 1));
    mesh->corner_triangles.push_back(static_cast<int32_t>(p));
    mesh->edge_flags.push_back(corner == 3 ? 1 : 0);
    mesh->edge_flags.push_back(1);
    mesh->edge_flags.push_back(1);
    mesh->polygon_numbers.push_back(polygon_number);
  }
  return kQcOk;
}

// Copies a property: with an index list every triangle corner takes the list's value at
// its position, which must name one of the values; without one there must be a value
// per point.
template <typename Node>
int CopyProperty(const Node& node, const std::vector<int32_t>& indices, int32_t point_count,
                 const std::vector<int32_t>& corner_triangles, MeshProperty* property) {
  property->present = true;
  property->values = node.values;
  if (indices.empty()) {
    RETURN_IF(node.count() != point_count, kQcErrInvalidGeometry);
    return kQcOk;
  }
  property->corner_indices.reserve(corner_triangles.size());
  for (int32_t position : corner_triangles) {
    RETURN_IF(static_cast<size_t>(position) >= indices.size(), kQcErrInvalidGeometry);
    const int32_t index = indices[position];
    RETURN_IF(index < 0 || index >= node.count(), kQcErrInvalidGeometry);
    property->corner_indices.push_back(index);
  }
  return kQcOk;
}

int ToMeshBody(const CMeshCodecFaceSet& face_set, FaceSetMesh* mesh) {
  *mesh = FaceSetMesh();
  RETURN_IF(face_set.coordinates == nullptr || face_set.coordinates->count() < 3 ||
                face_set.coordinate_indices.size() < 3,
            kQcErrInvalidGeometry);
  RETURN_IF_ERROR(Triangulate(face_set.coordinate_indices, mesh));
  const int32_t points = face_set.coordinates->count();
  mesh->vertex_triangles.reserve(mesh->corner_triangles.size());
  for (int32_t position : mesh->corner_triangles) {
    const int32_t v = face_set.coordinate_indices[position];
    if (v < 0 || v >= points) {
      *mesh = FaceSetMesh();
      return kQcErrInvalidGeometry;
    }
    mesh->vertex_triangles.push_back(v);
  }
  mesh->positions.assign(face_set.coordinates->values.begin(),
                         face_set.coordinates->values.begin() + 3 * static_cast<size_t>(points));
  if (face_set.colours != nullptr && face_set.colours->count() > 0 &&
      face_set.colours_per_vertex == 1) {
    RETURN_IF_ERROR(CopyProperty(*face_set.colours, face_set.colour_indices, points,
                                 mesh->corner_triangles, &mesh->colours));
    ColoursToYiq(&mesh->colours.values);
  }
  if (face_set.normals != nullptr && face_set.normals->count() > 0 &&
      face_set.normals_per_vertex == 1) {
    RETURN_IF_ERROR(CopyProperty(*face_set.normals, face_set.normal_indices, points,
                                 mesh->corner_triangles, &mesh->normals));
  }
  if (face_set.tex_coords != nullptr && face_set.tex_coords->count() > 0) {
    RETURN_IF_ERROR(CopyProperty(*face_set.tex_coords, face_set.tex_coord_indices, points,
                                 mesh->corner_triangles, &mesh->tex_coords));
  }
  return kQcOk;
}

// The index list that a polygon corner list gives, read element by element: the list is
// built from it in one pass, without the zero-fill a resize would write first. A corner
// that is neither -1 nor a per-corner value's number gives -1 and marks the list bad.
class CornerValueIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = int32_t;
  using difference_type = std::ptrdiff_t;
  using pointer = const int32_t*;
  using reference = int32_t;

  CornerValueIterator() = default;
  CornerValueIterator(const int32_t* corner, std::span<const int32_t> values, bool* bad)
      : corner_(corner), values_(values.data()), value_count_(values.size()), bad_(bad) {}

  int32_t operator*() const {
    const int32_t c = *corner_;
    if (c >= 0 && static_cast<uint64_t>(c) < value_count_) return values_[c];
    if (c != -1) *bad_ = true;
    return -1;
  }
  CornerValueIterator& operator++() {
    ++corner_;
    return *this;
  }
  CornerValueIterator operator++(int) {
    CornerValueIterator before = *this;
    ++corner_;
    return before;
  }
  bool operator==(const CornerValueIterator& other) const { return corner_ == other.corner_; }

 private:
  const int32_t* corner_ = nullptr;
  const int32_t* values_ = nullptr;
  uint64_t value_count_ = 0;
  bool* bad_ = nullptr;
};

// An index list that follows the polygon corner list: -1 stays, a corner number takes
// its per-corner value.
int FollowCorners(std::span<const int32_t> polygon_corners, std::span<const int32_t> per_corner,
                  std::vector<int32_t>* list) {
  // Every decoded polygon corner passes here, once per index list.
  bool bad = false;
  const int32_t* corners = polygon_corners.data();
  list->assign(CornerValueIterator(corners, per_corner, &bad),
               CornerValueIterator(corners + polygon_corners.size(), per_corner, &bad));
  RETURN_IF(bad, kQcErr);
  return kQcOk;
}

// Takes the values of a mesh given up (an rvalue) by moving them, of a kept one by
// copying.
template <typename Mesh>
int ToFaceSetBody(Mesh&& mesh, CMeshCodecFaceSet* face_set) {
  *face_set = CMeshCodecFaceSet();
  face_set->coordinates = std::make_shared<CMeshCodecCoordinates>();
  face_set->coordinates->values = std::forward<Mesh>(mesh).positions;
  RETURN_IF_ERROR(FollowCorners(mesh.topology.polygon_corners, mesh.topology.vertex_triangles,
                                &face_set->coordinate_indices));
  if (!mesh.colours.empty()) {
    face_set->colours = std::make_shared<CMeshCodecColors>();
    face_set->colours->values = std::forward<Mesh>(mesh).colours;
    ColoursFromYiq(&face_set->colours->values);
    if (!mesh.colour_corner_indices.empty()) {
      RETURN_IF_ERROR(FollowCorners(mesh.topology.polygon_corners, mesh.colour_corner_indices,
                                    &face_set->colour_indices));
    }
  }
  if (!mesh.normals.empty()) {
    face_set->normals = std::make_shared<CMeshCodecNormals>();
    face_set->normals->values = std::forward<Mesh>(mesh).normals;
    if (!mesh.normal_corner_indices.empty()) {
      RETURN_IF_ERROR(FollowCorners(mesh.topology.polygon_corners, mesh.normal_corner_indices,
                                    &face_set->normal_indices));
    }
  }
  if (!mesh.tex_coords.empty()) {
    face_set->tex_coords = std::make_shared<CMeshCodecTexCoords>();
    face_set->tex_coords->values = std::forward<Mesh>(mesh).tex_coords;
    if (!mesh.tex_coord_corner_indices.empty()) {
      RETURN_IF_ERROR(FollowCorners(mesh.topology.polygon_corners, mesh.tex_coord_corner_indices,
                                    &face_set->tex_coord_indices));
    }
  }
  return kQcOk;
}

}  // namespace

int ConvertFaceSetToMesh(const CMeshCodecFaceSet& face_set, FaceSetMesh* mesh) {
  return internal::GuardAllocation([&] { return ToMeshBody(face_set, mesh); });
}

int ConvertMeshToFaceSet(const DecodedFaceSetMesh& mesh, CMeshCodecFaceSet* face_set) {
  return internal::GuardAllocation([&] { return ToFaceSetBody(mesh, face_set); });
}

int ConvertMeshToFaceSet(DecodedFaceSetMesh&& mesh, CMeshCodecFaceSet* face_set) {
  return internal::GuardAllocation([&] { return ToFaceSetBody(std::move(mesh), face_set); });
}

void ColoursToYiq(std::vector<float>* colours) {
  for (size_t i = 0; i + 2 < colours->size(); i += 3) {
    const double r = (*colours)[i], g = (*colours)[i + 1], b = (*colours)[i + 2];
    (*colours)[i] = static_cast<float>(0.2989 * r + 0.5866 * g + 0.1144 * b);
    (*colours)[i + 1] = static_cast<float>(0.5959 * r - 0.2741 * g - 0.3218 * b);
    (*colours)[i + 2] = static_cast<float>(0.2113 * r - 0.5227 * g + 0.3113 * b);
  }
}

void ColoursFromYiq(std::vector<float>* colours) {
  auto clamp = [](double c) { return c >= 1.0 ? 1.0f : (c <= 0.0 ? 0.0f : static_cast<float>(c)); };
  for (size_t i = 0; i + 2 < colours->size(); i += 3) {
    const double y = (*colours)[i], in_phase = (*colours)[i + 1], q = (*colours)[i + 2];
    (*colours)[i] = clamp(y + 0.9562 * in_phase + 0.621 * q);
    (*colours)[i + 1] = clamp(y - 0.2717 * in_phase - 0.6485 * q);
    (*colours)[i + 2] = clamp(y - 1.1053 * in_phase + 1.702 * q);
  }
}

}  // namespace plenar::qc
