// Meshes keep what a pick worked out for their place in the view from one pick to the
// next. After every change of the scene, the camera or the pointer, a running view that
// picked before must answer every window point as a fresh engine that loaded the same scene
// and made the same change.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/window/window_system.h"
#include "player/behaviour/event.h"
#include "player/device/render_device.h"
#include "player/engine/content_root.h"
#include "player/engine/engine.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_view.h"
#include "player/render/render_system_win.h"
#include "player/render/renderer.h"
#include "player/scene/camera_node.h"
#include "player/scene/mesh.h"
#include "player/scene/projection.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace pick_reuse_test {
namespace {

namespace win = platform::window;

constexpr int32_t kViewWidth = 96;
constexpr int32_t kViewHeight = 72;
constexpr int32_t kStep = 4;  // the window points asked, every kStep pixels each way

std::vector<uint8_t> PickScene() {
  std::string text = testing::CrateSceneStart("picks", 14, 9);
  text += testing::CubeMeshNode("left", 10, "-2.4 0.6 -1", 0);
  text += testing::CubeMeshNode("right", 11, "2.2 -0.5 -2", 0);
  text += testing::CubeMeshNode("behind", 12, "-1.6 0.2 -4", 0);
  text += "object MMES parent 8 { clonenode \"copy\" 13 10 at 0.2 -2.2 -3 }\n";
  text += "object CMRA parent 8 { cameranode \"camera\" 14 at 0.3 0.2 9 }\n";
  return testing::PackFile(text);
}

// One window point's answer: the picked object's name and the nearest hit of the scene's
// nodes, depth and texture point bit for bit.
struct Answer {
  std::string object;
  bool hit = false;
  std::string node;
  int32_t face = -1;
  uint32_t depth = 0, u = 0, v = 0;
  bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& a, std::ostream* out) {
  *out << "{" << a.object << ", " << (a.hit ? a.node : "no hit") << " face " << a.face << "}";
}

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof(b));
  return b;
}

class PickView : public testing::WindowEngine {
 public:
  explicit PickView(const std::vector<uint8_t>& file)
      : WindowEngine(file, kViewWidth, kViewHeight) {}

  Answer At(int16_t x, int16_t y) {
    Answer answer;
    CPropertyObject* picked = engine().PickNode(view(), x, y);
    if (picked) answer.object = picked->GetName() ? picked->GetName() : "";
    // The same ray through the scene's nodes, for what the object alone does not show.
    CRenderDevice* device = view()->GetRenderer()->GetDevice();
    CMatrix4x4 view_matrix;
    view()->GetProjection()->GetViewMatrix(&view_matrix);
    const int32_t width = view()->GetViewport()->GetWidth();
    const int32_t height = view()->GetViewport()->GetHeight();
    const float u = 2.0f * x / static_cast<float>(width) - 1.0f;
    const float v = 1.0f - 2.0f * y / static_cast<float>(height);
    const CPickHit hit = PickNodes(engine().GetContentRoot()->GetSceneNode(), view_matrix, u, v,
                                   device->GetNearLimit());
    answer.hit = hit.hit;
    if (hit.hit) {
      answer.node = hit.node && hit.node->GetName() ? hit.node->GetName() : "";
      answer.face = hit.face_index;
      answer.depth = Bits(hit.depth);
      answer.u = Bits(hit.u);
      answer.v = Bits(hit.v);
    }
    return answer;
  }
  // Every kStep-th window point, with the pointer at `offset` within each cell.
  std::vector<Answer> All(int offset = 0) {
    std::vector<Answer> answers;
    for (int32_t y = offset; y < kViewHeight; y += kStep) {
      for (int32_t x = offset; x < kViewWidth; x += kStep) {
        answers.push_back(At(static_cast<int16_t>(x), static_cast<int16_t>(y)));
      }
    }
    return answers;
  }
};

using testing::Translate;
using testing::Turn;

struct Change {
  const char* name;
  // Made on the running view, a frame drawn after each (a pick sees the scene as last
  // drawn), and all of them on the fresh engine before it draws and picks.
  std::vector<std::function<void(PickView&)>> steps;
  // Where in each cell the pointer is after the change (a pointer that moved).
  int offset = 0;
  bool changes = true;  // whether some answer differs from the one before the change
};

std::vector<Change> Changes() {
  return {
      {"pointer moved", {}, 2},
      {"node moved under a still pointer",
       {[](PickView& p) { Translate(p.Object("left"), 0.7f, 0.3f, 0.0f); }}},
      {"node turned", {[](PickView& p) { Turn(p.Object("right"), 0.4f); }}},
      {"node moved in front of another",
       {[](PickView& p) { Translate(p.Object("behind"), 0.0f, 0.0f, 4.5f); }}},
      {"clone moved", {[](PickView& p) { Translate(p.Object("copy"), -0.8f, 0.5f, 1.0f); }}},
      {"camera moved", {[](PickView& p) { Translate(p.Object("camera"), 0.6f, -0.3f, 0.0f); }}},
      {"camera turned", {[](PickView& p) { Turn(p.Object("camera"), 0.08f); }}},
      {"field of view", {[](PickView& p) {
         auto* camera = dynamic_cast<CCameraNode*>(p.Object("camera")->GetNode());
         ASSERT_NE(camera, nullptr);
         camera->SetFieldOfView(camera->GetFieldOfView() * 0.7f);
       }}},
      {"viewport resized", {[](PickView& p) {
         ASSERT_TRUE(win::ResizeWindow(p.window(), kViewWidth - 24, kViewHeight - 12));
       }}},
      {"node hidden", {[](PickView& p) { p.Object("left")->SetVisible(true, false); }}},
      {"node hidden and shown again",
       {[](PickView& p) { p.Object("left")->SetVisible(true, false); },
        [](PickView& p) { p.Object("left")->SetVisible(false, false); }},
       0,
       false},
      {"clone hidden", {[](PickView& p) { p.Object("copy")->SetVisible(true, false); }}},
      {"node made unpickable", {[](PickView& p) { p.Mesh("right")->SetPickable(false); }}},
      {"node removed from the scene and added under another",
       {[](PickView& p) {
          CMesh* left = p.Mesh("left");
          CMesh* right = p.Mesh("right");
          ASSERT_TRUE(left && right);
          left->Detach();
        },
        [](PickView& p) {
          CMesh* left = p.Mesh("left");
          CMesh* right = p.Mesh("right");
          ASSERT_TRUE(left && right);
          right->AddChild(left);
        }}},
      {"vertices edited", {[](PickView& p) {
         CMesh* mesh = p.Mesh("left");
         ASSERT_NE(mesh, nullptr);
         for (int i = 0; i < 4; ++i) mesh->EditVertices()[i].z += 0.9f;
         mesh->BuildNormals();
       }}},
  };
}

TEST(PickReuseTest, EveryChangeGivesTheAnswersOfAFreshEngine) {
  CRenderSystemWin system(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime());
  system.Init();
  const std::vector<uint8_t> file = PickScene();
  for (const Change& change : Changes()) {
    SCOPED_TRACE(change.name);
    PickView running(file);
    running.Draw();
    const std::vector<Answer> before = running.All();
    // Picked twice: the second time from what the first kept.
    ASSERT_EQ(running.All(), before);
    int hits = 0;
    for (const Answer& a : before) hits += a.hit;
    ASSERT_GT(hits, static_cast<int>(before.size()) / 10) << "the scene must be in the way";

    for (const auto& step : change.steps) {
      step(running);
      running.Draw();
    }
    const std::vector<Answer> after = running.All(change.offset);

    PickView fresh(file);
    fresh.Draw();
    for (const auto& step : change.steps) step(fresh);
    fresh.Draw();
    const std::vector<Answer> expected = fresh.All(change.offset);

    if (change.changes) {
      EXPECT_NE(after, before) << "the change changes no answer";
    }
    ASSERT_EQ(after.size(), expected.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i], expected[i])
          << "point " << i << ": " << after[i].node << " against " << expected[i].node;
    }
  }
  system.Shutdown();
}

// The hover step picks only when something would take its answer; whatever it skips, the
// cursor over an object shows what a click on it would do.
TEST(PickReuseTest, HoverStepShowsWhetherAClickWouldBeTaken) {
  CRenderSystemWin system(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime());
  system.Init();
  struct Case {
    const char* name;
    int32_t event_kind;  // -1: none
    bool active;
    const char* cursor;
  };
  const Case kCases[] = {
      {"nothing takes a click", -1, true, "clickable cursor off"},
      {"left click on any object", kEventLeftClickOnObject, true, "clickable cursor on"},
      {"right click on any object", kEventRightClickOnObject, true, "clickable cursor on"},
      {"middle click on any object", kEventMiddleClickOnObject, true, "clickable cursor on"},
      {"inactive click event", kEventLeftClickOnObject, false, "clickable cursor off"},
      {"key press only", kEventKeyPress, true, "clickable cursor off"},
  };
  const std::vector<uint8_t> file = PickScene();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PickView running(file);
    running.Draw();
    // The pointer at the centre of the cube on the left (convex, so the centre is on it).
    int32_t sum_x = 0, sum_y = 0, count = 0;
    for (int16_t py = 0; py < kViewHeight; py += 2) {
      for (int16_t px = 0; px < kViewWidth; px += 2) {
        if (running.At(px, py).object != "left") continue;
        sum_x += px;
        sum_y += py;
        ++count;
      }
    }
    ASSERT_GT(count, 0) << "the cube must be in view";
    const auto x = static_cast<int16_t>(sum_x / count);
    const auto y = static_cast<int16_t>(sum_y / count);
    running.engine().HoverPosition().Store(x, y);
    ASSERT_EQ(running.At(x, y).object, "left");
    if (c.event_kind >= 0) running.engine().AddEvent(c.event_kind)->SetActive(c.active);
    running.engine().HoverStep(running.view());
    const std::vector<std::string> calls = running.engine().GetCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), c.cursor);
  }
  system.Shutdown();
}

}  // namespace
}  // namespace pick_reuse_test
}  // namespace plenar
