#include "tools/kvx-mesh-import/mesh_import.h"

#include <algorithm>
#include <cstddef>

#include "player/format/content_base.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/object_group.h"
#include "tools/common/chunk_writer.h"
#include "tools/common/object_file_builder.h"
#include "tools/common/scene_mesh.h"

namespace plenar::tools {
namespace {

constexpr int32_t kMeshNodeId = 1;

// OBJ and OFF faces show their fronts to the side from which their corners run
// counter-clockwise; the player's faces face the side from which they run clockwise. Each
// polygon's corners (and texture corners) are turned round.
MeshFile WithPlayerWinding(const MeshFile& source) {
  MeshFile mesh = source;
  const bool tex = mesh.tex_coord_indices.size() == mesh.polygons.size();
  size_t start = 0;
  for (size_t i = 0; i <= mesh.polygons.size(); ++i) {
    if (i < mesh.polygons.size() && mesh.polygons[i] != -1) continue;
    const auto first = static_cast<std::ptrdiff_t>(start), last = static_cast<std::ptrdiff_t>(i);
    std::reverse(mesh.polygons.begin() + first, mesh.polygons.begin() + last);
    if (tex) {
      std::reverse(mesh.tex_coord_indices.begin() + first,
                   mesh.tex_coord_indices.begin() + last);
    }
    start = i + 1;
  }
  return mesh;
}

}  // namespace

bool BuildMeshObjectFile(const MeshFile& source, const std::string& name,
                         std::vector<uint8_t>* file, std::string* error, bool compress) {
  // The objects stand under one owner, as in a loaded file, so that the material takes
  // the number the mesh refers to it by.
  CContentBase owner;
  auto* material = new CMaterial();
  owner.AddChild(material);
  material->SetName("Default");
  material->SetAmbient(1.0f, {0.2f, 0.2f, 0.2f});
  material->SetDiffuse(1.0f, {0.7f, 0.7f, 0.7f});
  material->SetSpecular(0.3f, {1.0f, 1.0f, 1.0f});
  material->SetSmoothness(10.0f);
  auto* group = new CObjectGroup();
  owner.AddChild(group);
  group->SetName(name.c_str());
  auto* mesh = new CMesh();
  group->AddChild(mesh);
  mesh->SetName(name.c_str());
  if (!FillMesh(WithPlayerWinding(source), material, mesh, error)) return false;
  if (mesh->GetFaceCount() == 0) {
    *error = "the mesh has no triangles";
    return false;
  }
  // A mesh the codec refuses is stored raw.
  mesh->SetWriteCompressed(compress);

  const auto write = [](CChunkObject& object) {
    return WriteToBytes([&](CChunkStream& out) { object.Write(out); });
  };
  const std::vector<uint8_t> material_body = write(*material);  // number 0
  const std::vector<uint8_t> group_body = write(*group);
  // A mesh node: its codec chunk ("IMES" when compressed, else "UMES") holds the node's
  // link (id 1, no frames) and the mesh body.
  const std::vector<uint8_t> mesh_body = WriteToBytes([&](CChunkStream& out) {
    WriteChunk(out, MakeTag(compress ? "IMES" : "UMES"), [&](CChunkStream& codec) {
      codec.WriteInt(kMeshNodeId);
      codec.WriteInt(0);
      mesh->Write(codec);
    });
    out.WriteInt(kTagEnd);
  });
  ObjectFileBuilder builder("0951");
  builder.Add(TopLevelObject(
      MakeTag("HEAD"), 0,
      HeaderPayload({1, 0, 0, 0, 951, 0}, {name, "kvx-mesh-import", name + ".kvx", "", ""})));
  builder.Add(TopLevelObject(kTagMaterialList, 0, {}));
  builder.Add(TopLevelObject(kTagMaterial, 2, material_body));
  builder.Add(TopLevelObject(kTagObjectGroup, 0, group_body));
  builder.Add(TopLevelObject(MakeTag("MMES"), 4, mesh_body));
  *file = builder.Build();
  return true;
}

}  // namespace plenar::tools
