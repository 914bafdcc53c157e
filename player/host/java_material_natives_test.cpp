// The material and texture natives' operations on a player with a loaded mesh, without a
// virtual machine.
#include "player/host/java_material_natives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/engine/content_root.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "player/host/java_test_support.h"
#include "player/host/live_viewer_set.h"
#include "player/scene/material.h"
#include "player/scene/material_pool.h"
#include "player/scene/mesh.h"
#include "player/scene/property_object.h"
#include "player/scene/texture_bitmap.h"
#include "testing/common/feed_producer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar {
namespace {

using testing::RecordingViewer;

// The mesh M with the material "red" (diffuse 0.8 of (1, 0, 0)), and a camera.
const char kScene[] = R"(version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "MAT " { }
object MATN parent 2 { material "red" { diffuse 0.8 1 0 0 } }
object "OBJ " { str "scene" }
object MMES parent 4 {
  chunk UMES { i32 12 5; mesh "M" { vertex 0 0 0  2 4 6  0 4 0; polygon 0 0 1 2 } }
  end
}
object CMRA parent 4 { chunk NODE { node "Cam" at 0 0 -10 } chunk MMOV { i32 6 0 } end }
)";

class MaterialNativesTest : public testing::JavaPlayerFixture {
 protected:
  MaterialNativesTest() {
    tools::RegisterScenePackStatements();
    std::vector<uint8_t> file;
    tools::PackError error;
    EXPECT_TRUE(tools::PackObjectFile(kScene, &file, &error)) << error.message;
    engine_ = player_.GetEngine();
    engine_->BeginLoad(0);
    tools::LoadObjectFile(*engine_->GetContentRoot(), file, 64);
    engine_->EndLoad(true);
    // The pool learns a mesh's materials when its geometry is first prepared for drawing.
    auto* object = dynamic_cast<CMeshObject*>(engine_->GetRootNode()->FindByName("M"));
    if (auto* mesh = object ? dynamic_cast<CMesh*>(object->GetNode()) : nullptr)
      engine_->GetMaterialPool()->RegisterMeshMaterials(mesh);
    CLiveViewerSet::Get().Add(&player_);
    p_ = player_.GetPlayerHandle();
    CPlayerScope scope(p_);
    m_ = JavaSceneObjectHandle(scope, engine_->GetRootNode()->FindByName("M"));
    cam_ = JavaSceneObjectHandle(scope, engine_->GetRootNode()->FindByName("Cam"));
  }
  ~MaterialNativesTest() override { CLiveViewerSet::Get().Remove(&player_); }

  // A 2 x 2 texture named "tex" in the content root.
  CTextureBitmap* AddTexture(std::vector<uint32_t> pixels) {
    auto* texture = new CTextureBitmap(2, 2, DuplicatePixels(2, 2, pixels.data()));
    texture->SetName("tex");
    engine_->GetContentRoot()->AddTexture(std::unique_ptr<CTextureBitmap>(texture));
    return texture;
  }
  CMaterial* Red() {
    return engine_->GetMaterialPool()->GetMaterialAt(
        engine_->GetMaterialPool()->FindMaterialIndex("red"));
  }

  RecordingViewer player_{&timer_, &hooks_};
  CViewerEngine* engine_ = nullptr;
  int32_t p_ = 0, m_ = 0, cam_ = 0;
};

TEST_F(MaterialNativesTest, MaterialsReadAndChangeFieldByField) {
  ASSERT_GT(m_, 0);
  EXPECT_EQ(JavaGetMaterialCount(p_, m_).value, 1);
  EXPECT_EQ(JavaGetMaterialCount(p_, cam_).value, 0);  // no mesh: no error either
  EXPECT_EQ(JavaGetMaterialCount(0, m_).error, JavaError::kIllegalState);
  EXPECT_EQ(JavaGetMaterialAt(p_, m_, -1).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaGetMaterialAt(p_, m_, 1).value, std::nullopt);
  EXPECT_EQ(JavaGetMaterialAt(p_, cam_, 0).value, std::nullopt);

  const JavaMaterialData before = *JavaGetMaterialAt(p_, m_, 0).value;
  EXPECT_FLOAT_EQ(before.k_diffuse, 0.8f);
  EXPECT_FLOAT_EQ(before.diffuse.x, 1.0f);
  EXPECT_EQ(before.texture, 0);

  // Only what is not marked unchanged moves: the diffuse green, the smoothness.
  JavaMaterialData change;
  change.diffuse.y = 0.5f;
  change.smoothness = 3.0f;
  ASSERT_TRUE(JavaSetMaterialAt(p_, m_, 0, change, false, false, 0).value);
  const JavaMaterialData after = *JavaGetMaterialAt(p_, m_, 0).value;
  EXPECT_FLOAT_EQ(after.k_diffuse, 0.8f);
  EXPECT_FLOAT_EQ(after.diffuse.x, 1.0f);
  EXPECT_FLOAT_EQ(after.diffuse.y, 0.5f);
  EXPECT_FLOAT_EQ(after.smoothness, 3.0f);
  EXPECT_EQ(after.render_method, before.render_method);
  EXPECT_FLOAT_EQ(after.reflection, before.reflection);

  EXPECT_FALSE(JavaSetMaterialAt(p_, m_, 5, change, false, false, 0).value);
  // The whole object ignores the index, even one past the end.
  EXPECT_TRUE(JavaSetMaterialAt(p_, m_, 5, change, false, true, 1).value);
  EXPECT_EQ(JavaSetMaterialAt(p_, m_, -1, change, false, true, 0).error,
            JavaError::kIllegalArgument);

  // Pool positions and names turn into each other.
  const int32_t index = JavaGetMaterialIndex(p_, std::string("red")).value;
  ASSERT_GE(index, 0);
  EXPECT_EQ(JavaGetMaterialName(p_, index).value, std::optional<std::string>("red"));
  EXPECT_EQ(JavaGetMaterialIndex(p_, std::string("RED")).value, -1);
  EXPECT_EQ(JavaGetMaterialIndex(p_, std::nullopt).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaGetMaterialName(p_, 1000).value, std::nullopt);
  EXPECT_EQ(JavaGetMaterialName(p_, -1).error, JavaError::kIllegalArgument);
}

// A world with the mesh "W" in its own material "glaze", and a texture.
const char kWorld[] = R"(version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "MAT " { }
object MATN parent 2 { material "glaze" { diffuse 0.5 0 0 1 } }
object "OBJ " { str "scene" }
object MMES parent 4 {
  chunk UMES { i32 20 0; mesh "W" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } }
  end
}
)";

// What a world brought leaves the pool with it: after the unload every material native
// sees only what stayed, and loading and unloading again leaves no dead entries behind.
TEST_F(MaterialNativesTest, AnUnloadedWorldLeavesNothingInThePool) {
  CMaterialPool* pool = engine_->GetMaterialPool();
  const size_t entries = pool->GetEntryCount();
  std::vector<uint8_t> file;
  tools::PackError error;
  ASSERT_TRUE(tools::PackObjectFile(kWorld, &file, &error)) << error.message;
  CWorldLoader* loader = engine_->GetWorldLoader();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    CWorld* world = loader->NewWorld();
    world->SetUrl("w.kvx");
    ASSERT_TRUE(loader->RequestWorld(world, {}, nullptr));
    ASSERT_NE(loader->BeginDownload(), nullptr);
    loader->AppendData(file.data(), static_cast<int32_t>(file.size()));
    loader->EndOfData();
    loader->OnDownloadComplete();
    auto* object = dynamic_cast<CMeshObject*>(engine_->GetRootNode()->FindByName("W"));
    ASSERT_NE(object, nullptr);
    if (auto* mesh = dynamic_cast<CMesh*>(object->GetNode())) pool->RegisterMeshMaterials(mesh);
    ASSERT_GE(JavaGetMaterialIndex(p_, std::string("glaze")).value, 0);
    int32_t w = 0;
    {
      CPlayerScope scope(p_);
      w = JavaSceneObjectHandle(scope, object);
    }
    EXPECT_EQ(JavaGetMaterialCount(p_, w).value, 1);

    loader->UnloadWorld(world);
    ASSERT_EQ(engine_->GetRootNode()->FindByName("W"), nullptr);
    EXPECT_EQ(pool->GetEntryCount(), entries);
    EXPECT_EQ(JavaGetMaterialIndex(p_, std::string("glaze")).value, -1);
    for (int32_t i = 0; i < static_cast<int32_t>(entries) + 2; ++i) {
      const auto name = JavaGetMaterialName(p_, i).value;
      EXPECT_EQ(name.has_value(), i < static_cast<int32_t>(entries)) << i;
    }
    // The main file's mesh is its material's only user: no copy is made for it.
    JavaMaterialData change;
    change.smoothness = 2.0f + static_cast<float>(round);
    ASSERT_TRUE(JavaSetMaterialAt(p_, m_, 0, change, false, false, 0).value);
    EXPECT_EQ(JavaGetMaterialAt(p_, m_, 0).value->smoothness, change.smoothness);
    EXPECT_EQ(pool->GetEntryCount(), entries);
    EXPECT_EQ(JavaGetMaterialIndex(p_, std::string("red")).value, 0);
  }
}

TEST_F(MaterialNativesTest, TexturePixelsStayInsideTheBitmap) {
  CTextureBitmap* texture = AddTexture({1, 2, 3, 4});
  const int32_t t = JavaGetTextureReference(p_, std::string("tex")).value;
  ASSERT_GT(t, 0);
  EXPECT_EQ(JavaGetTextureReference(p_, std::string("TEX")).value, 0);
  EXPECT_EQ(JavaGetTextureName(p_, t).value, std::optional<std::string>("tex"));
  EXPECT_EQ(JavaGetTextureWidth(p_, t).value, 2);
  EXPECT_EQ(JavaGetTextureHeight(p_, t).value, 2);
  EXPECT_EQ(JavaGetTexture(p_, t).value, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(JavaGetTexture(p_, m_).error, JavaError::kIllegalArgument);

  struct Case {
    std::vector<int32_t> in;
    std::vector<int32_t> out;
  };
  for (const Case& c : {Case{{9}, {9, 2, 3, 4}},
                        Case{{5, 6, 7, 8, 100, 101, 102}, {5, 6, 7, 8}},
                        Case{{}, {5, 6, 7, 8}}}) {
    const int32_t changes = texture->GetChangeCount();
    ASSERT_TRUE(JavaSetTexture(p_, t, c.in).ok());
    EXPECT_EQ(JavaGetTexture(p_, t).value, c.out);
    EXPECT_EQ(texture->GetChangeCount(), changes + 1);
  }
  EXPECT_TRUE(engine_->AreTexturesChanged());
  // A huge array is read only once the texture is known, and only as far as its pixels go.
  struct Huge {
    int32_t player, texture;
    JavaError error;
    size_t read;
  };
  for (const Huge& c :
       {Huge{p_, t, JavaError::kNone, 4}, Huge{p_, 4095, JavaError::kIllegalArgument, 0},
        Huge{p_, m_, JavaError::kIllegalArgument, 0}, Huge{-7, t, JavaError::kIllegalState, 0}}) {
    testing::CountingInts pixels(size_t{700} << 20);
    EXPECT_EQ(JavaSetTexture(c.player, c.texture, pixels.Source()).error, c.error);
    EXPECT_EQ(pixels.read, c.read);
  }
  ASSERT_TRUE(JavaSetBackground(p_, t, 1).ok());
  EXPECT_EQ(JavaSetBackground(p_, 0, 1).error, JavaError::kIllegalArgument);
}

TEST_F(MaterialNativesTest, ColourReplacementWithinTheTolerance) {
  EXPECT_EQ(JavaColourByte(1.0f), 255);
  EXPECT_EQ(JavaColourByte(0.5f), 127);
  EXPECT_EQ(JavaColourByte(2.0f), 254);  // low 8 bits of 510
  EXPECT_EQ(JavaColourByte(1e20f), 0);

  struct Case {
    int32_t tolerance;
    uint32_t near_pixel_after;  // 150 away from the key in red
    uint32_t black_after;       // 100 away in each colour
  };
  // The key is (100, 100, 100); the tolerance is held to 0 .. 200.
  for (const Case& c : {Case{500, 0x00FF0000u, 0x00FF0000u}, Case{149, 0xAAFA6464u, 0x00FF0000u},
                        Case{-3, 0xAAFA6464u, 0x00000000u}}) {
    SCOPED_TRACE(c.tolerance);
    CTextureBitmap* texture = AddTexture({0xAA646464u, 0xAAFA6464u, 0x00000000u, 0xFF646464u});
    Red()->SetTextureName("tex");
    Red()->BindTexture(texture);
    ASSERT_GT(JavaGetMaterialAt(p_, m_, 0).value->texture, 0);
    const CVector3 from{100.0f / 255.0f + 0.001f, 100.0f / 255.0f + 0.001f,
                        100.0f / 255.0f + 0.001f};
    ASSERT_TRUE(JavaReplaceTextureColor(p_, m_, from, CVector3{1, 0, 0}, false, c.tolerance).ok());
    CTextureBitmap* used = Red()->GetPendingTexture();
    ASSERT_NE(used, nullptr);
    const uint32_t* pixels = used->GetPixels();
    EXPECT_EQ(pixels[0], 0x00FF0000u);  // the top byte goes
    EXPECT_EQ(pixels[1], c.near_pixel_after);
    EXPECT_EQ(pixels[2], c.black_after);
    EXPECT_EQ(pixels[3], 0x00FF0000u);
  }
  // A camera is left alone.
  EXPECT_FALSE(JavaReplaceTextureColor(p_, cam_, CVector3{}, CVector3{}, true, 0).value);
}

}  // namespace
}  // namespace plenar
