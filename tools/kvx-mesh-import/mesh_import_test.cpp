// Real meshes from Debian's assimp test models (installed by scripts/install-deps) import,
// load as the player loads them, and dump with their counts and boxes.
#include "tools/kvx-mesh-import/mesh_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>

#include "player/engine/content_root.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/scene_classes.h"
#include "tools/common/feed_producer.h"
#include "tools/kvxf-dump/object_dump.h"

namespace plenar::tools {
namespace {

struct Expected {
  int64_t vertices = 0;
  int64_t faces = 0;
  float box[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
};

// Counted from the file: n - 2 triangles per polygon, the box of every vertex.
Expected Count(const MeshFile& mesh) {
  Expected e;
  e.vertices = mesh.vertex_count();
  int64_t corners = 0;
  for (int32_t index : mesh.polygons) {
    if (index != -1) {
      ++corners;
      continue;
    }
    e.faces += std::max<int64_t>(0, corners - 2);
    corners = 0;
  }
  e.faces += std::max<int64_t>(0, corners - 2);
  for (size_t i = 0; i < mesh.positions.size(); ++i) {
    e.box[i % 3] = std::min(e.box[i % 3], mesh.positions[i]);
    e.box[3 + i % 3] = std::max(e.box[3 + i % 3], mesh.positions[i]);
  }
  return e;
}

std::string Field(const DumpFields& fields, const std::string& name) {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return "(missing)";
}

TEST(MeshImportTest, RealMeshesLoadAndDumpWithTheirCountsAndBoxes) {
  static const bool registered = RegisterFormatClasses(CClassRegistry::Instance()) &&
                                 RegisterSceneClasses(CClassRegistry::Instance());
  ASSERT_TRUE(registered);
  for (const char* path : {"OFF/Wuson.off", "OBJ/WusonOBJ.obj", "OBJ/spider.obj", "OFF/Cube.off",
                           "OBJ/box.obj", "OBJ/regr01.obj", "OBJ/concave_polygon.obj"}) {
    SCOPED_TRACE(path);
    MeshFile source;
    std::string error;
    ASSERT_TRUE(ReadMeshFile(std::string("/usr/share/assimp/models/") + path, &source, &error))
        << error;
    std::vector<uint8_t> file;
    ASSERT_TRUE(BuildMeshObjectFile(source, "model", &file, &error)) << error;

    CContentRoot root(nullptr);
    ASSERT_EQ(LoadObjectFile(root, file, 512), kLoadOk);
    const CMaterial* material = root.GetFirstMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetName(), "Default");
    ASSERT_NE(root.GetObjectGroup(), nullptr);
    auto* mesh = dynamic_cast<CMesh*>(root.GetObjectGroup()->GetFirstChild());
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->GetName(), "model");

    const Expected expected = Count(source);
    EXPECT_EQ(mesh->GetVertexCount(), expected.vertices);
    EXPECT_EQ(mesh->GetFaceCount(), expected.faces);
    EXPECT_EQ(mesh->GetFaces()[0].material, material);
    DumpFields fields;
    DescribeObject(*mesh, fields);
    EXPECT_EQ(Field(fields, "vertices"), std::to_string(expected.vertices));
    EXPECT_EQ(Field(fields, "faces"), std::to_string(expected.faces));
    std::string box = "[";
    for (float v : expected.box) box += (box.size() > 1 ? ", " : "") + JsonNumber(v);
    EXPECT_EQ(Field(fields, "box"), box + "]");
  }
}

// The file's counter-clockwise faces face outward in the player: each face normal of the
// closed cube points away from its centre.
TEST(MeshImportTest, FacesKeepFacingOutward) {
  MeshFile source;
  std::string error;
  ASSERT_TRUE(ReadMeshFile("/usr/share/assimp/models/OFF/Cube.off", &source, &error)) << error;
  std::vector<uint8_t> file;
  ASSERT_TRUE(BuildMeshObjectFile(source, "cube", &file, &error)) << error;
  CContentRoot root(nullptr);
  ASSERT_EQ(LoadObjectFile(root, file, 512), kLoadOk);
  auto* mesh = dynamic_cast<CMesh*>(root.GetObjectGroup()->GetFirstChild());
  ASSERT_NE(mesh, nullptr);
  mesh->BuildNormals();
  ASSERT_EQ(mesh->GetFaceCount(), 12);
  ASSERT_NE(mesh->GetFaceNormals(), nullptr);
  for (int32_t f = 0; f < mesh->GetFaceCount(); ++f) {
    const int32_t* corners = mesh->GetFaces()[f].indices + kFaceVertexIndex;
    CVector3 centre = {0, 0, 0};
    for (int c = 0; c < 3; ++c) centre = centre + mesh->GetVertices()[corners[c]];
    EXPECT_GT(Dot(mesh->GetFaceNormals()[f], centre), 0.0f) << "face " << f;
  }
}

TEST(MeshImportTest, MeshesWithoutTrianglesAreRefused) {
  MeshFile points;
  points.positions = {0, 0, 0, 1, 1, 1};
  std::vector<uint8_t> file;
  std::string error;
  EXPECT_FALSE(BuildMeshObjectFile(points, "points", &file, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace plenar::tools
