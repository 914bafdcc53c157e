#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/content_base.h"
#include "player/format/memory_stream.h"
#include "player/scene/texture_bitmap.h"
#include "player/render/image24.h"
#include "player/device/fake_render_device.h"
#include "player/render/overlay_item.h"
#include "player/render/render_layer.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/object_file_builder.h"

namespace plenar {
namespace {

// A view of width x height pixels whose projection maps layout coordinates to pixels.
class OverlayTest : public ::testing::Test {
 protected:
  void SetView(int width, int height) {
    device.SetSize(width, height);
    device.SetParams({-width / 2.0f, width / 2.0f, height / 2.0f, height / 2.0f, 1, 0, -0.01f});
  }
  void SetUp() override {
    device.Init();
    SetView(200, 100);
  }

  testing::BufferCounts counts;
  testing::FakeRenderDevice device{&counts};
};

// An item of the size in pixels (unit 0) and the weight.
COverlayItem* Item(float size, float weight, int unit = kOverlayPixels) {
  return new COverlayItem(true, weight, size, unit, 0xFF000000);
}

// Pixel edges along the group's axis: the children's boxes converted from layout
// coordinates.
std::vector<float> Edges(const COverlayGroup& group, float axis_px) {
  std::vector<float> edges;
  for (CChunkObject* c = group.GetFirstChild(); c; c = c->GetNextSibling()) {
    const OverlayBox& box = static_cast<COverlayItem*>(c)->GetBox();
    const float a = group.IsVertical() ? box.y0 : box.x0;
    const float b = group.IsVertical() ? box.y1 : box.x1;
    edges.push_back((a + 1) * axis_px / 2);
    edges.push_back((b + 1) * axis_px / 2);
  }
  return edges;
}

TEST_F(OverlayTest, GroupsShareTheirLengthBySizeAndWeight) {
  struct Child {
    float size, weight;
    int unit;
  };
  struct Case {
    const char* name;
    bool vertical;
    int width, height;
    std::vector<Child> children;
    std::vector<float> edges;   // pixels along the axis, two per child
    std::vector<float> scales;  // texture scale along the axis
  };
  const Case kCases[] = {
      // 140 pixels left over are split evenly between the two weighted children.
      {"sizes and weights",
       false,
       200,
       100,
       {{10, 0, kOverlayPixels}, {20, 1, kOverlayPixels}, {30, 1, kOverlayPixels}},
       {0, 10, 10, 100, 100, 200},
       {1, 1, 1}},
      {"no weights",
       false,
       200,
       100,
       {{10, 0, kOverlayPixels}, {20, 0, kOverlayPixels}},
       {0, 10, 10, 30},
       {1, 1}},
      // The second child would run past the end: it is cut, and its texture cropped.
      {"cut at the end",
       false,
       200,
       100,
       {{150, 0, kOverlayPixels}, {150, 0, kOverlayPixels}},
       {0, 150, 150, 200},
       {1, 1.0f / 3}},
      // Fractions of the view's height and width, along a column.
      {"column",
       true,
       200,
       100,
       {{0.25f, 0, kOverlayViewHeights}, {0.1f, 1, kOverlayViewWidths}},
       {0, 25, 25, 100},
       {1, 1}},
      // Whole pixels: the rounding remainder of one child goes on to the next.
      {"remainders",
       false,
       3,
       100,
       {{0, 1, kOverlayPixels}, {0, 1, kOverlayPixels}},
       {0, 2, 2, 3},
       {1, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetView(c.width, c.height);
    COverlayGroup group;
    group.SetVertical(c.vertical);
    for (const Child& child : c.children)
      group.AddChild(Item(child.size, child.weight, child.unit));
    group.Layout(&device, {-1, 1, -1, 1, 1, 1});
    const std::vector<float> edges = Edges(group, c.vertical ? c.height : c.width);
    ASSERT_EQ(edges.size(), c.edges.size());
    for (size_t i = 0; i < edges.size(); ++i) EXPECT_NEAR(edges[i], c.edges[i], 1e-3) << i;
    size_t i = 0;
    for (CChunkObject* child = group.GetFirstChild(); child; child = child->GetNextSibling(), ++i) {
      const OverlayBox& box = static_cast<COverlayItem*>(child)->GetBox();
      EXPECT_NEAR(c.vertical ? box.sv : box.su, c.scales[i], 1e-6);
      // The other axis keeps the group's extent.
      EXPECT_EQ(c.vertical ? box.x0 : box.y0, -1.0f);
      EXPECT_EQ(c.vertical ? box.x1 : box.y1, 1.0f);
    }
  }
}

TEST_F(OverlayTest, ZeroExtentGroupsLayOutEmptyBoxes) {
  for (int view : {0, 100}) {
    SCOPED_TRACE(view);
    SetView(view, view);
    COverlayGroup group;
    group.AddChild(Item(10, 1));
    group.AddChild(Item(20, 0));
    group.Layout(&device, {0.5f, 0.5f, 0.5f, 0.5f, 1, 1});  // no length at all
    for (CChunkObject* child = group.GetFirstChild(); child; child = child->GetNextSibling()) {
      const OverlayBox& box = static_cast<COverlayItem*>(child)->GetBox();
      EXPECT_EQ(box.y0, 0.5f);
      EXPECT_EQ(box.y1, 0.5f);
      EXPECT_FALSE(std::isnan(box.x0) || std::isnan(box.sv) || std::isnan(box.su));
    }
  }
}

TEST_F(OverlayTest, HitTestsFollowBoxesAndPickableBits) {
  // A row: a pickable item, an item that is not, and a nested group (not pickable itself)
  // holding a pickable item in its upper half and nothing in the lower.
  COverlayGroup root;
  root.SetVertical(false);
  COverlayItem* pickable = Item(50, 0);
  pickable->SetFlags(pickable->GetFlags() | kOverlayPickable);
  COverlayItem* plain = Item(50, 0);
  auto* nested = new COverlayGroup(true, 0, 100, kOverlayPixels, 0);
  COverlayItem* inner = Item(0, 1);
  inner->SetFlags(inner->GetFlags() | kOverlayPickable);
  nested->AddChild(Item(0, 1));
  nested->AddChild(inner);
  root.AddChild(pickable);
  root.AddChild(plain);
  root.AddChild(nested);
  root.Layout(&device, {-1, 1, -1, 1, 1, 1});
  // Pixels to layout coordinates in the 200 x 100 view.
  const auto at = [](float px, float py) { return std::pair{px / 100 - 1, py / 50 - 1}; };
  struct Case {
    const char* name;
    float px, py;
    const COverlayItem* hit;  // null: no hit
  };
  const Case kCases[] = {
      {"pickable item", 25, 50, pickable},
      {"item not pickable", 75, 50, nullptr},
      {"inner item", 150, 75, inner},
      {"nested group without a pickable child there", 150, 25, nullptr},
      {"on an edge", 50, 50, nullptr},
      {"outside the group", 250, 50, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto [x, y] = at(c.px, c.py);
    COverlayHit hit;
    EXPECT_EQ(root.HitTest(&device, x, y, &hit), c.hit != nullptr);
    if (c.hit) {
      EXPECT_EQ(hit.item, c.hit);
      EXPECT_EQ(hit.sprite, nullptr);
      EXPECT_EQ(hit.textured, 0);
      EXPECT_EQ(hit.colour, 0xFF000000u);
    }
  }
  // A group without children hits when it is visible and pickable.
  COverlayGroup lone;
  lone.Layout(&device, {-1, 1, -1, 1, 1, 1});
  EXPECT_FALSE(lone.HitTest(&device, 0, 0, nullptr));
  lone.SetFlags(lone.GetFlags() | kOverlayPickable);
  COverlayHit hit;
  EXPECT_TRUE(lone.HitTest(&device, 0.5f, -0.5f, &hit));
  EXPECT_EQ(hit.item, &lone);
  EXPECT_FLOAT_EQ(hit.u, 0.75f);
  EXPECT_FLOAT_EQ(hit.v, 0.25f);
}

// A content base with a texture list holding a 4 x 2 image of the name.
struct Scene {
  Scene() {
    base.AddChild(list);
    list->AddChild(MakeTexture("tex"));
  }
  static CImage24* MakeTexture(const char* name) {
    std::vector<uint32_t> pixels(8);
    for (uint32_t i = 0; i < 8; ++i) pixels[i] = 0xFF000000u | i;
    return new CImage24(name, 4, 2, pixels.data());
  }
  CTextureBitmap* Texture() const {
    return static_cast<CTextureBitmap*>(list->FirstChildOfKind(kTagTextureBitmap));
  }
  CContentBase base;
  CChunkObject* list = new CTextureList;
};

TEST_F(OverlayTest, TexturesBindByNameAndAreDroppedWhenTheyGo) {
  Scene scene;
  auto* item = new COverlayItem(true, 1, 0.2f, kOverlayPixels, 0xFF112233, 0xFF445566, "tex");
  auto* other = new COverlayItem(true, 1, 0.2f, kOverlayPixels, 0xFF112233, 0xFF445566, "none");
  scene.base.AddChild(item);
  scene.base.AddChild(other);
  EXPECT_EQ(item->GetTexture(), scene.Texture());
  EXPECT_EQ(other->GetTexture(), nullptr);

  item->Layout(&device, {-1, 1, -1, 1, 1, 1});
  COverlayHit hit;
  ASSERT_TRUE(item->HitTest(&device, 0.6f, 0.1f, &hit));  // u 0.8, v 0.55: texel (3, 1)
  EXPECT_EQ(hit.textured, 1);
  EXPECT_EQ(hit.colour, 0xFF000007u);

  // Destroyed: the item forgets it; a new bitmap of the name binds again when attached.
  CTextureBitmap* texture = scene.Texture();
  texture->Detach();
  delete texture;
  EXPECT_EQ(item->GetTexture(), nullptr);
  CImage24* second = Scene::MakeTexture("tex");
  scene.list->AddChild(second);
  EXPECT_EQ(item->GetTexture(), second);
  // Bitmaps that go with a whole list are dropped before they go.
  scene.list->Detach();
  EXPECT_EQ(item->GetTexture(), second);  // detached with the list, but alive
  delete scene.list;
  EXPECT_EQ(item->GetTexture(), nullptr);
  auto* list = new CTextureList;
  list->AddChild(Scene::MakeTexture("none"));
  scene.base.AddChild(list);
  CChunkObject* none = list->GetFirstChild();
  EXPECT_EQ(other->GetTexture(), none);
  // Renaming looks the new name up at once.
  item->SetTextureName("none");
  EXPECT_EQ(item->GetTexture(), none);
  // An item that is detached and attached again still hears of its bitmap going.
  item->Detach();
  scene.base.AddChild(item);
  none->Detach();
  delete none;
  EXPECT_EQ(item->GetTexture(), nullptr);
  EXPECT_EQ(other->GetTexture(), nullptr);
}

TEST_F(OverlayTest, ItemsDrawTwoTrianglesOverTheirBox) {
  Scene scene;
  auto* textured = new COverlayItem(true, 1, 0.2f, kOverlayPixels, 0xFF112233, 0xFF445566, "tex");
  textured->SetTextureRect(0.25f, 0.5f, 0.0f, 1.0f);
  textured->SetFlags(textured->GetFlags() | kOverlayFilter);
  auto* plain = new COverlayItem(true, 1, 0.2f, kOverlayPixels, 0xFF112233);
  auto* hidden = new COverlayItem(false, 1, 0.2f, kOverlayPixels, 0xFF112233);
  scene.base.AddChild(textured);
  scene.base.AddChild(plain);
  scene.base.AddChild(hidden);
  for (COverlayItem* item : {textured, plain, hidden}) {
    item->Layout(&device, {-0.5f, 0.5f, 0.0f, 1.0f, 0.5f, 1.0f});
    CCommandBuffer* buffer = device.NewCommandBuffer(kSortNone);
    item->Render(&device, buffer);
  }
  device.DrawCommandBuffer();
  ASSERT_EQ(device.draws.size(), 1u);
  const auto& drawn = device.draws[0].primitives;
  ASSERT_EQ(drawn.size(), 4u);  // the hidden item draws nothing
  const float z = (-0.01f - 1) * 0.5f;
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    const auto& p = drawn[t];
    const bool is_textured = t < 2;
    EXPECT_EQ(p.state.words_per_vertex, is_textured ? 8 : 6);
    EXPECT_EQ(p.state.mode, kRenderModeStandard);
    EXPECT_EQ(p.state.alpha, 255);
    EXPECT_EQ(p.state.reserved, 255);
    EXPECT_EQ(p.state.flags, kRenderTextureAlpha);
    EXPECT_EQ(p.state.layer_count, is_textured ? 1 : 0);
    if (is_textured) {
      EXPECT_EQ(p.state.layer_textures[0], scene.Texture());
      EXPECT_EQ(p.state.layer_flags[0], kLayerBilinear);
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(p.Float(k, kVertexZ), z);
      EXPECT_EQ(p.Float(k, kVertexRhw), std::fabs(1 / z));
      const uint32_t* v = &p.words[k * p.state.words_per_vertex];
      EXPECT_EQ(v[kVertexDiffuse], is_textured ? 0xFF445566u : 0u);
      EXPECT_EQ(v[kVertexSpecular], is_textured ? 0u : 0xFF112233u);
    }
  }
  // Triangle 1 runs (x0, y0), (x1', y0), (x1', y1'), the right and lower edges pulled in
  // by 1 / (8 W) and 1 / (8 H) layout units: pixels 50 to 150 - 1/16 and 50 to 100 - 1/16.
  const auto& first = drawn[0];
  EXPECT_FLOAT_EQ(first.Float(0, kVertexX), 50);
  EXPECT_FLOAT_EQ(first.Float(0, kVertexY), 50);
  EXPECT_NEAR(first.Float(1, kVertexX), 150 - 0.0625, 1e-4);
  EXPECT_NEAR(first.Float(2, kVertexY), 100 - 0.0625, 1e-4);
  // Texture coordinates: (left, top) at the first corner, (right x su, bottom x sv) at
  // the opposite one.
  EXPECT_EQ(first.Float(0, 6), 0.25f);
  EXPECT_EQ(first.Float(0, 7), 0.0f);
  EXPECT_EQ(first.Float(2, 6), 0.25f);
  EXPECT_EQ(first.Float(2, 7), 1.0f);
  EXPECT_EQ(drawn[1].Float(1, 6), 0.25f);  // (x0, y1')
}

TEST_F(OverlayTest, ChunksRoundTrip) {
  COverlayGroup group(true, 0.5f, 12, kOverlayViewHeights, 0x80402010);
  group.SetVertical(false);
  for (int k = 0; k < 4; ++k) group.SetValue(k, 100u + k);
  group.SetTextureName("bar");
  group.SetTextureRect(0.1f, 0.9f, 0.2f, 0.8f);
  group.SetTextureColour(0x01020304);
  group.SetOptionBit5(true);
  const tools::Bytes bytes = tools::WriteToBytes([&](CChunkStream& out) { group.Write(out); });
  // flags, sixteen values, the tag "STRI" and the nested chunk's length.
  ASSERT_GE(bytes.size(), 4u + 64 + 8);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[4 + 4 * 13], 101);
  EXPECT_EQ(std::string(bytes.begin() + 68, bytes.begin() + 72), "STRI");
  EXPECT_EQ(bytes[72] + 76u, bytes.size());

  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto in = CChunkStream::InitOverMemory(memory, false);
  COverlayGroup read;
  ASSERT_TRUE(read.Read(*in));
  EXPECT_FALSE(read.IsVertical());
  for (int k = 0; k < 4; ++k) EXPECT_EQ(read.GetValue(k), 100u + k);
  EXPECT_EQ(read.GetFlags(), group.GetFlags());
  EXPECT_EQ(read.GetSize(), 12.0f);
  EXPECT_EQ(read.GetWeight(), 0.5f);
  EXPECT_EQ(read.GetColour(), 0x80402010u);
  EXPECT_EQ(read.GetTextureColour(), 0x01020304u);
  EXPECT_STREQ(read.GetTextureName(), "bar");
  EXPECT_EQ(read.GetString(1), nullptr);

  // Item strings: the fourth is stored before the third.
  tools::Bytes item = tools::WriteToBytes([](CChunkStream& out) {
    out.WriteInt(uint32_t{0x15});
    out.WriteInt(uint32_t{7});
    out.WriteFloat(1);
    out.WriteFloat(2);
    for (const char* s : {"one", "two", "four", "three"}) out.WriteString(s);
    for (float f : {0.0f, 1.0f, 0.0f, 1.0f}) out.WriteFloat(f);
    out.WriteString("tex");
    out.WriteInt(uint32_t{9});
  });
  CMemoryStream item_memory;
  item_memory.Write(item.data(), item.size());
  auto item_in = CChunkStream::InitOverMemory(item_memory, false);
  COverlayItem strings;
  ASSERT_TRUE(strings.Read(*item_in));
  EXPECT_STREQ(strings.GetString(3), "three");
  EXPECT_STREQ(strings.GetString(4), "four");
  EXPECT_EQ(tools::WriteToBytes([&](CChunkStream& out) { strings.Write(out); }), item);
  EXPECT_STREQ(GetFileNamePart("c:\\dir/sub\\file.kvx"), "file.kvx");
  EXPECT_STREQ(GetFileNamePart("plain"), "plain");
}

TEST_F(OverlayTest, RenderLayersDrawAndPickTheirItems) {
  CRenderLayer layer("overlay", 10, true, 0);
  EXPECT_EQ(layer.GetPriority(), kRenderLayerPriority);
  EXPECT_EQ(layer.GetFlag(), 0);
  COverlayItem* item = Item(0, 1);
  item->SetFlags(item->GetFlags() | kOverlayPickable);
  layer.AddChild(item);
  layer.AddChild(new COverlayGroup(true, 1, 0, kOverlayPixels, 0));
  layer.Render(&device);
  // One buffer per item, each laid out over the whole view.
  EXPECT_EQ(device.GetCommandBuffers().Count(), 2u);
  EXPECT_EQ(device.GetCommandBuffers().Get(0)->Count(), 2u);
  EXPECT_EQ(item->GetBox().x0, -1.0f);
  EXPECT_EQ(item->GetBox().y1, 1.0f);
  device.DrawCommandBuffer();
  COverlayHit hit;
  EXPECT_FALSE(layer.HitTest(&device, 0, 0, &hit));
  layer.SetPickable(true);
  EXPECT_TRUE(layer.HitTest(&device, 0, 0, &hit));
  EXPECT_EQ(hit.item, item);

  // Flags 3 read as visible and pickable; unknown bits are dropped when written.
  const tools::Bytes body = tools::WriteToBytes([](CChunkStream& out) {
    out.WriteInt(int32_t{-5});
    out.WriteString("named");
    out.WriteInt(int32_t{0});
    out.WriteInt(uint32_t{0xFF});
  });
  CMemoryStream memory;
  memory.Write(body.data(), body.size());
  auto in = CChunkStream::InitOverMemory(memory, false);
  CRenderLayer read;
  EXPECT_EQ(read.GetOrder(), kDefaultLayerOrder);
  ASSERT_TRUE(read.Read(*in));
  EXPECT_EQ(read.GetOrder(), -5);
  EXPECT_STREQ(read.GetName(), "named");
  EXPECT_EQ(read.GetKind(), kLayerScene);
  EXPECT_TRUE(read.IsVisible());
  EXPECT_TRUE(read.IsPickable());
  const tools::Bytes written = tools::WriteToBytes([&](CChunkStream& out) { read.Write(out); });
  EXPECT_EQ(written.back(), 0);
  EXPECT_EQ(written[written.size() - 4], 3);

  // Equal orders keep their child order.
  CChunkObject parent;
  CRenderLayer* layers[4] = {
      new CRenderLayer("a", 5500, true, 0), new CRenderLayer("b", 5000, true, 1),
      new CRenderLayer("c", 5500, true, 1), new CRenderLayer("d", 9900, false, 1)};
  for (CRenderLayer* l : layers) parent.AddChild(l);
  parent.AddChild(Item(0, 1));
  const std::vector<CRenderLayer*> ordered = OrderedRenderLayers(parent);
  ASSERT_EQ(ordered.size(), 4u);
  EXPECT_EQ(ordered[0], layers[1]);
  EXPECT_EQ(ordered[1], layers[0]);
  EXPECT_EQ(ordered[2], layers[2]);
  EXPECT_EQ(ordered[3], layers[3]);
}

}  // namespace
}  // namespace plenar
