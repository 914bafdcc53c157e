/*
 * Tests how SetupRenderState and RefreshRenderState turn a material, a mesh and a device's dot3
 * support into the render state of a primitive group. Each test configures a local material from
 * the fixture's bitmaps, wraps a quad in a group that points to it, runs the setup and compares
 * the resulting fields. Lighting tables are normally built before the setup; one test leaves that
 * out to show that the setup prepares the material itself. Later tests repeat the setup on the
 * same group to see what is rebuilt and what is kept.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/polygon_list.h"
#include "player/scene/scene_test_util.h"
#include "player/scene/texture_bitmap.h"
#include "player/render/primitive_group.h"

namespace plenar {
namespace {

using testing::NewBitmap;

// Which texture a layer should carry.
enum Layer { kNone, kBase, kRefl, kLight, kNormal, kPrelit };

// Material texture bits of the cases.
constexpr int kWithBase = 1;
constexpr int kWithRefl = 2;
constexpr int kWithBump = 4;

// GoogleTest makes a new fixture for every test, so bitmaps that one test marks changed or
// destroys are whole again in the next. The cases inside MaterialsToStates do share one set of
// bitmaps and quads.
class GroupRenderStateTest : public ::testing::Test {
 protected:
  GroupRenderStateTest() {
    // Opaque grey that differs in all 16 pixels: x = 3, y = 3 gives 159 + 87 = 246, hence
    // 0xFFF6F6F6. Within 4 x 4 the sum stays below 256, so the modulo never wraps.
    const auto fill = [](int32_t x, int32_t y) {
      return 0xFF000000u | static_cast<uint32_t>((x * 53 + y * 29) % 256) * 0x010101u;
    };
    base_.reset(NewBitmap("base", 4, 4, fill));
    refl_.reset(NewBitmap("refl", 4, 4, fill));
    bump_.reset(NewBitmap("bump", 4, 4, fill));
    textured_ = MakeQuad(true);
    plain_ = MakeQuad(false);
  }

  // A quad of two faces, with or without texture coordinates; its material is replaced
  // in the groups.
  std::unique_ptr<CMesh> MakeQuad(bool with_tex) {
    CPolygonList polygons;
    const std::vector<int32_t> tex =
        with_tex ? std::vector<int32_t>{0, 1, 2, 3} : std::vector<int32_t>{};
    polygons.Add(std::vector<int32_t>{0, 1, 2, 3}, tex, 0xF, &placeholder_);
    auto mesh = std::make_unique<CMesh>();
    mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    if (with_tex) mesh->SetTexCoords({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    mesh->BuildFaces(polygons);
    mesh->BuildNormals();
    return mesh;
  }

  // The textures bits only decide which names are set; every bitmap is offered to the material
  // either way. The expected layers show that a bitmap whose name was not set stays out of the
  // state.
  void Configure(CMaterial& m, int32_t method, float transparency, int32_t option, int textures) {
    m.SetRenderMethod(method);
    m.SetTransparency(transparency);
    m.SetFlags(option);
    m.SetSpecular(0.8f, {1.0f, 0.5f, 0.25f});
    m.SetDiffuse(0.6f, {0.5f, 0.5f, 1.0f});
    m.SetReflection(0.5f);
    m.SetBump(1.5f);
    if (textures & kWithBase) m.SetTextureName("base");
    if (textures & kWithRefl) m.SetReflectionTextureName("refl");
    if (textures & kWithBump) m.SetBumpTextureName("bump");
    for (CTextureBitmap* t : {base_.get(), refl_.get(), bump_.get()}) m.BindTexture(t);
  }

  // The single group of the mesh, drawn with m.
  std::unique_ptr<CPrimitiveGroup> GroupOf(const CMesh& mesh, CMaterial& m) {
    auto groups = BuildPrimitiveGroups(mesh);
    EXPECT_EQ(groups.size(), 1u);
    std::unique_ptr<CPrimitiveGroup> group = std::move(groups[0]);
    // The group only borrows the material, so callers declare the material before the group and it
    // outlives it.
    group->material = &m;
    return group;
  }

  // Turns an expected layer into the bitmap pointer it stands for. Light, normal and pre-lit
  // bitmaps belong to the material, so this is asked after the setup has run. kNone gives null,
  // which means that unused layers must be empty too.
  CTextureBitmap* Resolve(Layer layer, const CMaterial& m) const {
    switch (layer) {
      case kBase:
        return base_.get();
      case kRefl:
        return refl_.get();
      case kLight:
        return m.GetHighlightImage();
      case kNormal:
        return m.GetNormalMap();
      case kPrelit:
        return m.GetPrelitTexture();
      default:
        return nullptr;
    }
  }

  // Declared first and so destroyed last, after the quads whose polygons were added with its
  // address.
  CMaterial placeholder_;
  std::unique_ptr<CTextureBitmap> base_;
  std::unique_ptr<CTextureBitmap> refl_;
  std::unique_ptr<CTextureBitmap> bump_;
  std::unique_ptr<CMesh> textured_;
  std::unique_ptr<CMesh> plain_;
};

// The expected group flags are sums of bits. In the table a base texture brings 256, a reflection
// texture 512 and 2, a bump texture 1024, so the full dot3 case is 1024 + 512 + 256 + 2 = 1794.
// When the device or the mesh rules dot3 out, 4 is added and the total is 1798; the texture bits
// stay, as they follow the material and not the layers in use.
TEST_F(GroupRenderStateTest, MaterialsToStates) {
  struct Case {
    const char* name;
    int32_t method;
    float transparency;
    int32_t option;
    int textures;
    bool mesh_tex;
    bool dot3_device;
    // Expected:
    uint32_t group_flags;
    // 2 where the material has a base texture and the mesh has coordinates, 0 in the other cases.
    int32_t texture_mode;
    int32_t reflection_word;
    uint8_t mode;
    // Transparency scaled to 255 and cut off: 0.5 gives 127.5, stored as 127, and 0.00391 gives
    // 0.997, stored as 0. The pair 0.00391 and 0.0039 lies on either side of the point where group
    // flag 32 for blending sets in.
    uint8_t alpha;
    // Opaque cases expect 3. A nonzero alpha drops bit 2, depth writing, and leaves 1; option 0x20
    // drops it as well and adds 4, giving 5.
    uint8_t state_flags;
    uint8_t layer_count;
    // Six words without layers and two more for each distinct coordinate set in use. Four dot3
    // layers over three sets therefore need 6 + 3 * 2 = 12, the same as three layers with a set
    // each.
    uint8_t words;
    std::array<Layer, 4> layers;
    // The light layer expects 3 and a reflection layer 8. Option 8, bilinear filtering, adds 1 to
    // both layers of its case, turning 0 and 8 into 1 and 9.
    std::array<uint8_t, 4> layer_flags;
    const uint8_t* coordinate_sets;
  };
  const uint8_t kSets[4] = {0, 1, 2, 3};
  // The normal map and the pre-lit texture, layers 1 and 2, share set 1, and the reflection moves
  // to set 2. Without a pre-lit layer nothing is shared and kSets applies.
  const uint8_t kDot3Sets[4] = {0, 1, 1, 2};
  const int kBR = kWithBase | kWithRefl;
  const int kAll = kWithBase | kWithRefl | kWithBump;
  // clang-format off
  const Case kCases[] = {
      // name, method, transparency, option flags, textures, mesh coordinates, dot3 device,
      //   group flags, texture mode, reflection word, mode, alpha, state flags, layer count,
      //   words per vertex, layers, layer flags, coordinate sets
      {"opaque", 4, 0, 0, 0, true, true,
         4, 0, 0, 3, 0, 3, 0, 6, {}, {}, kSets},
      {"transparency 0.5", 4, 0.5f, 0, 0, true, true,
         36, 0, 0, 3, 127, 1, 0, 6, {}, {}, kSets},
      // Blended, but below one alpha step: depth writing goes on.
      {"blended without alpha", 4, 0.00391f, 0, 0, true, true,
         36, 0, 0, 3, 0, 3, 0, 6, {}, {}, kSets},
      {"just below blending", 4, 0.0039f, 0, 0, true, true,
         4, 0, 0, 3, 0, 3, 0, 6, {}, {}, kSets},
      {"blend mode", 4, 0, 0x20, 0, true, true,
         36, 0, 0, 3, 0, 5, 0, 6, {}, {}, kSets},
      {"option bit 0", 4, 0, 1, 0, true, true,
         133, 0, 0, 3, 0, 3, 0, 6, {}, {}, kSets},
      {"flat colours", 2, 0, 0, 0, true, true,
         16, 0, 0, 3, 0, 3, 0, 6, {}, {}, kSets},
      {"lit, base and reflection, bilinear", 3, 0, 8, kBR, true, true,
         774, 2, 8, 3, 0, 3, 2, 10, {kBase, kRefl}, {1, 9}, kSets},
      {"light-mapped with base", 5, 0, 0, kWithBase, true, true,
         264, 2, 0, 4, 0, 3, 2, 10, {kLight, kBase}, {3, 0}, kSets},
      {"light-mapped with base and reflection", 5, 0, 0, kBR, true, true,
         778, 2, 10, 4, 0, 3, 3, 12, {kLight, kBase, kRefl}, {3, 0, 8}, kSets},
      {"dot3 with base and reflection", 4, 0, 0, kAll, true, true,
         1794, 2, 6, 5, 0, 3, 4, 12, {kLight, kNormal, kPrelit, kRefl}, {3, 0, 0, 8}, kDot3Sets},
      {"dot3 without base", 5, 0, 0, kWithRefl | kWithBump, true, true,
         1538, 0, 4, 5, 0, 3, 3, 12, {kLight, kNormal, kRefl}, {3, 0, 8}, kSets},
      {"dot3 material, device without dot3", 4, 0, 0, kAll, true, false,
         1798, 2, 8, 3, 0, 3, 2, 10, {kBase, kRefl}, {0, 8}, kSets},
      {"dot3 material, mesh without coordinates", 4, 0, 0, kAll, false, true,
         1798, 0, 6, 3, 0, 3, 1, 8, {kRefl}, {8}, kSets},
      {"light-mapped, mesh without coordinates", 5, 0, 0, kBR, false, true,
         778, 0, 8, 4, 0, 3, 2, 10, {kLight, kRefl}, {3, 8}, kSets},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CMaterial m;
    Configure(m, c.method, c.transparency, c.option, c.textures);
    m.BuildLightingTables();
    auto group = GroupOf(c.mesh_tex ? *textured_ : *plain_, m);
    SetupRenderState(*group, c.mesh_tex ? *textured_ : *plain_, c.dot3_device);
    const CRenderState& s = group->render_state;
    EXPECT_EQ(group->flags, c.group_flags);
    EXPECT_EQ(group->texture_mode, c.texture_mode);
    EXPECT_EQ(group->reflection_word, c.reflection_word);
    EXPECT_EQ(s.mode, c.mode);
    EXPECT_EQ(s.alpha, c.alpha);
    EXPECT_EQ(s.flags, c.state_flags);
    EXPECT_EQ(s.layer_count, c.layer_count);
    EXPECT_EQ(s.words_per_vertex, c.words);
    EXPECT_EQ(s.first_attribute, kFirstAttributeWord);
    EXPECT_EQ(s.colour_count, kColourWordCount);
    EXPECT_EQ(s.reserved, 0);
    EXPECT_EQ(s.pass_cache, nullptr);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE("layer " + std::to_string(i));
      // Without this check a bitmap the material failed to make would be null on both sides, and
      // the comparison below would pass.
      if (c.layers[static_cast<size_t>(i)] != kNone) {
        EXPECT_NE(Resolve(c.layers[static_cast<size_t>(i)], m), nullptr);
      }
      EXPECT_EQ(s.layer_textures[i], Resolve(c.layers[static_cast<size_t>(i)], m));
      EXPECT_EQ(s.layer_flags[i], c.layer_flags[static_cast<size_t>(i)]);
      EXPECT_EQ(s.coordinate_sets[i], c.coordinate_sets[i]);
    }
    const bool reflection = (c.textures & kWithRefl) != 0;
    EXPECT_EQ(s.constants[0], reflection ? m.GetReflectionColour() : 0u);
    if (s.mode == kRenderModeDot3) {
      EXPECT_EQ(s.constants[1], m.GetPackedAmbient());
      EXPECT_EQ(s.constants[2], m.GetPackedDiffuse());
      EXPECT_EQ(s.constants[3], m.GetPackedModulation());
      // Dot3 groups get their tangent frames on the way.
      EXPECT_EQ(group->tangent_frames.size(), (group->faces.size() + 3) * 3);
    } else {
      EXPECT_TRUE(group->tangent_frames.empty());
    }
  }
}

TEST_F(GroupRenderStateTest, UnpreparedMaterialIsPreparedAndOldStateCleared) {
  CMaterial m;
  Configure(m, 5, 0.5f, 0, kWithBase);
  auto group = GroupOf(*textured_, m);
  // Plants stale values, one of them in a layer beyond those this material uses, so that a setup
  // which only writes its own layers would be caught.
  group->render_state.layer_textures[7] = base_.get();
  group->render_state.pass_cache = &m;
  SetupRenderState(*group, *textured_, false);
  EXPECT_TRUE(m.IsPrepared());
  EXPECT_EQ(group->render_state.layer_textures[7], nullptr);
  EXPECT_EQ(group->render_state.pass_cache, nullptr);
  EXPECT_EQ(group->render_state.mode, kRenderModeLightMap);
  EXPECT_NE(group->render_state.layer_textures[0], nullptr);
}

TEST_F(GroupRenderStateTest, Dot3TexturesRebuiltOnlyWhenTheirSourcesChange) {
  CMaterial m;
  Configure(m, 4, 0, 0, kWithBase | kWithBump);
  m.BuildLightingTables();
  auto group = GroupOf(*textured_, m);
  SetupRenderState(*group, *textured_, true);
  // Both pointers are taken once and used to the end, so the test relies on rebuilds reusing the
  // same bitmap objects. Each expected rebuild raises a change count by exactly one.
  CTextureBitmap* normal_map = m.GetNormalMap();
  CTextureBitmap* prelit = m.GetPrelitTexture();
  ASSERT_NE(normal_map, nullptr);
  ASSERT_NE(prelit, nullptr);
  EXPECT_EQ(m.GetBumpWork(), 1.5f);
  int32_t normal_changes = normal_map->GetChangeCount();
  int32_t prelit_changes = prelit->GetChangeCount();

  // Nothing moved: nothing is rebuilt.
  SetupRenderState(*group, *textured_, true);
  EXPECT_EQ(normal_map->GetChangeCount(), normal_changes);
  EXPECT_EQ(prelit->GetChangeCount(), prelit_changes);

  // The bump texture changed: the normal map only.
  bump_->MarkChanged();
  SetupRenderState(*group, *textured_, true);
  EXPECT_EQ(normal_map->GetChangeCount(), ++normal_changes);
  EXPECT_EQ(prelit->GetChangeCount(), prelit_changes);

  // The base texture changed: the pre-lit texture only.
  base_->MarkChanged();
  SetupRenderState(*group, *textured_, true);
  EXPECT_EQ(normal_map->GetChangeCount(), normal_changes);
  EXPECT_EQ(prelit->GetChangeCount(), ++prelit_changes);

  // A new bump amount rebuilds the normal map with it.
  m.SetBump(2.5f);
  m.BuildLightingTables();
  prelit_changes = prelit->GetChangeCount();  // the table build refreshes the pre-lit copy
  SetupRenderState(*group, *textured_, true);
  EXPECT_EQ(normal_map->GetChangeCount(), ++normal_changes);
  EXPECT_EQ(m.GetBumpWork(), 2.5f);
  EXPECT_EQ(prelit->GetChangeCount(), prelit_changes);

  // Another bitmap with the same change count bound as the bump texture is still a new
  // source.
  std::unique_ptr<CTextureBitmap> other(
      NewBitmap("bump", 4, 4, [](int32_t, int32_t) { return 0xFF808080u; }));
  other->MarkChanged();
  // Equal counts are the point of this step: if they differed, the count alone could trigger the
  // rebuild and the test would say nothing about a swapped source.
  ASSERT_EQ(other->GetChangeCount(), bump_->GetChangeCount());
  m.BindTexture(other.get());
  ASSERT_EQ(m.GetBumpTexture(), other.get());
  m.BuildLightingTables();
  SetupRenderState(*group, *textured_, true);
  EXPECT_EQ(normal_map->GetChangeCount(), ++normal_changes);
}

TEST_F(GroupRenderStateTest, TangentFramesFollowTheGeometryVersion) {
  CMaterial m;
  Configure(m, 4, 0, 0, kWithBump);
  m.BuildLightingTables();
  auto group = GroupOf(*textured_, m);
  SetupRenderState(*group, *textured_, true);
  EXPECT_EQ(group->tangent_stamp, textured_->GetGeometryVersion());
  // A marker value that survives a setup proves the frames were kept; once the geometry version
  // moves, it must be overwritten.
  group->tangent_frames[0].m[0] = 42.0f;
  SetupRenderState(*group, *textured_, true);
  EXPECT_EQ(group->tangent_frames[0].m[0], 42.0f);
  textured_->MarkGeometryChanged();
  SetupRenderState(*group, *textured_, true);
  EXPECT_NE(group->tangent_frames[0].m[0], 42.0f);
}

// A refresh leaves the state as a fresh fill would make it, through every kind of change
// it reads, and a destroyed bitmap never stays in a layer.
TEST_F(GroupRenderStateTest, RefreshMatchesAFreshFill) {
  CMaterial m;
  Configure(m, 4, 0, 0, kWithBase | kWithRefl);
  m.BuildLightingTables();
  auto group = GroupOf(*textured_, m);
  // Only the two addresses matter: they stand for two different devices.
  const int device = 0, other_device = 0;
  const auto expect_fresh = [&](const char* step, const void* on, bool dot3) {
    SCOPED_TRACE(step);
    RefreshRenderState(*group, *textured_, on, dot3);
    auto fresh = GroupOf(*textured_, m);
    SetupRenderState(*fresh, *textured_, dot3);
    // Compares the raw bytes in front of pass_cache, including any padding, so both ways of
    // filling must leave those bytes alike. A member placed after pass_cache would need its own
    // check.
    EXPECT_EQ(
        std::memcmp(&group->render_state, &fresh->render_state, offsetof(CRenderState, pass_cache)),
        0);
    EXPECT_EQ(group->render_state.pass_cache, nullptr);
    EXPECT_EQ(group->flags, fresh->flags);
    EXPECT_EQ(group->texture_mode, fresh->texture_mode);
    EXPECT_EQ(group->reflection_word, fresh->reflection_word);
  };
  expect_fresh("first fill", &device, false);
  // A cached pass must be dropped by the next refresh even though material, mesh and device are
  // unchanged.
  group->render_state.pass_cache = &m;
  expect_fresh("nothing moved", &device, false);
  m.SetTransparency(0.5f);
  expect_fresh("transparency", &device, false);
  m.SetRenderMethod(5);
  m.BuildLightingTables();
  expect_fresh("render method", &device, false);
  m.SetFlags(8);
  expect_fresh("filter flag", &other_device, false);
  // The addresses are saved before the resets, which leave the owners null, and serve only for
  // comparison afterwards.
  const CTextureBitmap* gone[2] = {refl_.get(), base_.get()};
  refl_.reset();
  expect_fresh("reflection bitmap destroyed", &other_device, false);
  base_.reset();
  expect_fresh("base bitmap destroyed", &other_device, false);
  for (const CTextureBitmap* layer : group->render_state.layer_textures) {
    EXPECT_NE(layer, gone[0]);
    EXPECT_NE(layer, gone[1]);
  }
}

}  // namespace
}  // namespace plenar
