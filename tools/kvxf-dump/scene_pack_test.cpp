// Scene objects written by kvxf-pack's scene statements, loaded into a content root as
// the engine loads them: the three mesh layouts give the same mesh, materials number in
// writing order, groups and background images read back.
#include "testing/common/scene_pack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/engine/content_root.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/render/render_classes.h"
#include "player/scene/background.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/object_group.h"
#include "player/scene/scene_classes.h"
#include "player/scene/texture_bitmap.h"
#include "testing/common/feed_producer.h"
#include "testing/common/pack_writer.h"

namespace plenar::tools {
namespace {

// Gives each test an empty content root and the statements that write scene objects. GoogleTest
// builds a new fixture per test, so objects loaded by one test are not seen by the next.
class ScenePackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static is initialised once per process, while the assertion below runs for each test: if
    // a registration fails, the tests that follow fail in SetUp too instead of loading with
    // classes missing.
    static const bool registered = RegisterFormatClasses(CClassRegistry::Instance()) &&
                                   RegisterSceneClasses(CClassRegistry::Instance()) &&
                                   RegisterScenePackStatements();
    ASSERT_TRUE(registered);
  }
  // Packs the description and loads the result into root in blocks of 64 bytes. A failed ASSERT
  // leaves this function but not the calling test, which is why the tests check counts and
  // pointers before they use what was loaded.
  void Load(const std::string& description) {
    std::vector<uint8_t> file;
    PackError error;
    ASSERT_TRUE(PackObjectFile(description, &file, &error)) << error.line << ": " << error.message;
    ASSERT_EQ(LoadObjectFile(root, file, 64), kLoadOk);
  }
  // Collects the objects below root that are a T or derive from it, in the order of the tree walk.
  // The tests index the result by writing order. The pointers lead into root's tree and are not
  // owned by the vector.
  template <typename T>
  std::vector<T*> All() {
    std::vector<T*> found;
    for (CChunkObject* o = root.GetFirstChild(); o; o = o->NextInTree(root.GetFirstChild())) {
      if (auto* t = dynamic_cast<T*>(o)) found.push_back(t);
    }
    return found;
  }

  CContentRoot root{nullptr};
};

// A pentagon with texture coordinates and a triangle of another material.
constexpr const char* kMesh = R"(
  mesh "shape" word 9 at 1 2 3 {
    vertex 0 0 0  1 0 0  1.5 1 0  0.5 1.5 0  -0.5 1 0  3 3 3
    uv 0 0  1 0  1 1  0 1  0.5 0.5
    polygon 1 0 1 2 3 4 uv 0 1 2 3 4 edges 22
    polygon 0 1 5 2 edges 3
  })";

// Writes one scene in the form the version asks for: two materials, "zero" then "one", and the
// mesh. The polygons choose a material by number, so the pentagon (polygon 1) takes "one" and the
// triangle (polygon 0) takes "zero".
std::string MeshFile(const std::string& version) {
  // Comparing as text works for the versions used here because they have four digits each: "0951"
  // is indexed, "0200" and "0100" are not. The packer refuses a parent word before 0300, so it
  // must be left out there.
  const bool indexed = version >= "0300";
  return "version \"" + version + "\"\n" + "object \"MAT \" { }\n" + "object MATN " +
         (indexed ? "parent 1 " : "") + "{ material \"zero\" { diffuse 1 1 0 0 } }\n" +
         "object MATN " + (indexed ? "parent 1 " : "") + "{ material \"one\" { method 3 } }\n" +
         "object MESH {" + kMesh + "\n}\n";
}

// A copy of a mesh's contents by value, so that meshes loaded into different roots can be compared
// after their pointers mean nothing to each other.
struct MeshSummary {
  std::vector<float> vertices;
  std::vector<float> uvs;
  std::vector<std::vector<int32_t>> faces;  // vertex and texture indices, flags, material
  std::string name;
  float x = 0;
  int32_t word = 0;
  bool operator==(const MeshSummary&) const = default;
};

// Flattens the mesh into numbers: three floats per vertex, two per texture coordinate and one
// block of integers per face.
MeshSummary Summarise(const CMesh& mesh) {
  MeshSummary s;
  for (int32_t i = 0; i < mesh.GetVertexCount(); ++i) {
    s.vertices.insert(s.vertices.end(),
                      {mesh.GetVertices()[i].x, mesh.GetVertices()[i].y, mesh.GetVertices()[i].z});
  }
  for (int32_t i = 0; i < mesh.GetTexCoordCount(); ++i) {
    s.uvs.insert(s.uvs.end(), {mesh.GetTexCoords()[i].u, mesh.GetTexCoords()[i].v});
  }
  for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
    const CMeshFace& face = mesh.GetFaces()[f];
    std::vector<int32_t> block(face.indices, face.indices + 3);
    // With texture indices a block has eight entries (three corners, three texture indices, flags,
    // material), without them five. Expected blocks must be written to match.
    if (mesh.HasTexCoordIndices()) {
      block.insert(block.end(), face.indices + kFaceTexIndex, face.indices + kFaceTexIndex + 3);
    }
    block.push_back(face.edge_flags);
    // The material's number stands in for its pointer, which would differ between two loads of the
    // same scene; -1 marks a face without a material.
    block.push_back(face.material ? face.material->GetMaterialNumber() : -1);
    s.faces.push_back(block);
  }
  // A mesh without a name gives a null pointer, and a std::string must not be built from one.
  s.name = mesh.GetName() ? mesh.GetName() : "";
  s.x = mesh.GetTransform().GetTranslation().x;
  return s;
}

TEST_F(ScenePackTest, CurrentMeshLayoutReadsBackAsWritten) {
  Load(MeshFile("0951"));
  const std::vector<CMesh*> meshes = All<CMesh>();
  ASSERT_EQ(meshes.size(), 1u);
  const MeshSummary s = Summarise(*meshes[0]);
  EXPECT_EQ(s.name, "shape");
  EXPECT_EQ(s.x, 1.0f);
  EXPECT_EQ(meshes[0]->GetStoredWord(), 9);
  // Six vertices of three floats each; the five texture coordinates below give two floats each,
  // hence 10.
  EXPECT_EQ(s.vertices.size(), 18u);
  EXPECT_EQ(s.uvs.size(), 10u);
  // The pentagon splits into three triangles; the triangle keeps its flags.
  ASSERT_EQ(s.faces.size(), 4u);
  EXPECT_EQ(s.faces[0], (std::vector<int32_t>{0, 1, 2, 0, 1, 2, 0b110, 1}));
  // The polygon gives no texture indices, but the mesh has them, so the block still carries three
  // zeros before the flags 3 and the material 0.
  EXPECT_EQ(s.faces[3], (std::vector<int32_t>{1, 5, 2, 0, 0, 0, 3, 0}));
}

// The layouts of "0200" and earlier files, which the system only reads, give the
// mesh the current layout gives. The oldest builds fans, not the same triangles: there
// only the counts and the geometry agree.
TEST_F(ScenePackTest, OlderMeshLayoutsWrittenByThePacker) {
  Load(MeshFile("0951"));
  const MeshSummary current = Summarise(*All<CMesh>()[0]);
  for (const char* version : {"0200", "0100"}) {
    SCOPED_TRACE(version);
    // A root of its own for each version keeps the older mesh apart from the one already loaded
    // into the fixture's root, so the walk below finds just the mesh of this version.
    CContentRoot old_root(nullptr);
    std::vector<uint8_t> file;
    PackError error;
    ASSERT_TRUE(PackObjectFile(MeshFile(version), &file, &error)) << error.message;
    // Blocks of 7 bytes make fields straddle block borders, which the 64-byte blocks of Load do
    // less often.
    ASSERT_EQ(LoadObjectFile(old_root, file, 7), kLoadOk);
    CMesh* mesh = nullptr;
    for (CChunkObject* o = old_root.GetFirstChild(); o;
         o = o->NextInTree(old_root.GetFirstChild())) {
      if (auto* m = dynamic_cast<CMesh*>(o)) mesh = m;
    }
    ASSERT_NE(mesh, nullptr);
    const MeshSummary s = Summarise(*mesh);
    EXPECT_EQ(s.vertices, current.vertices);
    EXPECT_EQ(s.uvs, current.uvs);
    EXPECT_EQ(s.name, "shape");
    EXPECT_EQ(s.x, 1.0f);
    // The count must match before faces are indexed: both layouts turn the pentagon into three
    // triangles, which with the single triangle makes 4.
    ASSERT_EQ(s.faces.size(), current.faces.size());
    if (std::string(version) == "0200") {
      EXPECT_EQ(s.faces, current.faces);
      EXPECT_EQ(mesh->GetStoredWord(), 9);
    } else {
      // Fans (k, k + 1, 0) of the pentagon, then the triangle.
      EXPECT_EQ(s.faces[0], (std::vector<int32_t>{1, 2, 0, 1, 2, 0, 0b011, 1}));
      // The triangle 1 5 2 starts at its second corner here, and its flags turn with it: the bits
      // for corners 1, 5, 2 are 1, 1, 0, so in the order 5, 2, 1 they are 1, 0, 1, lowest bit
      // first, which is 0b101.
      EXPECT_EQ(s.faces[3], (std::vector<int32_t>{5, 2, 1, 0, 0, 0, 0b101, 0}));
    }
  }
}

TEST_F(ScenePackTest, MaterialsGroupsAndBackgrounds) {
  // Parents count the objects in writing order: "MAT " is 1, the materials are 2 to 4, "OBJ " is
  // 5, NODE 6, BGND 7 and BGDI 8. Adding an object in the middle shifts the parent numbers after
  // it.
  Load(R"(object "MAT " { }
          object MATN parent 1 { material "a" { specular 0.5 1 1 1; smoothness 8; texture "t" } }
          object MATN parent 1 { material nostr number 7 { } }
          object MATN parent 1 { material "c" { } }
          object "OBJ " { group "everything" }
          object NODE parent 5 { node "n" hidden at 0 4 0 }
          object BGND { background }
          object BGDI parent 7 { backgroundimage 2 0x336699 })");
  const std::vector<CMaterial*> materials = All<CMaterial>();
  ASSERT_EQ(materials.size(), 3u);
  EXPECT_EQ(materials[0]->GetMaterialNumber(), 0);
  EXPECT_EQ(materials[1]->GetMaterialNumber(), 7);
  // An explicit number does not move the count: the third material keeps 2, its place in the list,
  // although the one before it was given 7.
  EXPECT_EQ(materials[2]->GetMaterialNumber(), 2);
  EXPECT_EQ(root.GetMaterialByNumber(7), materials[1]);
  EXPECT_EQ(materials[1]->GetName(), nullptr);
  EXPECT_STREQ(materials[0]->GetTextureName(), "t");
  EXPECT_EQ(materials[0]->GetSmoothness(), 8.0f);
  auto* group = dynamic_cast<CObjectGroup*>(root.GetObjectGroup());
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->GetName(), "everything");
  CNode* node = root.GetSceneNode();
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->IsHidden());
  EXPECT_EQ(node->GetTransform().GetTranslation().y, 4.0f);
  const CBackgroundImage* image = root.GetBackgroundImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetMode(), 2);
  EXPECT_EQ(image->GetColour(), 0x336699u);
}

TEST_F(ScenePackTest, TextureBitmapsReadBackAsWritten) {
  // SetUp registers the format and scene classes but not the render classes, so this test adds
  // them before it loads.
  ASSERT_TRUE(RegisterRenderClasses(CClassRegistry::Instance()));
  Load(R"(object TXTR { }
          object CI24 parent 1 { texturebitmap CI24 "crate" 6 4 checker 0x102030 0xA0B0C0 2 }
          object CI32 parent 1 { texturebitmap CI32 "plain" 1 1 fill 0x445566 })");
  const std::vector<CTextureBitmap*> bitmaps = All<CTextureBitmap>();
  ASSERT_EQ(bitmaps.size(), 2u);
  CTextureBitmap* crate = bitmaps[0];
  EXPECT_STREQ(crate->GetName(), "crate");
  ASSERT_EQ(crate->GetWidth(), 6);
  ASSERT_EQ(crate->GetHeight(), 4);
  // Squares of 2 x 2 pixels, the first colour at the top left.
  const uint32_t* pixels = crate->GetPixels();
  ASSERT_NE(pixels, nullptr);
  // The mask leaves out the top byte, so the CI24 checks compare colour alone; the CI32 check at
  // the end compares all 32 bits.
  EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0x102030u);
  EXPECT_EQ(pixels[2] & 0xFFFFFFu, 0xA0B0C0u);
  // The colour follows from the sum of the square's column and row. Pixel (2, 2) is in square (1,
  // 1), sum 2, even, so the first colour; pixel (5, 3) is in square (2, 1), sum 3, odd, so the
  // second.
  EXPECT_EQ(pixels[2 * 6 + 2] & 0xFFFFFFu, 0x102030u);
  EXPECT_EQ(pixels[3 * 6 + 5] & 0xFFFFFFu, 0xA0B0C0u);
  EXPECT_EQ(bitmaps[1]->GetPixels()[0], 0xFF445566u);
}

// Each text has its faulty statement after the first line break, so the expected line is 2: the
// error must point at the statement itself and not at the object that opens the block.
TEST_F(ScenePackTest, MalformedStatementsNameTheirLine) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  };
  const Case kCases[] = {
      {"object MESH {\n mesh \"m\" { vertex 1 2 }\n}", 2, "groups of 3"},
      {"object MATN {\n material \"m\" { shine 3 }\n}", 2, "unknown material setting"},
      {"object MESH {\n mesh \"m\" { polygon 0 1 2 3 uv 1 }\n}", 2, "one texture index per corner"},
      {"object CI24 {\n texturebitmap CI16 \"t\" 2 2 fill 0\n}", 2, "CI24 or CI32"},
      {"object CI24 {\n texturebitmap CI24 \"t\" 2 2 stripes 0\n}", 2, "checker"},
      {"object CI24 {\n texturebitmap CI24 \"t\" 0 2 fill 0\n}", 2, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> file;
    PackError error;
    EXPECT_FALSE(PackObjectFile(c.text, &file, &error));
    EXPECT_EQ(error.line, c.line);
    // Looks for a fragment of the message, so its wording may change around the fragment.
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
  }
}

}  // namespace
}  // namespace plenar::tools
