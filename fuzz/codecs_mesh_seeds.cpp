// Writes the seed corpora of the mesh-codec fuzz targets:
//   codecs_mesh_seeds topology|values|runs FOLDER
// topology: the topology streams of the built-in shapes, and the same as command lists
//           (written with either packing of Add runs)
// in the form the target builds streams from; values and runs: sections of typical
// sequences behind the parameter bytes that their targets read first.
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "player/codecs/mesh/run_encoder.h"
#include "player/codecs/mesh/topology_stream_reader.h"
#include "player/codecs/mesh/topology_stream_writer.h"
#include "player/codecs/mesh/value_encoder.h"
#include "tools/mesh_io/mesh_shapes.h"
#include "tools/mesh_io/topology_check.h"

namespace {

void Save(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The payload of a section behind the target's parameter bytes.
template <typename Write>
std::vector<uint8_t> Section(std::vector<uint8_t> parameters, Write write) {
  plenar::qc::CMeshBitWriter writer;
  std::unique_ptr<plenar::qc::CMeshByteBuffer> buffer = writer.Open(1, 0);
  write(writer);
  writer.Flush();
  parameters.insert(parameters.end(), buffer->bytes().begin() + 8, buffer->bytes().end());
  return parameters;
}

// A topology stream as the target's command-list form: 'S', the commands with byte
// fields, the end mark 4, the edge counts (count - 1) and the explicit flags. Empty when
// a field does not fit a byte.
std::vector<uint8_t> CommandForm(const std::vector<uint8_t>& stream) {
  std::vector<plenar::qc::CTopologyRecord> records;
  if (plenar::qc::ReadTopologyStream(stream, &records) != 0 || records.size() != 1) return {};
  std::vector<uint8_t> form = {'S'};
  auto put = [&](int32_t value) {
    if (value < 0 || value > 255) return false;
    form.push_back(static_cast<uint8_t>(value));
    return true;
  };
  for (const plenar::qc::CPackedCommand& c : records[0].commands) {
    bool fits = true;
    switch (c.type) {
      case plenar::qc::CommandType::kAdd:
        fits = put(0) && put(c.valence) && put(c.run_count - 1);
        break;
      case plenar::qc::CommandType::kAddDummy:
        fits = put(1) && put(c.valence);
        break;
      case plenar::qc::CommandType::kSplit:
        fits = put(2) && put(c.split_offset);
        break;
      case plenar::qc::CommandType::kMerge:
        fits = put(3) && put(c.merge_list) && put(c.merge_offset);
        break;
    }
    if (!fits) return {};
  }
  form.push_back(4);
  for (uint8_t count : records[0].triangle_edge_counts) form.push_back(count - 1);
  for (uint8_t flag : records[0].explicit_edge_flags) form.push_back(flag);
  return form;
}

std::vector<int32_t> Sample(int kind, size_t count) {
  std::mt19937 random(static_cast<uint32_t>(kind * 31 + count));
  std::vector<int32_t> values(count);
  for (size_t i = 0; i < count; ++i) {
    switch (kind) {
      case 0:
        values[i] = static_cast<int32_t>(random() % 7) - 3;
        break;
      case 1:
        values[i] = i % 40 < 30 ? 0 : static_cast<int32_t>(random() % 5);
        break;
      case 2:
        values[i] = static_cast<int32_t>(random());
        break;
      default:
        values[i] = static_cast<int32_t>(i / 9 % 4);
        break;
    }
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: codecs_mesh_seeds topology|values|runs FOLDER\n");
    return 2;
  }
  const std::string what = argv[1];
  const std::string folder = argv[2];
  if (what == "topology") {
    for (const std::string& name : plenar::tools::ShapeNames()) {
      plenar::tools::MeshFile mesh;
      plenar::tools::MakeShape(name, &mesh);
      const plenar::tools::TopologyRoundTrip trip =
          plenar::tools::RoundTripTopology(plenar::tools::ToFaceSet(mesh));
      if (!trip.exact()) return 1;
      Save(folder, name, trip.stream_bytes);
      const std::vector<uint8_t> form = CommandForm(trip.stream_bytes);
      if (form.empty()) continue;
      Save(folder, "commands-" + name, form);
      std::vector<uint8_t> packed = form;
      packed[0] = 'P';
      Save(folder, "packed-" + name, packed);
    }
    // One 21-bit run of Adds in a few dozen bytes: a graph of millions of vertices that
    // the load's allowance refuses before it is built.
    plenar::qc::CTopologyRecord hostile;
    plenar::qc::CPackedCommand run;
    run.run_count = (1 << 21) - 1;
    run.valence = 8;
    hostile.commands.push_back(run);
    std::unique_ptr<plenar::qc::CMeshByteBuffer> stream;
    if (plenar::qc::WriteTopologyStream({&hostile, 1}, &stream) != 0) return 1;
    Save(folder, "claimed-adds", {stream->bytes().begin(), stream->bytes().end()});
    return 0;
  }
  for (int kind = 0; kind < 4; ++kind) {
    for (size_t count : {1u, 17u, 300u}) {
      const std::vector<int32_t> values = Sample(kind, count);
      const std::string name = std::to_string(kind) + "-" + std::to_string(count);
      const uint8_t low = static_cast<uint8_t>(count), high = static_cast<uint8_t>(count >> 8);
      if (what == "values") {
        std::vector<plenar::qc::CodedValue> records;
        for (int32_t v : values) records.push_back({v, plenar::qc::kValueCoded, 0});
        Save(folder, "coded-" + name, Section({0, low, high, 0}, [&](auto& writer) {
               plenar::qc::EncodeValues(writer, records, 98);
             }));
        Save(folder, "zero-runs-" + name, Section({1, low, high, 0}, [&](auto& writer) {
               plenar::qc::EncodeValuesWithZeroRuns(writer, records, 16, 98);
             }));
        Save(folder, "fewest-" + name, Section({2, low, high, 0}, [&](auto& writer) {
               plenar::qc::EncodeValues(writer, records, plenar::qc::kCoverageFewestBits);
             }));
      } else if (what == "runs") {
        std::vector<uint8_t> flags;
        std::vector<int32_t> indices;
        for (int32_t v : values) {
          flags.push_back(v == 0);
          indices.push_back(v < 0 ? -v : v);
        }
        Save(folder, "flags-" + name,
             Section({0, 1, 0}, [&](auto& writer) { plenar::qc::WriteFlagRuns(writer, flags); }));
        Save(folder, "indices-" + name, Section({1, 1, 0}, [&](auto& writer) {
               plenar::qc::WriteIndexRuns(writer, indices);
             }));
        Save(folder, "fewest-flags-" + name, Section({0, 1, 0}, [&](auto& writer) {
               plenar::qc::WriteFlagRunsFewestBits(writer, flags);
             }));
        Save(folder, "fewest-indices-" + name, Section({1, 1, 0}, [&](auto& writer) {
               plenar::qc::WriteIndexRunsFewestBits(writer, indices);
             }));
      } else {
        return 2;
      }
    }
  }
  return 0;
}
