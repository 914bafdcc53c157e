// Arbitrary bytes read as the body of a mesh, then drawn through the software render
// device. The first byte requests the processor features (none, MMX, SSE, all three: the
// MMX and SSE span drawers and the SSE2 or SSE geometry stage where the processor has
// them; with all three, bit 2 adds AVX2: its geometry stage and eight-wide triangle
// classification; bit 3 looks from behind the mesh, where faces wound the other way
// show), the second picks the format version and the frame's settings. Four
// materials that between them take every path of the geometry stage: lit, light-mapped,
// flat and translucent, and textured with a reflection and a bump map drawn by dot
// products. Sanitizers catch reads outside the mesh's arrays, the groups and the frame.
//
// Eight frames are drawn, the mesh turned or moved before the fifth, so that what the
// renderer keeps between frames is made, replayed and drawn as a still node on both sides
// of the change; every frame must equal the first frame of a fresh mesh in the same place,
// drawn with nothing kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/drawn_frames.h"
#include "fuzz/peak_bytes.h"
#include "player/engine/content_root.h"
#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/format/memory_stream.h"
#include "player/render/rasterizer_plain.h"
#include "player/render/render_device_soft.h"
#include "player/render/render_system_win.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/projection.h"
#include "player/scene/scene_classes.h"
#include "player/scene/texture_bitmap.h"

namespace {

using namespace plenar;

constexpr uint32_t kVersions[] = {kVersion0100, kVersion0200, kVersion0951};

CTextureBitmap* MakeTexture(CContentRoot& root, const char* name, int width, int height) {
  PixelBlock pixels = AllocatePixels(static_cast<size_t>(width) * height);
  for (int i = 0; i < width * height; ++i) pixels[i] = 0xFF000000u | (i * 0x10305u);
  auto texture = std::make_unique<CTextureBitmap>(width, height, std::move(pixels));
  texture->SetName(name);
  return root.AddTexture(std::move(texture));
}

void AddMaterials(CContentRoot& root) {
  // Samplers read the largest power-of-two block at the start of a texture's pixels: in a
  // texture of other sizes a read one texel past that block still lands inside the pixels,
  // where the sanitizer cannot see it. So the nearest and bilinear samplers of the base
  // layer read textures whose block is all their pixels, and the reflection layer reads one
  // of other sizes.
  CTextureBitmap* base = MakeTexture(root, "base", 8, 4);
  CTextureBitmap* sky = MakeTexture(root, "sky", 6, 5);
  CTextureBitmap* bump = MakeTexture(root, "bump", 8, 4);
  for (int32_t n = 0; n < 4; ++n) {
    auto material = std::make_unique<CMaterial>();
    material->SetMaterialNumber(n);
    material->SetDiffuse(0.8f, {0.9f, 0.5f, 0.2f});
    material->SetSpecular(0.5f, {1.0f, 1.0f, 1.0f});
    material->SetAmbient(0.2f, {0.3f, 0.3f, 0.3f});
    // Opaque textures: at opacity 0 texels weigh nothing and no texel fault could show.
    material->SetTextureOpacity(1.0f);
    switch (n) {
      case 0:
        material->SetRenderMethod(4);
        break;
      case 1:
        material->SetRenderMethod(5);
        material->SetTextureName("base");
        break;
      case 2:
        material->SetRenderMethod(2);
        material->SetTransparency(0.5f);
        break;
      default:
        material->SetRenderMethod(3);
        material->SetFlags(0x28);  // bilinear layers, a blend mode
        material->SetTextureName("base");
        material->SetReflectionTextureName("sky");
        material->SetBumpTextureName("bump");
        material->SetBump(1.5f);
        break;
    }
    for (CTextureBitmap* texture : {base, sky, bump}) material->BindTexture(texture);
    root.RegisterMaterial(root.AddMaterial(std::move(material)));
  }
}

// The mesh of the body in a content root of its own, with its world transform; null
// when the body does not make a mesh that can be drawn.
struct Scene {
  CContentRoot root{nullptr};
  CMesh* mesh = nullptr;
};

std::unique_ptr<Scene> LoadScene(const std::vector<uint8_t>& body, uint32_t version,
                                 const CMatrix4x4& world) {
  auto scene = std::make_unique<Scene>();
  AddMaterials(scene->root);
  scene->mesh = new CMesh();
  scene->root.AddChild(scene->mesh);
  {
    CMemoryStream memory;
    memory.Write(body.data(), body.size());
    auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
    stream->set_version(version);
    scene->mesh->Read(*stream);
  }
  if (scene->mesh->IsLoading()) return nullptr;
  scene->mesh->PrepareGeometry();
  scene->mesh->SetWorldTransform(world);
  scene->mesh->UpdateBoundingBox();
  return scene;
}

void Check(bool condition) {
  if (!condition) abort();
}

class Frames {
 public:
  Frames(uint8_t settings, CProjection* projection) : settings_(settings) {
    ok_ = device_.Init();
    if (!ok_) return;
    device_.SetSampling((settings & 16) ? 2 : 1, (settings & 16) ? 2 : 1);
    device_.SetStereoMode((settings >> 5) % 3);
    device_.SetSize(48, 36);
    device_.SetProjection(projection);
  }
  bool ok() const { return ok_; }
  // Draws a frame of the mesh and answers its pixels, every eye's.
  std::vector<uint32_t> Draw(CMesh& mesh) {
    std::vector<uint32_t> picture;
    for (int eye = 0; eye < ((settings_ >> 5) % 3 ? 2 : 1); ++eye) {
      device_.Clear(0);
      device_.SelectEye(eye);
      device_.BeginFrame();
      CMatrix4x4 view;
      device_.ComputeProjection(&view);
      CCommandBuffer* opaque = device_.NewCommandBuffer(kSortNone);
      CCommandBuffer* blended = device_.NewCommandBuffer(kSortBackToFront);
      if (opaque && blended) mesh.Render(&device_, opaque, blended, view);
      device_.DrawCommandBuffer();
      const fuzz::Picture eye_picture = fuzz::TargetPicture(device_.GetCurrentTarget());
      picture.insert(picture.end(), eye_picture.begin(), eye_picture.end());
    }
    return picture;
  }

 private:
  uint8_t settings_;
  bool ok_ = false;
  CRenderDeviceSoft device_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = RegisterFormatClasses(CClassRegistry::Instance()) &&
                                 RegisterSceneClasses(CClassRegistry::Instance());
  if (!registered || size < 2) return 0;
  // The switches are set before the device exists: its raster context reads them once.
  static CRenderSystemWin render_system(platform::base::QueryCpuFeatures,
                                        CRenderSystemWin::NoRuntime());
  static const bool initialised = render_system.Init();
  (void)initialised;
  const plenar::fuzz::CPeakWithinBudget peak(size);
  const int features = data[0] % 4;
  render_system.RequestMmx(features == 1 || features == 3);
  render_system.RequestSse(features >= 2);
  render_system.RequestSse2(features == 3);
  render_system.RequestAvx2(features == 3 && (data[0] & 4) != 0);
  const uint8_t settings = data[1];
  // The body in a buffer of its own size, so that reads past it trip the sanitizer.
  const std::vector<uint8_t> body(data + 2, data + size);
  const uint32_t version = kVersions[settings % 3];
  CMatrix4x4 world;
  world.SetIdentity();
  std::unique_ptr<Scene> scene = LoadScene(body, version, world);
  if (!scene) return 0;

  // Look at the mesh's box from in front or from behind, or from inside it so that faces
  // are clipped.
  CBoundingBox box;
  const bool has_box = scene->mesh->CopyBoundingBox(&box) && !(box.x_min > box.x_max);
  const bool behind = (data[0] & 8) != 0;
  CProjection projection;
  if (has_box) {
    const float cx = 0.5f * (box.x_min + box.x_max), cy = 0.5f * (box.y_min + box.y_max);
    const float depth = (settings & 8) ? 0.5f * (box.z_min + box.z_max)
                        : behind       ? box.z_min - 2.0f
                                       : box.z_max + 2.0f;
    projection.SetEye(cx, cy, depth);
  }
  // The eye looks along the direction's opposite.
  if (behind) projection.SetDirection(0.0f, 0.0f, -1.0f);
  Frames running(settings, &projection);
  if (!running.ok()) return 0;
  CMatrix4x4 changed;
  world.Multiply(&changed, fuzz::ChangeMatrix(static_cast<uint8_t>((data[0] >> 2) + size)));
  std::vector<uint32_t> pictures[8];
  for (int frame = 0; frame < 8; ++frame) {
    if (frame == 4) {
      scene->mesh->SetWorldTransform(changed);
      scene->mesh->UpdateBoundingBox();
    }
    pictures[frame] = running.Draw(*scene->mesh);
  }

  // The reference keeps nothing: a fresh mesh, already in its changed place.
  const std::vector<uint32_t> expected = fuzz::WithNothingKept([&] {
    std::unique_ptr<Scene> fresh = LoadScene(body, version, changed);
    Frames reference(settings, &projection);
    return fresh && reference.ok() ? reference.Draw(*fresh->mesh) : std::vector<uint32_t>();
  });
  for (int frame = 1; frame < 4; ++frame) Check(pictures[frame] == pictures[0]);
  if (!expected.empty()) {
    for (int frame = 4; frame < 8; ++frame) Check(pictures[frame] == expected);
  }
  return 0;
}
