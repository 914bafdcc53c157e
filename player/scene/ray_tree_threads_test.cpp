// One mesh's ray tree cast through from several threads at once: a cast only reads the
// tree, so every thread finds what one thread alone finds and counts its own work.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <thread>
#include <vector>

#include "player/scene/camera_node.h"
#include "player/scene/mesh.h"
#include "player/scene/mesh_test_util.h"
#include "player/scene/ray_tree.h"

namespace plenar {
namespace {

// Records what one thread finds for a fixed set of rays, then has four threads cast the same rays
// through the same tree and expects equal answers and work counts.
TEST(RayTreeThreadsTest, ConcurrentCastsAnswerAsOneAlone) {
  // A rippled sheet of 2 x 40 x 40 triangles.
  constexpr int kSide = 40;
  testing::MeshBuilder builder;
  for (int y = 0; y <= kSide; ++y) {
    for (int x = 0; x <= kSide; ++x)
      builder.Vertex(static_cast<float>(x), static_cast<float>(y),
                     0.1f * static_cast<float>((x * y) % 5));
  }
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // Rows hold kSide + 1 = 41 vertices, so x = 2, y = 1 gives at = 43 and the quad 43, 84, 85,
      // 44.
      const int32_t at = y * (kSide + 1) + x;
      builder.Polygon({at, at + kSide + 1, at + kSide + 2, at + 1}, 0b1111);
    }
  }
  std::unique_ptr<CMesh> mesh = builder.Build();
  // Fetched once before any thread starts, because asking the mesh for its tree may build or refit
  // it.
  const CMeshRayTree* tree = mesh->GetRayTree();
  ASSERT_NE(tree, nullptr);

  std::mt19937 random(5);
  std::uniform_real_distribution<float> across(-2.0f, kSide + 2.0f);
  std::vector<std::array<CVector3, 2>> rays;
  // Origins reach 2 units past the sheet's edges, so some rays can miss; the fixed seed repeats
  // the same rays every run.
  for (int r = 0; r < 500; ++r)
    rays.push_back({CVector3{across(random), across(random), 5.0f},
                    CVector3{0.1f * across(random), 0.1f * across(random), -10.0f}});
  struct Answer {
    float t = 0;
    int32_t face = -1;
    bool operator==(const Answer&) const = default;
  };
  const auto cast_all = [&](std::vector<Answer>* answers, CRayCastWork* work) {
    for (const auto& ray : rays) {
      // A miss leaves both values as set here, so misses compare equal too.
      Answer a{kNoRayHit, -1};
      tree->Cast(*mesh, ray[0], ray[1], &a.t, &a.face, nullptr, work);
      answers->push_back(a);
    }
  };
  std::vector<Answer> alone;
  CRayCastWork alone_work;
  cast_all(&alone, &alone_work);
  ASSERT_GT(std::count_if(alone.begin(), alone.end(), [](const Answer& a) { return a.face >= 0; }),
            100);

  constexpr int kThreads = 4;
  // Sized before the threads start, so no element moves while a thread writes to its own.
  std::vector<std::vector<Answer>> answers(kThreads);
  std::vector<CRayCastWork> work(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) cast_all(&answers[t], &work[t]);
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(answers[t].size(), 4 * alone.size());
    // Answers run round after round: with 500 rays, i = 1203 is ray 203 of the third round.
    for (size_t i = 0; i < answers[t].size(); ++i)
      EXPECT_EQ(answers[t][i], alone[i % alone.size()]);
    // Cast adds to the counters, so four rounds total exactly four times the single pass.
    EXPECT_EQ(work[t].triangles_tested, 4 * alone_work.triangles_tested);
    EXPECT_EQ(work[t].nodes_visited, 4 * alone_work.nodes_visited);
  }
}

}  // namespace
}  // namespace plenar
