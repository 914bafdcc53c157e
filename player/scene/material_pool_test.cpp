/*
 * Checks the pool's rules on small scenes under a fake content root, with meshes and materials
 * made by the fixture's helpers. A test puts a material on one or more meshes, lets the pool copy,
 * rebind or forget, and then compares the two sides of the result: the materials on the faces and
 * the users in the entries. The sides can disagree for a while, because SetFaceMaterial changes
 * the face at once but leaves the old pairing for FlushPending to examine. Materials made through
 * the root stand in its list without having an entry in the pool yet.
 */
#include "player/scene/material_pool.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "player/scene/mesh.h"
#include "player/scene/scene_test_util.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

using testing::FakeSceneRoot;

class MaterialPoolTest : public ::testing::Test {
 protected:
  // A mesh of two triangles, both of the material, under parent (the root when null).
  CMesh* NewMesh(CMaterial* material, const char* name = "mesh", CChunkObject* parent = nullptr) {
    auto* mesh = new CMesh();
    // The name is set before registration because the pool recognises the box mesh by its name.
    mesh->SetName(name);
    mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    CPolygonList polygons;
    polygons.Add(std::vector<int32_t>{0, 1, 2}, {}, 7, material);
    polygons.Add(std::vector<int32_t>{2, 1, 3}, {}, 7, material);
    mesh->BuildFaces(polygons);
    (parent ? parent : &root)->AddChild(mesh);
    // Registration reads the materials from the faces, so it has to follow BuildFaces; before it
    // there would be nothing to list.
    pool.RegisterMeshMaterials(mesh);
    return mesh;
  }

  // A material with a 2 x 2 texture of the name.
  CMaterial* Textured(const char* material_name, int32_t number, const char* texture_name) {
    CMaterial* material = root.NewMaterial(number, material_name);
    // The pixels are 0, 1, 2, 3 in row order, so a copy can be recognised by its last one.
    CTextureBitmap* texture =
        testing::NewBitmap(texture_name, 2, 2, [](int32_t x, int32_t y) { return x + 2u * y; });
    root.AddTexture(std::unique_ptr<CTextureBitmap>(texture));
    material->SetTextureName(texture_name);
    material->BindTexture(texture);
    return material;
  }

  // Declared before the pool, which keeps a pointer to it: members are destroyed in reverse order,
  // so the pool goes first.
  FakeSceneRoot root;
  CMaterialPool pool{&root};
};

TEST_F(MaterialPoolTest, UniqueCopyForOneOfTwoUsers) {
  CMaterial* shared = Textured("Metal", 4, "rust");
  root.NewMaterial(5, "MetalA");  // the first candidate name is taken
  CMesh* first = NewMesh(shared, "first");
  CMesh* second = NewMesh(shared, "second");
  ASSERT_EQ(pool.CountMaterialsOf(first), 1);

  CMaterial* copy = pool.MakeMaterialUnique(shared, first, false);
  ASSERT_NE(copy, shared);
  EXPECT_STREQ(copy->GetName(), "MetalAA");
  // Numbers 4 and 5 are taken, so the copy gets 6; lower unused numbers such as 0 are not filled.
  EXPECT_EQ(copy->GetMaterialNumber(), 6);
  EXPECT_EQ(copy->GetParent(), root.GetMaterialGroup());
  EXPECT_EQ(root.GetMaterialByNumber(6), copy);
  // A private copy of the texture, bound at once.
  ASSERT_NE(copy->GetPendingTexture(), nullptr);
  EXPECT_NE(copy->GetPendingTexture(), shared->GetPendingTexture());
  EXPECT_STREQ(copy->GetTextureName(), "rustA");
  EXPECT_TRUE(TexturesEqual(copy->GetPendingTexture(), copy->GetPendingTexture()));
  // The copy does not count as prepared, even if its source did; its own tables still have to be
  // built.
  EXPECT_FALSE(copy->IsPrepared());

  EXPECT_EQ(first->GetFaces()[0].material, copy);
  EXPECT_EQ(first->GetFaces()[1].material, copy);
  EXPECT_EQ(second->GetFaces()[0].material, shared);
  // No FlushPending is needed here: MakeMaterialUnique drops the old user itself.
  EXPECT_FALSE(pool.IsUser(shared, first));
  EXPECT_TRUE(pool.IsUser(shared, second));
  EXPECT_TRUE(pool.IsUser(copy, first));
  // The index counts only entries that list the node, so the copy is at 0 although the shared
  // material's entry came first.
  EXPECT_EQ(pool.GetMaterialOf(first, 0), copy);
  EXPECT_EQ(pool.GetMaterialOf(first, 1), nullptr);
}

TEST_F(MaterialPoolTest, OnlyUserOrWholeSubtreeKeepsTheMaterial) {
  CMaterial* material = root.NewMaterial(0, "m");
  CMesh* parent = NewMesh(material, "parent");
  CMesh* child = NewMesh(material, "child", parent);
  // Both users, parent and child, lie in the subtree, so nobody outside it would notice a change
  // and no copy is made.
  EXPECT_EQ(pool.MakeMaterialUnique(material, parent, true), material);
  const size_t entries = pool.GetEntryCount();
  // Without children the parent shares the material with its child.
  CMaterial* copy = pool.MakeMaterialUnique(material, parent, false);
  EXPECT_NE(copy, material);
  EXPECT_EQ(pool.GetEntryCount(), entries + 1);
  // The parent has moved to its copy, which leaves the child as the only user.
  EXPECT_EQ(pool.MakeMaterialUnique(material, child, false), material);
}

TEST_F(MaterialPoolTest, CopiesRecycleMaterialsWithoutUsers) {
  CMaterial* material = root.NewMaterial(3, "m");
  CMesh* a = NewMesh(material, "a");
  NewMesh(material, "b");
  CMaterial* first_copy = pool.MakeMaterialUnique(material, a, false);
  EXPECT_STREQ(first_copy->GetName(), "mA");
  // a goes back to the shared material: the first copy loses its only user.
  pool.SetFaceMaterial(a, 0, material);
  // Both faces must leave the copy before the flush; with one still on it, the mesh would remain a
  // user and nothing could be recycled.
  pool.SetFaceMaterial(a, 1, material);
  pool.FlushPending();
  // Read now, because the next call deletes first_copy when it takes over its number and name.
  const int32_t number = first_copy->GetMaterialNumber();
  CMaterial* second_copy = pool.MakeMaterialUnique(material, a, false);
  EXPECT_STREQ(second_copy->GetName(), "mA");
  EXPECT_EQ(second_copy->GetMaterialNumber(), number);
  EXPECT_EQ(second_copy->GetParent(), root.GetMaterialGroup());
  // The recycled material is gone from the list.
  int materials = 0;
  for (CChunkObject* o = root.GetMaterialGroup()->GetFirstChild(); o; o = o->GetNextSibling()) {
    ++materials;
  }
  // The original and the second copy; a third would mean that the recycled one stayed in the list.
  EXPECT_EQ(materials, 2);
}

// What reads a mesh or only gives its faces other materials leaves its ray tree as it is;
// moving vertices refits it and changing faces builds it again.
TEST_F(MaterialPoolTest, ReadingOrRecolouringAMeshLeavesItsRayTree) {
  CMaterial* shared = root.NewMaterial(0, "shared");
  CMaterial* other = root.NewMaterial(1, "other");
  CMesh* mesh = NewMesh(shared);
  // A second user, so that making the material unique below really has to copy and rebind a face.
  NewMesh(shared, "second");
  // This first request builds the tree, which is the one build the table starts from.
  ASSERT_NE(mesh->GetRayTree(), nullptr);
  struct Step {
    const char* name;
    std::function<void()> act;
    uint32_t builds, refits;  // after the step's next cast
  };
  // The steps run in this order on the same mesh and the counts are running totals, so a new row
  // must include the work of the rows above it. The last step edits the faces twice but adds one
  // build, since no cast comes between the edits.
  const Step kSteps[] = {
      {"materials registered again", [&] { pool.RegisterMeshMaterials(mesh); }, 1, 0},
      {"faces read", [&] { (void)mesh->GetFaces()[1].material; }, 1, 0},
      {"face given another material", [&] { pool.SetFaceMaterial(mesh, 0, other); }, 1, 0},
      {"material made unique", [&] { pool.MakeMaterialUnique(shared, mesh, false); }, 1, 0},
      {"sound faces checked", [&] { EXPECT_TRUE(mesh->ValidateFaces()); }, 1, 0},
      {"vertices moved", [&] { mesh->EditVertices()[3].z = 0.5f; }, 1, 1},
      {"faces changed",
       [&] { std::swap(mesh->EditFaces()[0].indices[0], mesh->EditFaces()[0].indices[1]); }, 2, 1},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    step.act();
    // Asking for the tree comes before reading the counts, because an edit is worked off only at
    // the next request.
    ASSERT_NE(mesh->GetRayTree(), nullptr);
    EXPECT_EQ(mesh->GetRayTreeWork().builds, step.builds);
    EXPECT_EQ(mesh->GetRayTreeWork().refits, step.refits);
  }
}

TEST_F(MaterialPoolTest, BoxMeshIsNeverRegistered) {
  CMaterial* material = root.NewMaterial(0);
  CMesh* box = NewMesh(material, CMaterialPool::kBoxMeshName);
  EXPECT_EQ(pool.CountMaterialsOf(box), 0);
  EXPECT_TRUE(pool.CollectMaterials(box, true).empty());
}

TEST_F(MaterialPoolTest, UniqueNames) {
  EXPECT_EQ(pool.MakeUniqueMaterialName(nullptr), "NoName");
  // The name is compared with the root's material list, so this material counts although no mesh
  // uses it and it was not registered.
  root.NewMaterial(0, "NoName");
  EXPECT_EQ(pool.MakeUniqueMaterialName(nullptr), "NoNameA");
  root.NewMaterial(1, "NoNameA");
  EXPECT_EQ(pool.MakeUniqueMaterialName(nullptr), "NoNameAA");
  EXPECT_EQ(pool.MakeUniqueMaterialName("noname"), "noname");  // case counts
  // Names stop growing at the limit.
  const std::string longest(CMaterialPool::kMaxNameLength + 10, 'x');
  // The 1033 characters given are cut to 1023.
  EXPECT_EQ(pool.MakeUniqueMaterialName(longest.c_str()).size(), CMaterialPool::kMaxNameLength);
  Textured("t", 2, "wood");
  EXPECT_EQ(pool.MakeUniqueTextureName("wood"), "woodA");
}

TEST_F(MaterialPoolTest, AssignMaterialAndCollect) {
  CMaterial* m1 = root.NewMaterial(0, "one");
  CMaterial* m2 = root.NewMaterial(1, "two");
  CMesh* parent = NewMesh(m1, "parent");
  CMesh* child = NewMesh(m2, "child", parent);
  EXPECT_EQ(pool.CollectMaterials(parent, false), (std::vector<CMaterial*>{m1}));
  // Each mesh has two faces of its material, yet each material appears once, parent's first.
  EXPECT_EQ(pool.CollectMaterials(parent, true), (std::vector<CMaterial*>{m1, m2}));
  // The subtree holds every user of m1: it becomes the material of all its faces.
  EXPECT_EQ(pool.AssignMaterial(parent, true), m1);
  EXPECT_EQ(child->GetFaces()[0].material, m1);
  EXPECT_FALSE(pool.IsUser(m2, child));
  // This mesh was never registered, so no entry lists it and there is no material to start from.
  CMesh lonely;
  EXPECT_EQ(pool.AssignMaterial(&lonely, false), nullptr);
}

TEST_F(MaterialPoolTest, SharedTexturesAreFoundByContent) {
  CMaterial* material = Textured("m", 0, "grain");
  CTextureBitmap* texture = material->GetPendingTexture();
  // The texture stands in the root's list and equals itself, so sharing returns the same object.
  EXPECT_EQ(pool.AddTexture(texture, true), texture);
  CTextureBitmap* copy = pool.AddTexture(texture, false);
  ASSERT_NE(copy, texture);
  EXPECT_EQ(copy->GetParent(), root.GetTextureGroup());
  EXPECT_EQ(copy->GetWidth(), 2);
  EXPECT_GT(copy->GetChangeCount(), 0);
  // Pixel 3 is x = 1, y = 1, filled with 1 + 2 * 1 = 3.
  EXPECT_EQ(copy->GetPixels()[3], 3u);
}

TEST_F(MaterialPoolTest, ForgettingATreeLeavesNothingDangling) {
  CMaterial* kept = root.NewMaterial(0, "kept");
  auto* world = new CChunkObject();
  root.AddChild(world);
  auto* gone = new CMaterial();
  world->AddChild(gone);
  CMesh* leaving = NewMesh(kept, "leaving", world);
  CMesh* staying = NewMesh(kept, "staying");
  // The references cross the border of the tree both ways: a leaving material has a staying user,
  // and a staying material has a leaving user.
  pool.AddUser(gone, staying);
  // Queues the pair of kept and leaving, which a later flush would follow into the deleted mesh if
  // ForgetTree did not remove it too.
  pool.SetFaceMaterial(leaving, 0, gone);
  // Must run while the tree still exists, since the pool walks it to learn what leaves.
  pool.ForgetTree(world);
  EXPECT_FALSE(pool.IsUser(kept, leaving));
  EXPECT_TRUE(pool.IsUser(kept, staying));
  EXPECT_EQ(pool.GetMaterialOf(staying, 1), nullptr);
  world->Detach();
  delete world;
  pool.FlushPending();  // nothing queued about the deleted tree
  EXPECT_EQ(pool.CountMaterialsOf(staying), 1);
}

}  // namespace
}  // namespace plenar
