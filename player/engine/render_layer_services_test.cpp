/*
 * Checks rendering's layer services through a real CContentRoot: the layers it builds, the
 * progress bar during and after a load, the drawing order and picking. The fixture registers the
 * classes and installs the services before a test makes its root, since the root gets its layers
 * from them. A fake device and a scene node write to one shared log, whose sequence shows the
 * order in which layers were drawn. A listener records the pick messages it gets and answers as
 * the test tells it to.
 */
#include "player/engine/render_layer_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/device/fake_render_device.h"
#include "player/engine/content_root.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/render/overlay_item.h"
#include "player/render/render_layer.h"
#include "player/scene/node.h"
#include "player/scene/object_group.h"
#include "player/scene/scene_classes.h"
#include "player/scene/texture_bitmap.h"
#include "testing/common/feed_producer.h"
#include "testing/common/object_file_builder.h"

namespace plenar {
namespace {

// A device that logs each batch of overlays it is asked to draw.
class LoggingDevice : public testing::FakeRenderDevice {
 public:
  explicit LoggingDevice(std::vector<std::string>* log) : FakeRenderDevice(&counts), log_(log) {}
  // Logs before passing the call on, so the entry stands at the point where the batch was asked
  // for.
  bool DrawPendingLists() override {
    log_->push_back("overlays");
    return FakeRenderDevice::DrawPendingLists();
  }
  testing::BufferCounts counts;

 private:
  std::vector<std::string>* log_;
};

class LoggingNode : public CNode {
 public:
  explicit LoggingNode(std::vector<std::string>* log) : log_(log) {}
  // Draws nothing; its entry in the log marks when the scene layer was rendered.
  bool Render(CRenderDevice*, CCommandBuffer*, CCommandBuffer*, const CMatrix4x4&) override {
    log_->push_back("scene");
    return true;
  }

 private:
  std::vector<std::string>* log_;
};

class PickListener : public CChunkObject {
 public:
  // Records each pick result's kind, but reads the second argument as a COverlayHit for kind 1
  // alone. The hit is copied because PickLayer's own goes away when the call returns.
  int HandleMessage(int id, MessageArg a, MessageArg b, CChunkObject* sender) override {
    if (id != kMsgPickResult) return 0;
    kinds.push_back(static_cast<int>(a));
    if (a == 1) hit = *reinterpret_cast<COverlayHit*>(b);
    from = sender;
    return accept;
  }
  std::vector<int> kinds;
  COverlayHit hit;
  CChunkObject* from = nullptr;
  // The answer given to a pick result: 1 takes the hit, 0 refuses it and lets the search go on.
  int accept = 1;
};

// A pickable overlay layer with one pickable item over the whole view.
COverlayItem* AddPickableLayer(CContentRoot& root, int32_t order) {
  auto* layer = new CRenderLayer("front", order, true, 0);
  layer->SetPickable(true);
  root.AddChild(layer);
  auto* item = new COverlayItem(true, 1.0f, 0.0f, kOverlayPixels, 0xFF112233u);
  // Adds the pickable bit to the flags the constructor set, so the item stays visible.
  item->SetFlags(item->GetFlags() | kOverlayPickable);
  layer->AddChild(item);
  return item;
}

class RenderLayerServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static runs the registration once for the process; later tests check the stored result
    // again.
    static const bool registered = RegisterFormatClasses(CClassRegistry::Instance()) &&
                                   RegisterSceneClasses(CClassRegistry::Instance());
    ASSERT_TRUE(registered);
    ASSERT_NE(InstallRenderLayerServices(), nullptr);
  }
};

TEST_F(RenderLayerServicesTest, RootHasItsMainAndProgressLayers) {
  EXPECT_EQ(InstallRenderLayerServices(), GetLayerServices());
  CContentRoot root;
  const std::vector<CRenderLayer*> layers = OrderedRenderLayers(root);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0], root.GetMainLayer());
  // The orders fix the stacking the other tests rely on: 100 and 200 lie below the main layer at
  // 5000, 6000 lies above it, and the progress layer at 9900 lies above them all.
  EXPECT_EQ(layers[0]->GetOrder(), 5000);
  EXPECT_EQ(layers[0]->GetKind(), kLayerScene);
  EXPECT_TRUE(layers[0]->IsVisible());
  EXPECT_TRUE(layers[0]->IsPickable());
  EXPECT_EQ(layers[0]->GetFlag(), 0);
  EXPECT_EQ(layers[1], root.GetProgressLayer());
  EXPECT_EQ(layers[1]->GetOrder(), 9900);
  EXPECT_NE(layers[1]->GetKind(), kLayerScene);
  EXPECT_FALSE(layers[1]->IsVisible());
  EXPECT_FALSE(layers[1]->IsPickable());
  EXPECT_EQ(layers[1]->GetFlag(), 0);
  root.SetMainLayerVisible(false);
  EXPECT_FALSE(layers[0]->IsVisible());

  // The bar: a column holding a row, whose second item shows the bar's texture.
  auto* column = dynamic_cast<COverlayGroup*>(layers[1]->GetFirstChild());
  ASSERT_NE(column, nullptr);
  EXPECT_TRUE(column->IsVertical());
  auto* row = dynamic_cast<COverlayGroup*>(column->GetFirstChild()->GetNextSibling());
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->IsVertical());
  EXPECT_EQ(row->GetSize(), 5.0f);
  auto* bar = dynamic_cast<COverlayItem*>(root.GetProgressBarItem());
  auto* rest = dynamic_cast<COverlayItem*>(root.GetProgressRemainderItem());
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(bar->GetParent(), row);
  EXPECT_EQ(bar, row->GetFirstChild()->GetNextSibling());
  EXPECT_STREQ(bar->GetTextureName(), ":ProgressBar");
  EXPECT_NE(bar->GetFlags() & kOverlayOption5, 0u);
  EXPECT_EQ(bar->GetTextureBottom(), 0.625f);
  EXPECT_EQ(rest->GetTextureBottom(), 1.0f);
  EXPECT_EQ(bar->GetColour(), 0xFFFFFFFFu);
  EXPECT_EQ(bar->GetTextureColour(), 0xFFFFFFFFu);
  // The expected remainder colour has three eighths of each channel of the bar's, rounded down:
  // 0xFF gives 0x5F. Its alpha is 0x60 for both bar colours tested here.
  EXPECT_EQ(rest->GetColour(), 0x605F5F5Fu);  // after the white default bar colour
  // Given without alpha, the colour must reach the bar opaque. By the same three eighths, 0x00,
  // 0x80 and 0xFF become 0x00, 0x30 and 0x5F in the remainder.
  root.SetProgressBarColour(0x0080FF);
  EXPECT_EQ(bar->GetColour(), 0xFF0080FFu);
  EXPECT_EQ(bar->GetTextureColour(), 0xFF0080FFu);
  EXPECT_EQ(rest->GetColour(), 0x6000305Fu);
}

// While the file loads the bar's weight is the fraction read and the rest's the remainder.
class ProgressProbe : public CChunkObject {
 public:
  ProgressProbe(CContentRoot* root, CRenderDevice* device) : root_(root), device_(device) {}
  int HandleMessage(int id, MessageArg, MessageArg, CChunkObject*) override {
    if (id != kMsgLoaded) return 0;
    // Drawing from inside the loaded message brings the weights up to date while the file is still
    // only partly read; the checks below depend on it.
    root_->Draw(*device_);
    // The unchecked casts hold because the fixture installed rendering's services before the root
    // was made, so its overlays and layers are of these classes.
    const auto* bar = static_cast<const COverlayItem*>(root_->GetProgressBarItem());
    const auto* rest = static_cast<const COverlayItem*>(root_->GetProgressRemainderItem());
    EXPECT_EQ(bar->GetWeight(), root_->GetLoadProgress());
    EXPECT_FLOAT_EQ(rest->GetWeight(), 1.0f - bar->GetWeight());
    EXPECT_TRUE(static_cast<const CRenderLayer*>(root_->GetProgressLayer())->IsVisible());
    fills.push_back(bar->GetWeight());
    return 0;
  }
  std::vector<float> fills;

 private:
  CContentRoot* root_;
  CRenderDevice* device_;
};

TEST_F(RenderLayerServicesTest, ProgressBarFollowsTheLoad) {
  std::vector<std::string> log;
  LoggingDevice device(&log);
  CContentRoot root;
  auto* probe = new ProgressProbe(&root, &device);
  root.AddAttachment(probe);
  // Subscribed by the node tag, the probe hears once for each of the four nodes in the file below.
  ASSERT_TRUE(probe->Subscribe(kMsgLoaded, kTagNode));
  tools::ObjectFileBuilder builder("0951");
  for (int i = 0; i < 4; ++i) {
    builder.Add(tools::TopLevelObject(kTagNode, 0, std::vector<uint8_t>(72, 0)));
  }
  EXPECT_EQ(tools::LoadObjectFile(root, builder.Build(), 16), kLoadOk);
  // An assertion, since front() and back() below need a vector that is not empty.
  ASSERT_EQ(probe->fills.size(), 4u);
  // Each node ends further into the file than the one before, so the fill must strictly rise.
  for (size_t i = 1; i < probe->fills.size(); ++i) EXPECT_GT(probe->fills[i], probe->fills[i - 1]);
  EXPECT_GT(probe->fills.front(), 0.0f);
  // The last node's message still comes during the load, when the bar must not yet be full.
  EXPECT_LE(probe->fills.back(), 0.99f);

  // The bar's texture is the root's own ramp.
  auto* bar = static_cast<COverlayItem*>(root.GetProgressBarItem());
  ASSERT_NE(bar->GetTexture(), nullptr);
  EXPECT_STREQ(bar->GetTexture()->GetName(), ":ProgressBar");

  auto* layer = static_cast<CRenderLayer*>(root.GetProgressLayer());
  // The load is over, so this draw hides the bar; the override below brings it back without a
  // load.
  root.Draw(device);
  EXPECT_FALSE(layer->IsVisible());
  root.SetProgressOverride(true, 0.25f);
  root.Draw(device);
  EXPECT_TRUE(layer->IsVisible());
  EXPECT_EQ(bar->GetWeight(), 0.25f);
  // 0.25 and 0.75 are exact in binary, so the weights can be compared without a tolerance.
  EXPECT_EQ(static_cast<COverlayItem*>(root.GetProgressRemainderItem())->GetWeight(), 0.75f);
}

TEST_F(RenderLayerServicesTest, DrawsThroughTheLayersInOrder) {
  std::vector<std::string> log;
  LoggingDevice device(&log);
  CContentRoot root;
  root.AddToObjectGroup(std::make_unique<LoggingNode>(&log));
  root.AddChild(new CRenderLayer("behind", 100, true, 0));
  root.AddChild(new CRenderLayer("hidden", 200, false, 0));
  root.Draw(device);
  // The layer at 100 draws its batch before the main layer at 5000 draws the scene. The hidden
  // layer and the still invisible progress layer leave no entry.
  EXPECT_EQ(log, (std::vector<std::string>{"overlays", "scene"}));

  log.clear();
  root.SetProgressOverride(true, 0.5f);
  root.Draw(device);
  // The override makes the progress layer visible, and its order of 9900 puts its batch after the
  // scene.
  EXPECT_EQ(log, (std::vector<std::string>{"overlays", "scene", "overlays"}));
  // The bar's row was laid out by the drawing: the bar takes half of what the margins
  // leave.
  const auto* bar = static_cast<const COverlayItem*>(root.GetProgressBarItem());
  const auto* rest = static_cast<const COverlayItem*>(root.GetProgressRemainderItem());
  // At an override of 0.5 both weights are 0.5, so the widths are equal; the next check asks that
  // the two boxes meet without a gap.
  EXPECT_FLOAT_EQ(bar->GetBox().x1 - bar->GetBox().x0, rest->GetBox().x1 - rest->GetBox().x0);
  EXPECT_EQ(bar->GetBox().x1, rest->GetBox().x0);
}

TEST_F(RenderLayerServicesTest, PickThroughAnOverlayReachesTheListener) {
  std::vector<std::string> log;
  LoggingDevice device(&log);
  CContentRoot root;
  COverlayItem* item = AddPickableLayer(root, 6000);
  root.Draw(device);  // lays the item out over the whole view
  CMatrix4x4 view;
  view.SetIdentity();
  PickListener listener;
  EXPECT_TRUE(root.PickThroughLayers(device, &listener, view, 0.5f, 0.5f, -0.001f));
  EXPECT_EQ(listener.kinds, std::vector<int>{1});
  EXPECT_EQ(listener.hit.item, item);
  EXPECT_EQ(listener.hit.colour, 0xFF112233u);
  // View coordinates run from -1 to 1 and the layout's from 0 to 1: u is (0.5 + 1) / 2 = 0.75, and
  // v, turned over, is (1 - 0.5) / 2 = 0.25.
  EXPECT_FLOAT_EQ(listener.hit.u, 0.75f);
  EXPECT_FLOAT_EQ(listener.hit.v, 0.25f);  // v is turned upside down for the layout
  EXPECT_EQ(listener.from, &root);

  // A refused hit goes on to the scene layer below, which has nothing to offer.
  PickListener refusing;
  refusing.accept = 0;
  EXPECT_FALSE(root.PickThroughLayers(device, &refusing, view, 0.5f, 0.5f, -0.001f));
  // The recorded kind shows that the listener was asked and that its 0, not a miss, made the pick
  // fail.
  EXPECT_EQ(refusing.kinds, std::vector<int>{1});
  // Outside the item nothing is hit.
  PickListener outside;
  // An x of 1.5 gives u = 1.25, past the item's right edge at 1.
  EXPECT_FALSE(root.PickThroughLayers(device, &outside, view, 1.5f, 0.0f, -0.001f));
  EXPECT_TRUE(outside.kinds.empty());
}

}  // namespace
}  // namespace plenar
