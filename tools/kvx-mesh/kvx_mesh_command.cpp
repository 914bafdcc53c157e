#include "tools/kvx-mesh/kvx_mesh_command.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "platform/base/output_file.h"
#include "player/codecs/mesh/mesh_bitstream.h"
#include "player/codecs/mesh/mesh_codec_result.h"
#include "player/codecs/mesh/normal_table.h"
#include "tools/common/decoder_input.h"
#include "tools/common/usage.h"
#include "tools/mesh_io/mesh_container.h"
#include "tools/mesh_io/mesh_file.h"

namespace plenar::tools {

const char* const kKvxMeshUsage =
    "usage: kvx-mesh encode IN.obj|IN.off OUT.kvms [--position-bits N] [--uv-bits N]\n"
    "                       [--normal-table-bits N] [--color-mode N]\n"
    "       kvx-mesh decode IN OUT.obj\n"
    "       kvx-mesh stats IN\n"
    "\n"
    "encode  codes the mesh (its polygons with their vertex colours, texture coordinates\n"
    "        and normals) with the compressed-mesh codec and writes all of its bitstreams.\n"
    "        --position-bits N      quantisation of positions, 0..24 (default 10)\n"
    "        --uv-bits N            quantisation of texture coordinates, 0..15 (default 8)\n"
    "        --normal-table-bits N  normals as indices into a spherical table of about\n"
    "                               2^(2N) / pi directions, 0..12 (default 6)\n"
    "        --color-mode N         bits of the Y, I, Q colour channels: 8 gives 8/8/8,\n"
    "                               7 gives 8/7/7, 5 gives 6/5/5, others 7/6/6 (default 8)\n"
    "decode  decodes the bitstreams and writes the mesh as OBJ (colours after x, y, z).\n"
    "stats   prints the bytes of each bitstream and the bits per vertex.\n"
    "\n"
    "OUT.kvms (and the IN of decode and stats) is a container of the codec's bitstreams:\n"
    "    \"KVMS\"    4 bytes\n"
    "    nine records, one per bitstream: its byte count (32-bit little-endian, 0 when\n"
    "    absent) and its bytes, in the order positions, topology, colours, colour\n"
    "    indices, texture coordinates, texture-coordinate indices, normals, normal\n"
    "    indices, face-set options. Each bitstream begins with \"QCBin\", a version byte,\n"
    "    its kind (1 to 9 in that order) and a reserved byte.\n"
    "\n"
    "Exit status: 0 done; 1 on unreadable input or a codec error; 2 for bad arguments.\n";

namespace {

constexpr const char* kSlotNames[kContainerSlots] = {
    "positions",       "topology", "colours",        "colour indices", "texture coordinates",
    "texture indices", "normals",  "normal indices", "options"};

bool ParseInt(const std::string& text, int* value) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

int Fail(std::ostream& err, const std::string& message) {
  err << "kvx-mesh: " << message << '\n';
  return 1;
}

int CodecFail(std::ostream& err, const std::string& what, int code) {
  return Fail(err, what + ": " + qc::MeshCodecResultName(code));
}

int Usage(std::ostream& err) {
  err << kKvxMeshUsage;
  return 2;
}

int Encode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 3) return Usage(err);
  struct Option {
    const char* name;
    int column;
    int min, max;
  };
  const Option kOptions[] = {
      {"--position-bits", qc::kParameterPositionBits, 0, 24},
      {"--uv-bits", qc::kParameterTexCoordBits, 0, 15},
      {"--normal-table-bits", qc::kParameterNormalBits, 0, qc::kMaxNormalTableBits},
      {"--color-mode", qc::kParameterColourSelector, -1000000, 1000000}};
  qc::MeshCodecParameters parameters = qc::DefaultMeshCodecParameters();
  for (size_t i = 3; i < args.size(); i += 2) {
    const Option* option = nullptr;
    for (const Option& o : kOptions) {
      if (args[i] == o.name) option = &o;
    }
    int value = 0;
    if (option == nullptr || i + 1 >= args.size() || !ParseInt(args[i + 1], &value) ||
        value < option->min || value > option->max) {
      err << "kvx-mesh: bad option " << args[i] << "\n";
      return Usage(err);
    }
    parameters[option->column] = value;
  }
  MeshFile mesh;
  std::string error;
  if (!ReadMeshFile(args[1], &mesh, &error)) return Fail(err, args[1] + ": " + error);
  qc::CMeshCodecModel model;
  int result = model.SetFaceSets({std::make_shared<qc::CMeshCodecFaceSet>(ToFaceSet(mesh))});
  for (int column = 0; result == 0 && column < 10; ++column) {
    result = model.SetParameterForAll(column, parameters[column]);
  }
  qc::CMeshBitstreamSet set;
  if (result == 0) result = model.Compress(&set);
  if (result != 0) return CodecFail(err, "encoding " + args[1], result);
  std::vector<uint8_t> bytes;
  if (const int r = WriteMeshContainer(set, &bytes); r != 0) return CodecFail(err, "container", r);
  std::string written;
  if (!platform::base::WriteOutputFile(args[2], platform::base::kMeshOutput, bytes, &written,
                                       /*named=*/true))
    return Fail(err, written);
  out << args[2] << ": " << bytes.size() << " bytes\n";
  return 0;
}

// Reads a container and decodes its face sets into one mesh (face sets one after another).
int DecodeFile(const std::string& path, qc::CMeshBitstreamSet* set, MeshFile* mesh,
               std::ostream& err) {
  // Decoded as a load decodes it: what the container's counts claim is charged to the
  // budget its bytes allow.
  const plenar::tools::DecoderInput input(path);
  if (!input.ok()) return Fail(err, input.error());
  if (const int r = ReadMeshContainer(input.vector(), set); r != 0) {
    return CodecFail(err, path + ": not a mesh container", r);
  }
  qc::CMeshCodecModel model;
  if (const int r = set->Decompress(&model, nullptr, {}); r != 0)
    return CodecFail(err, "decoding " + path, r);
  *mesh = MeshFile();
  for (const std::shared_ptr<qc::CMeshCodecFaceSet>& face_set : model.GetFaceSets()) {
    MeshFile part;
    std::string error;
    if (!FromFaceSet(*face_set, &part, &error)) return Fail(err, path + ": " + error);
    AppendMesh(mesh, part);
  }
  return 0;
}

int Decode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 3) return Usage(err);
  qc::CMeshBitstreamSet set;
  MeshFile mesh;
  if (const int r = DecodeFile(args[1], &set, &mesh, err); r != 0) return r;
  std::ostringstream obj;
  WriteObj(obj, mesh);
  std::string error;
  if (!platform::base::WriteOutputFile(args[2], platform::base::kObjOutput, obj.str(), &error,
                                       /*named=*/true))
    return Fail(err, error);
  out << args[2] << ": " << mesh.vertex_count() << " vertices, " << mesh.polygon_count()
      << " polygons\n";
  return 0;
}

int Stats(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2) return Usage(err);
  qc::CMeshBitstreamSet set;
  MeshFile mesh;
  if (const int r = DecodeFile(args[1], &set, &mesh, err); r != 0) return r;
  int64_t triangles = 0;
  int64_t corners = 0;
  for (int32_t v : mesh.polygons) {
    if (v < 0) {
      triangles += corners >= 3 ? corners - 2 : 0;
      corners = 0;
    } else {
      ++corners;
    }
  }
  const double vertices = static_cast<double>(mesh.vertex_count());
  out << "vertices " << mesh.vertex_count() << ", triangles " << triangles << ", polygons "
      << mesh.polygon_count() << '\n';
  size_t total = 0;
  char line[128];
  for (int slot = 0; slot < kContainerSlots; ++slot) {
    const qc::CMeshBitstream* bitstream = set.GetSlot(slot);
    const size_t bytes = bitstream != nullptr ? bitstream->size() : 0;
    total += bytes;
    std::snprintf(line, sizeof line, "%-20s %10zu bytes %10.3f bits per vertex\n", kSlotNames[slot],
                  bytes, vertices > 0 ? 8.0 * bytes / vertices : 0.0);
    out << line;
  }
  std::snprintf(line, sizeof line, "%-20s %10zu bytes %10.3f bits per vertex\n", "total", total,
                vertices > 0 ? 8.0 * total / vertices : 0.0);
  out << line;
  return 0;
}

}  // namespace

int RunKvxMesh(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && IsHelpOption(args[0])) {
    out << kKvxMeshUsage;
    return 0;
  }
  if (args.empty()) return Usage(err);
  if (args[0] == "encode") return Encode(args, out, err);
  if (args[0] == "decode") return Decode(args, out, err);
  if (args[0] == "stats") return Stats(args, out, err);
  return Usage(err);
}

}  // namespace plenar::tools
