// Topology streams of the compressed-mesh codec: the whole decoder, from the stream
// reader to the rebuilt polygons. An input whose first byte is 'S' is a command list
// instead (see below), which the target writes into a well-formed stream first, so that
// mutations reach the connectivity decoder and the edge-flag deduction directly rather
// than dying in the entropy-coded symbols. With 'P' in place of 'S' the runs of Adds are
// packed in the fewest bits instead of from five on.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/peak_bytes.h"
#include "player/codecs/mesh/connectivity_decoder.h"
#include "player/codecs/mesh/topology_decoder.h"
#include "player/codecs/mesh/topology_stream_writer.h"

namespace {

using plenar::qc::CommandType;
using plenar::qc::CPackedCommand;

// Command list: per command a type byte (mod 5: Add, AddDummy, Split, Merge, end of
// commands) and its fields as bytes (Add: valence, run - 1; AddDummy: valence; Split:
// offset; Merge: list index, offset). The bytes after the commands give the triangles'
// edge counts (1 + byte mod 3) and then the explicit edge flags, one per byte.
std::vector<uint8_t> StreamFromCommands(const uint8_t* data, size_t size,
                                        plenar::qc::TopologyPacking packing) {
  size_t next = 0;
  auto byte = [&]() -> int { return next < size ? data[next++] : 0; };
  plenar::qc::CTopologyRecord record;
  while (next < size && record.commands.size() < 4096) {
    CPackedCommand c;
    const int type = byte() % 5;
    if (type == 4) break;
    c.type = static_cast<CommandType>(type + 1);
    if (type == 0) {
      c.valence = byte();
      c.run_count = byte() + 1;
    } else if (type == 1) {
      c.valence = byte();
    } else if (type == 2) {
      c.split_offset = byte();
    } else {
      c.merge_list = byte();
      c.merge_offset = byte();
    }
    if (c.valence == 0 && type < 2) c.valence = 1;
    record.commands.push_back(c);
  }
  // The triangle count of the graph the commands describe, when they describe one.
  std::vector<plenar::qc::CTopologyCommand> commands;
  plenar::qc::ConnectivityGraph graph;
  std::vector<int32_t> order;
  std::vector<int32_t> triangles;
  int64_t vertices = 0;
  for (const CPackedCommand& c : record.commands) {
    if (c.type == CommandType::kAdd) vertices += c.run_count;
    if (c.type == CommandType::kAddDummy) ++vertices;
  }
  if (vertices > 20000) return {};  // large graphs are slow, not more interesting
  if (plenar::qc::UnpackCommands(record.commands, &commands) == 0 &&
      plenar::qc::DecodeConnectivity(commands, vertices, &graph, &order) == 0) {
    plenar::qc::BuildDecodedTriangles(graph, order, &triangles);
  }
  for (size_t t = 0; t < triangles.size() / 3; ++t) {
    record.triangle_edge_counts.push_back(static_cast<uint8_t>(1 + byte() % 3));
  }
  while (next < size) record.explicit_edge_flags.push_back(byte() & 1);
  std::unique_ptr<plenar::qc::CMeshByteBuffer> stream;
  if (plenar::qc::WriteTopologyStream({&record, 1}, &stream, nullptr, packing) != 0) return {};
  return {stream->bytes().begin(), stream->bytes().end()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const plenar::fuzz::CPeakWithinBudget peak(size);
  std::vector<uint8_t> built;
  std::span<const uint8_t> stream(data, size);
  if (size > 0 && (data[0] == 'S' || data[0] == 'P')) {
    built = StreamFromCommands(data + 1, size - 1,
                               data[0] == 'S' ? plenar::qc::TopologyPacking::kFiveOrMore
                                              : plenar::qc::TopologyPacking::kFewestBits);
    stream = built;
  }
  std::vector<plenar::qc::DecodedTopology> meshes;
  std::vector<plenar::qc::TopologyCodingResult> coding;
  // The graphs are charged as a load charges them, against its fixed allowance.
  constexpr uint64_t kAllowance = uint64_t{64} << 20;
  uint64_t charged = 0;
  const plenar::qc::GraphCharge charge = [&](uint64_t bytes) {
    if (bytes > kAllowance - charged) return false;
    charged += bytes;
    return true;
  };
  if (plenar::qc::DecodeTopology(stream, &meshes, &coding, nullptr, false, charge) != 0) return 0;
  // A decoded mesh only names its own vertices and corners.
  for (const plenar::qc::DecodedTopology& mesh : meshes) {
    for (int32_t v : mesh.vertex_triangles) {
      if (v < 0 || v >= mesh.vertex_count) std::abort();
    }
    for (int32_t c : mesh.polygon_corners) {
      if (c < -1 || c >= 3 * mesh.triangle_count()) std::abort();
    }
  }
  return 0;
}
