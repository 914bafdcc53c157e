#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/window/window_system.h"
#include "player/engine/content_root.h"
#include "player/engine/engine.h"
#include "player/engine/examine_record.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_view.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/render/image32.h"
#include "player/render/overlay_item.h"
#include "player/render/render_device_soft.h"
#include "player/render/render_layer.h"
#include "player/render/renderer.h"
#include "player/scene/background.h"
#include "player/scene/camera_node.h"
#include "player/scene/property_set_format.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/feed_producer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/property_set_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar {
namespace {

using Log = std::vector<std::string>;

// A software-capable presenter without a device that records the frame calls.
class RecordingPresenter : public CWindowPresenter {
 public:
  RecordingPresenter(std::string name, Log* log) : name_(std::move(name)), log_(log) {}
  CRenderDevice* GetDevice() override { return device.get(); }
  bool SetDevice(CRenderDevice*) override { return true; }
  bool SetBackground(const CBackgroundImage* b) override {
    return Add("background " + (b ? std::to_string(b->GetColour()) : std::string("null")));
  }
  bool BeginFrame() override {
    Add("begin");
    return begin_ok;
  }
  bool EndFrame() override { return Add("end"); }
  bool Clear() override { return Add("clear"); }
  bool Present() override { return Add("present"); }
  bool SetTargetRect(int, int, int, int, int) override { return true; }
  bool Attach(int w, int h) override {
    attached_width_ = w;
    attached_height_ = h;
    return Add("attach " + std::to_string(w) + "x" + std::to_string(h));
  }
  bool SetSampling(int x, int) override { return Add("sampling " + std::to_string(x)); }
  bool Invalidate() override { return Add("invalidate"); }
  uint32_t GetCapabilities() const override { return kSoftware; }
  bool SetStereoMode(int mode) override { return Add("stereo " + std::to_string(mode)); }
  bool SelectEye(int eye) override { return Add("eye " + std::to_string(eye)); }
  bool SetAccumulate(bool on) override {
    if (on != accumulate_) Add(on ? "accumulate on" : "accumulate off");
    if (!on) refined_ = 0;
    accumulate_ = on;
    return true;
  }
  bool IsAccumulationDone() const override { return accumulate_ && refined_ >= 25; }
  bool SetWindow(uint32_t) override { return true; }
  bool RefreshPalette() override { return true; }
  bool SelectPalette(uintptr_t) override { return true; }
  void CountRefinement() {
    if (accumulate_) ++refined_;
  }

  bool begin_ok = true;
  std::unique_ptr<CRenderDevice> device;

 private:
  bool Add(const std::string& call) {
    log_->push_back(name_.empty() ? call : name_ + ":" + call);
    if (call == "present") CountRefinement();
    return true;
  }
  std::string name_;
  Log* log_;
  int refined_ = 0;
};

class RecordingEngine : public CHeadlessEngine {
 public:
  // The world's stop in the base destructors would still reach the presenters' log.
  ~RecordingEngine() override {
    while (CRenderView* view = GetFirstView()) DeleteView(view);
  }
  CRendererWin* CreateRenderer(uint32_t mode_flags) override {
    auto* renderer = new CRendererWin;
    renderer->SetModeFlags(mode_flags);
    auto* presenter = new RecordingPresenter(next_name, &log);
    presenters.push_back(presenter);
    renderer->AddPresenter(presenter);
    return renderer;
  }
  Log log;
  std::string next_name;
  std::vector<RecordingPresenter*> presenters;
};

// Only the calls that make up a frame.
Log FrameCalls(const Log& log) {
  Log out;
  for (const std::string& call : log) {
    if (call.find("clear") != std::string::npos || call.find("eye") != std::string::npos ||
        call.find("begin") != std::string::npos || call.find("end") != std::string::npos ||
        call.find("present") != std::string::npos || call.find("attach") != std::string::npos ||
        call.find("stereo") != std::string::npos) {
      out.push_back(call);
    }
  }
  return out;
}

TEST(FrameTest, ViewFrameSequences) {
  struct Case {
    const char* name;
    int slot;  // the camera's configured slot, 255 without a stereo camera
    Log calls;
  } cases[] = {
      {"mono", 255, {"attach 320x240", "clear", "eye 0", "begin", "end", "present"}},
      {"stereo 1",
       1,
       {"stereo 1", "attach 320x240", "clear", "eye 0", "begin", "end", "eye 1", "begin", "end",
        "present"}},
      {"stereo 2",
       2,
       {"stereo 2", "attach 320x240", "clear", "eye 0", "begin", "end", "eye 1", "begin", "end",
        "present"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingEngine engine;
    engine.SetInteractive(true);
    CRenderView* view = engine.CreateView(1, false, 7);
    ASSERT_NE(view->GetRenderer(), nullptr);
    if (c.slot != 255) {
      auto* camera = new CCameraObject(&engine);
      engine.AddCameraToTree(camera, nullptr);
      camera->SetSlot(static_cast<uint8_t>(c.slot));
      camera->SetActive(true);
      view->SetCamera(camera);
    }
    engine.log.clear();
    EXPECT_TRUE(EngineUpdate(&engine, true, false, true));
    EXPECT_EQ(FrameCalls(engine.log), c.calls);
    if (c.slot != 255) {
      EXPECT_EQ(view->GetRenderer()->GetModeFlags(), 1u);
    }
  }
}

// An object of the tree that logs the messages around each view's drawing.
class DrawWatcher : public CChunkObject {
 public:
  DrawWatcher(std::string name, Log* log, bool takes) : name_(std::move(name)), log_(log) {
    if (takes) TakeViewDrawMessages();
  }
  int HandleMessage(int id, MessageArg, MessageArg, CChunkObject*) override {
    if (id == kMsgBeforeViewDraw || id == kMsgAfterViewDraw) {
      log_->push_back(name_ + " " + std::to_string(id));
    }
    return 0;
  }

 private:
  std::string name_;
  Log* log_;
};

// The messages go round every view's drawing, for each eye, while an object that takes them
// exists; without one no tree is walked to send them.
TEST(FrameTest, ViewDrawMessagesWhileAnObjectTakesThem) {
  const Log eye0 = {"clear", "eye 0", "begin"};
  const Log sent = {"other 1003", "taker 1003", "other 1005", "taker 1005"};
  const auto join = [](std::initializer_list<Log> parts) {
    Log out;
    for (const Log& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  const Log eye1 = {"end", "eye 1", "begin"};
  const Log last = {"end", "present"};
  for (int slot : {255, 1}) {
    SCOPED_TRACE(slot);
    RecordingEngine engine;
    engine.SetInteractive(true);
    CRenderView* view = engine.CreateView(1, false, 7);
    ASSERT_NE(view->GetRenderer(), nullptr);
    if (slot != 255) {
      auto* camera = new CCameraObject(&engine);
      engine.AddCameraToTree(camera, nullptr);
      camera->SetSlot(static_cast<uint8_t>(slot));
      camera->SetActive(true);
      view->SetCamera(camera);
    }
    CContentRoot* root = engine.GetContentRoot();
    ASSERT_NE(root, nullptr);
    EngineUpdate(&engine, true, false, true);  // the views' first frame sizes them

    const auto frame = [&engine] {
      engine.log.clear();
      EXPECT_TRUE(EngineUpdate(&engine, true, true, true));
      Log calls;
      for (const std::string& call : engine.log) {
        if (call == "clear" || call == "begin" || call == "end" || call == "present" ||
            call.starts_with("eye ") || call.starts_with("taker ") || call.starts_with("other ")) {
          calls.push_back(call);
        }
      }
      return calls;
    };
    const bool stereo = slot != 255;
    const Log quiet = stereo ? join({eye0, eye1, last}) : join({eye0, last});
    auto* other = new DrawWatcher("other", &engine.log, false);
    root->AddChild(other);
    EXPECT_EQ(frame(), quiet) << "no object takes them";

    auto* taker = new DrawWatcher("taker", &engine.log, true);
    ASSERT_TRUE(CChunkObject::AnyTakesViewDrawMessages());
    root->AddChild(taker);
    EXPECT_EQ(frame(), stereo ? join({eye0, sent, eye1, sent, last}) : join({eye0, sent, last}));
    taker->Detach();
    delete taker;
    EXPECT_FALSE(CChunkObject::AnyTakesViewDrawMessages());
    EXPECT_EQ(frame(), quiet);
  }
}

TEST(FrameTest, CameraLeavingStereoRestoresAnyPresenter) {
  RecordingEngine engine;
  engine.SetInteractive(true);
  CRenderView* view = engine.CreateView(1, false, 7);
  auto* camera = new CCameraObject(&engine);
  engine.AddCameraToTree(camera, nullptr);
  camera->SetSlot(2);
  camera->SetActive(true);
  view->SetCamera(camera);
  EngineUpdate(&engine, true, false, true);
  camera->SetActive(false);
  engine.log.clear();
  EngineUpdate(&engine, true, true, true);
  EXPECT_EQ(view->GetRenderer()->GetModeFlags(), 7u);
  EXPECT_EQ(FrameCalls(engine.log),
            (Log{"stereo 0", "attach 320x240", "clear", "eye 0", "begin", "end", "present"}));
}

TEST(FrameTest, LostSurfaceSkipsOnlyThatViewAndReattachesIt) {
  RecordingEngine engine;
  engine.SetInteractive(true);
  engine.next_name = "a";
  engine.CreateView(1, false, 7);
  engine.next_name = "b";
  engine.CreateView(2, false, 7);
  EngineUpdate(&engine, true, false, true);
  engine.presenters[0]->begin_ok = false;
  engine.log.clear();
  EXPECT_TRUE(EngineUpdate(&engine, true, true, true));
  EXPECT_EQ(FrameCalls(engine.log), (Log{"a:clear", "a:eye 0", "a:begin", "b:clear", "b:eye 0",
                                         "b:begin", "b:end", "b:present"}));
  engine.presenters[0]->begin_ok = true;
  engine.log.clear();
  EngineUpdate(&engine, true, true, true);
  EXPECT_EQ(FrameCalls(engine.log)[0], "a:attach 320x240");
  EXPECT_EQ(FrameCalls(engine.log)[1], "a:clear");
}

TEST(FrameTest, AdaptiveQualityCountsDownThenRefinesWhileStill) {
  platform::base::ManualClock clock(0);
  RecordingEngine engine;
  engine.BeginLoad(0);
  engine.EndLoad(false);
  engine.SetInteractive(true);
  engine.SetFrameRate(true, 10.0f);
  engine.CreateView(1, false, 7);
  std::vector<int> drawn;  // per update: 1 drawn, 0 not
  std::vector<std::string> accumulate;
  for (int frame = 0; frame < 40; ++frame) {
    clock.Set(static_cast<uint32_t>(frame * 100));
    engine.log.clear();
    drawn.push_back(EngineUpdate(&engine, true, false, true) ? 1 : 0);
    for (const std::string& call : engine.log) {
      if (call.rfind("accumulate", 0) == 0)
        accumulate.push_back(std::to_string(frame) + " " + call);
    }
  }
  // The idle clock starts on the second update (the first settles the loaded scene) and
  // reaches the idle delay (1 s) at update 11: every update draws until then, then the
  // three countdown frames, then 25 refinement frames and nothing after.
  std::vector<int> want(40, 0);
  for (int i = 0; i < 11 + 3 + 25; ++i) want[i] = 1;
  EXPECT_EQ(drawn, want);
  EXPECT_EQ(accumulate, (std::vector<std::string>{"14 accumulate on"}));
}

TEST(FrameTest, QualityModesWithoutRefinementAndDrawFalse) {
  for (int16_t mode : {1, 2}) {
    platform::base::ManualClock clock(0);
    RecordingEngine engine;
    engine.BeginLoad(0);
    engine.EndLoad(false);
    engine.SetQualityMode(mode);
    engine.SetInteractive(true);
    engine.SetFrameRate(true, 10.0f);
    engine.CreateView(1, false, 7);
    std::vector<int> drawn;
    for (int frame = 0; frame < 40; ++frame) {
      clock.Set(static_cast<uint32_t>(frame * 100));
      drawn.push_back(EngineUpdate(&engine, true, false, true) ? 1 : 0);
    }
    std::vector<int> want(40, 0);
    for (int i = 0; i < 11 + 3; ++i) want[i] = 1;
    EXPECT_EQ(drawn, want) << mode;
    engine.log.clear();
    EXPECT_FALSE(EngineUpdate(&engine, false, true, true));
    EXPECT_TRUE(FrameCalls(engine.log).empty());
  }
}

TEST(FrameTest, ExamineFrameDrawsEveryUpdateWithTheRecordsBackground) {
  RecordingEngine engine;
  EXPECT_FALSE(EngineUpdate(&engine, true, false, true));  // no record
  CExamineRecord record;
  engine.SetExamineRecord(&record);
  engine.CreateView(1, false, 7);
  record.background_changed = true;
  record.background_colour = 0xFF123456;
  record.pending_angle = 0.25f;
  EXPECT_TRUE(EngineUpdate(&engine, true, false, true));
  EXPECT_FALSE(record.background_changed);
  EXPECT_EQ(record.pending_angle, 0.0f);
  EXPECT_EQ(record.diagonal, 1.0f);  // an empty scene counts as unit size
  Log calls;
  for (const std::string& call : engine.log) {
    if (call.rfind("background", 0) == 0 || call == "clear" || call == "accumulate off") {
      calls.push_back(call);
    }
  }
  EXPECT_EQ(calls, (Log{"background 1193046", "clear"}));
  engine.log.clear();
  EXPECT_TRUE(EngineUpdate(&engine, true, false, true));
  EXPECT_EQ(FrameCalls(engine.log), (Log{"clear", "eye 0", "begin", "end", "present"}));
  engine.RequestStereoToggle();
  engine.log.clear();
  EXPECT_TRUE(EngineUpdate(&engine, true, false, true));
  EXPECT_EQ(FrameCalls(engine.log), (Log{"stereo 1", "clear", "eye 0", "begin", "end", "eye 1",
                                         "begin", "end", "present"}));
}

TEST(FrameTest, ViewportSizesAndFixedRectangles) {
  RecordingEngine engine;
  CRenderView* view = engine.CreateView(1, false, 7);
  CViewport* viewport = view->GetViewport();
  EXPECT_FALSE(viewport->Resize(0, 10, true));
  EXPECT_TRUE(viewport->Resize(400, 300, false));
  EXPECT_FLOAT_EQ(view->GetProjection()->GetHorizontalExtent(), 1.0f);
  EXPECT_FLOAT_EQ(view->GetProjection()->GetVerticalExtent(), 0.75f);
  EXPECT_FALSE(viewport->Resize(400, 300, false));
  EXPECT_TRUE(viewport->Resize(400, 300, true));
  EXPECT_TRUE(viewport->Resize(300, 400, false));
  EXPECT_FLOAT_EQ(view->GetProjection()->GetHorizontalExtent(), 0.75f);
  view->SetFixedRect(10, 20, 110, 220);
  engine.ResizeView(view, 50, 60, false);
  int32_t left, top, width, height;
  ASSERT_TRUE(view->GetWindowRect(&left, &top, &width, &height));
  EXPECT_EQ(left, 10);
  EXPECT_EQ(top, 20);
  EXPECT_EQ(width, 50);
  EXPECT_EQ(height, 60);
  // No size, no pick: the window point has no place in the view.
  view->ResetViewport(1);
  EXPECT_EQ(engine.PickNode(view, 5, 5), nullptr);
}

}  // namespace
}  // namespace plenar

namespace plenar {
namespace {

// Rotation about a unit axis by angle, in double precision (Rodrigues).
void ReferenceRotation(double x, double y, double z, double angle, double out[9]) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  const double r[9] = {t * x * x + c,     t * x * y - s * z, t * x * z + s * y,
                       t * x * y + s * z, t * y * y + c,     t * y * z - s * x,
                       t * x * z - s * y, t * y * z + s * x, t * z * z + c};
  for (int i = 0; i < 9; ++i) out[i] = r[i];
}

TEST(DragNavigationTest, TrackballAgainstDoublePrecision) {
  CHeadlessEngine engine;
  const float drags[][2] = {{100, 0}, {0, -37}, {250, 310}, {-3, 1}};
  for (const auto& d : drags) {
    for (int mode : {3, 14}) {
      CMatrix4x4 m;
      m.SetIdentity();
      engine.ComputeNavigationMatrix(mode, d[0], d[1], &m);
      const double dx = d[0], dy = d[1];
      const double k = 1 / std::sqrt(dx * dx + dy * dy + 1048576.0);
      const double sense = mode == 3 ? -1 : 1;
      const double wx = sense * k * dy, wy = sense * k * dx;
      const double length = std::sqrt(wx * wx + wy * wy);
      double ref[9];
      ReferenceRotation(wx / length, wy / length, 0, 4 * std::asin(length), ref);
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
          EXPECT_NEAR(*m.ElementAt(r, c), ref[3 * r + c], 2e-6) << mode << " " << dx << "," << dy;
        }
      }
    }
  }
  // 100 pixels along X turns by about 0.3894 radians.
  CMatrix4x4 m;
  engine.ComputeNavigationMatrix(3, 100, 0, &m);
  EXPECT_NEAR(std::acos(*m.ElementAt(0, 0)), 0.3894, 1e-4);
}

TEST(DragNavigationTest, TranslationsScaleByRadiusAndBinding) {
  CHeadlessEngine engine;
  // No mesh objects: radius 0 and no translation at all.
  CMatrix4x4 m;
  m.SetIdentity();
  engine.ComputeNavigationMatrix(7, 10, 10, &m);
  EXPECT_EQ(m.GetTranslation().x, 0.0f);
  EXPECT_EQ(engine.GetSceneRadius(), 0.0f);

  CTransformObject target(&engine);
  engine.SetArcballTarget(&target);
  target.DragMatrix().SetIdentity();
  engine.DragArcball(2, 0, 0);  // trackball, no movement: still a pending drag
  EXPECT_TRUE(target.IsDragPending());
  EXPECT_TRUE(engine.HasArcballMoved());
  EXPECT_EQ(*target.DragMatrix().ElementAt(0, 0), 1.0f);
  engine.DragArcball(8, 5, 5);  // not a button: nothing
  EXPECT_EQ(target.DragMatrix().GetTranslation().z, 0.0f);
}

}  // namespace
}  // namespace plenar

namespace plenar {
namespace {

TEST(FrameInputTest, PointerRecordsAndTheMouseDevices) {
  RecordingEngine engine;
  engine.SetInteractive(true);
  CRenderView* view = engine.CreateView(1, false, 7);
  auto* mouse = new CMouseDevice;  // the engine owns its devices
  engine.AddMouseDevice(mouse);
  const CMouseDevice& device = *mouse;
  // Nothing posted: a press with no held buttons, a release of no button.
  engine.PostMouseDown(view, 1, 1, 2, 0);
  engine.PostMouseUp(view, 1, 1, 0, 0);
  EXPECT_EQ(engine.GetIncomingQueue().GetCount(), 0);
  // A press on empty space leaves no record for the event manager; the devices see it.
  engine.PostMouseDown(view, 10, 20, 2, 2);
  EngineUpdate(&engine, false, false, true);
  EXPECT_EQ(device.x, 10);
  EXPECT_EQ(device.buttons, 2);
  // Left and right held together drag with the middle button's mode.
  CTransformObject target(&engine);
  target.DragMatrix().SetIdentity();
  engine.SetArcballTarget(&target);
  engine.SetArcballBound(true);
  CEngine::ArcballBinding binding;
  binding.middle_mode = 0;  // a turn about X by dy
  engine.SetArcballBinding(&binding);
  engine.PostMouseMove(view, 10, 30, 3);
  EngineUpdate(&engine, false, false, true);
  EXPECT_TRUE(target.IsDragPending());
  EXPECT_NEAR(*target.DragMatrix().ElementAt(1, 1), std::cos(-10 * 0.0062831854f), 1e-6);
  EXPECT_EQ(device.buttons, 3);
  EXPECT_EQ(engine.GetLastMoveView(), view);
  engine.PostMouseUp(view, 10, 30, 2, 2);
  EngineUpdate(&engine, false, false, true);
  EXPECT_EQ(device.buttons, 1);
  engine.SetArcballTarget(nullptr);
  // A press posted for a view deleted before the frame is no hit.
  engine.PostMouseDown(view, 5, 5, 2, 2);
  engine.DeleteView(view);
  EngineUpdate(&engine, false, false, true);
  for (CPostedEvent* r = engine.GetFrameQueue().GetFirst(); r; r = CEventQueue::GetNext(r)) {
    EXPECT_EQ(r->GetCode(), kPostedWorldStep);
  }
  // Without advance posted records stay where they are.
  engine.PostEvent(kPostedWorldStep);
  EngineUpdate(&engine, false, false, false);
  EXPECT_GT(engine.GetIncomingQueue().GetCount(), 0);
}

TEST(FrameInputTest, ObjectClickEvents) {
  CHeadlessEngine engine;
  CTransformObject object(&engine);
  object.SetName("door");
  EXPECT_FALSE(engine.HasObjectClickEvent(nullptr, 15));
  CEvent* left = engine.AddEvent(kEventLeftClickOnObject);
  left->SetActive(true);
  EXPECT_TRUE(engine.HasObjectClickEvent(&object, 2));  // no list: any object
  EXPECT_FALSE(engine.HasObjectClickEvent(&object, 1));
  left->AddObjectName("window");
  EXPECT_FALSE(engine.HasObjectClickEvent(&object, 2));
  left->AddObjectName("door");
  EXPECT_TRUE(engine.HasObjectClickEvent(&object, 15));
  left->SetActive(false);
  EXPECT_FALSE(engine.HasObjectClickEvent(&object, 15));
}

}  // namespace
}  // namespace plenar

namespace plenar {
namespace {

TEST(LookupTest, ObjectsByIdAndMaterialsByName) {
  CHeadlessEngine engine;
  EXPECT_EQ(engine.FindObjectById(4242), nullptr);
  // Two objects whose properties carry one id: the one visited last answers.
  auto* first = new CTransformObject(&engine);
  auto* second = new CTransformObject(&engine);
  first->AddChild(engine.GetRootNode());
  second->AddChild(engine.GetRootNode());
  first->FindProperty("Name")->SetId(4242);
  second->FindProperty("Name")->SetId(4242);
  EXPECT_EQ(engine.FindObjectById(4242), second->FindProperty("Name"));
  EXPECT_EQ(engine.FindMaterial("none"), nullptr);
  EXPECT_EQ(engine.FindTextureBitmap(nullptr), nullptr);
}

}  // namespace
}  // namespace plenar

namespace plenar {
namespace {

TEST(FrameTest, NonFiniteCameraIsNotDrawn) {
  RecordingEngine engine;
  engine.SetInteractive(true);
  CRenderView* view = engine.CreateView(1, false, 7);
  auto* camera = new CCameraObject(&engine);
  engine.AddCameraToTree(camera, nullptr);
  CMatrix4x4 m;
  m.SetIdentity();
  m.SetTranslation(std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f);
  camera->SetTransform(m);
  engine.UpdateTransforms(engine.GetRootNode(), false);
  view->SetCamera(camera);
  engine.log.clear();
  EXPECT_FALSE(EngineUpdate(&engine, true, true, true));
  for (const std::string& call : engine.log) EXPECT_NE(call, "present");
}

}  // namespace
}  // namespace plenar

namespace plenar {
namespace {

TEST(FrameTest, KeptPaletteLocksEveryPresenter) {
  for (bool keep : {false, true}) {
    RecordingEngine engine;
    engine.CreateView(1, keep, 7);
    ASSERT_EQ(engine.presenters.size(), 1u);
    EXPECT_EQ(engine.presenters[0]->IsPaletteLocked(), keep);
  }
}

uint32_t ContentColour(CEngine& engine) {
  CBackgroundImage* image = engine.GetContentRoot()->GetBackgroundImage();
  return image ? image->GetColour() : 0xDEADu;
}

TEST(BackgroundTest, CopiesOfColoursAndPictures) {
  CHeadlessEngine engine;  // registers the image classes
  EXPECT_EQ(engine.CopyBackgroundImage(nullptr), nullptr);
  CBackgroundImage colour(0x123456u);
  std::unique_ptr<CBackgroundImage> copy = engine.CopyBackgroundImage(&colour);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetColour(), 0x123456u);
  EXPECT_EQ(copy->GetPicture(), nullptr);
  EXPECT_TRUE(copy->IsChanged());
  EXPECT_EQ(copy->GetChangeCount(), 2);

  const uint32_t pixels[4] = {1, 2, 3, 4};
  CBackgroundImage pictured(new CImage32("sky", 2, 2, pixels), 1);
  pictured.SetColour(0x00FF00u);
  copy = engine.CopyBackgroundImage(&pictured);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->GetPicture(), nullptr);
  EXPECT_NE(copy->GetPicture(), pictured.GetPicture());
  EXPECT_STREQ(copy->GetPicture()->GetName(), "bgtexture");
  EXPECT_EQ(copy->GetPicture()->GetParent(), copy.get());
  EXPECT_EQ(copy->GetPicture()->GetPixels()[3], 4u);
  EXPECT_EQ(copy->GetMode(), 1);
  EXPECT_EQ(copy->GetColour(), 0x00FF00u);

  // A picture that is no image class copies as the colour alone.
  CBackgroundImage plain(new CTextureBitmap(), 1);
  plain.SetColour(0x0000FFu);
  copy = engine.CopyBackgroundImage(&plain);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetPicture(), nullptr);
  EXPECT_EQ(copy->GetColour(), 0x0000FFu);
}

TEST(BackgroundTest, WorldStopRestoresTheBackgroundItStartedWith) {
  struct Case {
    const char* name;
    bool enabled;
    bool scene_background;  // the content root has one when the world starts
    uint32_t after_stop;
  } cases[] = {
      {"kept and restored", true, true, 0x112233u},
      {"none kept: black", true, false, 0x000000u},
      {"disabled: left alone", false, true, 0x445566u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingEngine engine;
    engine.SetSceneBackgroundEnabled(c.enabled);
    engine.CreateView(1, false, 7);
    if (c.scene_background) engine.ReplaceBackground(std::make_unique<CBackgroundImage>(0x112233u));
    engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
    EXPECT_EQ(engine.GetSceneBackground() != nullptr, c.enabled && c.scene_background);
    // A script changes the background; a second start keeps what the first one kept.
    engine.ReplaceBackground(std::make_unique<CBackgroundImage>(0x445566u));
    if (c.scene_background) engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
    if (engine.GetSceneBackground()) {
      EXPECT_EQ(engine.GetSceneBackground()->GetColour(), 0x112233u);
    }
    engine.log.clear();
    engine.StartStop(/*start=*/false, /*release_sound_manager=*/false);
    EXPECT_EQ(ContentColour(engine), c.after_stop);
    // The view hears of the restored background at once.
    const std::string sent = "background " + std::to_string(c.after_stop);
    EXPECT_EQ(std::count(engine.log.begin(), engine.log.end(), sent), c.enabled ? 1 : 0);
  }
}

TEST(BackgroundTest, FilesBackgroundReachesTheViewOnceRead) {
  for (bool interactive : {true, false}) {
    SCOPED_TRACE(interactive ? "view frame" : "examine frame");
    CExamineRecord record;
    RecordingEngine engine;
    if (interactive) {
      engine.SetInteractive(true);
    } else {
      engine.SetExamineRecord(&record);
    }
    engine.CreateView(1, false, 7);
    // As a loader attaches it: before its body is read.
    auto* image = new CBackgroundImage();
    image->SetReading(true);
    engine.GetContentRoot()->SetBackgroundImage(std::unique_ptr<CBackgroundImage>(image));
    engine.log.clear();
    EngineUpdate(&engine, true, false, true);
    // The body: its colour, read without counting a change.
    image->SetColour(0x203040u);
    image->SetReading(false);
    EngineUpdate(&engine, true, true, true);
    Log sent;
    for (const std::string& call : engine.log) {
      if (call.rfind("background", 0) == 0) sent.push_back(call);
    }
    EXPECT_EQ(sent, (Log{"background " + std::to_string(0x203040u)}));
  }
}

TEST(LookupTest, ChildrenByIndex) {
  CChunkObject parent;
  auto* a = new CChunkObject;
  auto* b = new CChunkObject;
  auto* c = new CChunkObject;
  a->SetIndex(7);
  b->SetIndex(9);
  c->SetIndex(9);
  parent.AddChild(a);
  parent.AddChild(b);
  parent.AddChild(c);
  EXPECT_EQ(CEngine::FindChildById(&parent, 9), b);
  EXPECT_EQ(CEngine::FindChildById(&parent, 8), nullptr);
  EXPECT_EQ(CEngine::FindChildById(nullptr, 7), nullptr);
}

// "OPSB" records: name, length, then the set.
std::vector<uint8_t> ObjectPropertySets() {
  using tools::StoredProperty;
  using tools::StoredValue;
  return tools::WriteToBytes([](CChunkStream& out) {
    tools::WriteChunk(out, MakeTag("JUNK"), [](CChunkStream& s) { s.WriteInt(5); });
    tools::WriteChunk(out, kTagObjectPropertySet, [](CChunkStream& s) {
      s.WriteString("door");
      s.WriteInt(1);
      const StoredProperty set[] = {
          {.type = kPropertyText, .name = "Colour", .value = StoredValue::Text("red")}};
      tools::WritePropertySet(s, set);
    });
    tools::WriteChunk(out, kTagObjectPropertySet, [](CChunkStream& s) {
      s.WriteString("ghost");  // no such object: its bytes are passed over
      s.WriteInt(6);
      s.WriteBytes("abcdef", 6);
    });
    tools::WriteChunk(out, kTagObjectPropertySet, [](CChunkStream& s) {
      s.WriteString("window");
      s.WriteInt(1);
      const StoredProperty set[] = {
          {.type = kPropertyInt, .name = "Panes", .value = StoredValue::Int(4)}};
      tools::WritePropertySet(s, set);
    });
    out.WriteInt(kTagEnd);
  });
}

TEST(LookupTest, ObjectPropertySets) {
  const std::vector<uint8_t> bytes = ObjectPropertySets();
  // Cut inside the last record's object name.
  const std::string text(bytes.begin(), bytes.end());
  const size_t damaged = text.rfind("window") + 3;
  for (size_t cut : {bytes.size(), damaged}) {
    SCOPED_TRACE(cut);
    CHeadlessEngine engine;
    for (const char* name : {"door", "window"}) {
      auto* object = new CTransformObject(&engine);
      object->SetName(name);
      object->AddChild(engine.GetRootNode());
    }
    CMemoryStream memory;
    memory.Write(bytes.data(), cut);
    auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
    const bool whole = cut == bytes.size();
    EXPECT_EQ(engine.ReadObjectPropertySets(*stream), whole);
    CPropertyObject* door = engine.GetRootNode()->FindByName("door");
    ASSERT_NE(door->FindProperty("Colour"), nullptr);  // read before the damage
    PropertyText text;
    ASSERT_TRUE(door->FindProperty("Colour")->current()->GetString(&text, 0));
    EXPECT_EQ(text, "red");
    EXPECT_EQ(engine.GetRootNode()->FindByName("window")->FindProperty("Panes") != nullptr, whole);
  }
}

// An overlay object: shows one overlay item.
class OverlayObject : public CPropertyObject {
 public:
  OverlayObject(CSceneEngine* engine, const void* item) : CPropertyObject(engine), item_(item) {}
  const void* GetBoundItem() const override { return item_; }

 private:
  const void* item_;
};

// A recording presenter with a real software device, so that picks reach the layers.
class PickingEngine : public RecordingEngine {
 public:
  CRendererWin* CreateRenderer(uint32_t mode_flags) override {
    CRendererWin* renderer = RecordingEngine::CreateRenderer(mode_flags);
    presenters.back()->device.reset(new CRenderDeviceSoft);
    return renderer;
  }
};

TEST(PickTest, OverlayItemsPickTheObjectsThatShowThem) {
  PickingEngine engine;
  CRenderView* view = engine.CreateView(1, false, 7);
  engine.ResizeView(view, 320, 240, false);
  CRenderDevice* device = view->GetRenderer()->GetDevice();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->Init());
  ASSERT_TRUE(device->SetSize(320, 240));
  CContentRoot* root = engine.GetContentRoot();
  auto* layer = new CRenderLayer("front", 6000, true, 0);
  layer->SetPickable(true);
  root->AddChild(layer);
  auto* item = new COverlayItem(true, 1.0f, 0.0f, kOverlayPixels, 0xFF112233u);
  item->SetFlags(item->GetFlags() | kOverlayPickable);
  layer->AddChild(item);
  root->Draw(*device);  // lays the item out over the whole view
  // Nobody shows the item: nothing is picked, though the walk ended there.
  EXPECT_EQ(engine.PickNode(view, 160, 120), nullptr);

  auto* unflagged = new CPropertyObject(&engine);  // not an overlay group
  unflagged->AddChild(engine.GetRootNode());
  (new OverlayObject(&engine, item))->AddChild(unflagged);
  EXPECT_EQ(engine.PickNode(view, 160, 120), nullptr);
  auto* group = new CPropertyObject(&engine);
  group->SetFlags(kObjectOverlayItem);
  group->AddChild(engine.GetRootNode());
  (new OverlayObject(&engine, nullptr))->AddChild(group);
  auto* shows = new OverlayObject(&engine, item);
  shows->AddChild(group);
  (new OverlayObject(&engine, item))->AddChild(group);
  EXPECT_EQ(engine.PickNode(view, 160, 120), shows);
}

}  // namespace
}  // namespace plenar

namespace plenar {
namespace {

// A cube of side 2 h and a start camera at (0, 0, z) that leaves its far distance unset.
std::string CubeAndCamera(const std::string& h = "1", const std::string& z = "6") {
  const std::string m = "-" + h;
  return R"(version "0951"
object AHEA method 1 {
  chunk AHSB {
    i32 951 6
    matrix 1 0 0 0  0 1 0 0  0 0 1 )" +
         z + R"(  0 0 0 1
  }
  end
}
object "OBJ " { str "scene" }
object NODE parent 2 { node "root" }
object MMES parent 3 {
  meshnode "cube" 7 {
    vertex )" +
         m + " " + m + " " + m + "  " + h + " " + m + " " + m + "  " + m + " " + h + " " + m +
         "  " + h + " " + h + " " + m + R"(
    vertex )" +
         m + " " + m + " " + h + "  " + h + " " + m + " " + h + "  " + m + " " + h + " " + h +
         "  " + h + " " + h + " " + h + R"(
    polygon 0 6 7 5 4
    polygon 0 3 2 0 1
  }
}
object CMRA parent 3 { cameranode "camera" 6 at 0 0 )" +
         z + R"( }
)";
}

// Packs the description and loads it the way a host does.
void Load(CEngine& engine, const std::string& description) {
  tools::RegisterScenePackStatements();
  std::vector<uint8_t> file;
  tools::PackError error;
  ASSERT_TRUE(tools::PackObjectFile(description, &file, &error))
      << error.line << ": " << error.message;
  engine.BeginLoad(0);
  tools::LoadObjectFile(*engine.GetContentRoot(), file, 64);
  engine.EndLoad(true);
}

TEST(FrameTest, ExamineDepthRangeHoldsTheObjectWhateverTheCamerasFar) {
  RecordingEngine engine;
  CRenderView* view = engine.CreateView(1, false, 7);
  Load(engine, CubeAndCamera());
  ASSERT_NE(view->GetCamera(), nullptr);
  EXPECT_GT(view->GetProjection()->GetFarPlane(), 1e9f);  // the camera's
  CExamineRecord record;
  engine.SetExamineRecord(&record);
  ASSERT_TRUE(EngineUpdate(&engine, true, false, true));
  // The model matrix scales the box's diagonal to the view's width (1) and leaves it
  // around the origin, one unit in front of the viewer: the faces lie 1 -+ 1 / sqrt(12)
  // away, and the range holds them with a small margin.
  const float half = 1.0f / std::sqrt(12.0f);
  const float near = view->GetProjection()->GetNearPlane();
  const float far = view->GetProjection()->GetFarPlane();
  EXPECT_LT(near, 1.0f - half);
  EXPECT_GT(near, 0.9f * (1.0f - half));
  EXPECT_GT(far, 1.0f + half);
  EXPECT_LT(far, 1.01f * (1.0f + half));
}

// A camera 2 mm in front of a cube of 1 mm: the fitted depth range, and a walk camera's
// fixed near distance of 3 mm, which the far one then follows.
TEST(FrameTest, DepthRangeOfATinySceneWithAndWithoutWalkCollision) {
  // No time passes: a walk camera would otherwise start falling in the first frame.
  platform::base::ManualClock clock(0);
  const std::string tiny = CubeAndCamera("0.0005", "0.002");
  struct Case {
    bool collision;
    float near, far;
  } cases[] = {
      {false, 0.0015f * 0.95f, 0.0025f * 1.001f},
      {true, 0.003f, 0.003f * 1.001f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.collision);
    RecordingEngine engine;
    CRenderView* view = engine.CreateView(1, false, 7);
    Load(engine, tiny);
    engine.SetInteractive(true);
    ASSERT_NE(view->GetCamera(), nullptr);
    auto* node = dynamic_cast<CCameraNode*>(view->GetCamera()->GetNode());
    ASSERT_NE(node, nullptr);
    node->SetCollisionEnabled(c.collision);
    EXPECT_TRUE(EngineUpdate(&engine, true, true, true));
    EXPECT_NEAR(view->GetProjection()->GetNearPlane(), c.near, 1e-6f);
    EXPECT_NEAR(view->GetProjection()->GetFarPlane(), c.far, 1e-6f);
  }
}

TEST(DragNavigationTest, TranslationsOfEveryModeAgainstTheTable) {
  CHeadlessEngine engine;
  Load(engine, CubeAndCamera());
  ASSERT_FLOAT_EQ(engine.GetSceneRadius(), 1.0f);  // half the cube's extent of 2
  CEngine::ArcballBinding binding;
  binding.scales[0] = 50.0f;
  binding.scales[1] = 200.0f;
  binding.scales[2] = 150.0f;
  engine.SetArcballBinding(&binding);
  const float r = 0.002f, sx = 0.5f, sy = 2.0f, sz = 1.5f, dx = 10.0f, dy = -4.0f;
  struct Case {
    int mode;
    float x, y, z;
  } cases[] = {
      {4, -r * dx * sx, 0, 0},
      {5, 0, r * dy * sy, 0},
      {6, 0, 0, -r * dy * sz},
      {7, -r * dx * sx, r * dy * sy, 0},
      {8, -r * dx * sx * sz, 0, -r * dy * sz},
      {9, 0, r * dy * sy * sz, -r * dx * sz},
      {15, r * dx * sx, 0, 0},
      {16, 0, -r * dy * sy, 0},
      {17, 0, 0, r * dy * sz},
      {18, r * dx * sx, -r * dy * sy, 0},
      {19, r * dx * sx * sz, 0, r * dy * sz},
      {20, 0, -r * dy * sy * sz, r * dx * sz},
      {10, 0, 0, 0},  // no mode: nothing
      {21, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CMatrix4x4 m;
    m.SetIdentity();
    engine.ComputeNavigationMatrix(c.mode, dx, dy, &m);
    EXPECT_FLOAT_EQ(m.GetTranslation().x, c.x);
    EXPECT_FLOAT_EQ(m.GetTranslation().y, c.y);
    EXPECT_FLOAT_EQ(m.GetTranslation().z, c.z);
    EXPECT_EQ(*m.ElementAt(0, 0), 1.0f);  // a translation turns nothing
  }
}

// A view on a window of the window layer: its rectangle is the window's client area on
// screen as the window moves and resizes, the frame sizes the viewport by it, a fixed
// rectangle takes its place, and a destroyed window leaves the engine's set size.
TEST(FrameTest, WindowRectanglesFollowTheWindow) {
  namespace win = platform::window;
  const win::WindowId window = win::CreateWindow(100, 50, 64, 48);
  RecordingEngine engine;
  engine.SetInteractive(true);
  CRenderView* view = engine.CreateView(window, false, 7);
  struct Rect {
    int32_t left, top, width, height;
    bool operator==(const Rect&) const = default;
  };
  const auto rect = [view] {
    Rect r{};
    EXPECT_TRUE(view->GetWindowRect(&r.left, &r.top, &r.width, &r.height));
    return r;
  };
  EXPECT_EQ(rect(), (Rect{100, 50, 64, 48}));
  EXPECT_TRUE(view->GetWindowRect(nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(win::MoveWindow(window, 10, 20));
  ASSERT_TRUE(win::ResizeWindow(window, 32, 16));
  EXPECT_EQ(rect(), (Rect{10, 20, 32, 16}));
  EXPECT_TRUE(EngineUpdate(&engine, true, true, true));
  EXPECT_EQ(view->GetViewport()->GetWidth(), 32);
  EXPECT_EQ(view->GetViewport()->GetHeight(), 16);

  view->SetFixedRect(1, 2, 41, 32);
  EXPECT_EQ(rect(), (Rect{1, 2, 40, 30}));
  EXPECT_TRUE(EngineUpdate(&engine, true, true, true));
  EXPECT_EQ(view->GetViewport()->GetWidth(), 40);

  ASSERT_TRUE(win::DestroyWindow(window));
  CRenderView* orphan = engine.CreateView(window, false, 7);
  Rect r{};
  ASSERT_TRUE(orphan->GetWindowRect(&r.left, &r.top, &r.width, &r.height));
  EXPECT_EQ(r, (Rect{0, 0, 320, 240}));
}

// Engine time runs from construction and restarts with the world, so each frame advances
// world time by the milliseconds it took: a 100 ms timer fires in every 100 ms frame from
// the first, however long the engine waited or ran frames (a load) before the world
// started, and also when the world was prepared for its start on the old time.
TEST(FrameTest, TimersCountFromWorldStart) {
  struct Case {
    const char* name;
    uint32_t wait_before_start_ms;
    int frames_before_start;
    bool prepared_before_start;
  };
  const Case cases[] = {{"started at once", 0, 0, false},
                        {"started later", 700, 0, false},
                        {"started after frames of a load", 700, 7, false},
                        {"prepared on the load's time", 700, 7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::base::ManualClock clock(1000);
    CHeadlessEngine engine;
    engine.SetInteractive(true);
    CEvent* timer = engine.AddEvent(kEventTimer);
    ASSERT_NE(timer, nullptr);
    timer->SetTimerInterval(100.0f);
    clock.Advance(c.wait_before_start_ms);
    for (int frame = 0; frame < c.frames_before_start; ++frame) {
      clock.Advance(100);
      EngineUpdate(&engine, true, false, true);
    }
    if (c.prepared_before_start) engine.ResetForStart();
    engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
    std::vector<float> world_times, timer_starts;
    for (int frame = 1; frame <= 3; ++frame) {
      clock.Advance(100);
      EngineUpdate(&engine, true, false, true);
      world_times.push_back(engine.GetWorldTime());
      timer_starts.push_back(timer->TimerStart());
    }
    EXPECT_EQ(world_times, (std::vector<float>{100.0f, 200.0f, 300.0f}));
    // A firing restarts the resettable timer at the frame's world time.
    EXPECT_EQ(timer_starts, (std::vector<float>{100.0f, 200.0f, 300.0f}));
  }
}

}  // namespace
}  // namespace plenar
