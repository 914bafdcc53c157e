// The compressed-mesh codec beside Draco on real meshes (the assimp test models):
// compressed bytes per triangle and decoding speed in triangles per second. Both sides
// code the same triangles with positions at 14 bits and texture coordinates at 12 bits,
// without normals or colours. Draco runs with the settings of its encoder's
// "-qp 14 -qt 12 -cl 10" (speed 0 for encoding and decoding: edgebreaker, best
// prediction). Our size counts every stream the codec writes; the counters ending in
// "_bpt" split our bytes per triangle by stream, to show where the bytes go.
// The largest mesh is a glTF scene that only Draco's reader opens: it is placed by Draco's
// reader (node transforms applied, instances repeated) and both sides code the triangles
// it gives, with equal positions joined into one vertex as in the other files; triangles
// that joining leaves with a repeated corner are dropped, as our encoder refuses them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "benchmark/benchmark.h"
#include "draco/compression/decode.h"
#include "draco/compression/encode.h"
#include "draco/io/mesh_io.h"
#include "draco/mesh/triangle_soup_mesh_builder.h"
#include "player/codecs/mesh/mesh_codec.h"
#include "tools/mesh_io/mesh_file.h"

namespace {

constexpr const char* kModels = "/usr/share/assimp/models/";
constexpr const char* kMeshes[] = {"OFF/Wuson.off", "OBJ/WusonOBJ.obj", "OBJ/spider.obj",
                                   "OBJ/regr01.obj",
                                   "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb"};

struct Sample {
  plenar::tools::MeshFile mesh;
  int64_t triangles = 0;
  int64_t degenerate = 0;  // triangles with two corners at one position
  plenar::qc::MeshStreams ours;
  size_t our_bytes = 0;
  std::vector<char> draco;
  std::string error;
};

// Positions and triangles of a scene read by Draco's own reader. Its points repeat a
// position once per normal or material, so equal positions become one vertex.
bool ReadScene(const std::string& path, plenar::tools::MeshFile* mesh, std::string* error) {
  auto read = draco::ReadMeshFromFile(path);
  if (!read.ok()) {
    *error = read.status().error_msg_string();
    return false;
  }
  const draco::Mesh& scene = *read.value();
  const draco::PointAttribute* position =
      scene.GetNamedAttribute(draco::GeometryAttribute::POSITION);
  if (position == nullptr || position->num_components() != 3) {
    *error = "no positions";
    return false;
  }
  std::map<std::array<uint32_t, 3>, int32_t> vertices;
  std::vector<int32_t> vertex_of_point(scene.num_points());
  for (uint32_t p = 0; p < scene.num_points(); ++p) {
    float xyz[3];
    position->GetMappedValue(draco::PointIndex(p), xyz);
    std::array<uint32_t, 3> bits;
    std::memcpy(bits.data(), xyz, sizeof(xyz));
    const auto [it, added] =
        vertices.emplace(bits, static_cast<int32_t>(mesh->positions.size() / 3));
    if (added) mesh->positions.insert(mesh->positions.end(), xyz, xyz + 3);
    vertex_of_point[p] = it->second;
  }
  for (draco::FaceIndex f(0); f < scene.num_faces(); ++f) {
    const draco::Mesh::Face& face = scene.face(f);
    const int32_t a = vertex_of_point[face[0].value()], b = vertex_of_point[face[1].value()],
                  c = vertex_of_point[face[2].value()];
    if (a == b || b == c || a == c) continue;
    mesh->polygons.insert(mesh->polygons.end(), {a, b, c, -1});
  }
  return true;
}

// The mesh without normals and colours, coded by both sides once.
Sample Load(const std::string& name) {
  Sample s;
  const bool scene = name.ends_with(".glb");
  if (!(scene ? ReadScene(kModels + name, &s.mesh, &s.error)
              : plenar::tools::ReadMeshFile(kModels + name, &s.mesh, &s.error))) {
    return s;
  }
  s.mesh.normals.clear();
  s.mesh.normal_indices.clear();
  s.mesh.colours.clear();
  const bool tex = !s.mesh.tex_coord_indices.empty();

  // Fan triangles of every polygon, as both codecs triangulate.
  struct Corner {
    int32_t v, t;
  };
  std::vector<Corner> corners;
  std::vector<Corner> polygon;
  for (size_t p = 0; p < s.mesh.polygons.size(); ++p) {
    if (s.mesh.polygons[p] >= 0) {
      polygon.push_back({s.mesh.polygons[p], tex ? s.mesh.tex_coord_indices[p] : 0});
      continue;
    }
    for (size_t k = 2; k < polygon.size(); ++k) {
      corners.insert(corners.end(), {polygon[0], polygon[k - 1], polygon[k]});
    }
    polygon.clear();
  }
  s.triangles = static_cast<int64_t>(corners.size() / 3);
  const auto same = [&](int32_t a, int32_t b) {
    return std::equal(&s.mesh.positions[3 * a], &s.mesh.positions[3 * a + 3],
                      &s.mesh.positions[3 * b]);
  };
  for (int64_t t = 0; t < s.triangles; ++t) {
    const Corner* c = &corners[3 * t];
    s.degenerate += same(c[0].v, c[1].v) || same(c[1].v, c[2].v) || same(c[2].v, c[0].v);
  }

  plenar::qc::MeshCodecParameters parameters = plenar::qc::DefaultMeshCodecParameters();
  parameters[plenar::qc::kParameterPositionBits] = 14;
  parameters[plenar::qc::kParameterTexCoordBits] = 12;
  const plenar::qc::CMeshCodecFaceSet face_set = plenar::tools::ToFaceSet(s.mesh);
  const plenar::qc::CMeshCodecFaceSet* face_sets[] = {&face_set};
  if (const int code = plenar::qc::CompressMesh(face_sets, {&parameters, 1}, &s.ours); code != 0) {
    s.error = "our encoder failed: " + std::to_string(code);
    return s;
  }
  for (const std::vector<uint8_t>& stream : s.ours.streams) s.our_bytes += stream.size();

  draco::TriangleSoupMeshBuilder builder;
  builder.Start(static_cast<int>(s.triangles));
  const int position =
      builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
  const int tex_coord =
      tex ? builder.AddAttribute(draco::GeometryAttribute::TEX_COORD, 2, draco::DT_FLOAT32) : -1;
  for (int64_t t = 0; t < s.triangles; ++t) {
    const Corner* c = &corners[3 * t];
    const draco::FaceIndex face(static_cast<uint32_t>(t));
    builder.SetAttributeValuesForFace(position, face, &s.mesh.positions[3 * c[0].v],
                                      &s.mesh.positions[3 * c[1].v], &s.mesh.positions[3 * c[2].v]);
    if (tex) {
      builder.SetAttributeValuesForFace(tex_coord, face, &s.mesh.tex_coords[2 * c[0].t],
                                        &s.mesh.tex_coords[2 * c[1].t],
                                        &s.mesh.tex_coords[2 * c[2].t]);
    }
  }
  std::unique_ptr<draco::Mesh> mesh = builder.Finalize();
  draco::Encoder encoder;
  encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 14);
  encoder.SetAttributeQuantization(draco::GeometryAttribute::TEX_COORD, 12);
  encoder.SetSpeedOptions(0, 0);
  draco::EncoderBuffer buffer;
  if (mesh == nullptr || !encoder.EncodeMeshToBuffer(*mesh, &buffer).ok()) {
    s.error = "Draco's encoder failed";
    return s;
  }
  s.draco.assign(buffer.data(), buffer.data() + buffer.size());
  return s;
}

void Report(benchmark::State& state, const Sample& s, size_t bytes) {
  state.SetItemsProcessed(state.iterations() * s.triangles);
  state.counters["triangles"] = static_cast<double>(s.triangles);
  state.counters["bytes_per_triangle"] =
      static_cast<double>(bytes) / static_cast<double>(s.triangles);
}

// Our bytes per triangle of each stream that the bench meshes fill.
void ReportStreams(benchmark::State& state, const Sample& s) {
  using plenar::qc::MeshStreamKind;
  constexpr std::pair<const char*, MeshStreamKind> kStreams[] = {
      {"positions_bpt", MeshStreamKind::kPositions},
      {"topology_bpt", MeshStreamKind::kTopology},
      {"tex_coords_bpt", MeshStreamKind::kTexCoords},
      {"tex_indices_bpt", MeshStreamKind::kTexCoordIndices}};
  for (const auto& [name, kind] : kStreams) {
    state.counters[name] =
        static_cast<double>(s.ours[kind].size()) / static_cast<double>(s.triangles);
  }
}

// A 32-bit FNV-1a digest of the decoded face sets (indices and the bits of every value),
// reported as a counter so that two builds can be shown to decode the same mesh.
class Digest {
 public:
  template <typename T>
  void Add(const std::vector<T>& values) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
    for (size_t k = 0; k < values.size() * sizeof(T); ++k) hash_ = (hash_ ^ bytes[k]) * 16777619u;
    hash_ = (hash_ ^ static_cast<uint32_t>(values.size())) * 16777619u;
  }
  template <typename Node>
  void Add(const std::shared_ptr<Node>& node) {
    if (node) Add(node->values);
  }
  uint32_t value() const { return hash_; }

 private:
  uint32_t hash_ = 2166136261u;
};

double DigestOf(const std::vector<std::shared_ptr<plenar::qc::CMeshCodecFaceSet>>& face_sets) {
  Digest digest;
  for (const auto& f : face_sets) {
    if (!f) continue;
    digest.Add(f->coordinates);
    digest.Add(f->coordinate_indices);
    digest.Add(f->tex_coords);
    digest.Add(f->tex_coord_indices);
    digest.Add(f->colours);
    digest.Add(f->colour_indices);
    digest.Add(f->normals);
    digest.Add(f->normal_indices);
  }
  return digest.value();
}

// Triangles of the fans of a face set's polygons (each polygon ends at -1).
int64_t FanTriangles(const plenar::qc::CMeshCodecFaceSet& face_set) {
  int64_t triangles = 0, corners = 0;
  for (int32_t index : face_set.coordinate_indices) {
    if (index >= 0) {
      ++corners;
      continue;
    }
    triangles += corners >= 3 ? corners - 2 : 0;
    corners = 0;
  }
  return triangles;
}

void BM_Decode_Ours(benchmark::State& state, const std::string& name) {
  const Sample s = Load(name);
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const plenar::qc::MeshStreamViews views = plenar::qc::ViewsOf(s.ours);
  std::vector<std::shared_ptr<plenar::qc::CMeshCodecFaceSet>> face_sets;
  for (auto _ : state) {
    if (plenar::qc::DecompressMesh(views, &face_sets, nullptr, {}) != 0) {
      state.SkipWithError("decoding failed");
      return;
    }
    benchmark::DoNotOptimize(face_sets.data());
  }
  int64_t triangles = 0;
  for (const auto& f : face_sets) triangles += f ? FanTriangles(*f) : 0;
  if (triangles != s.triangles) state.SkipWithError("the decoded mesh has other triangles");
  state.counters["digest"] = DigestOf(face_sets);
  Report(state, s, s.our_bytes);
  ReportStreams(state, s);
}

void BM_Decode_Draco(benchmark::State& state, const std::string& name) {
  const Sample s = Load(name);
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  int64_t faces = 0;
  for (auto _ : state) {
    draco::DecoderBuffer buffer;
    buffer.Init(s.draco.data(), s.draco.size());
    draco::Decoder decoder;
    auto mesh = decoder.DecodeMeshFromBuffer(&buffer);
    if (!mesh.ok()) {
      state.SkipWithError("decoding failed");
      return;
    }
    benchmark::DoNotOptimize(mesh.value().get());
    faces = static_cast<int64_t>(mesh.value()->num_faces());
  }
  // Draco's builder drops the degenerate triangles.
  if (faces < s.triangles - s.degenerate || faces > s.triangles)
    state.SkipWithError("the decoded mesh has other triangles");
  state.counters["decoded_triangles"] = static_cast<double>(faces);
  Report(state, s, s.draco.size());
}

int RegisterAll() {
  for (const char* name : kMeshes) {
    benchmark::RegisterBenchmark(("BM_Decode_Ours/" + std::string(name)).c_str(), BM_Decode_Ours,
                                 std::string(name));
    benchmark::RegisterBenchmark(("BM_Decode_Draco/" + std::string(name)).c_str(), BM_Decode_Draco,
                                 std::string(name));
  }
  return 0;
}
const int kRegistered = RegisterAll();

}  // namespace

BENCHMARK_MAIN();
