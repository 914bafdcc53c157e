#include "player/codecs/mesh/mesh_codec.h"

#include <cmath>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/mesh/mesh_codec_result.h"
#include "tools/mesh_io/mesh_compare.h"
#include "tools/mesh_io/mesh_file.h"
#include "tools/mesh_io/mesh_shapes.h"

namespace plenar::qc {
namespace {

constexpr const char* kModels = "/usr/share/assimp/models/";

// How a test binds the attributes it adds to a shape.
enum class Binding {
  kVertices,       // colours, texture coordinates and normals per vertex
  kCornersSeams,   // per polygon corner, each polygon its own values: seams everywhere
  kCornersShared,  // per corner through index lists equal to the vertex indices
};

// Per-vertex colours and texture coordinates from the positions, and the face normals.
struct Attributes {
  std::vector<float> colours, tex_coords, normals;
};

Attributes VertexAttributes(const tools::MeshFile& mesh) {
  Attributes a;
  for (size_t v = 0; v < mesh.positions.size(); v += 3) {
    const float x = mesh.positions[v], y = mesh.positions[v + 1], z = mesh.positions[v + 2];
    a.colours.insert(a.colours.end(), {0.5f + 0.4f * std::sin(x), 0.5f + 0.4f * std::cos(y),
                                       0.5f + 0.4f * std::sin(z + 1.0f)});
    a.tex_coords.insert(a.tex_coords.end(), {0.3f * x + 0.1f * z, 0.3f * y - 0.2f * z});
    const float length = std::sqrt(x * x + y * y + z * z) + 1e-3f;
    a.normals.insert(a.normals.end(), {x / length, y / length, z / length + 0.01f});
  }
  return a;
}

// The mesh the codec should give back, and the face set it codes.
struct Input {
  tools::MeshFile expected;
  CMeshCodecFaceSet face_set;
};

Input Decorate(const tools::MeshFile& mesh, Binding binding) {
  Input in;
  in.expected = mesh;
  const Attributes a = VertexAttributes(mesh);
  switch (binding) {
    case Binding::kVertices:
      in.expected.colours = a.colours;
      in.expected.tex_coords = a.tex_coords;
      in.expected.tex_coord_indices = mesh.polygons;
      in.expected.normals = a.normals;
      in.expected.normal_indices = mesh.polygons;
      in.face_set = tools::ToFaceSet(in.expected);
      in.face_set.tex_coord_indices.clear();
      in.face_set.normal_indices.clear();
      return in;
    case Binding::kCornersSeams: {
      int32_t polygon = 0;
      for (int32_t v : mesh.polygons) {
        if (v < 0) {
          ++polygon;
          in.expected.tex_coord_indices.push_back(-1);
          in.expected.normal_indices.push_back(-1);
          continue;
        }
        in.expected.tex_coord_indices.push_back(
            static_cast<int32_t>(in.expected.tex_coords.size() / 2));
        in.expected.tex_coords.insert(
            in.expected.tex_coords.end(),
            {a.tex_coords[2 * v] + 0.25f * static_cast<float>(polygon % 3),
             a.tex_coords[2 * v + 1]});
        // One normal per polygon, shared by its corners.
        in.expected.normal_indices.push_back(polygon);
      }
      for (int32_t p = 0; p < polygon; ++p) {
        const float t = static_cast<float>(p);
        in.expected.normals.insert(in.expected.normals.end(),
                                   {std::cos(t), std::sin(t), 0.5f * std::cos(3.0f * t)});
      }
      break;
    }
    case Binding::kCornersShared:
      in.expected.tex_coords = a.tex_coords;
      in.expected.tex_coord_indices = mesh.polygons;
      in.expected.normals = a.normals;
      in.expected.normal_indices = mesh.polygons;
      break;
  }
  in.face_set = tools::ToFaceSet(in.expected);
  return in;
}

// Compresses, decompresses and compares within the quantisation bounds.
std::string RoundTrip(const Input& in, const MeshCodecParameters& parameters,
                      tools::MeshErrors* errors = nullptr) {
  const CMeshCodecFaceSet* face_sets[] = {&in.face_set};
  MeshStreams streams;
  std::vector<TopologyRemap> remaps;
  const int encoded = CompressMesh(face_sets, {&parameters, 1}, &streams, &remaps);
  if (encoded != kQcOk) return std::string("compress: ") + MeshCodecResultName(encoded);
  std::vector<std::shared_ptr<CMeshCodecFaceSet>> decoded;
  const int result = DecompressMesh(ViewsOf(streams), &decoded);
  if (result != kQcOk) return std::string("decompress: ") + MeshCodecResultName(result);
  if (decoded.size() != 1) return "face sets: " + std::to_string(decoded.size());
  tools::MeshFile out;
  std::string error;
  if (!tools::FromFaceSet(*decoded[0], &out, &error)) return error;
  return tools::CompareDecodedMesh(in.expected, out, remaps[0],
                                   tools::QuantisationTolerances(in.expected, parameters), errors);
}

TEST(MeshCodecTest, ShapesRoundTripWithinQuantisation) {
  for (const std::string& name : tools::ShapeNames()) {
    tools::MeshFile mesh;
    ASSERT_TRUE(tools::MakeShape(name, &mesh));
    for (Binding binding : {Binding::kVertices, Binding::kCornersSeams, Binding::kCornersShared}) {
      SCOPED_TRACE(name + " binding " + std::to_string(static_cast<int>(binding)));
      EXPECT_EQ(RoundTrip(Decorate(mesh, binding), DefaultMeshCodecParameters()), "");
    }
  }
}

}  // namespace
}  // namespace plenar::qc
