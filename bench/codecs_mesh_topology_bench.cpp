// Connectivity coding of real meshes (the assimp test models): bits per vertex of the
// topology stream and decoding speed in triangles per second.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "player/codecs/mesh/face_set_conversion.h"
#include "player/codecs/mesh/topology_decoder.h"
#include "player/codecs/mesh/topology_encoder.h"
#include "tools/mesh_io/mesh_file.h"
#include "tools/mesh_io/mesh_shapes.h"

namespace {

// Times how fast triangle connectivity is encoded and decoded, and reports how compact the coded
// stream is. Load prepares one mesh outside the timed loops and encodes it, and both benchmarks
// measure against that sample: one decodes its stream repeatedly, the other encodes the same
// topology again. An empty stream is the only failure signal, so each benchmark tests it first and
// skips the mesh. After timing, the results are compared with the sample's counts or stream size.
struct Sample {
  std::string name;
  plenar::qc::FaceSetMesh mesh;
  std::vector<uint8_t> stream;
  int64_t vertices = 0;
};

// Reads and encodes a mesh once; an empty stream when it cannot be read or coded.
Sample Load(const std::string& name) {
  Sample sample{name, {}, {}, 0};
  plenar::tools::MeshFile file;
  std::string error;
  // A name beginning with "torus" is generated instead of read, so that entry needs no model file.
  // The digits in the name are not parsed: the size is fixed here.
  if (name.rfind("torus", 0) == 0) {
    file = plenar::tools::TorusMesh(300, 300, false);
  } else if (!plenar::tools::ReadMeshFile("/usr/share/assimp/models/" + name, &file, &error)) {
    return sample;
  }
  if (plenar::qc::ConvertFaceSetToMesh(plenar::tools::ToFaceSet(file), &sample.mesh) != 0) {
    return sample;
  }
  // Counts distinct entries on a sorted copy, leaving the mesh untouched. For 0, 2, 1, 2, 1, 3 the
  // sort gives 0, 1, 1, 2, 2, 3 and unique leaves four, so an index missing from the list adds
  // nothing to the count.
  std::vector<int32_t> used = sample.mesh.vertex_triangles;
  std::sort(used.begin(), used.end());
  sample.vertices = std::unique(used.begin(), used.end()) - used.begin();
  const plenar::qc::FaceSetTopology topology = sample.mesh.topology();
  std::vector<plenar::qc::TopologyCodingResult> coding;
  std::unique_ptr<plenar::qc::CMeshByteBuffer> stream;
  // The stream is filled only when the encoder returns 0; otherwise it stays empty and the callers
  // skip the mesh.
  if (plenar::qc::EncodeTopology({&topology, 1}, &coding, &stream) == 0) {
    sample.stream.assign(stream->bytes().begin(), stream->bytes().end());
  }
  return sample;
}

void BM_DecodeTopology(benchmark::State& state, const std::string& name) {
  const Sample sample = Load(name);
  if (sample.stream.empty()) {
    state.SkipWithError(("cannot code " + name).c_str());
    return;
  }
  std::vector<plenar::qc::DecodedTopology> meshes;
  std::vector<plenar::qc::TopologyCodingResult> coding;
  for (auto _ : state) {
    if (plenar::qc::DecodeTopology(sample.stream, &meshes, &coding) != 0) {
      state.SkipWithError("decoding failed");
      return;
    }
    benchmark::DoNotOptimize(meshes.data());
  }
  // The decoded mesh has the source's triangles over the source's vertices (numbered in
  // coding order).
  int64_t triangles = 0, vertices = 0;
  // The decoder can return several meshes for the one that was coded, so the totals are summed
  // before they are compared.
  for (const auto& m : meshes) {
    triangles += m.triangle_count();
    vertices += m.vertex_count;
  }
  if (triangles != sample.mesh.triangle_count() || vertices != sample.vertices)
    state.SkipWithError("the decoded mesh differs from the source");
  state.SetItemsProcessed(state.iterations() * sample.mesh.triangle_count());
  state.counters["triangles"] = static_cast<double>(sample.mesh.triangle_count());
  state.counters["bits_per_vertex"] =
      8.0 * static_cast<double>(sample.stream.size()) / static_cast<double>(sample.vertices);
}

void BM_EncodeTopology(benchmark::State& state, const std::string& name) {
  const Sample sample = Load(name);
  if (sample.stream.empty()) {
    state.SkipWithError(("cannot code " + name).c_str());
    return;
  }
  const plenar::qc::FaceSetTopology topology = sample.mesh.topology();
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<plenar::qc::TopologyCodingResult> coding;
    std::unique_ptr<plenar::qc::CMeshByteBuffer> stream;
    if (plenar::qc::EncodeTopology({&topology, 1}, &coding, &stream) != 0) {
      state.SkipWithError("encoding failed");
      return;
    }
    benchmark::DoNotOptimize(stream.get());
    // Keeps the size from the last iteration, because the stream itself is destroyed at the end of
    // each pass.
    bytes = stream->bytes().size();
  }
  // The coder is deterministic: the stream Load made and decoding checks.
  if (bytes != sample.stream.size()) state.SkipWithError("the stream differs from the first one");
  state.SetItemsProcessed(state.iterations() * sample.mesh.triangle_count());
}

const char* const kMeshes[] = {"OFF/Wuson.off", "OBJ/WusonOBJ.obj", "OBJ/spider.obj",
                               "OBJ/regr01.obj", "torus-300x300"};

int RegisterAll() {
  for (const char* name : kMeshes) {
    benchmark::RegisterBenchmark(("BM_DecodeTopology/" + std::string(name)).c_str(),
                                 BM_DecodeTopology, std::string(name));
    benchmark::RegisterBenchmark(("BM_EncodeTopology/" + std::string(name)).c_str(),
                                 BM_EncodeTopology, std::string(name));
  }
  return 0;
}
// Initialising this constant runs the registration before main starts the benchmarks; its value is
// not used.
const int kRegistered = RegisterAll();

}  // namespace

BENCHMARK_MAIN();
