#include "player/behaviour/texture_hotspot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/render/image24.h"
#include "player/render/surface_test_engine.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

// An engine that knows one texture by name.
class TextureEngine : public testing::SurfaceTestEngine {
 public:
  CTextureBitmap* FindTextureBitmap(const char* name) const override {
    return texture && name && std::strcmp(name, "wall") == 0 ? texture : nullptr;
  }
  CTextureBitmap* texture = nullptr;
};

// A w x h texture named "wall" whose pixel i is i.
std::unique_ptr<CTextureBitmap> Texture(int32_t w, int32_t h) {
  PixelBlock block = AllocatePixels(static_cast<size_t>(w) * h);
  std::iota(block.get(), block.get() + static_cast<size_t>(w) * h, 0u);
  auto texture = std::make_unique<CTextureBitmap>(w, h, std::move(block));
  texture->SetName("wall");
  return texture;
}

// An alter ego of w x h pixels, all of the value.
std::unique_ptr<CImage24> AlterEgo(int32_t w, int32_t h, uint32_t value) {
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, value);
  return std::make_unique<CImage24>("ego", w, h, pixels.data());
}

TEST(TextureHotspotTest, HitTest) {
  TextureEngine engine;
  CTextureHotspot hotspot(&engine);
  hotspot.SetRect(0, 0, 0.1f, 0.1f);
  struct Case {
    float u, v;
    bool hit;
  };
  const Case kCases[] = {
      {0.05f, 0.05f, true}, {-0.95f, 0.05f, true},  {0.0f, 0.05f, false},  {0.05f, 0.1f, false},
      {0.1f, 0.05f, false}, {-1.95f, 0.05f, false}, {0.05f, -0.96f, true}, {0.2f, 0.05f, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.u) + ", " + std::to_string(c.v));
    EXPECT_EQ(hotspot.HitTest(c.u, c.v), c.hit);
  }
}

TEST(TextureHotspotTest, PasteAndRestore) {
  struct Case {
    const char* name;
    float x, y;
    int32_t pixel_w, pixel_h;
    int32_t ego_w, ego_h;
    int32_t pasted_x0, pasted_y0, pasted_w, pasted_h;  // expected block
  };
  const Case kCases[] = {
      {"inside", 0.25f, 0.5f, 2, 3, 2, 3, 2, 4, 2, 3},
      {"cut by the texture's right and bottom", 0.75f, 0.75f, 4, 4, 4, 4, 6, 6, 2, 2},
      {"cut by a small alter ego", 0.0f, 0.0f, 4, 4, 2, 1, 0, 0, 2, 1},
      {"negative origin", -0.25f, 0.0f, 4, 2, 4, 2, 0, 0, 2, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TextureEngine engine;
    auto texture = Texture(8, 8);
    engine.texture = texture.get();
    const std::vector<uint32_t> before(texture->GetPixels(), texture->GetPixels() + 64);
    CTextureHotspot hotspot(&engine);
    hotspot.SetTextureName("wall");
    hotspot.SetRect(c.x, c.y, 0.1f, 0.1f);
    hotspot.SetPixelSize(c.pixel_w, c.pixel_h);
    hotspot.SetAlterEgo(AlterEgo(c.ego_w, c.ego_h, 0xFF123456u));
    const int32_t changes = texture->GetChangeCount();
    ASSERT_TRUE(hotspot.ShowAlterEgo(true));
    EXPECT_EQ(texture->GetChangeCount(), changes + 1);
    EXPECT_FALSE(hotspot.ShowAlterEgo(true));  // pastes once
    for (int32_t i = 0; i < 64; ++i) {
      const int32_t x = i % 8, y = i / 8;
      const bool inside = x >= c.pasted_x0 && x < c.pasted_x0 + c.pasted_w && y >= c.pasted_y0 &&
                          y < c.pasted_y0 + c.pasted_h;
      EXPECT_EQ(texture->GetPixels()[i], inside ? 0xFF123456u : before[i]) << x << "," << y;
    }
    ASSERT_TRUE(hotspot.ShowAlterEgo(false));
    EXPECT_FALSE(hotspot.IsShown());
    EXPECT_EQ(std::vector<uint32_t>(texture->GetPixels(), texture->GetPixels() + 64), before);
    EXPECT_FALSE(hotspot.ShowAlterEgo(false));
  }
}

TEST(TextureHotspotTest, ResolvesTheTextureOnEveryCall) {
  TextureEngine engine;
  CTextureHotspot hotspot(&engine);
  hotspot.SetTextureName("wall");
  hotspot.SetPixelSize(1, 1);
  hotspot.SetAlterEgo(AlterEgo(1, 1, 7));
  EXPECT_EQ(hotspot.GetTexture(), nullptr);
  EXPECT_FALSE(hotspot.ShowAlterEgo(true));  // no texture: nothing to paste into
  {
    auto first = Texture(4, 4);
    engine.texture = first.get();
    EXPECT_EQ(hotspot.GetTexture(), first.get());
    engine.texture = nullptr;  // the world that held it is gone
  }
  EXPECT_EQ(hotspot.GetTexture(), nullptr);
  CTextureHotspot without_ego(&engine);
  without_ego.SetTextureName("wall");
  auto texture = Texture(4, 4);
  engine.texture = texture.get();
  EXPECT_FALSE(without_ego.ShowAlterEgo(true));
}

TEST(TextureHotspotTest, ReadsItsChunks) {
  CMemoryStream memory;
  {
    auto out = CChunkStream::InitOverMemory(memory, /*write=*/true);
    CMemoryStream body;
    {
      auto b = CChunkStream::InitOverMemory(body, /*write=*/true);
      b->WriteString("wall");
      b->WriteString("door");
      b->WriteInt(int32_t{42});
      for (float f : {0.25f, 0.5f, 0.125f, 0.25f}) b->WriteFloat(f);
      b->WriteInt(int32_t{2});
      b->WriteInt(int32_t{3});
    }
    out->WriteInt(MakeTag("XTRA"));
    out->WriteInt(uint32_t{1});
    out->WriteByte(9);
    out->WriteInt(kTagHotspotBody);
    out->WriteInt(static_cast<uint32_t>(body.total_size()));
    body.FlushTo(*out);
  }
  auto in = CChunkStream::InitOverMemory(memory, /*write=*/false);
  TextureEngine engine;
  CTextureHotspot hotspot(&engine);
  ASSERT_TRUE(hotspot.Read(*in));
  EXPECT_STREQ(hotspot.GetTextureName(), "wall");
  EXPECT_STREQ(hotspot.GetName(), "door");
  EXPECT_EQ(hotspot.GetId(), 42);
  float x, y, w, h;
  hotspot.GetRect(&x, &y, &w, &h);
  EXPECT_EQ(x, 0.25f);
  EXPECT_EQ(h, 0.25f);
  EXPECT_EQ(hotspot.GetPixelWidth(), 2);
  EXPECT_EQ(hotspot.GetPixelHeight(), 3);
  EXPECT_EQ(hotspot.GetFlags(), kObjectHotspot);
}

}  // namespace
}  // namespace plenar
