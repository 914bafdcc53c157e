#include "player/behaviour/tooltip.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/base/clock.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/render/image32.h"
#include "player/render/sprite_layer.h"
#include "player/render/surface_test_engine.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

// A host with a sprite layer, a root object with two children and a pointer.
class Host : public CTooltipHost {
 public:
  Host() : root(&engine), box(new CPropertyObject(&engine)), ball(new CPropertyObject(&engine)) {
    root.SetName("root");
    box->SetName("Box");
    ball->SetName("Ball");
    box->AddChild(&root);
    ball->AddChild(&root);
  }
  CPropertyObject* GetTooltipRoot() override { return &root; }
  CSpriteLayer* GetTooltipSpriteLayer() override { return &layer; }
  void GetTooltipPointer(float* x, float* y) override {
    *x = pointer_x;
    *y = pointer_y;
  }

  testing::SurfaceTestEngine engine;
  CSpriteLayer layer;
  CPropertyObject root;
  CPropertyObject* box;
  CPropertyObject* ball;
  float pointer_x = 10, pointer_y = 20;
};

// A tooltip over a 2 x 1 image targeting "Box", with the fade times.
CTooltip* AddTooltip(CTooltipList& list, double fade_in, double fade_out) {
  auto* tooltip = new CTooltip();
  const uint32_t pixels[2] = {0x80FF8040u, 0x00FFFFFFu};
  tooltip->SetImage(std::make_unique<CImage32>("tip", 2, 1, pixels));
  tooltip->SetWidth(2);
  tooltip->SetHeight(1);
  tooltip->SetFadeTimes(fade_in, fade_out);
  list.Add(std::unique_ptr<CTooltip>(tooltip));
  return tooltip;
}

TEST(TooltipListTest, NamesUnnamedTooltips) {
  CTooltipList list(nullptr);
  auto* first = new CTooltip();
  auto* second = new CTooltip();
  list.Add(std::unique_ptr<CTooltip>(first));
  list.Add(std::unique_ptr<CTooltip>(second));
  EXPECT_STREQ(first->GetName(), "Tooltip1");
  EXPECT_STREQ(second->GetName(), "Tooltip2");
  first->SetName("Help");
  auto* third = new CTooltip();
  list.Add(std::unique_ptr<CTooltip>(third));
  EXPECT_STREQ(third->GetName(), "Tooltip1");
  EXPECT_EQ(list.FindByName("Help"), first);
  EXPECT_EQ(list.FindByName("help"), nullptr);
}

// The number taken is the smallest no name of the list carries as written: names that
// only look like one (a leading zero, other letters, a number beyond the list) leave it
// free.
TEST(TooltipListTest, UnnamedTooltipsTakeTheSmallestFreeNumber) {
  struct Case {
    std::vector<const char*> names;
    std::vector<std::string> given;  // to the next unnamed tooltips, in order
  };
  const Case cases[] = {
      {{}, {"Tooltip1", "Tooltip2", "Tooltip3"}},
      {{"Tooltip1", "Tooltip01", "Tooltip3", "Tooltipx", "tooltip2"}, {"Tooltip2", "Tooltip4"}},
      {{"Tooltip2", "Tooltip999999999", "Tooltip1x"}, {"Tooltip1", "Tooltip3"}},
      {{"Tooltip", "Tooltip-1", "Tooltip4294967297"}, {"Tooltip1"}},
  };
  for (const Case& c : cases) {
    CTooltipList list(nullptr);
    for (const char* name : c.names) {
      auto* named = new CTooltip();
      named->SetName(name);
      list.Add(std::unique_ptr<CTooltip>(named));
    }
    for (const std::string& expected : c.given) {
      auto* unnamed = new CTooltip();
      list.Add(std::unique_ptr<CTooltip>(unnamed));
      EXPECT_EQ(unnamed->GetName(), expected) << c.names.size() << " named before";
    }
  }
}

// Thousands of tooltips, unnamed ones among named ones that take numbers ahead of them,
// then a rename and a deletion: each unnamed one gets the smallest number no name of the
// list carries, and the names looked at stay linear in the tooltips added (a rename or a
// deletion costs one more look at the list) instead of one walk of the list per tooltip.
TEST(TooltipListTest, ManyUnnamedTooltipsCostOneLookAtEachName) {
  constexpr int kTooltips = 5000;
  CTooltipList list(nullptr);
  const auto smallest_free = [&] {
    std::unordered_set<std::string> names;
    for (const CTooltip* t : list.GetTooltips().Items<CTooltip>()) names.insert(t->GetName());
    size_t n = 1;
    while (names.count("Tooltip" + std::to_string(n))) ++n;
    return "Tooltip" + std::to_string(n);
  };
  for (int i = 0; i < kTooltips; ++i) {
    auto* tooltip = new CTooltip();
    if (i % 7 == 3) {
      tooltip->SetName(("Tooltip" + std::to_string(i + 20)).c_str());
      list.Add(std::unique_ptr<CTooltip>(tooltip));
      continue;
    }
    const std::string expected = i % 50 == 0 ? smallest_free() : std::string();
    list.Add(std::unique_ptr<CTooltip>(tooltip));
    if (!expected.empty()) {
      ASSERT_EQ(tooltip->GetName(), expected) << i;
    }
  }
  EXPECT_LE(list.GetNamesWalked(), size_t{kTooltips});

  const size_t before = list.GetNamesWalked();
  CTooltip* seventh = list.FindByName("Tooltip7");
  ASSERT_NE(seventh, nullptr);
  seventh->SetName("Help");
  auto* after_rename = new CTooltip();
  list.Add(std::unique_ptr<CTooltip>(after_rename));
  EXPECT_STREQ(after_rename->GetName(), "Tooltip7");
  list.Delete(list.FindByName("Tooltip2"));
  auto* after_delete = new CTooltip();
  list.Add(std::unique_ptr<CTooltip>(after_delete));
  EXPECT_STREQ(after_delete->GetName(), "Tooltip2");
  EXPECT_LE(list.GetNamesWalked() - before, size_t{2 * kTooltips + 4});
}

TEST(TooltipListTest, FadesInAndOut) {
  platform::base::ManualClock clock(1000);
  Host host;
  {
    CTooltipList list(&host);
    CTooltip* tooltip = AddTooltip(list, 500, 250);
    tooltip->AddTarget(host.box);
    list.PrepareAll();
    ASSERT_NE(tooltip->GetFaderSprite(), nullptr);
    ASSERT_NE(tooltip->GetImageSprite(), nullptr);

    struct Step {
      const char* what;  // "show", "hide" or "wait"
      uint32_t ms;
      float level;
      bool fading;
    };
    const Step kSteps[] = {
        {"show", 0, 0.0f, true},
        {"wait", 250, 0.5f, true},
        {"wait", 250, 1.0f, false},
        {"hide", 0, 1.0f, true},
        {"wait", 125, 0.5f, true},
        {"wait", 125, 0.0f, false},
        // Hidden half-way in: the fade-out starts at 0.5 and takes 125 ms.
        {"show", 0, 0.0f, true},
        {"wait", 250, 0.5f, true},
        {"hide", 0, 0.5f, true},
        {"wait", 62, 0.252f, true},
        {"wait", 63, 0.0f, false},
    };
    for (const Step& step : kSteps) {
      SCOPED_TRACE(std::string(step.what) + " " + std::to_string(step.ms));
      if (std::string(step.what) == "show") tooltip->Show(false);
      if (std::string(step.what) == "hide") tooltip->Hide(false);
      clock.Advance(step.ms);
      EXPECT_TRUE(list.Update());  // every step starts while the tooltip fades
      EXPECT_NEAR(tooltip->GetFadeLevel(), step.level, 1e-6);
      EXPECT_EQ(tooltip->IsFading(), step.fading);
    }
    // A finished fade-out leaves the fader sprite with transparent pixels.
    EXPECT_EQ(tooltip->GetFaderImage()->GetPixels()[0], 0u);
  }
}

TEST(TooltipListTest, FaderPixelsFollowTheLevel) {
  platform::base::ManualClock clock(1000);
  Host host;
  CTooltipList list(&host);
  CTooltip* tooltip = AddTooltip(list, 100, 100);
  list.Prepare(tooltip);
  tooltip->SetFadeLevel(0.5f);
  const uint32_t* fader = tooltip->GetFaderImage()->GetPixels();
  // Alpha 128 at level 0.5: g = 64, each colour channel times 64 / 255.
  EXPECT_EQ(fader[0],
            64u << 24 | (255u * 64 / 255) << 16 | (0x80u * 64 / 255) << 8 | (0x40u * 64 / 255));
  EXPECT_EQ(fader[1], 0u);  // alpha 0 stays 0
  const int32_t changes = tooltip->GetFaderImage()->GetChangeCount();
  tooltip->SetFadeLevel(2.0f);  // out of range from a script: saturates
  EXPECT_EQ(fader[0] >> 24, 255u);
  EXPECT_EQ(tooltip->GetFaderImage()->GetChangeCount(), changes + 1);
}

TEST(TooltipListTest, WithoutFadesShowsAndHidesAtOnce) {
  platform::base::ManualClock clock(1000);
  Host host;
  CTooltipList list(&host);
  CTooltip* tooltip = AddTooltip(list, 0, 0);
  list.Prepare(tooltip);
  EXPECT_EQ(tooltip->GetFaderImage(), nullptr);
  tooltip->Show(false);
  EXPECT_TRUE(tooltip->GetImageSprite()->IsVisible());
  EXPECT_FALSE(tooltip->IsFading());
  tooltip->Hide(false);
  EXPECT_FALSE(tooltip->GetImageSprite()->IsVisible());
  EXPECT_FALSE(list.Update());
}

TEST(TooltipListTest, HoverShowsTracksAndHides) {
  platform::base::ManualClock clock(1000);
  Host host;
  CTooltipList list(&host);
  CTooltip* tracking = AddTooltip(list, 0, 200);
  CTooltip* fixed = AddTooltip(list, 0, 0);
  tracking->AddTarget(host.box);
  fixed->AddTarget(host.ball);
  fixed->SetTrackCursor(false);
  fixed->SetFixedPosition(100, 50);
  list.PrepareAll();

  EXPECT_TRUE(list.Hover(host.box));
  EXPECT_TRUE(tracking->IsShown());
  EXPECT_FALSE(fixed->IsShown());
  float x, y;
  tracking->GetPosition(&x, &y);
  EXPECT_EQ(x, 10.0f);
  EXPECT_EQ(y, 20.0f);
  EXPECT_FALSE(list.Hover(host.box));  // already there
  host.pointer_x = 15;
  EXPECT_TRUE(list.Hover(host.box));  // jumps to the pointer at the check
  tracking->GetPosition(&x, &y);
  EXPECT_EQ(x, 15.0f);

  // Onto the other target: the fixed tooltip shows at its place, the first one hides.
  EXPECT_TRUE(list.Hover(host.ball));
  EXPECT_TRUE(fixed->IsShown());
  EXPECT_FALSE(tracking->IsShown());
  fixed->GetPosition(&x, &y);
  EXPECT_EQ(x, 100.0f);
  EXPECT_EQ(y, 50.0f);

  // Off every target: all hide.
  EXPECT_TRUE(list.Hover(nullptr));
  EXPECT_FALSE(fixed->IsShown());
  EXPECT_FALSE(list.Hover(nullptr));
}

// A tooltip chunk body "Help" whose target count is count, followed by that many names
// ("Box", then "Ball"s).
std::vector<uint8_t> TooltipBody(int32_t count, int names) {
  CMemoryStream memory;
  {
    auto out = CChunkStream::InitOverMemory(memory, /*write=*/true);
    CMemoryStream inner;
    {
      auto b = CChunkStream::InitOverMemory(inner, /*write=*/true);
      b->WriteString("Help");
      b->WriteByte(0);
      b->WriteFloat(3.0f);
      b->WriteFloat(4.0f);
      b->WriteInt(int32_t{32});
      b->WriteInt(int32_t{16});
      for (double d : {1.0, 500.0, 250.0}) b->Write(&d, sizeof d, 1);
      b->WriteInt(count);
      for (int i = 0; i < names; ++i) b->WriteString(i ? "Ball" : "Box");
    }
    out->WriteInt(kTagTooltipBody);
    out->WriteInt(static_cast<uint32_t>(inner.total_size()));
    inner.FlushTo(*out);
    out->WriteInt(kTagEnd);
  }
  std::vector<uint8_t> bytes(memory.total_size());
  memory.CopyOut(bytes);
  return bytes;
}

// Hover steps among many tooltips, with targets added, removed and resolved, tooltips
// copied and deleted between them: each tooltip is shown exactly when one of its targets (a
// walk of them) is the hovered object, and a step looks only at the tooltips of that object
// and those shown, not at all of them.
TEST(TooltipListTest, HoverLooksOnlyAtTheObjectsTooltipsAndTheShownOnes) {
  constexpr int kTooltips = 2000;
  platform::base::ManualClock clock(1000);
  Host host;
  CTooltipList list(&host);
  std::vector<CPropertyObject*> objects;
  for (int i = 0; i < kTooltips; ++i) {
    auto* o = new CPropertyObject(&host.engine);
    o->AddChild(&host.root);
    objects.push_back(o);
    CTooltip* tooltip = AddTooltip(list, 0, 0);
    tooltip->AddTarget(o);
    if (i % 100 == 0) tooltip->AddTarget(host.box);  // twenty tooltips share the box
  }
  list.PrepareAll();
  const auto tooltips = [&] {
    std::vector<CTooltip*> all;
    for (CTooltip* t : list.GetTooltips().Items<CTooltip>()) all.push_back(t);
    return all;
  };
  const auto targets_walk = [](const CTooltip* t, const CPropertyObject* o) {
    for (const CTooltipTarget* target : t->GetTargets().Items<CTooltipTarget>())
      if (o && target->GetObject() == o) return true;
    return false;
  };
  const auto hover_agrees = [&](const CPropertyObject* o) {
    list.Hover(o);
    for (const CTooltip* t : tooltips()) EXPECT_EQ(t->IsShown(), targets_walk(t, o)) << t->GetName();
  };
  struct Step {
    const char* what;
    std::function<void()> edit;
    const CPropertyObject* hovered;
  };
  CTooltip* first = tooltips()[0];
  CTooltip* named = nullptr;
  const Step kSteps[] = {
      {"onto one object", [] {}, objects[7]},
      {"onto the shared box", [] {}, host.box},
      {"a target added to a shown tooltip's neighbour", [&] { tooltips()[1]->AddTarget(host.box); },
       host.box},
      {"the box taken from the first tooltip", [&] { first->RemoveTarget(host.box); }, host.box},
      {"a copy of a shown tooltip", [&] { list.AddCopy(*tooltips()[100]); }, host.box},
      {"a tooltip of the box deleted", [&] { list.Delete(tooltips()[200]); }, host.box},
      {"a tooltip with a named target resolved",
       [&] {
         named = new CTooltip();
         const std::vector<uint8_t> bytes = TooltipBody(2, 2);  // "Box" and "Ball"
         CMemoryStream memory;
         memory.Write(bytes.data(), bytes.size());
         ASSERT_TRUE(named->Read(*CChunkStream::InitOverMemory(memory, /*write=*/false)));
         list.Add(std::unique_ptr<CTooltip>(named));
         list.Prepare(named);
       },
       host.ball},
      {"several deleted in one walk", [&] { list.DeleteEach({tooltips()[300], named}); },
       host.ball},
      {"off every object", [] {}, nullptr},
      {"back onto the box", [] {}, host.box},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.what);
    step.edit();
    hover_agrees(step.hovered);
  }
  // Steps on one object: what they look at does not grow with the tooltips.
  list.Hover(objects[kTooltips - 1]);
  const size_t walked = list.GetHoverWalked();
  for (int i = 0; i < 100; ++i) list.Hover(objects[kTooltips - 1]);
  EXPECT_LE(list.GetHoverWalked() - walked, size_t{100 * 2});
  list.Hover(nullptr);
  const size_t idle = list.GetHoverWalked();
  for (int i = 0; i < 100; ++i) {
    list.Hover(nullptr);
    list.Update();
  }
  EXPECT_EQ(list.GetHoverWalked(), idle);
}

TEST(TooltipListTest, ReadsItsChunksAndBoundsTheTargetCount) {
  struct Case {
    int32_t count;
    int names;
    int targets;
  };
  for (const Case c : {Case{2, 2, 2}, Case{1000000000, 2, 2}, Case{-5, 0, 0}}) {
    SCOPED_TRACE(c.count);
    const std::vector<uint8_t> bytes = TooltipBody(c.count, c.names);
    CMemoryStream memory;
    memory.Write(bytes.data(), bytes.size());
    auto in = CChunkStream::InitOverMemory(memory, /*write=*/false);
    CTooltip tooltip;
    ASSERT_TRUE(tooltip.Read(*in));
    EXPECT_STREQ(tooltip.GetName(), "Help");
    EXPECT_FALSE(tooltip.GetTrackCursor());
    float x, y;
    tooltip.GetFixedPosition(&x, &y);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(tooltip.GetWidth(), 32);
    EXPECT_EQ(tooltip.GetFadeInTime(), 500.0);
    EXPECT_EQ(tooltip.GetFadeOutTime(), 250.0);
    EXPECT_EQ(tooltip.GetTargets().GetCount(), c.targets);
    if (c.targets != 2) continue;

    // Listed, the names find the first object of each name in tree order.
    Host host;
    auto* deeper = new CPropertyObject(&host.engine);
    deeper->SetName("Box");
    deeper->AddChild(host.ball);
    CTooltipList list(&host);
    auto* listed = new CTooltip();
    CMemoryStream again;
    again.Write(bytes.data(), bytes.size());
    ASSERT_TRUE(listed->Read(*CChunkStream::InitOverMemory(again, /*write=*/false)));
    list.Add(std::unique_ptr<CTooltip>(listed));
    list.PrepareAll();
    std::vector<CPropertyObject*> objects;
    for (const CTooltipTarget* target : listed->GetTargets().Items<CTooltipTarget>())
      objects.push_back(target->GetObject());
    EXPECT_EQ(objects, (std::vector<CPropertyObject*>{host.box, host.ball}));
  }
}

// A target deleted and a stranger made in its memory (an address taken again): the stranger
// is no target, the tooltip does not show over it, and its first target is none; a new
// preparation does not find the gone target by the stranger's name. Other targets still work.
TEST(TooltipListTest, AGoneTargetIsNotTheObjectThatTakesItsAddress) {
  Host host;
  CTooltipList list(&host);
  CTooltip* tip = AddTooltip(list, 0, 0);
  CTooltip* other_tip = AddTooltip(list, 0, 0);
  tip->AddTarget(host.box);
  other_tip->AddTarget(host.ball);
  list.PrepareAll();
  ASSERT_EQ(tip->FirstTarget()->GetObject(), host.box);

  CPropertyObject* memory = host.box;
  memory->Disconnect();
  memory->~CPropertyObject();
  auto* stranger = new (memory) CPropertyObject(&host.engine);
  stranger->SetName("Other");
  stranger->AddChild(&host.root);

  EXPECT_FALSE(tip->HasTarget(stranger));
  EXPECT_FALSE(list.Hover(stranger));
  EXPECT_FALSE(tip->IsShown());
  EXPECT_EQ(tip->FirstTarget()->GetObject(), nullptr);
  list.PrepareAll();
  EXPECT_EQ(tip->FirstTarget()->GetObject(), nullptr);
  EXPECT_FALSE(list.Hover(stranger));

  EXPECT_TRUE(list.Hover(host.ball));
  EXPECT_TRUE(other_tip->IsShown());
  EXPECT_FALSE(tip->IsShown());
}

}  // namespace
}  // namespace plenar
