// Seeds of the mesh and material chunk fuzz target: bodies written by kvxf-pack's scene
// statements in the three layouts, and meshes of real files as kvx-mesh-import writes
// them. Each seed is the target's selector byte and the body.
//
//   scene_mesh_chunks_seeds DIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/format/content_base.h"
#include "player/format/format_classes.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/scene_classes.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_mesh.h"
#include "testing/common/scene_pack.h"
#include "tools/mesh_io/mesh_file.h"

namespace {

using namespace plenar;

// The number that opens each polygon is a material number counted from 0. The target registers
// four materials, 0 to 3, so the polygons here stay in that range.
constexpr const char* kMeshes[] = {
    R"(mesh "quad" word 3 at 1 0 0 { vertex 0 0 0 1 0 0 1 1 0 0 1 0; uv 0 0 1 0 1 1 0 1
       polygon 0 0 1 2 3 uv 0 1 2 3 edges 5 })",
    R"(mesh "pair" hidden { vertex 0 0 0 1 0 0 0 1 0 1 1 0 2 2 0
       polygon 1 0 1 2 edges 7; polygon 2 2 1 3; polygon 3 1 4 3 2 0 })",
    R"(mesh "fan" { vertex 0 0 0 1 0 0 1 1 0 0 1 0 -1 1 0 -1 0 0
       polygon 0 0 1 2 3 4 5 edges 0 })",
    // Faces in the second and fourth materials with texture coordinates over the whole
    // texture.
    R"(mesh "tiles" { vertex 0 0 0 1 0 0 1 1 0 0 1 0 2 0 0 2 1 0; uv 0 0 1 0 1 1 0 1
       polygon 1 0 1 2 3 uv 0 1 2 3; polygon 3 1 4 5 2 uv 0 1 2 3 })",
};

constexpr const char* kMaterials[] = {
    R"(material "plain" { diffuse 1 0.5 0.5 0.5 })",
    R"(material "shiny" { method 5; flags 32; ambient 0.2 1 1 1; specular 1 1 1 1; smoothness 40
       transparency 0.25; texopacity 0.5; texture "wood"; bumptexture "bumps" })",
};

// Fills a buffer one byte longer than the body with the selector, then copies the body over all
// but the first byte. A three-byte body gives four bytes, the first still the selector; an empty
// body gives the selector alone.
bool Save(const std::filesystem::path& dir, const std::string& name, uint8_t selector,
          const std::vector<uint8_t>& body) {
  std::vector<uint8_t> seed(body.size() + 1, selector);
  std::copy(body.begin(), body.end(), seed.begin() + 1);
  return tools::WriteFile(dir / (name + ".bin"), seed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scene_mesh_chunks_seeds DIR\n");
    return 1;
  }
  const std::filesystem::path dir = argv[1];
  if (!RegisterFormatClasses(CClassRegistry::Instance()) ||
      !RegisterSceneClasses(CClassRegistry::Instance()) || !tools::RegisterScenePackStatements()) {
    return 1;
  }
  // The order must match the target's own version table, because the index, not the version, goes
  // into the selector byte.
  const uint32_t versions[] = {kVersion0100, kVersion0200, kVersion0951};
  for (uint8_t v = 0; v < 3; ++v) {
    for (size_t i = 0; i < std::size(kMeshes); ++i) {
      std::vector<uint8_t> body;
      tools::PackError error;
      // Selectors 0 to 2 choose the mesh reader, as v / 3 is 0, and v itself picks the version.
      if (!tools::PackPayload(kMeshes[i], versions[v], &body, &error) ||
          !Save(dir, "mesh" + std::to_string(i) + "-v" + std::to_string(v), v, body)) {
        std::fprintf(stderr, "seed: %s\n", error.message.c_str());
        return 1;
      }
    }
    for (size_t i = 0; i < std::size(kMaterials); ++i) {
      std::vector<uint8_t> body;
      tools::PackError error;
      if (!tools::PackPayload(kMaterials[i], versions[v], &body, &error) ||
          !Save(dir, "material" + std::to_string(i) + "-v" + std::to_string(v),
                static_cast<uint8_t>(3 + v), body)) {
        return 1;
      }
    }
  }
  // Real meshes, written as kvx-mesh-import writes them.
  for (const char* file : {"OFF/Cube.off", "OBJ/box.obj", "OBJ/concave_polygon.obj"}) {
    tools::MeshFile source;
    std::string error;
    // A model that is absent or cannot be read is skipped without failing the run, so the set of
    // seeds depends on what the machine has installed.
    if (!tools::ReadMeshFile(std::string("/usr/share/assimp/models/") + file, &source, &error)) {
      continue;
    }
    // Declared before the mesh and so destroyed after it: the material, a child of this owner, is
    // given to the mesh by FillMesh.
    CContentBase owner;
    auto* material = new CMaterial();
    owner.AddChild(material);
    CMesh mesh;
    if (!tools::FillMesh(source, material, &mesh, &error)) continue;
    // The raw form keeps the geometry exactly, while the compressed one quantises and reorders it.
    mesh.SetWriteCompressed(false);
    const std::vector<uint8_t> body =
        tools::WriteToBytes([&](CChunkStream& out) { mesh.Write(out); });
    // Only the stem is kept, so "OFF/Cube.off" becomes "import-Cube.bin"; two models with the same
    // stem in different folders would overwrite each other.
    std::string name = std::filesystem::path(file).stem().string();
    // Selector 2 means the mesh reader with version "0951". Unlike an unreadable model, a failed
    // save ends the run.
    if (!Save(dir, "import-" + name, 2, body)) return 1;
  }
  return 0;
}
