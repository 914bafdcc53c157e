#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/mesh/face_set_conversion.h"
#include "player/codecs/mesh/mesh_codec_result.h"
#include "player/codecs/mesh/topology_decoder.h"
#include "player/codecs/mesh/topology_encoder.h"
#include "player/codecs/mesh/topology_stream_reader.h"
#include "player/codecs/mesh/topology_stream_writer.h"
#include "player/format/decode_budget.h"
#include "testing/failing_allocator/failing_allocator.h"
#include "tools/mesh_io/mesh_file.h"
#include "tools/mesh_io/mesh_shapes.h"
#include "tools/mesh_io/topology_check.h"

namespace plenar::qc {
namespace {

constexpr const char* kModels = "/usr/share/assimp/models/";

tools::MeshFile Shape(const std::string& name) {
  tools::MeshFile mesh;
  EXPECT_TRUE(tools::MakeShape(name, &mesh)) << name;
  return mesh;
}

TEST(TopologyCoderTest, ShapesRoundTripExactly) {
  for (const std::string& name : tools::ShapeNames()) {
    SCOPED_TRACE(name);
    const tools::TopologyRoundTrip trip = tools::RoundTripTopology(tools::ToFaceSet(Shape(name)));
    EXPECT_EQ(trip.result, kQcOk) << trip.failed_step;
    EXPECT_EQ(trip.difference, "");
  }
}

// Real meshes from the assimp test models (installed by scripts/install-deps).
TEST(TopologyCoderTest, RealMeshesRoundTripExactly) {
  for (const char* file : {"OFF/Wuson.off", "OBJ/WusonOBJ.obj", "OBJ/spider.obj", "OBJ/regr01.obj",
                           "OBJ/empty_mat.obj", "OBJ/testmixed.obj"}) {
    SCOPED_TRACE(file);
    tools::MeshFile mesh;
    std::string error;
    ASSERT_TRUE(tools::ReadMeshFile(std::string(kModels) + file, &mesh, &error)) << error;
    const tools::TopologyRoundTrip trip = tools::RoundTripTopology(tools::ToFaceSet(mesh));
    EXPECT_EQ(trip.result, kQcOk) << trip.failed_step;
    EXPECT_EQ(trip.difference, "");
    EXPECT_GT(trip.triangles, 1000 * (file[0] == 'O' && file[4] == 'W'));
  }
}

// Soups of random triangles are non-manifold everywhere. The manifold stage splits
// them into fans; whatever the encoder accepts must come back exactly.
TEST(TopologyCoderTest, RandomTriangleSoupsRoundTripOrFailCleanly) {
  int exact = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const tools::MeshFile soup = tools::RandomTriangleSoup(6 + static_cast<int>(seed % 7) * 4,
                                                           4 + static_cast<int>(seed) * 2, seed);
    const tools::TopologyRoundTrip trip = tools::RoundTripTopology(tools::ToFaceSet(soup));
    if (trip.result != kQcOk) {
      EXPECT_EQ(trip.failed_step, "encode");
      EXPECT_EQ(trip.result, kQcErr);
      continue;
    }
    EXPECT_EQ(trip.difference, "");
    ++exact;
  }
  EXPECT_GT(exact, 30);
}

TEST(TopologyCoderTest, StreamContents) {
  struct Case {
    const char* shape;
    std::vector<uint8_t> counts;  // emitted edge counts
    size_t explicit_flags;
    size_t duplicate_values;
  };
  const Case kCases[] = {
      // A pure triangle mesh: every count 3, no polygon edge bits.
      {"tetrahedron", {3, 3, 3, 3}, 0, 0},
      // A quad's diagonal is deduced from the two counts of 2.
      {"quad", {2, 2}, 0, 0},
      {"bowtie", {3, 3}, 0, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.shape);
    FaceSetMesh mesh;
    ASSERT_EQ(ConvertFaceSetToMesh(tools::ToFaceSet(Shape(c.shape)), &mesh), kQcOk);
    const FaceSetTopology topology = mesh.topology();
    std::vector<TopologyCodingResult> coding;
    std::unique_ptr<CMeshByteBuffer> stream;
    ASSERT_EQ(EncodeTopology({&topology, 1}, &coding, &stream), kQcOk);
    std::vector<CTopologyRecord> records;
    ASSERT_EQ(ReadTopologyStream(stream->bytes(), &records), kQcOk);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].triangle_edge_counts, c.counts);
    EXPECT_EQ(records[0].explicit_edge_flags.size(), c.explicit_flags);
    EXPECT_EQ(records[0].duplicate_pairs.size(), c.duplicate_values);
  }
}

TEST(TopologyCoderTest, SeveralFaceSetsShareOneStream) {
  std::vector<FaceSetMesh> meshes(3);
  const char* const kShapes[] = {"torus", "quad", "bowtie"};
  std::vector<FaceSetTopology> topologies;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ConvertFaceSetToMesh(tools::ToFaceSet(Shape(kShapes[i])), &meshes[i]), kQcOk);
    topologies.push_back(meshes[i].topology());
  }
  std::vector<TopologyCodingResult> coding;
  std::unique_ptr<CMeshByteBuffer> stream;
  MeshCodecStages encode_stages;
  ASSERT_EQ(EncodeTopology(topologies, &coding, &stream, &encode_stages), kQcOk);
  EXPECT_STREQ(encode_stages.current(), "topology5 (packCmdList)");
  std::vector<DecodedTopology> decoded;
  std::vector<TopologyCodingResult> decoded_coding;
  struct Counting : CCodecProgress {
    int Notify() override { return ++notified, 0; }
    int notified = 0;
  } observer;
  MeshCodecStages decode_stages(&observer);
  ASSERT_EQ(DecodeTopology(stream->bytes(), &decoded, &decoded_coding, &decode_stages), kQcOk);
  EXPECT_EQ(observer.notified, 3 * 6);
  EXPECT_STREQ(decode_stages.current(), "topology6 (facetBinding)");
  ASSERT_EQ(decoded.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(decoded[i].triangle_count(), meshes[i].triangle_count());
    EXPECT_EQ(decoded_coding[i].coded_order.size(), coding[i].coded_order.size());
  }
  EXPECT_EQ(decoded[1].polygon_corners.size(), 5u);  // one quad and its -1
}

TEST(TopologyCoderTest, RejectsInputTheStreamCannotCarry) {
  const std::vector<int32_t> triangles = {0, 1, 2};
  const std::vector<uint8_t> flags = {1, 1, 1};
  const std::vector<uint8_t> no_polygon_edge = {0, 0, 0};
  const std::vector<int32_t> polygons = {0};
  std::vector<TopologyCodingResult> coding;
  std::unique_ptr<CMeshByteBuffer> stream;
  const FaceSetTopology short_flags{triangles, std::vector<uint8_t>{1}, polygons};
  EXPECT_EQ(EncodeTopology({&short_flags, 1}, &coding, &stream), kQcErrInvalidGeometry);
  // A triangle none of whose edges is a polygon edge has no edge count.
  const FaceSetTopology diagonals_only{triangles, no_polygon_edge, polygons};
  EXPECT_EQ(EncodeTopology({&diagonals_only, 1}, &coding, &stream), kQcErr);
  const FaceSetTopology fine{triangles, flags, polygons};
  const std::vector<FaceSetTopology> too_many(70000, fine);
  EXPECT_EQ(EncodeTopology(too_many, &coding, &stream), kQcErrInvalidParameter);
}

// Hostile streams: every truncation and single-bit change of real streams decodes or
// fails with a code, never past the buffer (the sanitizer builds run this too).
TEST(TopologyCoderTest, GraphsAreChargedBeforeTheyAreBuilt) {
  // A load's allowance, shared by its streams: a stream whose runs ask past it is refused
  // before its graph exists, and a mesh after it still decodes.
  constexpr uint64_t kAllowance = uint64_t{64} << 20;
  uint64_t charged = 0;
  const GraphCharge charge = [&](uint64_t bytes) {
    if (bytes > kAllowance - charged) return false;
    charged += bytes;
    return true;
  };
  CTopologyRecord hostile;
  CPackedCommand run;
  run.run_count = (1 << 21) - 1;  // one 21-bit run of Adds
  run.valence = 8;
  hostile.commands.push_back(run);
  std::unique_ptr<CMeshByteBuffer> stream;
  ASSERT_EQ(WriteTopologyStream({&hostile, 1}, &stream), kQcOk);
  EXPECT_LT(stream->bytes().size(), 100u);

  std::vector<DecodedTopology> decoded;
  std::vector<TopologyCodingResult> coding;
  const size_t before = kvx_testing::LiveBytes();
  kvx_testing::ResetPeakBytes();
  EXPECT_EQ(DecodeTopology(stream->bytes(), &decoded, &coding, nullptr, false, charge),
            kQcErrOutOfMemory);
  EXPECT_LT(kvx_testing::PeakBytes() - before, size_t{1} << 20);
  EXPECT_EQ(charged, 0u);

  const tools::TopologyRoundTrip trip = tools::RoundTripTopology(tools::ToFaceSet(Shape("genus2")));
  ASSERT_TRUE(trip.exact());
  EXPECT_EQ(DecodeTopology(trip.stream_bytes, &decoded, &coding, nullptr, false, charge), kQcOk);
  EXPECT_GT(charged, 0u);
}

// Without a charge of its own a decode charges the budget in force on its thread, as a tool
// puts one in force around what it decodes: the same hostile run is refused before its
// graph exists, and a mesh after it decodes.
TEST(TopologyCoderTest, WithoutAChargeTheBudgetInForceIsCharged) {
  CTopologyRecord hostile;
  CPackedCommand run;
  run.run_count = (1 << 21) - 1;
  run.valence = 8;
  hostile.commands.push_back(run);
  std::unique_ptr<CMeshByteBuffer> stream;
  ASSERT_EQ(WriteTopologyStream({&hostile, 1}, &stream), kQcOk);
  platform::base::DecodeBudget budget =
      platform::base::DecodeBudget::ForBytes(stream->bytes().size());
  CBudgetInForce in_force(&budget);
  std::vector<DecodedTopology> decoded;
  std::vector<TopologyCodingResult> coding;
  const size_t before = kvx_testing::LiveBytes();
  kvx_testing::ResetPeakBytes();
  EXPECT_EQ(DecodeTopology(stream->bytes(), &decoded, &coding), kQcErrOutOfMemory);
  EXPECT_LT(kvx_testing::PeakBytes() - before, size_t{1} << 20);
  // What the budget still counts is the decode's records, held by the caller.
  EXPECT_LT(budget.used(), size_t{1} << 20);
  const tools::TopologyRoundTrip trip = tools::RoundTripTopology(tools::ToFaceSet(Shape("genus2")));
  EXPECT_EQ(DecodeTopology(trip.stream_bytes, &decoded, &coding), kQcOk);
  EXPECT_GT(budget.used(), 0u);
}

TEST(TopologyCoderTest, DamagedStreamsFailCleanly) {
  for (const char* shape : {"holes", "genus2", "polygons", "bowtie"}) {
    SCOPED_TRACE(shape);
    const tools::TopologyRoundTrip trip = tools::RoundTripTopology(tools::ToFaceSet(Shape(shape)));
    ASSERT_TRUE(trip.exact());
    const std::vector<uint8_t>& bytes = trip.stream_bytes;
    std::vector<DecodedTopology> decoded;
    std::vector<TopologyCodingResult> coding;
    for (size_t length = 0; length < bytes.size(); ++length) {
      const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + length);
      EXPECT_NE(DecodeTopology(cut, &decoded, &coding), kQcOk) << length;
    }
    for (size_t bit = 0; bit < 8 * bytes.size(); ++bit) {
      std::vector<uint8_t> damaged = bytes;
      damaged[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
      const int result = DecodeTopology(damaged, &decoded, &coding);
      EXPECT_TRUE(result == kQcOk || result == kQcErr) << bit;
    }
  }
}

}  // namespace
}  // namespace plenar::qc
