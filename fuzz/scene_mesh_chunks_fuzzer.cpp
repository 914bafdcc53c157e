// Arbitrary bytes read as the body of a mesh or a material under a content root with
// four materials. The first byte picks the reader and the format version: (byte % 3)
// the version "0100", "0200" or "0951", (byte / 3) % 2 the mesh or the material reader.
// A mesh read whole is then prepared, picked and written; the raw
// form must read back to the same geometry, the compressed one to sound faces. Aborts on a broken
// invariant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/work_count.h"
#include "player/engine/content_root.h"
#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/format/memory_stream.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/scene_classes.h"

namespace {

using namespace plenar;

constexpr uint32_t kVersions[] = {kVersion0100, kVersion0200, kVersion0951};

bool ReadInto(CChunkObject& object, const uint8_t* data, size_t size, uint32_t version) {
  CMemoryStream memory;
  memory.Write(data, size);
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  stream->set_version(version);
  return object.Read(*stream);
}

std::vector<uint8_t> Written(CChunkObject& object) {
  CMemoryStream memory;
  {
    auto stream = CChunkStream::InitOverMemory(memory, /*write=*/true);
    stream->set_version(kVersion0951);
    object.Write(*stream);
  }
  std::vector<uint8_t> bytes(memory.total_size());
  memory.CopyOut(bytes);
  return bytes;
}

// Every index a face names lies in its array.
void CheckFaces(const CMesh& mesh) {
  for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
    const int32_t* block = mesh.GetFaces()[f].indices;
    for (int c = 0; c < 3; ++c) {
      if (block[c] < 0 || block[c] >= mesh.GetVertexCount()) abort();
      if (mesh.IsPrepared() && (block[kFaceNormalIndex + c] < 0 ||
                                block[kFaceNormalIndex + c] >= mesh.GetNormalCount())) {
        abort();
      }
    }
    if (mesh.GetFaces()[f].material == nullptr) abort();
  }
}

void ExerciseMesh(CContentRoot& root, CMesh& mesh) {
  if (mesh.IsLoading()) return;
  CheckFaces(mesh);
  mesh.PrepareGeometry();
  CheckFaces(mesh);
  CMatrix4x4 view;
  view.SetIdentity();
  mesh.UpdateBoundingBox();
  mesh.Pick(view, 0.1f, -0.2f, -0.001f);
  mesh.ClassifyBox(view, -0.001f);
  // Meshes without faces store no geometry.
  if (mesh.GetFaceCount() == 0) return;
  // The compressed form is quantised and reordered: it must read back to sound faces.
  mesh.SetWriteCompressed(true);
  const std::vector<uint8_t> compressed = Written(mesh);
  auto* decoded = new CMesh();
  root.AddChild(decoded);
  ReadInto(*decoded, compressed.data(), compressed.size(), kVersion0951);
  if (!decoded->IsLoading()) CheckFaces(*decoded);
  // The raw form keeps the geometry exactly.
  mesh.SetWriteCompressed(false);
  const std::vector<uint8_t> bytes = Written(mesh);
  auto* copy = new CMesh();
  root.AddChild(copy);
  ReadInto(*copy, bytes.data(), bytes.size(), kVersion0951);
  if (copy->GetVertexCount() != mesh.GetVertexCount() ||
      copy->GetFaceCount() != mesh.GetFaceCount() ||
      (mesh.GetVertexCount() > 0 &&
       std::memcmp(copy->GetVertices(), mesh.GetVertices(),
                   sizeof(CVector3) * static_cast<size_t>(mesh.GetVertexCount())) != 0)) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = RegisterFormatClasses(CClassRegistry::Instance()) &&
                                 RegisterSceneClasses(CClassRegistry::Instance());
  if (!registered || size < 1) return 0;
  const fuzz::CLoadWithinBudget within_budget(size);
  const uint32_t version = kVersions[data[0] % 3];
  const bool mesh_reader = (data[0] / 3) % 2 == 0;
  // The body in a buffer of its own size, so that reads past it trip the sanitizer.
  std::vector<uint8_t> body(data + 1, data + size);
  CContentRoot root(nullptr);
  for (int32_t n = 0; n < 4; ++n) {
    auto held = std::make_unique<CMaterial>();
    held->SetMaterialNumber(n);
    root.RegisterMaterial(root.AddMaterial(std::move(held)));
  }
  if (mesh_reader) {
    auto* mesh = new CMesh();
    root.AddChild(mesh);
    ReadInto(*mesh, body.data(), body.size(), version);
    ExerciseMesh(root, *mesh);
  } else {
    CMaterial* material = root.AddMaterial(std::make_unique<CMaterial>());
    if (!material) return 0;
    ReadInto(*material, body.data(), body.size(), version);
    material->BuildLightingTables();
    material->BuildNormalMap();
    material->BuildPrelitTexture();
    const int32_t method = material->GetRenderMethod();
    if (method < CMaterial::kMinRenderMethod || method > CMaterial::kMaxRenderMethod) abort();
    Written(*material);
  }
  return 0;
}
