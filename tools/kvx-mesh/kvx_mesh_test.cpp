/*
 * The tests run the tool in process through RunKvxMesh, with string streams in place of the
 * terminal, and judge it by exit status, message text and the files it leaves behind. The round
 * trip encodes real models, compares the container's streams with an encoding made directly by the
 * codec, then decodes to OBJ and measures the result against the source mesh. The remaining tests
 * feed bad arguments, a shortened container and false OFF counts, and expect a refusal with the
 * right status. Files go to fixed names in the working directory, so it must be writable, and a
 * later step reads what an earlier one wrote.
 */
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/base/file_bytes.h"
#include "player/codecs/mesh/mesh_codec.h"
#include "tools/kvx-mesh/kvx_mesh_command.h"
#include "tools/mesh_io/mesh_compare.h"
#include "tools/mesh_io/mesh_container.h"
#include "tools/mesh_io/mesh_file.h"

namespace plenar::tools {
namespace {

constexpr const char* kModels = "/usr/share/assimp/models/";

// Joins both streams, results first and messages after, so a test can search the text without
// knowing which stream carried it.
int KvxMesh(const std::vector<std::string>& args, std::string* out = nullptr) {
  std::ostringstream o, e;
  const int status = RunKvxMesh(args, o, e);
  if (out != nullptr) *out = o.str() + e.str();
  return status;
}

// A file that can't be read comes back as an empty vector, so the caller gets no separate sign of
// the failure.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  return platform::base::ReadFileBytes(path).value_or(std::vector<uint8_t>{});
}

// The same settings in two forms: args go to the tool and parameters to the in-process encoder.
// They must agree, or the stream comparison fails.
struct Options {
  std::vector<std::string> args;
  qc::MeshCodecParameters parameters;
};

// Real meshes (the assimp test models) through encode and decode: the OBJ that comes out
// holds the input's polygons, with every position, texture coordinate, normal and colour
// within the quantisation bounds. The remap tables come from coding the same mesh in
// process, after checking that the tool wrote exactly those streams.
TEST(KvxMeshTest, RealMeshesRoundTripWithinQuantisation) {
  qc::MeshCodecParameters fine = qc::DefaultMeshCodecParameters();
  // These four values must match the flags in the second entry of kOptions. The first entry passes
  // no flags, which checks that the tool's own defaults equal the codec's.
  fine[qc::kParameterPositionBits] = 14;
  fine[qc::kParameterTexCoordBits] = 12;
  fine[qc::kParameterNormalBits] = 9;
  fine[qc::kParameterColourSelector] = 7;
  const Options kOptions[] = {{{}, qc::DefaultMeshCodecParameters()},
                              {{"--position-bits", "14", "--uv-bits", "12", "--normal-table-bits",
                                "9", "--color-mode", "7"},
                               fine}};
  for (const char* model : {"OFF/Wuson.off", "OBJ/WusonOBJ.obj", "OBJ/spider.obj", "OBJ/regr01.obj",
                            "OBJ/cube_with_vertexcolors.obj", "OBJ/empty_mat.obj"}) {
    for (const Options& options : kOptions) {
      SCOPED_TRACE(std::string(model) + (options.args.empty() ? " default" : " fine"));
      const std::string input = std::string(kModels) + model;
      std::vector<std::string> encode = {"encode", input, "mesh.kvms"};
      encode.insert(encode.end(), options.args.begin(), options.args.end());
      std::string messages;
      // Every round reuses the name mesh.kvms, so going on after a failed encode could test the
      // container of the previous model.
      ASSERT_EQ(KvxMesh(encode, &messages), 0) << messages;

      MeshFile mesh;
      std::string error;
      ASSERT_TRUE(ReadMeshFile(input, &mesh, &error)) << error;
      const qc::CMeshCodecFaceSet face_set = ToFaceSet(mesh);
      // One face set goes in, so remaps[0] below is the table that belongs to this mesh.
      const qc::CMeshCodecFaceSet* face_sets[] = {&face_set};
      qc::MeshStreams streams;
      std::vector<qc::TopologyRemap> remaps;
      ASSERT_EQ(qc::CompressMesh(face_sets, {&options.parameters, 1}, &streams, &remaps), 0);
      qc::CMeshBitstreamSet set;
      ASSERT_EQ(ReadMeshContainer(ReadBytes("mesh.kvms"), &set), 0);
      for (int slot = 0; slot < kContainerSlots; ++slot) {
        const qc::CMeshBitstream* written = set.GetSlot(slot);
        // A slot missing from the container counts as an empty stream, so it matches only if the
        // in-process encoder left that slot empty too.
        EXPECT_EQ(written != nullptr
                      ? std::vector<uint8_t>(written->data().begin(), written->data().end())
                      : std::vector<uint8_t>(),
                  streams.streams[slot])
            << "slot " << slot;
      }

      ASSERT_EQ(KvxMesh({"decode", "mesh.kvms", "mesh.obj"}, &messages), 0) << messages;
      MeshFile decoded;
      ASSERT_TRUE(ReadMeshFile("mesh.obj", &decoded, &error)) << error;
      // The bounds come from the source mesh and this round's parameters, so each option set is
      // held to its own precision.
      EXPECT_EQ(CompareDecodedMesh(mesh, decoded, remaps[0],
                                   QuantisationTolerances(mesh, options.parameters)),
                "");
      ASSERT_EQ(KvxMesh({"stats", "mesh.kvms"}, &messages), 0);
      EXPECT_NE(messages.find("total"), std::string::npos);
    }
  }
}

TEST(KvxMeshTest, RejectsBadArgumentsAndDamagedContainers) {
  std::string cube = kModels;
  cube += "OBJ/box.obj";
  // Status 2 covers what the arguments alone show: no command, an unknown one, a missing output
  // name, a value out of range, or an option without its value.
  EXPECT_EQ(KvxMesh({}), 2);
  EXPECT_EQ(KvxMesh({"inflate", cube}), 2);
  EXPECT_EQ(KvxMesh({"encode", cube}), 2);
  EXPECT_EQ(KvxMesh({"encode", cube, "box.kvms", "--position-bits", "25"}), 2);
  EXPECT_EQ(KvxMesh({"encode", cube, "box.kvms", "--uv-bits"}), 2);
  EXPECT_EQ(KvxMesh({"encode", cube, "box.kvms", "--normal-table-bits", "13"}), 2);
  // These command lines are well formed, so the failure comes from the files and the status is 1.
  EXPECT_EQ(KvxMesh({"encode", "missing.obj", "box.kvms"}), 1);
  EXPECT_EQ(KvxMesh({"decode", cube, "box.obj"}), 1);  // not a container

  // Must succeed before the resize below, which subtracts one from the file's size and needs at
  // least one byte.
  ASSERT_EQ(KvxMesh({"encode", cube, "box.kvms"}), 0);
  std::vector<uint8_t> bytes = ReadBytes("box.kvms");
  bytes.resize(bytes.size() - 1);
  std::ofstream("cut.kvms", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  std::string messages;
  EXPECT_EQ(KvxMesh({"decode", "cut.kvms", "box.obj"}, &messages), 1);
  EXPECT_NE(messages.find("QC_ERR"), std::string::npos) << messages;
}

// An OFF file's counts are claims: counts past its lines, or whose sum passes the largest
// integer, are refused with a message before anything is sized from them.
TEST(KvxMeshTest, OffCountsPastTheFileAreRefused) {
  const std::string kBig = "9223372036854775807";  // 2^63 - 1
  // The sums pass 2^63 - 1 in the first three cases: 3 + (2^63 - 1) is 2^63 + 2, for example. The
  // last is off by one: it claims 3 + 2 = 5 lines and has 4.
  const struct {
    const char* name;
    std::string text;
  } kCases[] = {
      {"faces at the largest count", "OFF\n3 " + kBig + " 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
      {"vertices at the largest count", "OFF\n" + kBig + " 1 0\n0 0 0\n3 0 0 0\n"},
      {"both large", "OFF\n" + kBig + " " + kBig + " 0\n0 0 0\n"},
      {"one face too many", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream("claims.off", std::ios::binary) << c.text;
    std::string messages;
    EXPECT_EQ(KvxMesh({"encode", "claims.off", "claims.kvms"}, &messages), 1);
    EXPECT_NE(messages.find("counts exceed the file"), std::string::npos) << messages;
  }
}

}  // namespace
}  // namespace plenar::tools
