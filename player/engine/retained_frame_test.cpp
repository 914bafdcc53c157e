// Groups that did not change are drawn again from what they gave the frame before. Every
// change of what feeds them must show at once: after each change a running view gives
// exactly the pixels of a fresh engine that loaded the same scene, made the same change and
// keeps nothing between frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/window_system.h"
#include "player/engine/content_root.h"
#include "player/engine/engine.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_view.h"
#include "player/render/rasterizer_plain.h"
#include "player/render/render_system_win.h"
#include "player/render/renderer.h"
#include "player/scene/camera_node.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/projection.h"
#include "player/scene/property_object.h"
#include "player/scene/texture_bitmap.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar {
namespace retained_frame_test {
namespace {

namespace win = platform::window;

constexpr int32_t kViewWidth = 120;
constexpr int32_t kViewHeight = 90;

// Lit, textured cubes (one light-mapped), a clone, and one cube across the view's edge,
// seen by a start camera.
std::vector<uint8_t> RetainedScene() {
  std::string text = testing::CrateSceneStart("kept", 14, 9) + R"(object MATN parent 5 {
  material "jade" {
    method 5; ambient 0.3 0.2 0.8 0.4; diffuse 0.8 0.2 0.8 0.4; specular 0.6 1 1 1
    smoothness 10
  }
}
object CI24 parent 3 { texturebitmap CI24 "slate" 32 32 checker 0x3050A0 0xC0D0E0 4 }
)";
  text += testing::CubeMeshNode("left", 10, "-2.4 0.6 -1", 0);
  text += testing::CubeMeshNode("right", 11, "2.2 -0.5 -2", 1);
  text += testing::CubeMeshNode("edge", 12, "4.6 2.2 -1", 0);
  text += "object MMES parent 8 { clonenode \"copy\" 13 10 at 0.2 -2.2 -3 }\n";
  // A low tent of two faces, seen from the camera's side only, well inside the view; its
  // ridge is smoothed unless the material shades flat.
  text += R"(object MMES parent 8 { meshnode "square" 15 at 0.2 1.2 0 {
    vertex -0.8 -0.8 0   0 -0.8 0.2   0.8 -0.8 0   -0.8 0.8 0   0 0.8 0.2   0.8 0.8 0
    uv 0 1   1 1   1 0   0 0
    polygon 0 3 4 1 0 uv 3 2 1 0
    polygon 0 4 5 2 1 uv 3 2 1 0
  } }
)";
  text += "object CMRA parent 8 { cameranode \"camera\" 14 at 0.3 0.2 9 }\n";
  tools::RegisterScenePackStatements();
  std::vector<uint8_t> file;
  tools::PackError error;
  EXPECT_TRUE(tools::PackObjectFile(text, &file, &error)) << error.line << ": " << error.message;
  return file;
}

// The scene's engine, with its objects, meshes and materials by name.
class KeptView : public testing::WindowEngine {
 public:
  explicit KeptView(const std::vector<uint8_t>& file)
      : WindowEngine(file, kViewWidth, kViewHeight) {}
  CMaterial* Material(const char* mesh) {
    CMesh* m = Mesh(mesh);
    return m && m->GetFaceCount() > 0 ? m->GetFaces()[0].material : nullptr;
  }
};

using testing::Translate;
using testing::Turn;

constexpr float kPi = 3.14159265f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

class RetainedFrameTest : public ::testing::TestWithParam<bool> {
 public:
  void UseSimd(bool simd) {
    system_.RequestMmx(simd);
    UseSimdGeometry(simd);
  }
  // The geometry stage's variant alone; a device keeps the span drawers it started with.
  void UseSimdGeometry(bool simd) {
    system_.RequestSse(simd);
    system_.RequestSse2(simd);
    system_.RequestAvx2(simd);
  }

 protected:
  RetainedFrameTest() : system_(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime()) {
    system_.Init();
    UseSimd(GetParam());
  }
  ~RetainedFrameTest() override { system_.Shutdown(); }
  CRenderSystemWin system_;
};

struct Change {
  const char* name;
  // Steps made on the running view, a frame drawn after each; the fresh engine makes all
  // of them before its first frame.
  std::vector<std::function<void(KeptView&)>> steps;
  bool shows = true;  // whether the picture differs from the one before the change
  // The fresh engine draws a frame before the steps: they need its renderer or what its
  // first frame prepares (bound textures, built normals), or its device must start with
  // the same span drawers.
  bool needs_a_frame = false;
  bool blank = false;  // whether the changed scene shows nothing at all
};

// A step that inverts the colours of the texture of the cube "left" (the clone's too).
void InvertTexture(KeptView& v) {
  CMaterial* m = v.Material("left");
  ASSERT_TRUE(m != nullptr && m->GetTexture() != nullptr);
  CTextureBitmap* texture = m->GetTexture();
  uint32_t* pixels = texture->GetPixels();
  ASSERT_NE(pixels, nullptr);
  for (int32_t i = 0; i < texture->GetWidth() * texture->GetHeight(); ++i) {
    pixels[i] ^= 0x00FFFFFFu;
  }
  texture->MarkChanged();
}

// A step that edits the material of a mesh's first face.
std::function<void(KeptView&)> EditMaterial(const char* mesh, void (*edit)(CMaterial&)) {
  return [mesh, edit](KeptView& v) {
    CMaterial* m = v.Material(mesh);
    ASSERT_NE(m, nullptr);
    edit(*m);
  };
}

// A step that draws one more frame without a change: the groups are kept again as they are.
void NoChange(KeptView&) {}

using Steps = std::vector<std::function<void(KeptView&)>>;

// Steps that give the object a transform of which every element is `value`, draw two more
// frames with it (its groups kept again, then drawn from what they kept) and, with back,
// give the object its transform again.
Steps FilledTransform(const char* name, float value, bool back) {
  auto saved = std::make_shared<CMatrix4x4>();
  Steps steps{[name, value, saved](KeptView& v) {
                CTransformObject* object = v.Object(name);
                ASSERT_NE(object, nullptr);
                *saved = object->GetTransform();
                CMatrix4x4 m;
                std::fill(std::begin(m.m), std::end(m.m), value);
                object->SetTransform(m);
              },
              NoChange, NoChange};
  if (back) steps.push_back([name, saved](KeptView& v) { v.Object(name)->SetTransform(*saved); });
  return steps;
}

// The same for the camera's field of view.
Steps FieldOfView(float value, bool back) {
  auto saved = std::make_shared<float>();
  const auto camera = [](KeptView& v) {
    return dynamic_cast<CCameraNode*>(v.Object("camera")->GetNode());
  };
  Steps steps{[value, saved, camera](KeptView& v) {
                ASSERT_NE(camera(v), nullptr);
                *saved = camera(v)->GetFieldOfView();
                camera(v)->SetFieldOfView(value);
              },
              NoChange, NoChange};
  if (back) steps.push_back([saved, camera](KeptView& v) { camera(v)->SetFieldOfView(*saved); });
  return steps;
}

// A step that moves one vertex of a mesh, as animation does.
std::function<void(KeptView&)> MoveVertex(const char* name, int index, CVector3 by) {
  return [name, index, by](KeptView& v) {
    CMesh* mesh = v.Mesh(name);
    ASSERT_NE(mesh, nullptr);
    CVector3& vertex = mesh->EditVertices()[index];
    vertex = {vertex.x + by.x, vertex.y + by.y, vertex.z + by.z};
    mesh->BuildNormals();
  };
}

std::vector<Change> Changes(RetainedFrameTest* test) {
  return {
      {"node moved", {[](KeptView& v) { Translate(v.Object("left"), 0.3f, 0.1f, 0.0f); }}},
      {"node turned", {[](KeptView& v) { Turn(v.Object("right"), 0.2f); }}},
      {"clone moved", {[](KeptView& v) { Translate(v.Object("copy"), -0.2f, 0.0f, 0.5f); }}},
      {"camera moved", {[](KeptView& v) { Translate(v.Object("camera"), 0.4f, 0.0f, 0.0f); }}},
      {"camera far back: cubes of a pixel or two, most faces between pixel centres",
       {[](KeptView& v) { Translate(v.Object("camera"), 0.0f, 0.0f, 400.0f); }}},
      {"camera turned", {[](KeptView& v) { Turn(v.Object("camera"), 0.05f); }}},
      {"camera tilted: the head light turns with it",
       {[](KeptView& v) { Turn(v.Object("camera"), 0.12f, true); }}},
      {"field of view",
       {[](KeptView& v) {
         auto* camera = dynamic_cast<CCameraNode*>(v.Object("camera")->GetNode());
         ASSERT_NE(camera, nullptr);
         camera->SetFieldOfView(camera->GetFieldOfView() * 0.8f);
       }}},
      {"viewport resized",
       {[](KeptView& v) {
         ASSERT_TRUE(win::ResizeWindow(v.window(), kViewWidth - 20, kViewHeight - 10));
       }}},
      {"clip region",
       {[](KeptView& v) {
         const win::Rect region{10, 5, kViewWidth - 30, kViewHeight - 20};
         win::SetWindowRgn(v.window(), &region, false);
       }}},
      {"sampling",
       {[](KeptView& v) {
         ASSERT_NE(v.view()->GetRenderer(), nullptr);
         v.view()->GetRenderer()->SetSampling(2, 2);
       }},
       true,
       true},
      {"material colour", {EditMaterial("right", [](CMaterial& m) {
         m.SetDiffuse(0.9f, {0.1f, 0.9f, 0.2f});
         m.ResetPrepared();
       })}},
      {"material specular, tables built at once",
       {EditMaterial("left", [](CMaterial& m) {
         m.SetSpecular(1.0f, {1.0f, 0.2f, 0.1f});
         m.SetSmoothness(1.0f);
         m.BuildLightingTables();
       })}},
      {"material smoothness of the light-mapped cube", {EditMaterial("right", [](CMaterial& m) {
         m.SetSmoothness(40.0f);
         m.ResetPrepared();
       })}},
      {"render method", {EditMaterial("left", [](CMaterial& m) { m.SetRenderMethod(5); })}},
      {"transparency", {EditMaterial("left", [](CMaterial& m) { m.SetTransparency(0.5f); })}},
      {"texture removed",
       {EditMaterial("left", [](CMaterial& m) { m.SetTextureName(nullptr); })}},
      {"texture replaced",
       {[](KeptView& v) {
         CMaterial* m = v.Material("left");
         CTextureBitmap* slate = v.engine().FindTextureBitmap("slate");
         ASSERT_TRUE(m != nullptr && slate != nullptr);
         m->SetTextureName("slate");
         m->BindTexture(slate);
       }},
       true,
       true},
      {"bilinear filtering",
       {EditMaterial("left", [](CMaterial& m) { m.SetFlags(m.GetFlags() | 8); })}},
      {"texture pixels", {InvertTexture}, true, true},
      {"vertices edited", {MoveVertex("left", 7, {0.4f, 0.3f, 0.0f})}, true, true},
      {"clone's vertices edited: its source stays as it is",
       {MoveVertex("copy", 2, {0.0f, 0.0f, 0.5f})},
       true,
       true},
      {"box moved aside, out of view at the same depths: the node is culled",
       {[](KeptView& v) {
         CMesh* mesh = v.Mesh("left");
         ASSERT_TRUE(mesh != nullptr && mesh->GetBoundingBox() != nullptr);
         CBoundingBox box = *mesh->GetBoundingBox();
         box.x_min -= 60.0f;
         box.x_max -= 60.0f;
         box.UpdateCorners();
         mesh->SetBoundingBox(box);
       }},
       true,
       true},
      {"node hidden", {[](KeptView& v) { v.Object("left")->SetVisible(true, false); }}},
      {"node hidden and shown again",
       {[](KeptView& v) { v.Object("left")->SetVisible(true, false); },
        [](KeptView& v) { v.Object("left")->SetVisible(false, false); }},
       false},
      {"clone hidden", {[](KeptView& v) { v.Object("copy")->SetVisible(true, false); }}},
      {"far camera, then the texture's pixels: kept pixels take the new colours",
       {[](KeptView& v) { Translate(v.Object("camera"), 0.0f, 0.0f, 300.0f); }, InvertTexture},
       true,
       true},
      {"cube moved onto another: equal depths, the first drawn wins",
       {[](KeptView& v) { v.Object("right")->SetTransform(v.Object("left")->GetTransform()); }}},
      {"far camera, then a cube moved onto another",
       {[](KeptView& v) { Translate(v.Object("camera"), 0.0f, 0.0f, 300.0f); },
        [](KeptView& v) { v.Object("left")->SetTransform(v.Object("right")->GetTransform()); }}},
      {"far camera, then one cube moving every frame between still ones",
       {[](KeptView& v) { Translate(v.Object("camera"), 0.0f, 0.0f, 300.0f); },
        [](KeptView& v) { Translate(v.Object("copy"), 0.05f, 0.0f, 0.0f); },
        [](KeptView& v) { Translate(v.Object("copy"), 0.05f, 0.02f, 0.0f); },
        [](KeptView& v) { Translate(v.Object("copy"), 0.05f, 0.0f, 0.0f); },
        [](KeptView& v) { Translate(v.Object("copy"), 0.05f, 0.02f, 0.0f); }}},
      {"far camera, then the view resized",
       {[](KeptView& v) { Translate(v.Object("camera"), 0.0f, 0.0f, 300.0f); },
        [](KeptView& v) {
          ASSERT_TRUE(win::ResizeWindow(v.window(), kViewWidth - 20, kViewHeight - 10));
        }}},
      // Across the view's edges: the clipped primitives of a still cube are kept.
      {"camera moved: the left cube crosses the left edge",
       {[](KeptView& v) { Translate(v.Object("camera"), 1.5f, 0.0f, 0.0f); }}},
      {"cube moved across the top edge",
       {[](KeptView& v) { Translate(v.Object("right"), 0.0f, 4.0f, 0.0f); }}},
      {"clone moved across the bottom edge",
       {[](KeptView& v) { Translate(v.Object("copy"), 0.0f, -1.5f, 0.0f); }}},
      {"cube moved beside the eye, partly behind it: cut by the near plane",
       {[](KeptView& v) { Translate(v.Object("left"), 1.6f, 0.0f, 9.5f); }}},
      {"cube moved far back: the far plane moves, the cube across the edge is clipped anew",
       {[](KeptView& v) { Translate(v.Object("right"), 0.0f, 0.0f, -30.0f); }}},
      {"cube moved onto the one across the edge: equal depths, the first drawn wins",
       {[](KeptView& v) { v.Object("right")->SetTransform(v.Object("edge")->GetTransform()); }}},
      {"cube moving every frame across the edge, over the one kept there",
       {[](KeptView& v) { v.Object("right")->SetTransform(v.Object("edge")->GetTransform()); },
        [](KeptView& v) { Translate(v.Object("right"), 0.0f, 0.3f, 0.0f); },
        [](KeptView& v) { Translate(v.Object("right"), 0.0f, 0.3f, 0.0f); },
        [](KeptView& v) { Translate(v.Object("right"), -0.3f, 0.0f, 0.0f); }}},
      {"cube across the edge blended",
       {EditMaterial("edge", [](CMaterial& m) { m.SetTransparency(0.5f); })}},
      // A group none of whose faces is seen is kept empty, not with what it kept before.
      {"one-sided tent turned wholly away",
       {[](KeptView& v) { Turn(v.Object("square"), kPi, true); }}},
      {"one-sided tent turned away, kept while away, turned back",
       {[](KeptView& v) { Turn(v.Object("square"), kPi, true); }, NoChange, NoChange,
        [](KeptView& v) { Turn(v.Object("square"), kPi, true); }},
       false},
      {"transform not a number", FilledTransform("left", kNaN, false)},
      {"transform not a number, then finite again", FilledTransform("left", kNaN, true), false},
      {"transform infinite", FilledTransform("right", kInfinity, false)},
      {"transform infinite, then finite again", FilledTransform("right", kInfinity, true), false},
      {"field of view not a number: nothing is drawn", FieldOfView(kNaN, false), true, false,
       true},
      {"field of view not a number, then finite again", FieldOfView(kNaN, true), false},
      {"field of view infinite, then finite again", FieldOfView(kInfinity, true), false},
      {"flat shading", {EditMaterial("left", [](CMaterial& m) { m.SetRenderMethod(3); })},
       true, true},
      {"a vertex at extreme coordinates",
       {MoveVertex("left", 7, {3.0e7f, -2.0e7f, 1.0e6f}), NoChange},
       true,
       true},
      {"SIMD variant switched",
       {[test](KeptView&) { test->UseSimdGeometry(!test->GetParam()); }},
       false,
       true},
  };
}

int Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  // Pictures of different sizes differ everywhere.
  if (a.size() != b.size()) return static_cast<int>(std::max(a.size(), b.size()));
  int count = 0;
  for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
  return count;
}

size_t Lit(const std::vector<uint32_t>& picture) {
  size_t lit = 0;
  for (uint32_t p : picture) lit += (p & 0xFFFFFFu) != 0;
  return lit;
}

TEST_P(RetainedFrameTest, EveryChangeGivesThePixelsOfAFreshEngine) {
  const std::vector<uint8_t> file = RetainedScene();
  for (const Change& change : Changes(this)) {
    SCOPED_TRACE(change.name);
    UseSimd(GetParam());
    // A still group is seen in the first frame, kept (its pixels recorded) in the second
    // and drawn from what was kept in the third; from the fourth on a node all of whose
    // groups are kept is drawn again as a whole. All are the same picture.
    KeptView running(file);
    const std::vector<uint32_t> first = running.Draw();
    ASSERT_EQ(Differences(first, running.Draw()), 0);
    ASSERT_EQ(Differences(first, running.Draw()), 0);
    const std::vector<uint32_t> before = running.Draw();
    ASSERT_EQ(Differences(first, before), 0);
    ASSERT_GT(Lit(before), before.size() / 10) << "the scene must show something to compare";

    std::vector<uint32_t> after;
    for (const auto& step : change.steps) {
      step(running);
      after = running.Draw();
    }
    // And three times more: the changed groups kept again, drawn from what they kept,
    // then their nodes drawn again as a whole.
    const std::vector<uint32_t> kept = running.Draw();
    const std::vector<uint32_t> again = running.Draw();
    const std::vector<uint32_t> still = running.Draw();

    // The reference keeps nothing: every frame of it is computed from the scene.
    const int64_t budget = SetRetainedBudget(0);
    UseSimd(GetParam());
    KeptView fresh(file);
    if (change.needs_a_frame) fresh.Draw();
    for (const auto& step : change.steps) step(fresh);
    const std::vector<uint32_t> expected = fresh.Draw();
    // Nothing kept, nothing late: the fresh engine's next frame is the same picture.
    const std::vector<uint32_t> expected_again = fresh.Draw();
    SetRetainedBudget(budget);
    EXPECT_EQ(Differences(expected_again, expected), 0) << "the change shows a frame late";

    if (change.shows) {
      EXPECT_GT(Differences(after, before), 0) << "the change shows nothing";
    }
    EXPECT_EQ(Lit(expected) == 0, change.blank);
    EXPECT_EQ(Differences(after, expected), 0);
    EXPECT_EQ(Differences(kept, expected), 0);
    EXPECT_EQ(Differences(again, expected), 0);
    EXPECT_EQ(Differences(still, expected), 0);
  }
}

// Over the budget groups are computed every frame as before; nothing is kept past it.
TEST_P(RetainedFrameTest, TheBudgetBoundsWhatIsKept) {
  const std::vector<uint8_t> file = RetainedScene();
  std::vector<uint32_t> kept_picture;
  {
    KeptView view(file);
    view.Draw();
    kept_picture = view.Draw();
    EXPECT_GT(GetRetainedBytes(), 0);
  }
  EXPECT_EQ(GetRetainedBytes(), 0) << "what the engine kept goes with it";

  const int64_t before = SetRetainedBudget(0);
  {
    KeptView view(file);
    view.Draw();
    EXPECT_EQ(GetRetainedBytes(), 0);
    EXPECT_EQ(Differences(view.Draw(), kept_picture), 0);
    // Kept again once the budget allows, and right after a change and back.
    SetRetainedBudget(before);
    CTransformObject* left = view.Object("left");
    ASSERT_NE(left, nullptr);
    const CMatrix4x4 place = left->GetTransform();
    Translate(left, 0.2f, 0.0f, 0.0f);
    EXPECT_GT(Differences(view.Draw(), kept_picture), 0);
    EXPECT_GT(GetRetainedBytes(), 0);
    left->SetTransform(place);
    EXPECT_EQ(Differences(view.Draw(), kept_picture), 0);
  }
  SetRetainedBudget(before);
}

// Keeping costs more than drawing once: under a camera that moves every frame nothing is
// kept; once it stops, a frame under the same view as the one before keeps the groups.
TEST_P(RetainedFrameTest, AMovingCameraKeepsNothingUntilItStops) {
  KeptView view(RetainedScene());
  for (int frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE(frame);
    Translate(view.Object("camera"), 0.01f, 0.0f, 0.0f);
    view.Draw();
    EXPECT_EQ(GetRetainedBytes(), 0);
  }
  view.Draw();
  EXPECT_GT(GetRetainedBytes(), 0);
}

// Both variants may give the same picture: a still node must still take the variant the
// switches call for at its next frame, not go on drawing through the one it had.
TEST_P(RetainedFrameTest, SwitchedVariantReachesStillNodes) {
  KeptView view(RetainedScene());
  for (int frame = 0; frame < 4; ++frame) view.Draw();
  UseSimdGeometry(!GetParam());
  view.Draw();
  for (const char* name : {"left", "right", "copy"}) {
    const CMesh* mesh = view.Mesh(name);
    ASSERT_TRUE(mesh != nullptr && mesh->GetRasterizer() != nullptr) << name;
    EXPECT_EQ(mesh->GetRasterizer()->GetVariantId(), WantedRasterizerVariant()) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, RetainedFrameTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Simd") : std::string("Plain");
                         });

}  // namespace
}  // namespace retained_frame_test
}  // namespace plenar
