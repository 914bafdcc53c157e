/*
 * Runs the content root against fakes and checks the layers it builds, the groups and materials it
 * remembers, the order it draws and picks in, and its behaviour while files load. The root calls
 * the fake layer services, which hand back chunk objects that keep what they were given and write
 * draws and picks to a log; the tests then read the log, the kept state or the root's getters.
 * Scene nodes write to a log of the test's own. Objects made with new pass to the tree they are
 * added to, so a raw pointer kept by a test is good only while that tree still holds the object.
 */
#include "player/engine/content_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/device/fake_render_device.h"
#include "player/engine/layer_services.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/render/render_classes.h"
#include "player/scene/background.h"
#include "player/scene/material.h"
#include "player/scene/node.h"
#include "player/scene/object_group.h"
#include "player/scene/scene_classes.h"
#include "player/scene/texture_bitmap.h"
#include "testing/common/feed_producer.h"
#include "testing/common/object_file_builder.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar {
namespace {

// Stand-ins for rendering's layers and overlays: chunk objects that keep what the root
// gives them and log what it asks of them.
class FakeLayer : public CChunkObject {
 public:
  // A null name becomes an empty string, because std::string cannot be built from a null pointer.
  FakeLayer(const char* layer_name, LayerState layer_state)
      : name(layer_name ? layer_name : ""), state(layer_state) {
    SetTag(kTagRenderLayer);
  }
  std::string name;
  LayerState state;
  bool hit = false;  // the overlay layer's hit test finds something
};

// Keeps the whole spec it was made from, so a test can read back the size, weight and colours the
// root asked for, and later changes to them. The texture name is copied into a string, so it does
// not depend on how long the spec's pointer lives.
class FakeOverlay : public CChunkObject {
 public:
  FakeOverlay(const OverlaySpec& overlay, bool is_group, bool is_vertical)
      : params(overlay), group(is_group), vertical(is_vertical) {
    SetTag(MakeTag("STRI"));
    if (group) SetTag(MakeTag("STRG"));
    if (overlay.texture_name) texture = overlay.texture_name;
  }
  OverlaySpec params;
  bool group;
  bool vertical;
  std::string texture;
};

// The methods that take a layer or an item cast it statically, so they must be given objects made
// by this class. GetLayerState is the exception: it checks the type, and can be asked about any
// child of the root.
class FakeServices : public CLayerServices {
 public:
  std::unique_ptr<CChunkObject> MakeLayer(const char* name, int32_t order, bool visible,
                                          uint8_t chunk_flag, int32_t kind,
                                          bool pickable) override {
    auto layer = std::make_unique<FakeLayer>(name, LayerState{order, kind, visible, pickable});
    layer->SetFlag(chunk_flag);
    return layer;
  }
  // Returns false and leaves state untouched for an object that is not a FakeLayer.
  bool GetLayerState(const CChunkObject& layer, LayerState* state) const override {
    const auto* fake = dynamic_cast<const FakeLayer*>(&layer);
    if (fake) *state = fake->state;
    return fake != nullptr;
  }
  void SetLayerVisible(CChunkObject& layer, bool visible) override {
    static_cast<FakeLayer&>(layer).state.visible = visible;
  }
  void RenderLayer(CChunkObject& layer, CRenderDevice&) override {
    log.push_back("draw " + static_cast<FakeLayer&>(layer).name);
  }
  // The call is logged before the hit is decided, so the log also holds layers that found nothing.
  // On a hit the listener's own answer is returned: 0 is a refusal and lets the root go on to the
  // next layer. The message carries 0 where an overlay hit record would go, so a listener must not
  // read b when a is 1.
  int PickLayer(CChunkObject& layer, CRenderDevice&, float x, float y, CChunkObject* listener,
                CChunkObject* sender) override {
    auto& fake = static_cast<FakeLayer&>(layer);
    log.push_back("pick " + fake.name + " " + std::to_string(x) + " " + std::to_string(y));
    if (!fake.hit || !listener) return 0;
    return listener->HandleMessage(kMsgPickResult, 1, 0, sender);
  }
  std::unique_ptr<CChunkObject> MakeOverlayItem(const OverlaySpec& params) override {
    return std::make_unique<FakeOverlay>(params, false, false);
  }
  std::unique_ptr<CChunkObject> MakeOverlayGroup(const OverlaySpec& params,
                                                 bool vertical) override {
    return std::make_unique<FakeOverlay>(params, true, vertical);
  }
  // Overwrites the value in the kept spec, so a test sees the latest weight and not the one the
  // item was made with.
  void SetOverlayWeight(CChunkObject& item, float weight) override {
    static_cast<FakeOverlay&>(item).params.weight = weight;
  }
  void SetOverlayColours(CChunkObject& item, uint32_t colour, uint32_t texture_colour) override {
    auto& overlay = static_cast<FakeOverlay&>(item);
    overlay.params.colour = colour;
    overlay.params.texture_colour = texture_colour;
  }

  std::vector<std::string> log;
};

// A device whose projection is a chosen view matrix.
class ViewDevice : public testing::FakeRenderDevice {
 public:
  ViewDevice() : FakeRenderDevice(&counts) { view.SetIdentity(); }
  // Counts its calls so that a test can check that one draw works the matrix out once.
  CMatrix4x4* ComputeProjection(CMatrix4x4* out) override {
    ++projections;
    *out = view;
    return out;
  }
  testing::BufferCounts counts;
  CMatrix4x4 view;
  int projections = 0;
};

// A node with a box around a point, that logs its drawing.
class LoggingNode : public CNode {
 public:
  // The box reaches 0.1 to each side of (0, 0, z). Under an identity view its depth is therefore z
  // + 0.1: a node at -0.5 has a box from -0.6 to -0.4 and sorts at -0.4. The log is not owned and
  // must outlive the node.
  LoggingNode(const char* name, std::vector<std::string>* log, float z, bool with_box = true)
      : log_(log), box_(-0.1f, 0.1f, -0.1f, 0.1f, z - 0.1f, z + 0.1f), with_box_(with_box) {
    SetName(name);
  }
  CBoundingBox* GetBoundingBox() override { return with_box_ ? &box_ : nullptr; }
  bool CopyBoundingBox(CBoundingBox* out) override {
    if (with_box_) *out = box_;
    return with_box_;
  }
  // Works on the box in place, so a test that expects the box where it was built must walk with
  // the identity transform.
  void UpdateBoundingBox() override { box_.Transform(GetWorldTransform()); }
  bool Render(CRenderDevice*, CCommandBuffer* opaque, CCommandBuffer* blended,
              const CMatrix4x4&) override {
    // The two digits are the sort modes of the opaque and the blended buffer, in that order: "node
    // near 01" means mode 0 for the first and 1 for the second.
    log_->push_back(std::string("node ") + GetName() + " " + std::to_string(opaque->sort_mode()) +
                    std::to_string(blended->sort_mode()));
    return true;
  }
  // Depth and node are filled in even for a miss; the hit flag alone tells them apart. The depth
  // is the same for all these nodes, so two of them that are both hit are tied.
  CPickHit Pick(const CMatrix4x4&, float, float, float) override {
    CPickHit hit;
    hit.hit = pick;
    hit.depth = -0.5f;
    hit.node = this;
    return hit;
  }
  bool pick = false;

 private:
  std::vector<std::string>* log_;
  CBoundingBox box_;
  bool with_box_;
};

// Notes the kind of each pick result in order of arrival and answers with accept, so one listener
// can play both the accepting and the refusing side.
class PickListener : public CChunkObject {
 public:
  int HandleMessage(int id, MessageArg a, MessageArg b, CChunkObject* sender) override {
    if (id != kMsgPickResult) return 0;
    kinds.push_back(static_cast<int>(a));
    // b points to a CPickHit only for a scene hit (a = 0); for an overlay hit the cast would be
    // wrong. The node is copied out, so the record is not needed after the call.
    if (a == 0) node = reinterpret_cast<CPickHit*>(b)->node;
    return accept;
  }
  std::vector<int> kinds;
  CNode* node = nullptr;
  int accept = 1;
};

class ContentRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static makes registration run once per process, however many tests use the fixture,
    // while its result is still checked before each of them.
    static const bool registered = RegisterFormatClasses(CClassRegistry::Instance()) &&
                                   RegisterSceneClasses(CClassRegistry::Instance());
    ASSERT_TRUE(registered);
  }
  // These two give null for an object of another type, so a test can assert on the result before
  // it reads any state.
  FakeLayer* Layer(CChunkObject* object) { return dynamic_cast<FakeLayer*>(object); }
  FakeOverlay* Overlay(CChunkObject* object) { return dynamic_cast<FakeOverlay*>(object); }

  // A member of the fixture, so it outlives the roots that are local to the test bodies, as the
  // root requires of services it does not own.
  FakeServices services;
};

TEST_F(ContentRootTest, BuildsItsLayersAndTheProgressBar) {
  CContentRoot root(&services);
  EXPECT_EQ(root.GetTag(), kTagContentRoot);
  FakeLayer* main = Layer(root.GetMainLayer());
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->state.order, 5000);
  EXPECT_EQ(main->state.kind, 0);
  EXPECT_TRUE(main->state.visible);
  EXPECT_TRUE(main->state.pickable);
  EXPECT_EQ(main->GetFlag(), 0);
  FakeLayer* progress = Layer(root.GetProgressLayer());
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->state.order, 9900);
  EXPECT_FALSE(progress->state.visible);
  EXPECT_NE(progress->state.kind, 0);

  // A column: a spacer, the bar's row and a margin below it.
  FakeOverlay* column = Overlay(progress->GetFirstChild());
  ASSERT_NE(column, nullptr);
  EXPECT_TRUE(column->group);
  EXPECT_TRUE(column->vertical);
  FakeOverlay* spacer = Overlay(column->GetFirstChild());
  FakeOverlay* row = Overlay(spacer->GetNextSibling());
  FakeOverlay* margin = Overlay(row->GetNextSibling());
  EXPECT_EQ(spacer->params.weight, 0.95f);
  EXPECT_FALSE(spacer->params.visible);
  EXPECT_TRUE(row->group);
  EXPECT_FALSE(row->vertical);
  EXPECT_EQ(row->params.size, 5.0f);
  EXPECT_EQ(row->params.unit, 0);
  EXPECT_EQ(margin->params.size, 5.0f);
  EXPECT_EQ(margin->params.colour, 0xFF0000u);

  std::vector<FakeOverlay*> in_row;
  for (CChunkObject* o = row->GetFirstChild(); o; o = o->GetNextSibling()) {
    in_row.push_back(Overlay(o));
  }
  ASSERT_EQ(in_row.size(), 4u);
  EXPECT_EQ(in_row[0]->params.size, 0.1f);
  EXPECT_EQ(in_row[0]->params.unit, 1);
  EXPECT_EQ(in_row[1], root.GetProgressBarItem());
  EXPECT_EQ(in_row[1]->texture, ":ProgressBar");
  EXPECT_TRUE(in_row[1]->params.option_bit5);
  // 0.625 equals 5 / 8, the row's size over the height of the bar's texture.
  EXPECT_EQ(in_row[1]->params.texture_bottom, 0.625f);
  EXPECT_EQ(in_row[1]->params.colour, 0xFFFFFFFFu);
  EXPECT_EQ(in_row[2], root.GetProgressRemainderItem());
  EXPECT_EQ(in_row[2]->params.weight, 1.0f);
  // 255 x 771 = 196605, and divided by 2048 that is 95.998, cut down to 95 = 0x5F. Rounding to
  // nearest would give 0x60 and fail here.
  EXPECT_EQ(in_row[2]->params.colour, 0x605F5F5Fu);  // white x 771 / 2048, translucent
  EXPECT_EQ(in_row[3]->params.size, 0.1f);

  // The bar's texture: a 1 x 8 grey ramp attached to the root.
  auto* ramp = dynamic_cast<CTextureBitmap*>(root.GetFirstAttachment());
  ASSERT_NE(ramp, nullptr);
  EXPECT_STREQ(ramp->GetName(), ":ProgressBar");
  EXPECT_EQ(ramp->GetWidth(), 1);
  EXPECT_EQ(ramp->GetHeight(), 8);
  EXPECT_EQ(ramp->GetPixels()[2], 0x60FFFFFFu);
  EXPECT_EQ(ramp->GetFlag(), 0);

  // The colour is passed without alpha; the bar is expected to become opaque and the remainder to
  // keep its alpha of 0x60.
  root.SetProgressBarColour(0x123456);
  EXPECT_EQ(in_row[1]->params.colour, 0xFF123456u);
  EXPECT_EQ(in_row[1]->params.texture_colour, 0xFF123456u);
  // Red 0x12: 18 x 771 / 2048 = 6.8, so 0x06. Green 0x34: 52 x 771 / 2048 = 19.6, so 0x13. Blue
  // 0x56: 86 x 771 / 2048 = 32.4, so 0x20.
  EXPECT_EQ(in_row[2]->params.colour, 0x60061320u);  // each channel x 771 / 2048
}

// With no layers a draw still asks the device for its projection once, and a pick ends without an
// accepted hit because there is no layer to ask.
TEST_F(ContentRootTest, WithoutServicesThereAreNoLayers) {
  CContentRoot root(nullptr);
  EXPECT_EQ(root.GetMainLayer(), nullptr);
  ViewDevice device;
  root.Draw(device);
  EXPECT_EQ(device.projections, 1);
  PickListener listener;
  CMatrix4x4 view;
  view.SetIdentity();
  EXPECT_FALSE(root.PickThroughLayers(device, &listener, view, 0, 0, -0.001f));
}

TEST_F(ContentRootTest, RemembersItsGroupsAndMergesObjectGroups) {
  CContentRoot root(&services);
  auto* materials = new CMaterialList();
  auto* textures = new CTextureList();
  auto* first_group = new CObjectGroup();
  root.AddChild(materials);
  root.AddChild(textures);
  root.AddChild(first_group);
  EXPECT_EQ(root.GetMaterialGroup(), materials);
  EXPECT_EQ(root.GetTextureGroup(), textures);
  EXPECT_EQ(root.GetObjectGroup(), first_group);
  auto* node = new CNode();
  first_group->AddChild(node);
  EXPECT_EQ(root.GetSceneNode(), node);

  // A second object group takes the first one's children; the first goes.
  auto* second_group = new CObjectGroup();
  // first_group must not be used after this call. That is why the loop below looks for any object
  // group other than the second instead of comparing with the old pointer.
  root.AddChild(second_group);
  EXPECT_EQ(root.GetObjectGroup(), second_group);
  EXPECT_EQ(node->GetParent(), second_group);
  EXPECT_EQ(second_group->GetNextSibling(), nullptr);
  for (CChunkObject* o = root.GetFirstChild(); o; o = o->GetNextSibling()) {
    EXPECT_FALSE(o->IsKindOf(kTagObjectGroup) && o != second_group);
  }

  // A group that goes is forgotten.
  textures->Detach();
  delete textures;
  EXPECT_EQ(root.GetTextureGroup(), nullptr);
  EXPECT_EQ(root.GetFirstTexture(), nullptr);

  // The Add operations make missing groups.
  auto* texture = new CTextureBitmap();
  // The list was deleted above, so the root has to make a new one before it can append. The raw
  // pointer is kept for the comparison, since the unique_ptr gives the texture away.
  root.AddTexture(std::unique_ptr<CTextureBitmap>(texture));
  ASSERT_NE(root.GetTextureGroup(), nullptr);
  EXPECT_EQ(root.GetFirstTexture(), texture);
}

TEST_F(ContentRootTest, MaterialNumbersWhateverTheirOrder) {
  struct Case {
    const char* name;
    std::vector<int32_t> numbers;
    std::vector<bool> found;
  };
  // found tells whether a lookup of the number gives back that very material. In "out of reach", 0
  // is entered first, so the limit is 0 + 100000: 100000 is not below it and is refused, 99999 is
  // entered. In the last case the second 2 is false because the lookup returns the first one.
  const Case kCases[] = {
      {"in order", {0, 1, 2}, {true, true, true}},
      {"a lower number after a higher one", {5, 3}, {true, true}},
      {"negative", {-1, 2}, {false, true}},
      {"out of reach", {0, 100000, 99999}, {true, false, true}},
      {"a repeated number keeps the first", {2, 2, 0, 0}, {true, false, true, false}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CContentRoot root(nullptr);
    std::vector<CMaterial*> materials;
    for (int32_t n : c.numbers) {
      auto* m = new CMaterial();
      // The number is set before the material is registered, as it is entered under the number it
      // carries at that moment.
      m->SetMaterialNumber(n);
      root.AddMaterial(std::unique_ptr<CMaterial>(m));
      root.RegisterMaterial(m);
      materials.push_back(m);
    }
    for (size_t i = 0; i < materials.size(); ++i) {
      EXPECT_EQ(root.GetMaterialByNumber(c.numbers[i]) == materials[i], c.found[i]) << i;
    }
  }
  // Materials that leave the tree leave the table.
  CContentRoot root(nullptr);
  auto* m = new CMaterial();
  m->SetMaterialNumber(4);
  root.AddMaterial(std::unique_ptr<CMaterial>(m));
  root.RegisterMaterial(m);
  CChunkObject* list = root.GetMaterialGroup();
  // The list is detached and not the material itself, so the root has to drop the entries of
  // everything below the object that leaves. The list then belongs to the test, and deleting it
  // takes the material with it.
  list->Detach();
  EXPECT_EQ(root.GetMaterialByNumber(4), nullptr);
  EXPECT_EQ(root.GetMaterialGroup(), nullptr);
  delete list;
}

// A file of thousands of textures and materials, each material naming a texture: every
// notice about a bitmap visits only the materials of its name, so the load's listener work
// grows with the objects, whether textures or materials come first, and whether each has a
// name of its own or all share one. Each material ends bound to the newest bitmap of its
// name.
TEST_F(ContentRootTest, TextureNoticesOfALoadCostWorkInProportionToTheObjects) {
  static const bool registered =
      RegisterRenderClasses(CClassRegistry::Instance()) && tools::RegisterScenePackStatements();
  ASSERT_TRUE(registered);
  constexpr int kCount = 2000;
  for (bool alike : {false, true}) {
    for (bool textures_first : {true, false}) {
      SCOPED_TRACE(std::string(alike ? "one name" : "a name each") +
                   (textures_first ? ", textures first" : ", materials first"));
      // 1: material list, 2: texture list. A texture's first pixel byte tells it apart.
      std::string textures, materials;
      const auto name = [&](int i) { return alike ? std::string("t") : "t" + std::to_string(i); };
      for (int i = 0; i < kCount; ++i) {
        // The index is split in base 200 so that it fits into two pixel bytes: texture 1999 gets
        // 199 and 9, which the check below joins again as 199 + 200 x 9.
        textures += "object CI24 parent 2 { str \"" + name(i) + "\"; i32 1 1; u8 " +
                    std::to_string(i % 200) + " " + std::to_string(i / 200) + " 0 }\n";
        materials += "object MATN parent 1 { material \"m" + std::to_string(i) + "\" { texture \"" +
                     name(i) + "\" } }\n";
      }
      // Both lists come before the objects, so they keep the numbers 1 and 2 that the parent
      // entries name, whichever kind follows first.
      const std::string text = "object \"MAT \" { }\nobject TXTR { end }\n" +
                               (textures_first ? textures + materials : materials + textures);
      std::vector<uint8_t> file;
      tools::PackError error;
      ASSERT_TRUE(tools::PackObjectFile(text, &file, &error))
          << error.line << ": " << error.message;
      CContentRoot root(nullptr);
      ASSERT_TRUE(LoadStatusIsUsable(tools::LoadObjectFile(root, file, file.size())));
      // A few dozen records a notice at most; every pair would be four million, each visit
      // of four records.
      EXPECT_LE(root.GetListenerWork(), 64u * 2 * kCount);
      int bound = 0;
      for (CChunkObject* o = root.GetMaterialGroup()->GetFirstChild(); o; o = o->GetNextSibling()) {
        auto* material = dynamic_cast<CMaterial*>(o);
        ASSERT_NE(material, nullptr);
        CTextureBitmap* texture = material->GetPendingTexture();
        ASSERT_NE(texture, nullptr) << material->GetName();
        EXPECT_STREQ(texture->GetName(), material->GetTextureName());
        // The + 1 steps over the "m" in front of the number.
        const int number = std::atoi(material->GetName() + 1);
        // With one shared name the newest bitmap is the last one, 1999, for all the materials;
        // with a name each, material and texture have the same number.
        const int expected = alike ? kCount - 1 : number;
        ASSERT_NE(texture->GetPixels(), nullptr);
        const uint32_t pixel = texture->GetPixels()[0];
        EXPECT_EQ(static_cast<int>((pixel & 0xFF) + 200 * ((pixel >> 8) & 0xFF)), expected)
            << material->GetName();
        ++bound;
      }
      // Guards against a loop that passes because the list is short or empty.
      EXPECT_EQ(bound, kCount);
    }
  }
}

TEST_F(ContentRootTest, LayersDrawAscendingAndPickDescendingInChildOrderOnTies) {
  CContentRoot root(&services);
  // "a" and "c" share an order and "b" is added between them, so the logs show both the sorting
  // and that ties keep child order in either direction.
  for (auto [name, order] : {std::pair{"a", 6000}, std::pair{"b", 100}, std::pair{"c", 6000}}) {
    root.AddChild(services.MakeLayer(name, order, true, 1, 1, true).release());
  }
  root.AddChild(services.MakeLayer("hidden", 7000, false, 1, 1, true).release());
  // The two layers of order 7000 tell the flags apart: the hidden one is missing from the draw log
  // but is still picked, and the unpickable one is drawn but never asked for a pick.
  root.AddChild(services.MakeLayer("unpickable", 7000, true, 1, 1, false).release());
  ViewDevice device;
  root.Draw(device);
  EXPECT_EQ(services.log,
            (std::vector<std::string>{"draw b", "draw a", "draw c", "draw unpickable"}));
  services.log.clear();
  PickListener listener;
  CMatrix4x4 view;
  view.SetIdentity();
  // No layer reports a hit, so the pick runs through all the pickable ones and returns false.
  EXPECT_FALSE(root.PickThroughLayers(device, &listener, view, 0.5f, 0.25f, -0.001f));
  // The layer's y is the view's y negated.
  EXPECT_EQ(services.log,
            (std::vector<std::string>{"pick hidden 0.500000 -0.250000", "pick a 0.500000 -0.250000",
                                      "pick c 0.500000 -0.250000", "pick b 0.500000 -0.250000"}));
}

TEST_F(ContentRootTest, PickingStopsAtTheFirstAcceptedHit) {
  CContentRoot root(&services);
  auto* group = new CObjectGroup();
  root.AddChild(group);
  std::vector<std::string> log;
  auto* node = new LoggingNode("n", &log, -0.5f);
  node->pick = true;
  group->AddChild(node);
  auto* overlay =
      static_cast<FakeLayer*>(services.MakeLayer("front", 6000, true, 1, 1, true).release());
  root.AddChild(overlay);
  ViewDevice device;
  PickListener listener;
  CMatrix4x4 view;
  view.SetIdentity();
  // The overlay at order 6000 is asked before the main layer at 5000 but finds nothing, so the
  // listener hears of the scene hit alone.
  EXPECT_TRUE(root.PickThroughLayers(device, &listener, view, 0, 0, -0.001f));
  EXPECT_EQ(listener.kinds, (std::vector<int>{0}));
  EXPECT_EQ(listener.node, node);
  // A hit in the front layer comes first; refused, the scene is asked next.
  overlay->hit = true;
  listener.kinds.clear();
  listener.accept = 0;
  // The view and ray are those of the first pick, and the listener must still be told of the scene
  // hit again. Both results are refused, so the call returns false.
  EXPECT_FALSE(root.PickThroughLayers(device, &listener, view, 0, 0, -0.001f));
  EXPECT_EQ(listener.kinds, (std::vector<int>{1, 0}));
}

TEST_F(ContentRootTest, DrawsNodesNearestFirstInTwoBuffers) {
  CContentRoot root(&services);
  auto* group = new CObjectGroup();
  root.AddChild(group);
  std::vector<std::string> log;
  auto* far = new LoggingNode("far", &log, -0.9f);
  auto* near = new LoggingNode("near", &log, -0.2f);
  auto* twin1 = new LoggingNode("twin1", &log, -0.5f);
  auto* twin2 = new LoggingNode("twin2", &log, -0.5f);
  // Built with no box, so it has no depth of its own; it is expected after all the nodes that have
  // one.
  auto* boxless = new LoggingNode("boxless", &log, 0, false);
  group->AddChild(far);
  // A child of the farthest node, which puts twin1 before twin2 in tree order although it sits one
  // level deeper.
  far->AddChild(twin1);
  group->AddChild(near);
  group->AddChild(boxless);
  group->AddChild(twin2);
  CMatrix4x4 identity;
  identity.SetIdentity();
  root.UpdateSceneTransforms(identity);
  ViewDevice device;
  root.Draw(device);
  EXPECT_EQ(device.projections, 1);
  // Equal depths: the later node in tree order first.
  EXPECT_EQ(log, (std::vector<std::string>{"node near 01", "node twin2 01", "node twin1 01",
                                           "node far 01", "node boxless 01"}));
  // The five nodes share one opaque and one blended buffer; a pair for each node would give ten.
  EXPECT_EQ(device.GetCommandBuffers().Count(), 2u);

  CBoundingBox box;
  root.GetSceneBox(&box);
  // The far node gives -0.9 - 0.1 = -1.0 and the near one -0.2 + 0.1 = -0.1. The boxless node must
  // add nothing, or z_max would be 0.1.
  EXPECT_FLOAT_EQ(box.z_min, -1.0f);
  EXPECT_FLOAT_EQ(box.z_max, -0.1f);

  log.clear();
  root.SetMainLayerVisible(false);
  root.Draw(device);
  EXPECT_TRUE(log.empty());
}

TEST(SortDepthRecordsTest, StableAndLargestFirst) {
  std::vector<DepthRecord> records;
  const float depths[] = {-0.5f, -0.1f, -0.5f, -0.9f, -0.1f, -0.3f, -0.5f};
  for (size_t i = 0; i < std::size(depths); ++i) {
    // The node pointers only carry the index and are never followed; the + 1 keeps index 0 from
    // becoming null.
    records.push_back({reinterpret_cast<CNode*>(i + 1), depths[i]});
  }
  // Seven is not a power of two, so the merge passes also meet a short last run and a run without
  // a partner.
  SortDepthRecords(records.data(), records.size());
  std::vector<size_t> order;
  for (const DepthRecord& r : records) order.push_back(reinterpret_cast<size_t>(r.node) - 1);
  // -0.1 stands at 1 and 4, -0.3 at 5, -0.5 at 0, 2 and 6, and -0.9 at 3. Equal depths keep their
  // input order.
  EXPECT_EQ(order, (std::vector<size_t>{1, 4, 5, 0, 2, 6, 3}));
}

TEST_F(ContentRootTest, BackgroundImageReplacesAndRemoves) {
  CContentRoot root(&services);
  auto* first = new CBackgroundImage(0x112233);
  root.SetBackgroundImage(std::unique_ptr<CBackgroundImage>(first));
  ASSERT_NE(root.GetBackgroundGroup(), nullptr);
  // The root already has its two layers as children, so this shows that the group is put in front
  // of them and not appended.
  EXPECT_EQ(root.GetFirstChild(), root.GetBackgroundGroup());
  EXPECT_EQ(root.GetBackgroundImage(), first);
  auto* second = new CBackgroundImage(0x445566);
  // The first image is deleted by this call, so its pointer is not used again.
  root.SetBackgroundImage(std::unique_ptr<CBackgroundImage>(second));
  EXPECT_EQ(root.GetBackgroundImage(), second);
  EXPECT_EQ(second->GetNextSibling(), nullptr);
  // Null removes the whole group, not just the image in it.
  root.SetBackgroundImage(nullptr);
  EXPECT_EQ(root.GetBackgroundGroup(), nullptr);
  EXPECT_EQ(root.GetBackgroundImage(), nullptr);
}

// While the file loads the bar shows the fraction read; afterwards the layer hides.
class ProgressProbe : public CChunkObject {
 public:
  ProgressProbe(CContentRoot* root, ViewDevice* device) : root_(root), device_(device) {}
  // Draws from inside the load, since the bar is brought up to date by Draw. The weights are read
  // straight afterwards, while the load is still going on.
  int HandleMessage(int id, MessageArg, MessageArg, CChunkObject*) override {
    if (id != kMsgLoaded) return 0;
    root_->Draw(*device_);
    auto* bar = static_cast<FakeOverlay*>(root_->GetProgressBarItem());
    auto* rest = static_cast<FakeOverlay*>(root_->GetProgressRemainderItem());
    fills.push_back(bar->params.weight);
    EXPECT_FLOAT_EQ(rest->params.weight, 1.0f - bar->params.weight);
    EXPECT_TRUE(static_cast<FakeLayer*>(root_->GetProgressLayer())->state.visible);
    return 0;
  }
  std::vector<float> fills;

 private:
  CContentRoot* root_;
  ViewDevice* device_;
};

TEST_F(ContentRootTest, ProgressBarFollowsTheLoadAndTheOverride) {
  CContentRoot root(&services);
  ViewDevice device;
  auto* probe = new ProgressProbe(&root, &device);
  root.AddAttachment(probe);
  // The subscription is limited to nodes, so the probe hears of the four nodes below and notes
  // four fill values.
  ASSERT_TRUE(probe->Subscribe(kMsgLoaded, kTagNode));
  tools::ObjectFileBuilder builder("0951");
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> body(72, 0);  // name, transform and flags, all zero
    builder.Add(tools::TopLevelObject(kTagNode, 0, body));
  }
  const std::vector<uint8_t> file = builder.Build();
  // Blocks of 16 bytes are much smaller than the 72-byte bodies, so more of the file has been read
  // by the time each following node is complete.
  EXPECT_EQ(tools::LoadObjectFile(root, file, 16), kLoadOk);
  ASSERT_EQ(probe->fills.size(), 4u);
  for (size_t i = 1; i < probe->fills.size(); ++i) EXPECT_GT(probe->fills[i], probe->fills[i - 1]);
  EXPECT_GT(probe->fills.front(), 0.0f);
  // The bar must stop short of full as long as the file is loading.
  EXPECT_LE(probe->fills.back(), 0.99f);

  root.Draw(device);
  auto* layer = static_cast<FakeLayer*>(root.GetProgressLayer());
  EXPECT_FALSE(layer->state.visible);
  // The override counts only outside a load, so it is tried once the load has ended. Nothing shows
  // until the next draw.
  root.SetProgressOverride(true, 0.25f);
  root.Draw(device);
  EXPECT_TRUE(layer->state.visible);
  EXPECT_EQ(static_cast<FakeOverlay*>(root.GetProgressBarItem())->params.weight, 0.25f);
  EXPECT_EQ(root.GetProgressOverride(), 0.25f);
  root.SetProgressBarEnabled(false);
  root.SetProgressOverride(false, 0.0f);
  root.Draw(device);
  EXPECT_FALSE(layer->state.visible);
}

// A node still being read is left alone, with what hangs below it, by every walk of the
// scene; the rest of the scene is drawn, picked, bounded and found as usual.
TEST_F(ContentRootTest, WalksPassOverNodesThatAreReading) {
  CContentRoot root(&services);
  auto* group = new CObjectGroup();
  root.AddChild(group);
  std::vector<std::string> log;
  auto* ready = new LoggingNode("ready", &log, -0.9f);
  auto* reading = new LoggingNode("reading", &log, -0.2f);
  auto* below = new LoggingNode("below", &log, -0.3f);
  // Both would report a hit if they were asked, so the failed pick further down proves that the
  // walk reached neither.
  reading->pick = below->pick = true;
  group->AddChild(ready);
  group->AddChild(reading);
  reading->AddChild(below);
  reading->SetReading(true);
  CMatrix4x4 moved;
  moved.SetIdentity();
  // A marker: the walk from the identity would set this entry to 0, so a 5 that is still there
  // shows that the node was passed over.
  moved.m[3] = 5.0f;
  reading->SetWorldTransform(moved);
  below->SetWorldTransform(moved);

  CMatrix4x4 identity;
  identity.SetIdentity();
  root.UpdateSceneTransforms(identity);
  EXPECT_EQ(reading->GetWorldTransform().m[3], 5.0f);
  EXPECT_EQ(below->GetWorldTransform().m[3], 5.0f);
  ViewDevice device;
  root.Draw(device);
  EXPECT_EQ(log, (std::vector<std::string>{"node ready 01"}));
  CBoundingBox box;
  root.GetSceneBox(&box);
  // The ready node alone gives -0.9 + 0.1 = -0.8; the node being read would raise it to -0.1.
  EXPECT_FLOAT_EQ(box.z_max, -0.8f);
  PickListener listener;
  EXPECT_FALSE(root.PickThroughLayers(device, &listener, identity, 0, 0, -0.001f));
  EXPECT_EQ(reading->MatchName("reading"), nullptr);
  // The child is not being read itself, so it matches when asked directly, though walks from above
  // do not get to it.
  EXPECT_EQ(below->MatchName("below"), below);

  // Once its read has ended, the node and its child take part again.
  reading->SetReading(false);
  // The walk has to run again, because the two nodes still hold the marker transform.
  root.UpdateSceneTransforms(identity);
  EXPECT_EQ(below->GetWorldTransform().m[3], 0.0f);
  log.clear();
  root.Draw(device);
  EXPECT_EQ(log.size(), 3u);
  // View and ray equal those of the failed pick above, so the root must not answer with the result
  // it kept from then.
  EXPECT_TRUE(root.PickThroughLayers(device, &listener, identity, 0, 0, -0.001f));
  // Parent and child report the same depth, and the parent, met first, wins the tie.
  EXPECT_EQ(listener.node, reading);
  EXPECT_EQ(reading->MatchName("reading"), reading);
}

// Two object groups delivered by one multiplexed stream: the second replaces the first,
// whose sub-stream still has packets to come (and whose object would be read whole
// after the last one). The reader must not reach the first group once it has gone.
TEST_F(ContentRootTest, MultiplexedSecondGroupReplacesTheFirst) {
  ASSERT_TRUE(tools::RegisterScenePackStatements());
  struct Case {
    const char* name;
    const char* description;
  };
  const Case kCases[] = {
      // As the system's writer lays the packets out: every header first, so the second
      // group replaces the first before any of its payload has come.
      {"writer's layout", R"(
        object MSTR { mstr {
          stream "OBJ " { group "first"; fill 3000 0 }
          stream "OBJ " { group "second"; fill 3000 0 }
        } }
      )"},
      // The first group gets a node, then the second group arrives, then the first
      // group's sub-stream closes. Sub-streams number 2 (first group), 3 (node), 4.
      {"node moves to the second group", R"(
        object MSTR { mstr {
          stream "OBJ " { group "first"; fill 100 0 }
          stream "OBJ " { group "second" }
          stream NODE parent 2 { node "n" }
          packet 0 13; packet 0 rest
          packet 2 rest
          packet 1 rest
          close 0; close 1; close 2
        } }
      )"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file;
    tools::PackError error;
    ASSERT_TRUE(tools::PackObjectFile(c.description, &file, &error))
        << error.line << ": " << error.message;
    // The block size decides where the reader has to stop and resume: one byte at a time stops it
    // inside every header and packet, 7 falls out of step with the fields, and the last size
    // delivers the whole file at once.
    for (size_t block : {size_t{1}, size_t{7}, size_t{512}, file.size()}) {
      SCOPED_TRACE(block);
      CContentRoot root(&services);
      ASSERT_EQ(tools::LoadObjectFile(root, file, block), kLoadOk);
      auto* group = dynamic_cast<CObjectGroup*>(root.GetObjectGroup());
      ASSERT_NE(group, nullptr);
      ASSERT_NE(group->GetName(), nullptr);
      EXPECT_STREQ(group->GetName(), "second");
      EXPECT_EQ(root.FirstChildOfKind(kTagObjectGroup), group);
      EXPECT_EQ(group->NextSiblingOfKind(kTagObjectGroup), nullptr);
      // Compares the pointers and not the text, which is enough because c refers to an entry of
      // kCases.
      if (c.description == kCases[1].description) {
        CNode* node = root.GetSceneNode();
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->GetName(), "n");
        // The node's own sub-stream must be read to its end although its parent changed on the
        // way; a node left in the reading state would be skipped by the scene walks.
        EXPECT_FALSE(node->IsReading());
      }
    }
  }
}

}  // namespace
}  // namespace plenar
