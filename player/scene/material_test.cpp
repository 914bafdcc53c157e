#include "player/scene/material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/base/byte_order.h"
#include "player/scene/scene_test_util.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {

using platform::base::LoadLE32;
using platform::base::StoreLE32;
using platform::base::StoreLEFloat;
namespace {

using testing::FakeSceneRoot;
using testing::NewBitmap;
using testing::ReadBytes;
using testing::WriteBytes;

std::vector<uint8_t> Body(int32_t method, float smoothness) {
  CMaterial source;
  source.SetRenderMethod(4);
  source.SetSmoothness(2.0f);
  auto bytes = WriteBytes(kVersion0300, [&](CChunkStream& out) { source.Write(out); });
  StoreLE32(bytes.data(), static_cast<uint32_t>(method));
  StoreLEFloat(bytes.data() + 12 + 3 * 16, smoothness);
  return bytes;
}

TEST(MaterialTest, ReadingClampsMethodAndSmoothness) {
  struct Case {
    int32_t method;
    float smoothness;
    int32_t read_method;
    float read_smoothness;
  };
  const Case kCases[] = {
      {0, 250.0f, 2, 100.0f}, {3, 7.0f, 3, 7.0f}, {9, 100.0f, 5, 100.0f}, {-1, 0.5f, 2, 0.5f}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.method);
    CMaterial material;
    ASSERT_TRUE(ReadBytes(Body(c.method, c.smoothness), kVersion0300,
                          [&](CChunkStream& in) { return material.Read(in); }));
    EXPECT_EQ(material.GetRenderMethod(), c.read_method);
    EXPECT_EQ(material.GetSmoothness(), c.read_smoothness);
  }
  CMaterial material;
  for (auto [set, stored] : {std::pair{9, 5}, std::pair{1, 2}, std::pair{3, 3}}) {
    material.SetRenderMethod(set);
    EXPECT_EQ(material.GetRenderMethod(), stored);
  }
}

TEST(MaterialTest, RoundTripAndRunningNumbers) {
  CContentBase owner;
  std::vector<CMaterial*> materials;
  for (int i = 0; i < 3; ++i) {
    auto* m = new CMaterial();
    m->SetMaterialNumber(40 - i);
    owner.AddChild(m);
    materials.push_back(m);
  }
  CMaterial* m = materials[1];
  m->SetName("steel");
  m->SetTextureName("tex");
  m->SetBumpTextureName("bump");
  m->SetReflectionTextureName("env");
  m->SetFlags(0x20);
  m->SetAmbient(0.1f, {0.2f, 0.3f, 0.4f});
  m->SetDiffuse(0.5f, {0.6f, 0.7f, 0.8f});
  m->SetSpecular(0.9f, {1.0f, 0.25f, 0.125f});
  m->SetTransparency(0.5f);
  m->SetTextureOpacity(0.75f);
  m->SetBump(2.0f);
  m->SetReflection(0.3f);
  m->SetSelfIllumination(0.4f);
  m->SetRefraction(1.3f);
  m->SetExtra(1, 9.0f);
  std::vector<uint8_t> written[3];
  for (int i = 0; i < 3; ++i) {
    written[i] = WriteBytes(kVersion0300, [&](CChunkStream& out) { materials[i]->Write(out); });
    // Numbers run in writing order, whatever they were.
    EXPECT_EQ(LoadLE32(written[i].data() + 8), static_cast<uint32_t>(i));
  }
  CMaterial copy;
  ASSERT_TRUE(ReadBytes(written[1], kVersion0300, [&](CChunkStream& in) { return copy.Read(in); }));
  EXPECT_EQ(copy.GetMaterialNumber(), 1);
  EXPECT_STREQ(copy.GetName(), "steel");
  EXPECT_STREQ(copy.GetTextureName(), "tex");
  EXPECT_STREQ(copy.GetBumpTextureName(), "bump");
  EXPECT_STREQ(copy.GetReflectionTextureName(), "env");
  EXPECT_EQ(copy.GetBlendMode(), 2);
  EXPECT_EQ(copy.GetSpecularColour().z, 0.125f);
  EXPECT_EQ(copy.GetRefraction(), 1.3f);
  EXPECT_EQ(copy.GetExtra(1), 9.0f);
  EXPECT_EQ(WriteBytes(kVersion0300, [&](CChunkStream& out) { copy.Write(out); }), [&] {
    auto expected = written[1];
    StoreLE32(expected.data() + 8, 0);  // no owner: the running number is 0
    return expected;
  }());
  EXPECT_FALSE(ReadBytes(std::span(written[1]).first(40), kVersion0300,
                         [&](CChunkStream& in) { return copy.Read(in); }));
}

TEST(MaterialTest, ReadingUnderARootListsTheMaterial) {
  FakeSceneRoot root;
  auto* material = new CMaterial();
  root.AddMaterial(std::unique_ptr<CMaterial>(material));
  auto body = Body(4, 1.0f);
  StoreLE32(body.data() + 8, 12);
  ASSERT_TRUE(ReadBytes(body, kVersion0300, [&](CChunkStream& in) { return material->Read(in); }));
  EXPECT_EQ(root.GetMaterialByNumber(12), material);
}

TEST(MaterialTest, BlendModeFromTheFlags) {
  CMaterial m;
  for (auto [flags, mode] : {std::pair{0, 0}, std::pair{0x20, 2}, std::pair{0x40, 1},
                             std::pair{0x60, 0}, std::pair{0x1F, 0}}) {
    m.SetFlags(flags);
    EXPECT_EQ(m.GetBlendMode(), mode) << flags;
  }
}

// Golden values: the tables follow the sine curves over 256 steps, sin(255 x 2 pi / 1024)
// = 0.99998 and sin(127 x 2 pi / 512) = 0.99992.
TEST(MaterialTablesTest, UntexturedTables) {
  CMaterial m;
  m.SetDiffuse(1.0f, {1.0f, 0.0f, 0.0f});
  m.SetAmbient(1.0f, {0.2f, 0.2f, 0.2f});
  m.SetSpecular(1.0f, {1.0f, 1.0f, 1.0f});
  m.SetReflection(0.5f);
  m.BuildLightingTables();
  EXPECT_TRUE(m.IsPrepared());
  const uint32_t* first = m.GetFirstTable();
  const uint32_t* second = m.GetSecondTable();
  EXPECT_EQ(second[0], 0xFF000000u);
  EXPECT_EQ(second[255], 0xFFFE0000u);
  EXPECT_EQ(first[0], 0xFF333333u);    // ambient, no highlight yet
  EXPECT_EQ(first[128], 0xFF333333u);  // the highlight curve starts at 128
  EXPECT_EQ(first[255], 0xFFFFFFFFu);  // ambient + specular, clamped
  EXPECT_EQ(m.GetReflectionColour(), 0xFF808080u);
  EXPECT_EQ(m.GetPackedDiffuse(), 0xFFFF0000u);
  EXPECT_EQ(m.GetPackedAmbient(), 0xFF333333u);
  EXPECT_EQ(m.GetRenderKey(), 0x20040);

  // Method 5 drops the specular term: only the ambient one is left.
  m.SetRenderMethod(5);
  m.BuildLightingTables();
  for (int j = 0; j < 256; ++j) EXPECT_EQ(m.GetFirstTable()[j], 0xFF333333u) << j;
  EXPECT_EQ(m.GetRenderKey(), 0x60050);
  m.SetRenderMethod(3);
  m.BuildLightingTables();
  EXPECT_EQ(m.GetRenderKey(), 0x20040);  // flat shading keys as method 4
}

TEST(MaterialTablesTest, TexturedAndTransparentTables) {
  CMaterial m;
  m.SetTextureName("t");
  m.SetDiffuse(1.0f, {1.0f, 1.0f, 1.0f});
  m.SetTextureOpacity(0.5f);
  m.SetRenderMethod(5);
  m.BuildLightingTables();
  EXPECT_EQ(m.GetFirstTable()[255], 0xFF7F7F7Fu);   // ambient (0) + half the diffuse
  EXPECT_EQ(m.GetSecondTable()[255], 0xFF7F7F7Fu);  // the texture's half
  m.SetTransparency(0.5f);
  EXPECT_FALSE(m.IsPrepared());
  m.BuildLightingTables();
  EXPECT_EQ(m.GetSecondTable()[0] & 0xFF000000u, 0x7F000000u);
  EXPECT_EQ(m.GetRenderKey() & 0x80, 0x80);
  EXPECT_EQ(m.GetPackedModulation(), 0x7F404040u);  // 0.5 x 1 x 0.5, rounded
}

TEST(MaterialTablesTest, HighlightImageAndFalloff) {
  CMaterial m;
  m.SetSpecular(1.0f, {1.0f, 1.0f, 1.0f});
  m.SetSmoothness(1.0f);
  m.BuildLightingTables();
  const CTextureBitmap* image = m.GetHighlightImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 32);
  const uint32_t* pixels = const_cast<CTextureBitmap*>(image)->GetPixels();
  EXPECT_EQ(pixels[15 * 32 + 15], 0xFFFFFFFFu);  // the centre: full intensity
  EXPECT_EQ(pixels[0], 0u);                      // the corner lies outside
  const uint8_t* falloff = m.GetHighlightFalloff();
  EXPECT_EQ(falloff[0], 255);
  EXPECT_LT(falloff[300], falloff[100]);
  // T = 1/255, span = 1 - T.
  EXPECT_NEAR(m.GetHighlightSizeFactor(), 0.66987294 / std::sqrt(1.0 - 1.0 / 255), 1e-6);
  EXPECT_EQ(m.GetHighlightOffset(), 0.484375f);
  // A rebuild reuses the image.
  m.BuildLightingTables();
  EXPECT_EQ(m.GetHighlightImage(), image);

  // Without a specular term the highlight has no size.
  CMaterial dull;
  dull.BuildLightingTables();
  EXPECT_EQ(dull.GetHighlightSizeFactor(), 0.0f);
}

TEST(MaterialTest, BindsNamedBitmapsWithPixelsAndDropsThemWhenTheyGo) {
  FakeSceneRoot root;
  CTextureBitmap* early = NewBitmap("wood", 2, 2, [](int32_t, int32_t) { return 0xFF102030u; });
  root.AddTexture(std::unique_ptr<CTextureBitmap>(early));
  auto* empty = new CTextureBitmap();  // named like the bump texture, without pixels
  empty->SetName("bumps");
  root.AddTexture(std::unique_ptr<CTextureBitmap>(empty));
  auto* m = new CMaterial();
  m->SetTextureName("wood");
  m->SetBumpTextureName("bumps");
  root.AddMaterial(std::unique_ptr<CMaterial>(m));
  m->HandleMessage(kMsgLoaded, 0, 0, m);
  EXPECT_EQ(m->GetPendingTexture(), early);
  EXPECT_EQ(m->GetTexture(), nullptr);  // active after the next build
  EXPECT_EQ(m->GetBumpTexture(), nullptr);
  m->BuildLightingTables();
  EXPECT_EQ(m->GetTexture(), early);
  EXPECT_EQ(m->GetTextureMask(), 1);

  // A bitmap attached later binds through the root's listeners.
  CTextureBitmap* bumps = NewBitmap("bumps", 4, 4, [](int32_t x, int32_t) { return x * 0x10101u; });
  root.AddTexture(std::unique_ptr<CTextureBitmap>(bumps));
  EXPECT_EQ(m->GetBumpTexture(), bumps);
  EXPECT_EQ(m->GetTextureMask(), 5);
  EXPECT_FALSE(m->IsPrepared());

  // A bitmap that goes is forgotten.
  early->Detach();
  delete early;
  EXPECT_EQ(m->GetTexture(), nullptr);
  EXPECT_EQ(m->GetPendingTexture(), nullptr);
  EXPECT_EQ(m->GetTextureMask(), 4);

  m->SetBumpTextureName(nullptr);
  EXPECT_EQ(m->GetBumpTexture(), nullptr);
  EXPECT_EQ(m->GetBumpTextureName(), nullptr);
}

// Detaching a material removes its listener records; added again, it must hear its
// texture go, or it keeps the pointer and the next build reads freed pixels.
TEST(MaterialTest, ReattachedMaterialsStillDropTheirTextureWhenItGoes) {
  FakeSceneRoot root;
  CTextureBitmap* wood = NewBitmap("wood", 2, 2, [](int32_t, int32_t) { return 0xFF102030u; });
  root.AddTexture(std::unique_ptr<CTextureBitmap>(wood));
  auto* m = new CMaterial();
  m->SetTextureName("wood");
  root.AddMaterial(std::unique_ptr<CMaterial>(m));
  m->HandleMessage(kMsgLoaded, 0, 0, m);
  m->BuildLightingTables();
  ASSERT_EQ(m->GetTexture(), wood);

  m->Detach();
  root.AddMaterial(std::unique_ptr<CMaterial>(m));
  wood->Detach();
  delete wood;
  EXPECT_EQ(m->GetTexture(), nullptr);
  m->BuildLightingTables();
  m->BuildPrelitTexture();
  EXPECT_EQ(m->GetPrelitTexture(), nullptr);

  // Bitmaps added later still bind.
  CTextureBitmap* again = NewBitmap("wood", 1, 1, [](int32_t, int32_t) { return 0xFF000000u; });
  root.AddTexture(std::unique_ptr<CTextureBitmap>(again));
  EXPECT_EQ(m->GetPendingTexture(), again);
}

// A material read under the root as a load reads one: attached, its body read, then
// announced.
CMaterial* LoadMaterial(FakeSceneRoot& root, const char* texture_name) {
  CMaterial source;
  source.SetTextureName(texture_name);
  const auto body = WriteBytes(kVersion0300, [&](CChunkStream& out) { source.Write(out); });
  auto* material = new CMaterial();
  root.AddMaterial(std::unique_ptr<CMaterial>(material));
  EXPECT_TRUE(ReadBytes(body, kVersion0300, [&](CChunkStream& in) { return material->Read(in); }));
  material->HandleMessage(kMsgLoaded, 0, 0, material);
  root.NotifyListeners(material, kMsgLoaded, 0, 0);
  return material;
}

// A bitmap as a load reads one: attached without a name, named by its body, announced.
CTextureBitmap* LoadTexture(FakeSceneRoot& root, const std::string& name) {
  CTextureBitmap* bitmap = NewBitmap(nullptr, 1, 1, [](int32_t, int32_t) { return 0xFF00FF00u; });
  root.AddTexture(std::unique_ptr<CTextureBitmap>(bitmap));
  bitmap->SetName(name.c_str());
  root.NotifyListeners(bitmap, kMsgLoaded, 0, 0);
  return bitmap;
}

// Each notice about a bitmap visits the materials waiting on its name, not every material,
// and a material finds the bitmap that came before it by name: thousands of each load in
// work that grows with their number, whichever come first.
TEST(MaterialTest, TextureNoticesVisitOnlyTheMaterialsOfTheirName) {
  constexpr int kCount = 2000;
  for (bool textures_first : {true, false}) {
    SCOPED_TRACE(textures_first);
    FakeSceneRoot root;
    std::vector<CTextureBitmap*> textures;
    std::vector<CMaterial*> materials;
    const auto name = [](int i) { return "t" + std::to_string(i); };
    const uint64_t before = root.GetListenerWork();
    const auto load_textures = [&] {
      for (int i = 0; i < kCount; ++i) textures.push_back(LoadTexture(root, name(i)));
    };
    if (textures_first) load_textures();
    for (int i = 0; i < kCount; ++i) materials.push_back(LoadMaterial(root, name(i).c_str()));
    if (!textures_first) load_textures();
    // A handful of records per material and per bitmap; every pair would be 4 million.
    EXPECT_LE(root.GetListenerWork() - before, 16u * kCount);
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(materials[i]->GetPendingTexture(), textures[i]);
  }
}

// Bindings by name hold through duplicates, renames and removals, on either side.
TEST(MaterialTest, TextureBindingsFollowNamesThroughDuplicatesRenamesAndRemovals) {
  FakeSceneRoot root;
  // Of bitmaps of one name, the material binds the last that came, before or after it.
  CTextureBitmap* first = LoadTexture(root, "a");
  CTextureBitmap* second = LoadTexture(root, "a");
  CMaterial* m = LoadMaterial(root, "a");
  EXPECT_EQ(m->GetPendingTexture(), second);
  CTextureBitmap* third = LoadTexture(root, "a");
  EXPECT_EQ(m->GetPendingTexture(), third);
  // A removed bitmap is dropped, and no longer found by a material that comes later.
  third->Detach();
  delete third;
  EXPECT_EQ(m->GetPendingTexture(), nullptr);
  second->Detach();
  delete second;
  EXPECT_EQ(LoadMaterial(root, "a")->GetPendingTexture(), first);

  // A bitmap renamed after it was bound and then destroyed leaves no dangling binding.
  CTextureBitmap* renamed = LoadTexture(root, "b");
  CMaterial* bound = LoadMaterial(root, "b");
  bound->BuildLightingTables();
  ASSERT_EQ(bound->GetTexture(), renamed);
  renamed->SetName("elsewhere");
  renamed->Detach();
  delete renamed;
  EXPECT_EQ(bound->GetTexture(), nullptr);
  EXPECT_EQ(bound->GetPendingTexture(), nullptr);

  // A material given another name waits on that one only.
  m->SetTextureName("c");
  CTextureBitmap* c = LoadTexture(root, "c");
  EXPECT_EQ(m->GetPendingTexture(), c);
  LoadTexture(root, "a");
  EXPECT_EQ(m->GetPendingTexture(), c);
  // And a material read with a name finds the bitmap of it that came first.
  EXPECT_EQ(LoadMaterial(root, "c")->GetPendingTexture(), c);
}

// Height of a bump pixel as the normal map weighs its channels.
int32_t Height(uint32_t p) {
  return 46 * static_cast<int32_t>(p & 0xFF) + 130 * static_cast<int32_t>((p >> 8) & 0xFF) +
         79 * static_cast<int32_t>((p >> 16) & 0xFF);
}

TEST(MaterialTest, NormalMapWrapsAtAnySize) {
  // 3 x 5 is no power of two: neighbours wrap to column 0 and row 0.
  const int32_t w = 3;
  const int32_t h = 5;
  const auto fill = [](int32_t x, int32_t y) {
    return 0x7F000000u | static_cast<uint32_t>((x * 37 + y * 91) % 256) * 0x010101u;
  };
  std::unique_ptr<CTextureBitmap> bump(NewBitmap("b", w, h, fill));
  CMaterial m;
  m.SetBumpTextureName("b");
  m.SetBump(3.0f);
  m.BindTexture(bump.get());
  m.BuildNormalMap();
  CTextureBitmap* map = m.GetNormalMap();
  ASSERT_NE(map, nullptr);
  EXPECT_STREQ(map->GetName(), "Dot3");
  const uint32_t* out = map->GetPixels();
  const double b = 3.0 * 0.0005722046;
  for (int32_t i = 0; i < h; ++i) {
    for (int32_t j = 0; j < w; ++j) {
      const auto at = [&](int32_t r, int32_t c) { return Height(fill(c % w, r % h)); };
      const double dx = (at(i, j + 1) + at(i + 1, j + 1) - at(i, j) - at(i + 1, j)) * b;
      const double dy = (at(i + 1, j) + at(i + 1, j + 1) - at(i, j) - at(i, j + 1)) * b;
      const double n = 1.0 / std::sqrt(dx * dx + dy * dy + 1.0);
      const uint32_t p = out[i * w + j];
      SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
      EXPECT_NEAR(static_cast<double>(p & 0xFF), std::trunc(dx * n * 127 + 128), 1.0);
      EXPECT_NEAR(static_cast<double>((p >> 8) & 0xFF), std::trunc(dy * n * 127 + 128), 1.0);
      EXPECT_NEAR(static_cast<double>((p >> 16) & 0xFF), std::trunc(n * 127 + 128), 1.0);
      EXPECT_EQ(p >> 24, 0x7Fu);  // alpha as it was
    }
  }
  // The same size again: the map is kept and counted as changed.
  const int32_t changes = map->GetChangeCount();
  m.BuildNormalMap();
  EXPECT_EQ(m.GetNormalMap(), map);
  EXPECT_EQ(map->GetChangeCount(), changes + 1);
}

TEST(MaterialTest, PrelitTextureKeepsAlphaOnlyForOneBlendBit) {
  std::unique_ptr<CTextureBitmap> texture(
      NewBitmap("t", 2, 1, [](int32_t x, int32_t) { return x == 0 ? 0x40FF8000u : 0x80000000u; }));
  for (auto [flags, alpha] : {std::pair{0x20, 0x40u}, std::pair{0x40, 0x40u},
                              std::pair{0x60, 0xFFu}, std::pair{0x00, 0xFFu}}) {
    SCOPED_TRACE(flags);
    CMaterial m;
    m.SetFlags(flags);
    m.SetTextureName("t");
    m.SetDiffuse(1.0f, {0.5f, 0.5f, 0.5f});
    m.SetTextureOpacity(0.5f);
    m.BindTexture(texture.get());
    m.BuildLightingTables();
    m.BuildPrelitTexture();
    ASSERT_NE(m.GetPrelitTexture(), nullptr);
    const uint32_t modulation = m.GetPackedModulation() & 0xFF;
    const uint32_t diffuse = m.GetPackedDiffuse() & 0xFF;
    const uint32_t pixel = m.GetPrelitTexture()->GetPixels()[0];
    EXPECT_EQ(pixel >> 24, alpha);
    EXPECT_EQ((pixel >> 16) & 0xFF, std::min(255u, 0xFF * modulation / 256 + diffuse));
    EXPECT_EQ(pixel & 0xFF, diffuse);
  }
}

}  // namespace
}  // namespace plenar
