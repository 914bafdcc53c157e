#include "player/codecs/keyframe/vertex_track_decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "player/codecs/keyframe/anim_test_util.h"
#include "player/codecs/keyframe/animation_format.h"
#include "player/format/decode_budget.h"
#include "player/format/memory_stream.h"
#include "testing/codecs/keyframe/packed_member.h"
#include "testing/codecs/keyframe/vertex_writer.h"

namespace plenar {
namespace {

// positions[f][3v + c] of `vertices` source vertices moving apart over `frames` frames.
std::vector<std::vector<float>> Paths(int32_t vertices, int32_t frames) {
  std::vector<std::vector<float>> positions(frames);
  for (int32_t f = 0; f < frames; ++f) {
    for (int32_t v = 0; v < vertices; ++v) {
      positions[f].insert(positions[f].end(), {float(v), float(v * 10 + f), float(-f)});
    }
  }
  return positions;
}

bool Decode(const tools::VertexTrack& track, const std::vector<float>& mesh, VertexFrames* out,
            VertexChunk* chunk_out = nullptr) {
  ChunkReader reader(track.codec, [&](CChunkStream& s) { tools::WriteVertexTrack(s, track); });
  VertexChunk chunk;
  EXPECT_TRUE(ReadVertexChunk(reader.stream(), track.codec, &chunk));
  EXPECT_EQ(chunk.name, track.name);
  if (chunk_out != nullptr) *chunk_out = chunk;
  return DecodeVertexFrames(chunk, mesh, out, nullptr);
}

const std::vector<float> kMesh3 = {0, 0, 0, 1, 10, 0, 2, 20, 0};  // frame 0 of Paths(3, .)

TEST(VertexTrackDecoderTest, EachCodecRoundTrips) {
  const auto paths = Paths(3, 4);
  for (uint32_t codec : {kTagVSUC, kTagVSUN, kTagVSWV, kTagVSCK}) {
    SCOPED_TRACE(TagName(codec));
    tools::VertexTrack track{codec, "Blob", paths, 3, 4, {0, 1, 2}, {}};
    VertexFrames frames;
    ASSERT_TRUE(Decode(track, kMesh3, &frames));
    EXPECT_EQ(frames.vertex_count, 3);
    EXPECT_EQ(frames.frame_count, 4);
    EXPECT_EQ(frames.frames, paths);
  }
  // Stored frames only.
  const std::vector<std::vector<float>> stored = {paths[0], paths[3]};
  tools::VertexTrack track{kTagVSWO, "Blob", stored, 3, 10, {}, {0, 9}};
  VertexFrames frames;
  ASSERT_TRUE(Decode(track, kMesh3, &frames));
  EXPECT_EQ(frames.frame_count, 10);
  EXPECT_EQ(frames.stored_frames, (std::vector<int32_t>{0, 9}));
  EXPECT_EQ(frames.frames, stored);
}

TEST(VertexTrackDecoderTest, IndexTablesChooseThePaths) {
  const auto paths = Paths(3, 2);
  // Every mesh vertex on source vertex 0: all share one path.
  tools::VertexTrack all_zero{kTagVSUC, "Blob", paths, 3, 2, {0, 0, 0}, {}};
  VertexFrames frames;
  ASSERT_TRUE(Decode(all_zero, kMesh3, &frames));
  for (const auto& frame : frames.frames) {
    for (int v = 1; v < 3; ++v) {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(frame[3 * v + c], frame[c]);
    }
  }
  // An index outside the source vertices decodes nothing.
  tools::VertexTrack bad{kTagVSUC, "Blob", paths, 3, 2, {0, 3, 1}, {}};
  EXPECT_FALSE(Decode(bad, kMesh3, &frames));
  EXPECT_TRUE(frames.frames.empty());
  // A mesh with more vertices than the table: the rest keep their own positions.
  std::vector<float> mesh4 = kMesh3;
  mesh4.insert(mesh4.end(), {7, 7, 7});
  tools::VertexTrack short_table{kTagVSUC, "Blob", paths, 3, 2, {2, 1, 0}, {}};
  ASSERT_TRUE(Decode(short_table, mesh4, &frames));
  EXPECT_EQ(frames.vertex_count, 4);
  EXPECT_EQ(frames.frames[1][0], paths[1][6]);
  EXPECT_EQ(std::vector<float>(frames.frames[1].begin() + 9, frames.frames[1].end()),
            (std::vector<float>{7, 7, 7}));
}

TEST(VertexTrackDecoderTest, NearestSourceVertexFirstWinsTies) {
  // Mesh vertex at x = 1 between sources at x = 0 and x = 2: both at distance 1.
  const std::vector<float> mesh = {1, 0, 0, 2, 0, 0, 5, 5, 5};
  const std::vector<float> x0 = {2, 0, 2}, y0 = {0, 0, 0}, z0 = {0, 0, 0};
  std::vector<int32_t> nearest;
  ASSERT_TRUE(NearestSourceVertices(mesh, x0, y0, z0, &nearest));
  EXPECT_EQ(nearest, (std::vector<int32_t>{0, 0, 0}));
  ASSERT_TRUE(NearestSourceVertices(mesh, {}, {}, {}, &nearest));
  EXPECT_EQ(nearest, (std::vector<int32_t>{-1, -1, -1}));
}

// The sweep against every source compared in order, on clustered random points with
// repeats.
TEST(VertexTrackDecoderTest, NearestSourceVertexSweepEqualsBruteForce) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> grid(-6, 6);
  auto coordinate = [&] { return grid(random) * 0.5f; };
  std::vector<float> x0, y0, z0, mesh;
  for (int v = 0; v < 300; ++v) {
    x0.push_back(coordinate());
    y0.push_back(coordinate());
    z0.push_back(coordinate());
  }
  for (int j = 0; j < 200; ++j) mesh.insert(mesh.end(), {coordinate(), coordinate(), coordinate()});
  std::vector<int32_t> nearest;
  ASSERT_TRUE(NearestSourceVertices(mesh, x0, y0, z0, &nearest));
  for (size_t j = 0; j < nearest.size(); ++j) {
    int32_t expected = -1;
    double best = 0.0;
    for (size_t v = 0; v < x0.size(); ++v) {
      const double dx = x0[v] - mesh[3 * j], dy = y0[v] - mesh[3 * j + 1],
                   dz = z0[v] - mesh[3 * j + 2];
      const double distance = dx * dx + dy * dy + dz * dz;
      if (expected < 0 || distance < best) {
        expected = static_cast<int32_t>(v);
        best = distance;
        if (distance == 0.0) break;
      }
    }
    ASSERT_EQ(nearest[j], expected) << j;
  }
}

TEST(VertexTrackDecoderTest, VertexCountsMeetTheMesh) {
  const auto paths = Paths(3, 2);
  const std::vector<float> mesh2(kMesh3.begin(), kMesh3.begin() + 6);
  tools::VertexTrack wavelet{kTagVSWV, "Blob", paths, 3, 2, {}, {}};
  VertexFrames frames;
  ASSERT_TRUE(Decode(wavelet, mesh2, &frames));
  EXPECT_EQ(frames.vertex_count, 2);
  EXPECT_EQ(frames.frames[1], std::vector<float>(paths[1].begin(), paths[1].begin() + 6));
  // "VSCK" keeps its own count whatever the mesh.
  tools::VertexTrack cooked{kTagVSCK, "Blob", paths, 3, 2, {}, {}};
  ASSERT_TRUE(Decode(cooked, {}, &frames));
  EXPECT_EQ(frames.vertex_count, 3);
  EXPECT_EQ(frames.frames, paths);
}

TEST(VertexTrackDecoderTest, ClaimedTablesGrowOnlyWithTheirBytes) {
  // A load's streams are unbounded: index and stored-frame counts are claims, and the
  // tables they size hold no more than the values that arrived.
  struct Case {
    const char* name;
    uint32_t codec;
    std::vector<int32_t> ints;  // after the name
  };
  const Case kCases[] = {
      {"index table claims 2^29 vertices", kTagVSUC, {1 << 29, 1, 0, 1, 2}},
      {"stored frames claim 2^31 - 1", kTagVSWO, {1, 3, 0x7FFFFFFF, 0, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = tools::WriteToBytes([&](CChunkStream& s) {
      s.WriteString("Blob");
      for (int32_t v : c.ints) s.WriteInt(v);
    });
    CMemoryStream memory;
    memory.Write(bytes.data(), bytes.size());
    auto stream = CChunkStream::InitOverMemory(memory, false);
    VertexChunk chunk;
    EXPECT_FALSE(ReadVertexChunk(*stream, c.codec, &chunk));
    EXPECT_LE(chunk.indices.capacity() + chunk.stored_frames.capacity(), size_t{1} << 18);
  }
  // What follows such a chunk still reads.
  tools::VertexTrack track{kTagVSUC, "Blob", Paths(2, 2), 2, 2, {1, 0}, {}};
  VertexFrames frames;
  EXPECT_TRUE(Decode(track, kMesh3, &frames));
}

TEST(VertexTrackDecoderTest, RefusedAndShortChunks) {
  struct Case {
    const char* name;
    uint32_t codec;
    std::vector<int32_t> ints;  // after the name
    bool read;
  };
  const Case kCases[] = {
      {"negative vertex count", kTagVSWV, {-1, 2, 0}, false},
      {"negative frame count", kTagVSCK, {1, -2, 0}, false},
      {"index table past the chunk", kTagVSUC, {1000, 1, 0}, false},
      {"stored frames past the chunk", kTagVSWO, {1, 3, 500, 0}, false},
      {"packed size past the chunk", kTagVSUN, {1, 1, 64}, false},
      {"empty track", kTagVSWV, {0, 0, 0}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ChunkReader reader(c.codec, [&](CChunkStream& s) {
      s.WriteString("Blob");
      for (int32_t v : c.ints) s.WriteInt(v);
    });
    VertexChunk chunk;
    EXPECT_EQ(ReadVertexChunk(reader.stream(), c.codec, &chunk), c.read);
  }
  // Counts whose arrays would pass the bound decode nothing.
  VertexChunk huge;
  huge.codec = kTagVSCK;
  huge.vertex_count = 0x10000000;
  huge.frame_count = 0x100;
  VertexFrames frames;
  EXPECT_FALSE(DecodeVertexFrames(huge, {}, &frames, nullptr));
  // Frames of no vertices still cost their entries.
  VertexChunk empty_frames;
  empty_frames.codec = kTagVSCK;
  empty_frames.frame_count = 0x7FFFFFFF;
  EXPECT_FALSE(DecodeVertexFrames(empty_frames, {}, &frames, nullptr));
  empty_frames.codec = kTagVSWV;
  empty_frames.vertex_count = 5;
  EXPECT_FALSE(DecodeVertexFrames(empty_frames, {}, &frames, nullptr));
  // Counts with no packed bytes behind them decode nothing, even frames of no vertices.
  for (const uint32_t codec : {kTagVSCK, kTagVSWV}) {
    VertexChunk claims;
    claims.codec = codec;
    claims.vertex_count = codec == kTagVSCK ? 0 : 1;
    claims.frame_count = 0x100000;
    claims.packed = tools::PackMember(std::vector<uint8_t>(16, 0));
    EXPECT_FALSE(DecodeVertexFrames(claims, kMesh3, &frames, nullptr)) << codec;
  }
  // Packed data shorter than the track: zeros stand in.
  tools::VertexTrack track{kTagVSCK, "Blob", Paths(3, 2), 3, 2, {}, {}};
  ChunkReader reader(kTagVSCK, [&](CChunkStream& s) { tools::WriteVertexTrack(s, track); });
  VertexChunk chunk;
  ASSERT_TRUE(ReadVertexChunk(reader.stream(), kTagVSCK, &chunk));
  chunk.frame_count = 5;  // more frames than the member holds
  platform::base::DecodeBudget budget;
  {
    CBudgetInForce in_force(&budget);
    ASSERT_TRUE(DecodeVertexFrames(chunk, kMesh3, &frames, &budget));
  }
  // The samples and the frames are charged to the load's budget as they are made; the
  // samples give their charge back when they go, once the frames are made.
  EXPECT_GE(budget.peak(), 2 * 5 * 9 * sizeof(float));
  EXPECT_GE(budget.used(), 5 * 9 * sizeof(float));
  EXPECT_LT(budget.used(), budget.peak());
  ASSERT_EQ(frames.frames.size(), 5u);
  EXPECT_EQ(frames.frames[1], track.positions[1]);
  for (int f = 2; f < 5; ++f) EXPECT_EQ(frames.frames[f], std::vector<float>(9, 0.0f));
}

}  // namespace
}  // namespace plenar
