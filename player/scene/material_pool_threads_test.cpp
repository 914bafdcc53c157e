// The pool under concurrent use: script natives on several threads make materials unique
// while others read the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "player/scene/material_pool.h"
#include "player/scene/mesh.h"
#include "player/scene/scene_test_util.h"

namespace plenar {
namespace {

// Four meshes share one material and four threads each ask for a private one. The lock puts the
// calls in some order: the first three find other users and get copies, the last finds itself
// alone.
TEST(MaterialPoolThreadsTest, ConcurrentCopiesRebindEveryMeshOnce) {
  constexpr int kThreads = 4;
  testing::FakeSceneRoot root;
  CMaterialPool pool(&root);
  CMaterial* shared = root.NewMaterial(0, "shared");
  std::vector<CMesh*> meshes;
  for (int t = 0; t < kThreads; ++t) {
    auto* mesh = new CMesh();
    mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    CPolygonList polygons;
    polygons.Add(std::vector<int32_t>{0, 1, 2}, {}, 7, shared);
    mesh->BuildFaces(polygons);
    root.AddChild(mesh);
    pool.RegisterMeshMaterials(mesh);
    meshes.push_back(mesh);
  }
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      // Exactly one entry at any moment: a copy and its rebinding happen under one hold of the
      // lock, so a reader sees neither none nor two.
      for (CMesh* mesh : meshes) EXPECT_EQ(pool.CountMaterialsOf(mesh), 1);
    }
  });
  std::vector<CMaterial*> results(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // Each worker writes only its own element of a vector sized beforehand, so the results need no
    // lock; t is captured by value because the loop changes it.
    workers.emplace_back(
        [&, t] { results[t] = pool.MakeMaterialUnique(shared, meshes[t], false); });
  }
  for (std::thread& worker : workers) worker.join();
  done.store(true);
  reader.join();
  int kept_shared = 0;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(meshes[t]->GetFaces()[0].material, results[t]);
    EXPECT_TRUE(pool.IsUser(results[t], meshes[t]));
    kept_shared += results[t] == shared;
  }
  // Only the last user left keeps the shared material.
  EXPECT_EQ(kept_shared, 1);
}

}  // namespace
}  // namespace plenar
