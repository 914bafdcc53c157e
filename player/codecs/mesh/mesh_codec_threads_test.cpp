/*
 * Codes two different meshes on one thread to get reference streams, then repeats the work on two
 * threads and requires byte-identical streams and a successful decode in every round.
 */
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/mesh/mesh_codec.h"
#include "player/codecs/mesh/mesh_codec_result.h"
#include "tools/mesh_io/mesh_shapes.h"

namespace plenar::qc {
namespace {

// Whole meshes with their attributes, coded and decoded on two threads at once, come out
// as they do on one.
TEST(MeshCodecThreadsTest, TwoMeshesAtOnce) {
  std::vector<CMeshCodecFaceSet> face_sets;
  for (const char* name : {"torus", "holes"}) {
    tools::MeshFile mesh;
    ASSERT_TRUE(tools::MakeShape(name, &mesh));
    mesh.colours.assign(mesh.positions.size(), 0.5f);
    mesh.tex_coords = {0, 0, 1, 1};
    // Vertex parity picks one of the two texture pairs, so vertex 5 uses pair 1; separators stay
    // -1.
    for (int32_t v : mesh.polygons) mesh.tex_coord_indices.push_back(v < 0 ? -1 : v % 2);
    face_sets.push_back(tools::ToFaceSet(mesh));
  }
  std::vector<MeshStreams> expected(2);
  for (size_t i = 0; i < 2; ++i) {
    const CMeshCodecFaceSet* one[] = {&face_sets[i]};
    ASSERT_EQ(CompressMesh(one, {}, &expected[i]), kQcOk);
  }
  std::vector<int> failures(2, 0);
  // Each thread reads its own face set and reference and writes its own slot of failures, so no
  // lock is needed. The counts are read after both joins.
  auto work = [&](size_t i) {
    const CMeshCodecFaceSet* one[] = {&face_sets[i]};
    for (int round = 0; round < 20; ++round) {
      MeshStreams streams;
      std::vector<std::shared_ptr<CMeshCodecFaceSet>> decoded;
      if (CompressMesh(one, {}, &streams) != kQcOk || streams.streams != expected[i].streams ||
          DecompressMesh(ViewsOf(streams), &decoded, nullptr, {}) != kQcOk || decoded.size() != 1) {
        ++failures[i];
      }
    }
  };
  std::thread first(work, 0);
  std::thread second(work, 1);
  first.join();
  second.join();
  EXPECT_EQ(failures, (std::vector<int>{0, 0}));
}

}  // namespace
}  // namespace plenar::qc
