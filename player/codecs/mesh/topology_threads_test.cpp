#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tools/mesh_io/mesh_shapes.h"
#include "tools/mesh_io/topology_check.h"

namespace plenar::qc {
namespace {

// The codec keeps no process-wide state: two meshes are coded on two threads at once.
TEST(TopologyThreadsTest, TwoMeshesAtOnce) {
  tools::MeshFile torus;
  tools::MeshFile holes;
  ASSERT_TRUE(tools::MakeShape("torus-triangles", &torus));
  ASSERT_TRUE(tools::MakeShape("holes", &holes));
  std::vector<tools::TopologyRoundTrip> trips(2);
  std::thread first([&] {
    for (int i = 0; i < 20; ++i) trips[0] = tools::RoundTripTopology(tools::ToFaceSet(torus));
  });
  std::thread second([&] {
    for (int i = 0; i < 20; ++i) trips[1] = tools::RoundTripTopology(tools::ToFaceSet(holes));
  });
  first.join();
  second.join();
  EXPECT_TRUE(trips[0].exact()) << trips[0].difference;
  EXPECT_TRUE(trips[1].exact()) << trips[1].difference;
}

}  // namespace
}  // namespace plenar::qc
