// kvx-mesh-topo: codes the connectivity of a mesh with the compressed-mesh codec,
// decodes it and checks that the decoded polygons are the input's.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/program.h"
#include "player/codecs/mesh/mesh_codec_result.h"
#include "tools/common/usage.h"
#include "tools/mesh_io/mesh_file.h"
#include "tools/mesh_io/mesh_shapes.h"
#include "tools/mesh_io/topology_check.h"

namespace {

constexpr const char* kUsage =
    "usage: kvx-mesh-topo IN.obj|IN.off\n"
    "       kvx-mesh-topo --shape NAME\n"
    "       kvx-mesh-topo --list-shapes\n"
    "\n"
    "Codes the connectivity of the mesh (its polygons, triangulated) into a topology\n"
    "stream, decodes the stream and checks that the decoded polygons equal the input's\n"
    "under the encoder's remap tables. Prints the vertex, triangle and polygon counts,\n"
    "the operation counts of the connectivity coder and the bits per vertex of each part\n"
    "of the stream. --shape codes one of the shapes built in (see --list-shapes).\n"
    "\n"
    "Exit status: 0 when the round trip is exact; 1 otherwise, with the first difference\n"
    "or the codec's error on standard error; 2 for bad arguments.\n";

double PerVertex(uint64_t bits, int64_t vertices) {
  return vertices > 0 ? static_cast<double>(bits) / static_cast<double>(vertices) : 0.0;
}

int Main(int argc, char** argv) {
  using plenar::tools::MeshFile;
  if (argc == 2 && plenar::tools::IsHelpOption(argv[1])) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--list-shapes") == 0) {
    for (const std::string& name : plenar::tools::ShapeNames()) std::printf("%s\n", name.c_str());
    return 0;
  }
  MeshFile mesh;
  std::string name;
  if (argc == 3 && std::strcmp(argv[1], "--shape") == 0) {
    name = argv[2];
    if (!plenar::tools::MakeShape(name, &mesh)) {
      std::fprintf(stderr, "kvx-mesh-topo: unknown shape %s\n", argv[2]);
      return 2;
    }
  } else if (argc == 2 && argv[1][0] != '-') {
    name = argv[1];
    std::string error;
    if (!plenar::tools::ReadMeshFile(name, &mesh, &error)) {
      std::fprintf(stderr, "kvx-mesh-topo: %s: %s\n", argv[1], error.c_str());
      return 1;
    }
  } else {
    std::fputs(kUsage, stderr);
    return 2;
  }

  const plenar::tools::TopologyRoundTrip trip =
      plenar::tools::RoundTripTopology(plenar::tools::ToFaceSet(mesh));
  std::printf("input: %s\n", name.c_str());
  if (trip.result != 0) {
    std::fprintf(stderr, "kvx-mesh-topo: %s failed: %s\n", trip.failed_step.c_str(),
                 plenar::qc::MeshCodecResultName(trip.result));
    return 1;
  }
  const int64_t v = trip.vertices;
  std::printf("vertices %lld, triangles %lld, polygons %lld\n", static_cast<long long>(v),
              static_cast<long long>(trip.triangles), static_cast<long long>(trip.polygons));
  std::printf("coded vertices %lld (%lld split copies)\n",
              static_cast<long long>(trip.coded_vertices),
              static_cast<long long>(trip.coded_vertices - v));
  std::printf(
      "connectivity: add %lld, add-dummy %lld, split %lld, merge %lld\n",
      static_cast<long long>(trip.commands.adds), static_cast<long long>(trip.commands.dummy_adds),
      static_cast<long long>(trip.commands.splits), static_cast<long long>(trip.commands.merges));
  const plenar::qc::TopologyStreamStats& s = trip.stream;
  std::printf(
      "bits per vertex: symbols %.3f, command fields %.3f, edge counts %.3f, edge flags %.3f, "
      "duplicates %.3f, header %.3f, total %.3f (%llu bytes)\n",
      PerVertex(s.symbol_bits, v), PerVertex(s.field_bits, v), PerVertex(s.count_bits, v),
      PerVertex(s.flag_bits, v), PerVertex(s.duplicate_bits, v), PerVertex(s.header_bits, v),
      PerVertex(8 * s.total_bytes, v), static_cast<unsigned long long>(s.total_bytes));
  if (!trip.difference.empty()) {
    std::printf("round trip: differs\n");
    std::fprintf(stderr, "kvx-mesh-topo: %s\n", trip.difference.c_str());
    return 1;
  }
  std::printf("round trip: exact\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("kvx-mesh-topo", argc, argv, Main);
}
