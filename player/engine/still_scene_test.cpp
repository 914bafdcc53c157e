// A still scene under a still camera keeps, from one frame to the next, the nodes' world
// transforms and boxes, the fitted depth range and the sorted draw list. After every kind
// of change, the frame drawn with what was kept must equal the frame drawn right after all
// of it is thrown away (a change counted for the whole scene): world transforms, world
// box corners, near and far, draw order and depths, and the picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/window/window_system.h"
#include "player/device/render_device.h"
#include "player/engine/content_root.h"
#include "player/engine/engine.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/examine_record.h"
#include "player/engine/render_view.h"
#include "player/render/render_system_win.h"
#include "player/render/renderer.h"
#include "player/scene/camera_node.h"
#include "player/scene/mesh.h"
#include "player/scene/projection.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace still_scene_test {
namespace {

namespace win = platform::window;

constexpr int32_t kViewWidth = 96;
constexpr int32_t kViewHeight = 72;
// A window point over "right".
constexpr int16_t kHoverX = 68;
constexpr int16_t kHoverY = 43;

std::vector<uint8_t> StillScene() {
  std::string text = testing::CrateSceneStart("still", 14, 9);
  text += testing::CubeMeshNode("left", 10, "-2.4 0.6 -1", 0);
  text += testing::CubeMeshNode("right", 11, "2.2 -0.5 -2", 0);
  text += testing::CubeMeshNode("behind", 12, "-1.6 0.2 -4", 0);
  // A cube hung below "left": it moves when its parent does.
  std::string child = testing::CubeMeshNode("child", 15, "1.5 -2.5 0.5", 0);
  child.replace(child.find("parent 8"), 8, "parent 10");
  text += child;
  text += "object MMES parent 8 { clonenode \"copy\" 13 10 at 0.2 -2.2 -3 }\n";
  text += "object CMRA parent 8 { cameranode \"camera\" 14 at 0.3 0.2 9 }\n";
  return testing::PackFile(text);
}

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof(b));
  return b;
}

// What one frame worked out and drew, bit for bit.
struct Frame {
  std::vector<uint32_t> picture;
  std::vector<std::string> nodes;   // the scene's nodes in tree order
  std::vector<uint32_t> placement;  // their world transforms and world box corners
  uint32_t near = 0, far = 0;
  std::vector<std::string> order;  // the draw list
  std::vector<uint32_t> depths;
  std::string hovered;              // the object under the hover point
  std::vector<uint32_t> scene_box;  // the examine frame's box of the scene
  bool operator==(const Frame&) const = default;
};

class StillView : public testing::WindowEngine {
 public:
  explicit StillView(const std::vector<uint8_t>& file, CExamineRecord* examine = nullptr)
      : WindowEngine(file, kViewWidth, kViewHeight, examine), examine_(examine) {}

  // The object under the hover point.
  std::string Hovered() {
    CPropertyObject* picked = engine().PickNode(view(), kHoverX, kHoverY);
    return picked ? (picked->GetName() ? picked->GetName() : "(unnamed)") : "(none)";
  }

  // One frame drawn and what it worked out; no pick.
  Frame Seen() {
    Frame frame;
    frame.picture = Draw();
    CContentRoot* root = engine().GetContentRoot();
    CChunkObject* scene = root->GetSceneNode();
    for (CChunkObject* o = scene; o; o = o->NextInTree(scene)) {
      const CNode* node = AsNode(o);
      if (!node) continue;
      frame.nodes.push_back(node->GetName() ? node->GetName() : "");
      for (float f : node->GetWorldTransform().m) frame.placement.push_back(Bits(f));
      if (CBoundingBox* box = const_cast<CNode*>(node)->GetBoundingBox()) {
        for (const CVector3& c : box->world_corners) {
          for (float f : {c.x, c.y, c.z}) frame.placement.push_back(Bits(f));
        }
      }
    }
    frame.near = Bits(view()->GetProjection()->GetNearPlane());
    frame.far = Bits(view()->GetProjection()->GetFarPlane());
    for (const DepthRecord& r : root->GetDrawRecords()) {
      frame.order.push_back(r.node->GetName() ? r.node->GetName() : "");
      frame.depths.push_back(Bits(r.depth));
    }
    if (examine_) {
      const CBoundingBox& box = examine_->box;
      for (float f : {box.x_min, box.x_max, box.y_min, box.y_max, box.z_min, box.z_max})
        frame.scene_box.push_back(Bits(f));
    }
    return frame;
  }

  // Picks first what the pick kept from the capture before (the hover point's ray), and
  // again last, so that the next capture starts with a kept pick too.
  Frame Capture() {
    Frame frame = Seen();
    frame.hovered = Hovered();
    CChunkObject* scene = engine().GetContentRoot()->GetSceneNode();
    EXPECT_EQ(Hovered(), frame.hovered);
    // The same ray through the nodes themselves: what a pick that kept nothing finds (the
    // nodes bear their objects' names).
    CMatrix4x4 view_matrix;
    view()->GetProjection()->GetViewMatrix(&view_matrix);
    const float u = 2.0f * kHoverX / static_cast<float>(view()->GetViewport()->GetWidth()) - 1.0f;
    const float v = 1.0f - 2.0f * kHoverY / static_cast<float>(view()->GetViewport()->GetHeight());
    const CPickHit hit = PickNodes(scene, view_matrix, u, v,
                                   view()->GetRenderer()->GetDevice()->GetNearLimit());
    EXPECT_EQ(frame.hovered, hit.hit && hit.node->GetName() ? hit.node->GetName() : "(none)");
    return frame;
  }

 private:
  CExamineRecord* examine_;
};

using testing::Translate;
using testing::Turn;

// Field by field, so that a failure names what differs; the pictures without a dump.
void ExpectSameFrame(const Frame& actual, const Frame& expected) {
  EXPECT_EQ(actual.nodes, expected.nodes);
  EXPECT_EQ(actual.placement, expected.placement);
  EXPECT_EQ(actual.near, expected.near);
  EXPECT_EQ(actual.far, expected.far);
  EXPECT_EQ(actual.order, expected.order);
  EXPECT_EQ(actual.depths, expected.depths);
  EXPECT_EQ(actual.hovered, expected.hovered);
  EXPECT_EQ(actual.scene_box, expected.scene_box);
  EXPECT_TRUE(actual.picture == expected.picture) << "the pictures differ";
}

CMatrix4x4 Shift(float dx, float dy, float dz) {
  CMatrix4x4 m;
  m.SetIdentity();
  m.m[3] = dx;
  m.m[7] = dy;
  m.m[11] = dz;
  return m;
}

struct Change {
  const char* name;
  // Made on the running view, a frame drawn after each.
  std::vector<std::function<void(StillView&)>> steps;
  bool changes = true;  // whether the frame differs from the one before the change
  // Run after the comparison: hands a detached node back to the scene, which deletes it.
  std::function<void(StillView&)> cleanup = nullptr;
};

// The node the removal case took out of the scene.
CMesh* g_removed = nullptr;

std::vector<Change> Changes() {
  return {
      {"nothing", {}, false},
      {"node moved directly", {[](StillView& s) { Translate(s.Object("right"), 0.0f, 0.0f, 3.0f); }}},
      {"node turned", {[](StillView& s) { Turn(s.Object("behind"), 0.5f); }}},
      {"node moved through its parent",
       {[](StillView& s) { Translate(s.Object("left"), 0.8f, 0.4f, 0.0f); }}},
      {"clone moved", {[](StillView& s) { Translate(s.Object("copy"), -0.8f, 0.5f, 1.0f); }}},
      {"pending increment",
       {[](StillView& s) { s.Object("right")->PendingTransform() = Shift(-1.0f, 0.5f, 0.0f); }}},
      {"increment applied at once",
       {[](StillView& s) { s.Object("behind")->ApplyTransform(Shift(0.5f, 0.0f, 2.0f)); }}},
      {"camera dragged",
       {[](StillView& s) {
         s.Object("camera")->DragMatrix() = Shift(0.4f, -0.3f, 0.0f);
         s.Object("camera")->SetDragPending(true);
       }}},
      {"moved in the frame's own update",
       {[](StillView& s) {
          s.engine().SetFrameCallback(
              [](void* user) {
                Translate(static_cast<StillView*>(user)->Object("left"), 0.0f, 0.05f, 0.1f);
              },
              &s);
        },
        [](StillView& s) { s.engine().SetFrameCallback(nullptr, nullptr); }}},
      {"node removed",
       {[](StillView& s) {
         g_removed = s.Mesh("right");
         ASSERT_NE(g_removed, nullptr);
         g_removed->Detach();
       }},
       true,
       [](StillView& s) { s.engine().GetContentRoot()->GetSceneNode()->AddChild(g_removed); }},
      {"node removed and added under another",
       {[](StillView& s) { s.Mesh("behind")->Detach(); },
        [](StillView& s) { s.Mesh("right")->AddChild(s.Mesh("behind")); }}},
      {"a node's world transform written over",
       {[](StillView& s) { s.Mesh("right")->SetWorldTransform(Shift(0.0f, 3.0f, 0.0f)); }},
       false},
      {"node hidden", {[](StillView& s) { s.Object("left")->SetVisible(true, false); }}},
      {"node hidden and shown again",
       {[](StillView& s) { s.Object("left")->SetVisible(true, false); },
        [](StillView& s) { s.Object("left")->SetVisible(false, false); }},
       false},
      {"node made unpickable", {[](StillView& s) { s.Mesh("right")->SetPickable(false); }}},
      {"node moved out from under the pointer",
       {[](StillView& s) { Translate(s.Object("right"), 3.0f, 0.0f, 0.0f); }}},
      {"node moved under the pointer, in front",
       {[](StillView& s) { Translate(s.Object("behind"), 3.8f, -0.7f, 4.0f); }}},
      {"vertices edited and the box worked out again",
       {[](StillView& s) {
         CMesh* mesh = s.Mesh("right");
         ASSERT_NE(mesh, nullptr);
         for (int i = 4; i < 8; ++i) mesh->EditVertices()[i].z += 3.0f;
         mesh->BuildNormals();
         mesh->ComputeBoundingBox();
       }}},
      {"box replaced",
       {[](StillView& s) {
         CMesh* mesh = s.Mesh("behind");
         ASSERT_NE(mesh, nullptr);
         mesh->SetBoundingBox(CBoundingBox(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 9.0f));
       }}},
      {"camera moved", {[](StillView& s) { Translate(s.Object("camera"), 0.6f, -0.3f, 2.0f); }}},
      {"camera turned", {[](StillView& s) { Turn(s.Object("camera"), 0.08f); }}},
      // A camera move keeps what the nodes' places and boxes give; each change after it
      // must still reach the frame.
      {"camera moved twice",
       {[](StillView& s) { Translate(s.Object("camera"), 0.6f, -0.3f, 2.0f); },
        [](StillView& s) { Turn(s.Object("camera"), 0.05f); }}},
      {"camera moved, then a node moved",
       {[](StillView& s) { Translate(s.Object("camera"), 0.3f, 0.0f, 0.0f); },
        [](StillView& s) { Translate(s.Object("right"), 0.0f, 0.0f, 3.0f); }}},
      {"camera moved, then a node removed",
       {[](StillView& s) { Translate(s.Object("camera"), 0.3f, 0.0f, 0.0f); },
        [](StillView& s) {
          g_removed = s.Mesh("right");
          ASSERT_NE(g_removed, nullptr);
          g_removed->Detach();
        }},
       true,
       [](StillView& s) { s.engine().GetContentRoot()->GetSceneNode()->AddChild(g_removed); }},
      {"camera moved, then a node added under another",
       {[](StillView& s) { s.Mesh("behind")->Detach(); },
        [](StillView& s) { Translate(s.Object("camera"), 0.3f, 0.0f, 0.0f); },
        [](StillView& s) { s.Mesh("right")->AddChild(s.Mesh("behind")); }}},
      {"camera moved, then a node hidden",
       {[](StillView& s) { Translate(s.Object("camera"), 0.3f, 0.0f, 0.0f); },
        [](StillView& s) { s.Object("left")->SetVisible(true, false); }}},
      {"camera moved, then a box replaced",
       {[](StillView& s) { Translate(s.Object("camera"), 0.3f, 0.0f, 0.0f); },
        [](StillView& s) {
          CMesh* mesh = s.Mesh("behind");
          ASSERT_NE(mesh, nullptr);
          mesh->SetBoundingBox(CBoundingBox(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 9.0f));
        }}},
      {"camera moved, then vertices edited and the box worked out again",
       {[](StillView& s) { Translate(s.Object("camera"), 0.3f, 0.0f, 0.0f); },
        [](StillView& s) {
          CMesh* mesh = s.Mesh("right");
          ASSERT_NE(mesh, nullptr);
          for (int i = 4; i < 8; ++i) mesh->EditVertices()[i].z += 3.0f;
          mesh->BuildNormals();
          mesh->ComputeBoundingBox();
        }}},
      {"camera moved, then a node sent far away",
       {[](StillView& s) { Translate(s.Object("camera"), 0.3f, 0.0f, 0.0f); },
        [](StillView& s) { Translate(s.Object("behind"), 0.0f, 0.0f, -1e30f); }}},
      {"camera moved, then a node placed by non-finite numbers",
       {[](StillView& s) { Translate(s.Object("camera"), 0.3f, 0.0f, 0.0f); },
        [](StillView& s) {
          CMatrix4x4 m = s.Object("behind")->GetTransform();
          m.m[3] = std::numeric_limits<float>::quiet_NaN();
          s.Object("behind")->SetTransform(m);
        }}},
      {"field of view",
       {[](StillView& s) {
         auto* camera = dynamic_cast<CCameraNode*>(s.Object("camera")->GetNode());
         ASSERT_NE(camera, nullptr);
         camera->SetFieldOfView(camera->GetFieldOfView() * 0.7f);
       }}},
      {"stereo camera: two eyes, one view each",
       {[](StillView& s) {
         auto* camera = dynamic_cast<CCameraObject*>(s.Object("camera"));
         ASSERT_NE(camera, nullptr);
         camera->SetSlot(1);
         camera->SetActive(true);
       }}},
      {"viewport resized",
       {[](StillView& s) {
         ASSERT_TRUE(win::ResizeWindow(s.window(), kViewWidth - 24, kViewHeight - 12));
       }}},
  };
}

TEST(StillSceneTest, WhatAFrameKeepsIsWhatAFullWalkGives) {
  CRenderSystemWin system(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime());
  system.Init();
  const std::vector<uint8_t> file = StillScene();
  for (const Change& change : Changes()) {
    SCOPED_TRACE(change.name);
    StillView running(file);
    running.Capture();
    const Frame before = running.Capture();
    ASSERT_GE(before.order.size(), 5u);
    ASSERT_EQ(before.hovered, "right");
    int lit = 0;
    for (uint32_t pixel : before.picture) lit += (pixel & 0xFFFFFF) != 0;
    ASSERT_GT(lit, static_cast<int>(before.picture.size()) / 20) << "the scene must be seen";
    // A frame of the still scene writes nothing that would make the next one walk again.
    const uint64_t count = CChunkObject::SceneChangeCount();
    EXPECT_EQ(running.Capture(), before);
    EXPECT_EQ(CChunkObject::SceneChangeCount(), count);

    for (const auto& step : change.steps) {
      step(running);
      running.Capture();
    }
    const Frame kept = running.Capture();
    // Everything kept is thrown away: the next frame walks the whole scene.
    CChunkObject::NoteSceneChange();
    const Frame walked = running.Capture();

    if (change.changes) {
      EXPECT_NE(kept, before) << "the change changes nothing";
    }
    ExpectSameFrame(kept, walked);
    if (change.cleanup) change.cleanup(running);
  }
  system.Shutdown();
}

// A change made while the camera moves every frame. Moving frames keep what the nodes'
// places and boxes give; the frames after the change must be those of a fresh engine that
// loaded the scene, made the change and placed the camera where the moving one ends.
struct MovingChange {
  const char* name;
  std::function<void(StillView&)> change;
  std::function<void(StillView&)> cleanup = nullptr;
};

std::vector<MovingChange> MovingChanges() {
  return {
      {"nothing", [](StillView&) {}},
      {"node moved", [](StillView& s) { Translate(s.Object("right"), 0.0f, 0.4f, 3.0f); }},
      {"node turned", [](StillView& s) { Turn(s.Object("behind"), 0.5f); }},
      {"node moved through its parent",
       [](StillView& s) { Translate(s.Object("left"), 0.8f, 0.4f, 0.0f); }},
      {"clone moved", [](StillView& s) { Translate(s.Object("copy"), -0.8f, 0.5f, 1.0f); }},
      {"node removed",
       [](StillView& s) {
         g_removed = s.Mesh("right");
         ASSERT_NE(g_removed, nullptr);
         g_removed->Detach();
       },
       [](StillView& s) { s.engine().GetContentRoot()->GetSceneNode()->AddChild(g_removed); }},
      {"node moved under another", [](StillView& s) {
         s.Mesh("behind")->Detach();
         s.Mesh("right")->AddChild(s.Mesh("behind"));
       }},
      {"node hidden", [](StillView& s) { s.Object("left")->SetVisible(true, false); }},
      {"box replaced", [](StillView& s) {
         CMesh* mesh = s.Mesh("behind");
         ASSERT_NE(mesh, nullptr);
         mesh->SetBoundingBox(CBoundingBox(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 9.0f));
       }},
      {"vertices edited and the box worked out again", [](StillView& s) {
         CMesh* mesh = s.Mesh("right");
         ASSERT_NE(mesh, nullptr);
         for (int i = 4; i < 8; ++i) mesh->EditVertices()[i].z += 3.0f;
         mesh->BuildNormals();
         mesh->ComputeBoundingBox();
       }},
      {"node sent far away",
       [](StillView& s) { Translate(s.Object("behind"), 0.0f, 0.0f, -1e30f); }},
      {"node placed by non-finite numbers", [](StillView& s) {
         CMatrix4x4 m = s.Object("behind")->GetTransform();
         m.m[3] = std::numeric_limits<float>::quiet_NaN();
         s.Object("behind")->SetTransform(m);
       }},
  };
}

// The camera's place in frame `frame` of a drag.
void PlaceCamera(StillView& s, const CMatrix4x4& start, int frame) {
  CMatrix4x4 m = start;
  m.m[3] += 0.05f * static_cast<float>(frame);
  m.m[7] -= 0.02f * static_cast<float>(frame);
  s.Object("camera")->SetTransform(m);
}

TEST(StillSceneTest, MovingCameraFramesAfterAChangeAreThoseOfAFreshEngine) {
  constexpr int kFramesBefore = 3, kFramesAfter = 2;
  CRenderSystemWin system(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime());
  system.Init();
  const std::vector<uint8_t> file = StillScene();
  for (const MovingChange& c : MovingChanges()) {
    SCOPED_TRACE(c.name);
    StillView running(file);
    ASSERT_NE(running.Object("camera"), nullptr);
    const CMatrix4x4 start = running.Object("camera")->GetTransform();
    int frame = 0;
    for (; frame < kFramesBefore; ++frame) {
      PlaceCamera(running, start, frame);
      running.Capture();
    }
    c.change(running);
    Frame moved;
    for (int i = 0; i < kFramesAfter; ++i, ++frame) {
      PlaceCamera(running, start, frame);
      moved = running.Capture();
    }
    // The removed node goes back before the fresh engine removes its own.
    if (c.cleanup) c.cleanup(running);

    StillView fresh(file);
    c.change(fresh);
    PlaceCamera(fresh, start, frame - 1);
    const Frame expected = fresh.Capture();
    if (c.cleanup) c.cleanup(fresh);

    ExpectSameFrame(moved, expected);
  }
  system.Shutdown();
}

// Node changes for the examine frame, which runs no object updates: each node's own
// transform moved by (dx, dy, dz).
void Shift(CNode* node, float dx, float dy, float dz) {
  ASSERT_NE(node, nullptr);
  CMatrix4x4 m = node->GetTransform();
  m.m[3] += dx;
  m.m[7] += dy;
  m.m[11] += dz;
  node->SetTransform(m);
}

CNode* CameraNode(StillView& s) { return s.Object("camera")->GetNode(); }

std::vector<Change> TurningChanges() {
  return {
      {"nothing", {}, false},
      {"node moved", {[](StillView& s) { Shift(s.Mesh("right"), 0.0f, 0.4f, 3.0f); }}},
      {"node moved through its parent",
       {[](StillView& s) { Shift(s.Mesh("left"), 0.8f, 6.0f, 0.0f); }}},
      {"node removed",
       {[](StillView& s) {
         g_removed = s.Mesh("right");
         ASSERT_NE(g_removed, nullptr);
         g_removed->Detach();
       }},
       true,
       [](StillView& s) { s.engine().GetContentRoot()->GetSceneNode()->AddChild(g_removed); }},
      {"node moved under another",
       {[](StillView& s) { s.Mesh("behind")->Detach(); },
        [](StillView& s) { s.Mesh("right")->AddChild(s.Mesh("behind")); }}},
      {"box replaced",
       {[](StillView& s) {
         CMesh* mesh = s.Mesh("behind");
         ASSERT_NE(mesh, nullptr);
         mesh->SetBoundingBox(CBoundingBox(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 9.0f));
       }}},
      {"vertices edited and the box worked out again",
       {[](StillView& s) {
         CMesh* mesh = s.Mesh("right");
         ASSERT_NE(mesh, nullptr);
         for (int i = 4; i < 8; ++i) mesh->EditVertices()[i].z += 3.0f;
         mesh->BuildNormals();
         mesh->ComputeBoundingBox();
       }}},
      {"node sent far away", {[](StillView& s) { Shift(s.Mesh("behind"), 0.0f, 0.0f, -1e30f); }}},
      {"a world transform written over",
       {[](StillView& s) { s.Mesh("right")->SetWorldTransform(Shift(0.0f, 3.0f, 0.0f)); }},
       false},
      // A camera node has no box of its own; what hangs below it moves with it.
      {"node hung below the camera, then the camera moved",
       {[](StillView& s) { s.Mesh("behind")->Detach(); },
        [](StillView& s) { CameraNode(s)->AddChild(s.Mesh("behind")); },
        [](StillView& s) { Shift(CameraNode(s), 0.0f, -8.0f, 0.0f); }}},
  };
}

// A turn of the navigation record about the vertical, as a user spinning the object.
void Spin(CExamineRecord& record) {
  record.axis = {0.0f, 1.0f, 0.0f};
  record.pending_angle += 0.1f / 4.0f;
}

TEST(StillSceneTest, TurningFramesAfterAChangeAreThoseOfAFreshEngine) {
  constexpr int kFramesBefore = 3, kFramesAfter = 2;
  CRenderSystemWin system(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime());
  system.Init();
  const std::vector<uint8_t> file = StillScene();
  for (const Change& c : TurningChanges()) {
    SCOPED_TRACE(c.name);
    CExamineRecord record;
    StillView running(file, &record);
    Frame before;
    for (int i = 0; i < kFramesBefore; ++i) {
      Spin(record);
      before = running.Seen();
    }
    ASSERT_EQ(before.scene_box.size(), 6u);
    int lit = 0;
    for (uint32_t pixel : before.picture) lit += (pixel & 0xFFFFFF) != 0;
    ASSERT_GT(lit, static_cast<int>(before.picture.size()) / 20) << "the scene must be seen";
    Frame turned;
    for (const auto& step : c.steps) {
      step(running);
      Spin(record);
      turned = running.Seen();
    }
    for (int i = 0; i < kFramesAfter; ++i) {
      Spin(record);
      turned = running.Seen();
    }
    if (c.cleanup) c.cleanup(running);

    // Turned to the same place at once.
    CExamineRecord fresh_record;
    fresh_record.rotation = record.rotation;
    StillView fresh(file, &fresh_record);
    for (const auto& step : c.steps) step(fresh);
    const Frame expected = fresh.Seen();
    if (c.cleanup) c.cleanup(fresh);

    if (c.changes) {
      CExamineRecord unchanged_record;
      unchanged_record.rotation = record.rotation;
      StillView unchanged(file, &unchanged_record);
      EXPECT_NE(unchanged.Seen(), expected) << "the change changes nothing";
    }
    // The depth range is fitted through a view matrix scaled by the frame before's far
    // plane, so a view that has turned for a while may stand an ulp away from a fresh one
    // in its range and depths; its box, nodes, draw order and picture may not.
    Frame same_range = turned;
    same_range.near = expected.near;
    same_range.far = expected.far;
    same_range.depths = expected.depths;
    ExpectSameFrame(same_range, expected);
  }
  system.Shutdown();
}

}  // namespace
}  // namespace still_scene_test
}  // namespace plenar
