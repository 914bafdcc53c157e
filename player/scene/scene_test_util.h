// Helpers of the scene tests: a content root that implements what scene objects ask of
// it (the real one lives with the engine), and reading and writing objects through
// memory streams.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "player/format/chunk_object.h"
#include "player/format/chunk_stream.h"
#include "player/format/content_base.h"
#include "player/format/memory_stream.h"
#include "player/scene/material.h"
#include "player/scene/scene_root.h"
#include "player/scene/texture_bitmap.h"

namespace plenar::testing {

// Tag "COBJ"; materials listed by number in a map; a material list and a texture list
// made on first use.
class FakeSceneRoot : public CContentBase, public CSceneRoot {
 public:
  FakeSceneRoot() { SetTag(kTagContentRoot); }
  ~FakeSceneRoot() override { DeleteSubtree(); }

  CMaterial* GetMaterialByNumber(int32_t number) const override {
    const auto it = table.find(number);
    return it == table.end() ? nullptr : it->second;
  }
  void RegisterMaterial(CMaterial* material) override {
    table[material->GetMaterialNumber()] = material;
  }
  CChunkObject* GetMaterialGroup() const override { return materials; }
  CChunkObject* GetTextureGroup() const override { return textures; }
  CMaterial* AddMaterial(std::unique_ptr<CMaterial> material) override {
    if (!materials) {
      materials = new CMaterialList();
      AddChild(materials);
    }
    materials->AddChild(material.get());
    return material.release();
  }
  CTextureBitmap* AddTexture(std::unique_ptr<CTextureBitmap> texture) override {
    if (!textures) {
      textures = new CTextureList();
      AddChild(textures);
    }
    textures->AddChild(texture.get());
    return texture.release();
  }

  // A material of the number, listed and registered.
  CMaterial* NewMaterial(int32_t number, const char* name = nullptr) {
    auto held = std::make_unique<CMaterial>();
    held->SetMaterialNumber(number);
    held->SetName(name);
    CMaterial* material = AddMaterial(std::move(held));
    RegisterMaterial(material);
    return material;
  }

  std::map<int32_t, CMaterial*> table;
  CChunkObject* materials = nullptr;
  CChunkObject* textures = nullptr;
};

// The bytes written by body through a top write stream of the version.
inline std::vector<uint8_t> WriteBytes(uint32_t version,
                                       const std::function<void(CChunkStream&)>& body) {
  CMemoryStream memory;
  {
    auto out = CChunkStream::InitOverMemory(memory, true);
    out->set_version(version);
    body(*out);
  }
  std::vector<uint8_t> bytes(memory.total_size());
  memory.CopyOut(bytes);
  return bytes;
}

// Runs read over a top read stream of the version holding the bytes; returns its result.
inline bool ReadBytes(std::span<const uint8_t> bytes, uint32_t version,
                      const std::function<bool(CChunkStream&)>& read) {
  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto in = CChunkStream::InitOverMemory(memory, false);
  in->set_version(version);
  return read(*in);
}

// A texture bitmap of the size, named, with every pixel set by fill(x, y).
inline CTextureBitmap* NewBitmap(const char* name, int32_t width, int32_t height,
                                 const std::function<uint32_t(int32_t, int32_t)>& fill) {
  PixelBlock pixels = AllocatePixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) pixels[static_cast<size_t>(y * width + x)] = fill(x, y);
  }
  auto* bitmap = new CTextureBitmap(width, height, std::move(pixels));
  bitmap->SetName(name);
  return bitmap;
}

}  // namespace plenar::testing
