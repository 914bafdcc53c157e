// Engines on their own threads keep still groups between frames, inside the view or across
// its edge, out of one budget that is too small for all of them: each draws the pixels it
// would draw keeping nothing, and what they kept is given back when they go.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "player/engine/engine_test_util.h"
#include "player/render/rasterizer_plain.h"
#include "player/render/render_system_win.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace retained_frame_threads_test {
namespace {

constexpr int32_t kSide = 64;

std::vector<uint8_t> ThreeCubes() {
  std::string text = testing::CrateSceneStart("kept", 13, 8);
  text += testing::CubeMeshNode("a", 10, "-2 0.5 -1", 0);
  text += testing::CubeMeshNode("b", 11, "2 -0.5 -2", 0);
  text += testing::CubeMeshNode("c", 12, "0 -1.5 0", 0);
  // Across the view's top right corner: clipped primitives are kept too.
  text += testing::CubeMeshNode("d", 14, "3.6 3.2 -1", 0);
  text += "object CMRA parent 8 { cameranode \"camera\" 13 at 0 0 8 }\n";
  return testing::PackFile(text);
}

CTransformObject* Node(testing::WindowEngine& view, const char* name) {
  return dynamic_cast<CTransformObject*>(view.engine().GetRootNode()->FindByName(name));
}

// The node "a" at its place and moved aside.
struct Places {
  CMatrix4x4 at, aside;
};

TEST(RetainedFrameThreadsTest, EnginesOnManyThreadsShareOneBudget) {
  CRenderSystemWin system(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime());
  system.Init();
  const std::vector<uint8_t> file = ThreeCubes();

  // What a view draws keeping nothing, in both places of node "a".
  const int64_t budget = SetRetainedBudget(0);
  Places places;
  std::vector<uint32_t> expected[2];
  {
    testing::WindowEngine reference(file, kSide, kSide);
    CTransformObject* a = Node(reference, "a");
    ASSERT_NE(a, nullptr);
    places.at = places.aside = a->GetTransform();
    places.aside.m[3] += 0.5f;
    expected[0] = reference.Draw();
    a->SetTransform(places.aside);
    expected[1] = reference.Draw();
  }
  ASSERT_NE(expected[0], expected[1]);

  // Room for about two cubes' worth of groups: the threads take it from each other.
  SetRetainedBudget(2000);
  constexpr int kThreads = 4, kFrames = 12;
  std::atomic<int> wrong{0}, missing{0};
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        testing::WindowEngine view(file, kSide, kSide);
        CTransformObject* a = Node(view, "a");
        if (a == nullptr) {
          ++missing;
          return;
        }
        for (int frame = 0; frame < kFrames; ++frame) {
          // Two frames in each place, the threads out of step.
          const int place = ((frame + t) / 2) % 2;
          a->SetTransform(place ? places.aside : places.at);
          if (view.Draw() != expected[place]) ++wrong;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(GetRetainedBytes(), 0);
  SetRetainedBudget(budget);
  system.Shutdown();
}

}  // namespace
}  // namespace retained_frame_threads_test
}  // namespace plenar
