// kvx-mesh-import: turns a model (any format assimp reads) into an object file.
//
//   kvx-mesh-import [--compress] IN OUT.kvx
//
// --compress stores the mesh in the codec's compressed form (positions quantised to 18
// bits, texture coordinates to 12); a mesh the codec refuses is stored raw.
// The file holds the materials (the model's, with their diffuse colours and PNG or JPEG
// textures), an object group with the mesh node and a camera that
// frames it, and the scene header and container that make it play, where dragging turns
// the model about its centre (mesh_import.h).
// Materials, libraries and textures that cannot be read are reported and left out. Prints what it
// wrote. OUT must end in .kvx, its folder must exist, and a file there is replaced only
// when it is an object file. Exit status 0 on success, 1 with a message on standard error.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/base/output_file.h"
#include "platform/base/program.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/scene/scene_classes.h"
#include "testing/common/chunk_writer.h"
#include "tools/kvx-mesh-import/mesh_import.h"
#include "tools/kvx-mesh-import/model_reader.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvx-mesh-import: %s\n", message.c_str());
  return 1;
}

}  // namespace

constexpr const char* kUsage =
    "usage: kvx-mesh-import [--compress] IN OUT.kvx\n"
    "IN: a model in any format assimp reads (glTF 2.0, PLY, STL, COLLADA, 3DS, FBX, OBJ with\n"
    "its MTL, OFF, ...); textures may be PNG or JPEG images.";

namespace {

int Main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  const bool compress = argc == 4 && std::string(argv[1]) == "--compress";
  if (compress) ++argv;
  if (argc != (compress ? 4 : 3)) return Fail(kUsage);
  const std::string refusal =
      platform::base::NamedOutputRefusal(argv[2], platform::base::kObjectOutput);
  if (!refusal.empty()) return Fail(refusal);
  plenar::CClassRegistry& registry = plenar::CClassRegistry::Instance();
  if (!plenar::RegisterFormatClasses(registry) || !plenar::RegisterSceneClasses(registry)) {
    return Fail("out of memory");
  }
  plenar::tools::MeshFile mesh;
  plenar::tools::ImportMaterials materials;
  std::vector<std::string> warnings;
  std::string error;
  const bool read = plenar::tools::ReadModel(argv[1], &mesh, &materials, &warnings, &error);
  for (const std::string& warning : warnings)
    std::fprintf(stderr, "kvx-mesh-import: %s: %s\n", argv[1], warning.c_str());
  if (!read) return Fail(std::string(argv[1]) + ": " + error);
  const std::string name = std::filesystem::path(argv[1]).stem().string();
  std::vector<uint8_t> file;
  plenar::tools::ImportReport report;
  const bool built =
      plenar::tools::BuildMeshObjectFile(mesh, name, &file, &error, compress, materials, &report);
  for (const std::string& warning : report.warnings)
    std::fprintf(stderr, "kvx-mesh-import: %s: %s\n", argv[1], warning.c_str());
  if (!built) return Fail(std::string(argv[1]) + ": " + error);
  if (!platform::base::WriteOutputFile(argv[2], platform::base::kObjectOutput, file, &error,
                                       /*named=*/true))
    return Fail(error);
  // The counts of the object written, not of the file read.
  std::printf("%s: %lld vertices, %lld triangles -> %s (%zu bytes)\n", argv[1],
              static_cast<long long>(report.vertices), static_cast<long long>(report.faces),
              argv[2], file.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("kvx-mesh-import", argc, argv, Main);
}
