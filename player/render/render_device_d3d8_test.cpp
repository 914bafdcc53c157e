/*
 * Drives the accelerated render device and its window presenter against a recording fake of the
 * card runtime and compares the journal of card calls with exact expected lines. The pass tests
 * need no device: they hand a render state to BuildPasses and inspect the result. The others go
 * through a fixture that owns the journal, the fake root object and the device; a test sizes the
 * device, which empties the journal, then draws or looks up textures and reads back what was
 * logged. The presenter fixture builds on the same one but hands its device over to the presenter,
 * so its tests work through that.
 */
#include "player/render/render_device_d3d8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/window_system.h"
#include "player/device/render_state.h"
#include "player/render/d3d8_drawer.h"
#include "player/render/fake_direct3d.h"
#include "player/render/window_presenter_d3d8.h"
#include "player/scene/background.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/projection.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

namespace gl = platform::gl;
namespace win = platform::window;

// Numbered pixels, and trailing bytes (numbered on as words) when asked.
std::unique_ptr<CTextureBitmap> MakeBitmap(int width, int height, uint32_t first = 1,
                                           int trailing = 0) {
  // A part of a word at the end takes a whole word: 5 x 3 pixels with 6 trailing bytes need 15 +
  // (6 + 3) / 4 = 17 words, numbered 1 to 17.
  const int words = width * height + (trailing + 3) / 4;
  PixelBlock pixels = AllocatePixels(static_cast<size_t>(words));
  for (int i = 0; i < words; ++i) pixels[i] = first + static_cast<uint32_t>(i);
  auto bitmap = std::make_unique<CTextureBitmap>(width, height, std::move(pixels));
  // The exact byte count is declared, not the rounded one, so an upload that copies whole words
  // where only part of the last one belongs to the bitmap shows up in the pixel comparison.
  bitmap->SetTrailingBytes(trailing);
  return bitmap;
}

// An accelerated device on the recording fake, sized 64 x 48 unless a test says otherwise.
class FakeDeviceTest : public ::testing::Test {
 protected:
  // The fixture keeps the reference the fake root is born with, and the source adds another for
  // the device on each call. Tests can therefore go on changing root_ (refused formats, sample
  // limits) while the device uses it. The zero delay spares each device recreation its wait.
  void SetUp() override {
    root_ = new fake::Direct3D(&journal_);
    device_ = std::make_unique<CRenderDeviceD3D8>([this] {
      root_->AddRef();
      return root_;
    });
    device_->SetReleaseDelayMs(0);
  }
  // The device goes first, while the fixture's own reference still keeps the root alive. The
  // journal is a member and outlives both, so calls logged during destruction still have somewhere
  // to go.
  void TearDown() override {
    device_.reset();
    root_->Release();
  }
  // The journal is emptied once the card device stands, so tests that count calls see just their
  // own. A failed ASSERT in here leaves this helper, not the calling test, which then carries on
  // without a sized device.
  void Make(int width = 64, int height = 48) {
    ASSERT_TRUE(device_->Init());
    ASSERT_TRUE(device_->SetSize(width, height));
    journal_.calls.clear();
  }
  CRenderState* NewState(CCommandBuffer* buffer, uint8_t mode, int layers, uint8_t alpha = 0) {
    CRenderState* state = buffer->AllocRenderState();
    state->Reset();
    // A layer adds two words of texture coordinates to a vertex, after the fixed words that end at
    // kFirstAttributeWord. AddTriangles sizes its vertices by this value, so it has to be set
    // before triangles are added.
    state->words_per_vertex = static_cast<uint8_t>(kFirstAttributeWord + 2 * layers);
    state->first_attribute = kFirstAttributeWord;
    state->colour_count = kColourWordCount;
    state->mode = mode;
    state->layer_count = static_cast<uint8_t>(layers);
    state->alpha = alpha;
    state->flags = kRenderDepthTest | kRenderDepthWrite;
    return state;
  }
  // Each triangle is submitted as a primitive of its own, so that joining neighbours into one run
  // is left to the drawer under test. The vertices are zeroed, 3 vertices of 4-byte words making
  // 12 bytes per vertex word; the expectations rest on counts and offsets, not on positions.
  void AddTriangles(CCommandBuffer* buffer, CRenderState* state, int count) {
    for (int i = 0; i < count; ++i) {
      CPrimitive* p = buffer->NewPrimitives(1);
      p->state = state;
      p->vertices = buffer->AllocWords(3 * state->words_per_vertex);
      std::memset(p->vertices, 0, 12 * state->words_per_vertex);
      buffer->Submit(p);
    }
  }
  // Matching is by prefix, so one query can return several forms of a call: "SetIndices" finds the
  // line that binds a buffer as well as "SetIndices none".
  std::vector<std::string> Calls(const std::string& prefix) const { return journal_.With(prefix); }

  fake::Journal journal_;
  fake::Direct3D* root_ = nullptr;
  std::unique_ptr<CRenderDeviceD3D8> device_;
};

// --- Pass choice ------------------------------------------------------------------------

// A state of the choice table: the reflection bits mark reflection layers; layer 0 gets
// the given flags too.
CRenderState ChoiceState(uint8_t mode, int layers, uint8_t reflection, uint8_t first_flags = 0) {
  CRenderState state;
  state.Reset();
  state.mode = mode;
  state.layer_count = static_cast<uint8_t>(layers);
  // Bit i stands for layer i, so a reflection value of 2 marks the second layer and 4 the third.
  // The loop assigns and the line after it ORs, which lets layer 0 carry the reflection mark and
  // the caller's flags together.
  for (int i = 0; i < 4; ++i) {
    if (reflection & (1 << i)) state.layer_flags[i] = kLayerReflection;
  }
  state.layer_flags[0] |= first_flags;
  return state;
}

// An empty program list means that no pass is built for the combination, as with three layers in
// standard mode or one layer in dot3 mode. The light map state with a reflection in layer 1 stands
// twice: with four simultaneous textures it is the single program 7, with two it is split into 8
// and 9.
TEST(D3D8PassTest, EachRowOfTheChoiceTable) {
  const struct {
    uint8_t mode;
    int layers;
    uint8_t reflection;  // layer bits marked as reflection layers
    int simultaneous;
    std::vector<int> programs;
  } rows[] = {
      {kRenderModeStandard, 0, 0, 2, {0}},
      {kRenderModeStandard, 1, 1, 2, {2}},
      {kRenderModeStandard, 1, 0, 2, {1}},
      {kRenderModeStandard, 2, 0, 2, {3, 4}},
      {kRenderModeStandard, 3, 0, 2, {}},
      {kRenderModeLightMap, 1, 0, 2, {5}},
      {kRenderModeLightMap, 2, 0, 2, {6}},
      {kRenderModeLightMap, 2, 2, 4, {7}},
      {kRenderModeLightMap, 2, 2, 2, {8, 9}},
      {kRenderModeLightMap, 3, 0, 2, {10, 11}},
      {kRenderModeDot3, 1, 0, 2, {}},
      {kRenderModeDot3, 2, 0, 2, {12, 13}},
      {kRenderModeDot3, 3, 0, 2, {14, 15}},
      {kRenderModeDot3, 3, 4, 2, {16, 17}},
      {kRenderModeDot3, 4, 0, 2, {18, 19}},
      {kRenderModeNone, 1, 0, 2, {}},
  };
  for (const auto& row : rows) {
    const CRenderState state = ChoiceState(row.mode, row.layers, row.reflection);
    CD3D8PassSet set;
    BuildPasses(state, row.simultaneous, &set);
    // The programs are gathered into a list before comparing, so one expectation covers the number
    // of passes, their order and the empty case.
    std::vector<int> programs;
    for (int i = 0; i < set.count; ++i) programs.push_back(set.passes[i].program);
    EXPECT_EQ(programs, row.programs) << int{row.mode} << " " << row.layers << " "
                                      << int{row.reflection} << " " << row.simultaneous;
  }
}

// All ones stands for a state the pass doesn't set. The tests expect 0 for some states, and this
// value keeps "set to 0" apart from "not set at all".
uint32_t StateValue(const CD3D8Pass& pass, gl::RenderState state) {
  for (const auto& [s, v] : pass.render_states) {
    if (s == state) return v;
  }
  return 0xFFFFFFFFu;
}

// The values a pass takes from its state: depth function and write (never on a second
// pass), texture factor, layer filters and textures by stage.
TEST(D3D8PassTest, ParametersComeFromTheRenderState) {
  // Two light map layers with a reflection in the second and two simultaneous textures give two
  // passes, the case that shows what differs between a first and a second pass. With no depth test
  // asked for, the compare function becomes "always" while the first pass still writes depth.
  auto bitmap0 = MakeBitmap(2, 2), bitmap1 = MakeBitmap(2, 2);
  CRenderState state;
  state.Reset();
  state.mode = kRenderModeLightMap;
  state.layer_count = 2;
  state.flags = kRenderDepthWrite;  // no depth test
  state.layer_textures[0] = bitmap0.get();
  state.layer_textures[1] = bitmap1.get();
  state.layer_flags[1] = kLayerReflection | kLayerBilinear;
  state.constants[0] = 0x11223344;
  CD3D8PassSet set;
  BuildPasses(state, 2, &set);
  ASSERT_EQ(set.count, 2);
  // The flag speaks for the state as a whole. The second pass does add its colours onto the first
  // (destination factor one), yet an opaque state drawn that way doesn't count as blending.
  EXPECT_FALSE(set.blending);
  EXPECT_EQ(StateValue(set.passes[0], gl::kRsZFunc), gl::kCmpAlways);
  EXPECT_EQ(StateValue(set.passes[0], gl::kRsZWriteEnable), 1u);
  EXPECT_EQ(StateValue(set.passes[1], gl::kRsZWriteEnable), 0u);
  EXPECT_EQ(StateValue(set.passes[1], gl::kRsTextureFactor), 0x11223344u);
  EXPECT_EQ(StateValue(set.passes[1], gl::kRsDestBlend), gl::kBlendOne);
  EXPECT_EQ(set.passes[0].textures[0], bitmap0.get());
  // The second layer's texture sits at stage 0 of the second pass, so its bilinear flag has to
  // turn up as a filter of stage 0, not of stage 1.
  EXPECT_EQ(set.passes[1].textures[0], bitmap1.get());
  const auto& stages = set.passes[1].stage_states;
  EXPECT_TRUE(std::any_of(stages.begin(), stages.end(), [](const CD3D8Pass::StageState& s) {
    return s.stage == 0 && s.state == gl::kTssMinFilter && s.value == gl::kFilterLinear;
  }));

  // Texture alpha: blending, no depth write, a texture factor of 0.
  state.mode = kRenderModeStandard;
  state.layer_count = 1;
  state.layer_flags[0] = 0;
  state.flags = kRenderDepthTest | kRenderDepthWrite | kRenderTextureAlpha;
  // The set filled above is used again: its count must go from 2 to 1, so BuildPasses has to start
  // afresh instead of appending. The constant 0x11223344 is still in the state too, and in this
  // mode it must not reach the texture factor.
  BuildPasses(state, 2, &set);
  ASSERT_EQ(set.count, 1);
  EXPECT_TRUE(set.blending);
  EXPECT_EQ(StateValue(set.passes[0], gl::kRsZFunc), gl::kCmpLessEqual);
  EXPECT_EQ(StateValue(set.passes[0], gl::kRsZWriteEnable), 0u);
  EXPECT_EQ(StateValue(set.passes[0], gl::kRsTextureFactor), 0u);
  state.flags = kRenderDepthTest | kRenderDepthWrite;
  BuildPasses(state, 2, &set);
  EXPECT_EQ(StateValue(set.passes[0], gl::kRsTextureFactor), 0xFF000000u);
}

// A radial light map (sampling kinds 2 and 3) is computed per pixel at the one stage that
// binds it; every other texture stage says it is none, so that no stage keeps a spot from
// an earlier pass. A light map sampled bilinearly is a picture.
TEST(D3D8PassTest, RadialLightMapStagesComputeTheSpot) {
  // Four separate bitmaps make the pointer bound at a stage tell which layer it came from; layer
  // 0, the light map, is recognised by bitmaps[0].
  std::unique_ptr<CTextureBitmap> bitmaps[4] = {MakeBitmap(2, 2), MakeBitmap(2, 2),
                                                MakeBitmap(2, 2), MakeBitmap(2, 2)};
  const struct {
    uint8_t mode;
    int layers;
    uint8_t reflection;
    int simultaneous;
  } rows[] = {
      {kRenderModeLightMap, 1, 0, 2}, {kRenderModeLightMap, 2, 0, 2}, {kRenderModeLightMap, 2, 2, 4},
      {kRenderModeLightMap, 2, 2, 2}, {kRenderModeLightMap, 3, 0, 2}, {kRenderModeDot3, 2, 0, 2},
      {kRenderModeDot3, 3, 0, 2},     {kRenderModeDot3, 3, 4, 2},     {kRenderModeDot3, 4, 0, 2},
  };
  // Three kinds over nine rows give 27 pass sets. The bilinear kind is the counter-check: with it
  // the light map is still bound, but no stage may compute a spot.
  for (const uint8_t kind : {kLayerRadialLightMap, uint8_t{2}, kLayerBilinear}) {
    for (const auto& row : rows) {
      CRenderState state = ChoiceState(row.mode, row.layers, row.reflection, kind);
      for (int i = 0; i < 4; ++i) state.layer_textures[i] = bitmaps[i].get();
      CD3D8PassSet set;
      BuildPasses(state, row.simultaneous, &set);
      ASSERT_GT(set.count, 0);
      int spots = 0;
      for (int p = 0; p < set.count; ++p) {
        const CD3D8Pass& pass = set.passes[p];
        for (int stage = 0; stage < pass.texture_stages; ++stage) {
          std::vector<uint32_t> values;
          for (const auto& s : pass.stage_states) {
            if (s.stage == static_cast<uint32_t>(stage) && s.state == gl::kTssRadialSpot) {
              values.push_back(s.value);
            }
          }
          const bool spot = kind != kLayerBilinear && pass.textures[stage] == bitmaps[0].get();
          // Comparing with a list of one value demands that the stage sets the spot state exactly
          // once. A stage that leaves it out fails just as one that sets it twice, although either
          // might draw correctly after a lucky earlier pass.
          EXPECT_EQ(values, std::vector<uint32_t>{spot ? 1u : 0u})
              << int{row.mode} << " " << row.layers << " pass " << p << " stage " << stage;
          spots += spot;
        }
      }
      // Added up over the passes, the light map must be bound at one stage in one pass; a second
      // binding would apply the spot twice.
      EXPECT_EQ(spots, kind == kLayerBilinear ? 0 : 1) << int{row.mode} << " " << row.layers;
    }
  }
}

// --- Drawing ------------------------------------------------------------------------------

TEST_F(FakeDeviceTest, FiveThousandTrianglesAreTwoRunsFromTwoBufferFills) {
  // The 5000 triangles share one state, so only the vertex buffer's size splits them. It holds
  // 12288 vertices, that is 4096 triangles, which leaves 5000 - 4096 = 904 for the second fill. As
  // that fill discards the old contents, its draw starts at vertex 0 again.
  Make();
  ASSERT_TRUE(device_->BeginFrame());
  CCommandBuffer* buffer = device_->NewCommandBuffer(kSortNone);
  AddTriangles(buffer, NewState(buffer, kRenderModeStandard, 0), 5000);
  ASSERT_TRUE(device_->DrawCommandBuffer());
  EXPECT_EQ(Calls("DrawPrimitive"),
            (std::vector<std::string>{"DrawPrimitive 4 0 4096", "DrawPrimitive 4 0 904"}));
  // Both fills lock the whole 12288-vertex buffer with discard.
  const std::string lock = fake::Line("LockVertices", 0, 12288 * 24, gl::kLockDiscard);
  EXPECT_EQ(Calls("LockVertices"), (std::vector<std::string>{lock, lock}));
  // One state block, recorded once, deleted at the end.
  EXPECT_EQ(Calls("EndStateBlock").size(), 1u);
  EXPECT_EQ(Calls("DeleteStateBlock").size(), 1u);
}

TEST_F(FakeDeviceTest, FourThousandNinetySixRunsFlush) {
  Make();
  ASSERT_TRUE(device_->BeginFrame());
  CCommandBuffer* buffer = device_->NewCommandBuffer(kSortNone);
  // The two states have equal contents but are separate objects. Taking turns between them makes
  // each triangle a run of its own, since equal contents alone don't join runs.
  CRenderState* states[2] = {NewState(buffer, kRenderModeStandard, 0),
                             NewState(buffer, kRenderModeStandard, 0)};
  for (int i = 0; i < 4097; ++i) AddTriangles(buffer, states[i % 2], 1);
  ASSERT_TRUE(device_->DrawCommandBuffer());
  const auto draws = Calls("DrawPrimitive");
  ASSERT_EQ(draws.size(), 4097u);
  // Run 4095, the last before the flush, starts at vertex 4095 * 3 = 12285 and ends exactly at the
  // buffer's 12288th vertex.
  EXPECT_EQ(draws[4095], "DrawPrimitive 4 12285 1");
  EXPECT_EQ(draws[4096], "DrawPrimitive 4 0 1");  // the run after the flush starts over
  EXPECT_EQ(Calls("LockVertices").size(), 2u);
  EXPECT_EQ(Calls("EndStateBlock").size(), 2u);  // still once per state and frame
}

// Two layers in standard mode need two passes, and the alpha makes the state blended. Each
// triangle must then get both passes before the next one is drawn, as blending depends on what
// already lies beneath; drawing all first passes and then all second ones would change the picture
// where triangles overlap. The starting vertices 0, 3 and 6 show the order.
TEST_F(FakeDeviceTest, BlendedTwoPassStatesDrawTriangleByTriangle) {
  Make();
  ASSERT_TRUE(device_->BeginFrame());
  CCommandBuffer* buffer = device_->NewCommandBuffer(kSortNone);
  AddTriangles(buffer, NewState(buffer, kRenderModeStandard, 2, /*alpha=*/100), 3);
  ASSERT_TRUE(device_->DrawCommandBuffer());
  std::vector<std::string> drawing;
  // Calls filters by a single prefix. Here the order between two kinds of call matters, so the
  // journal is walked directly.
  for (const std::string& c : journal_.calls) {
    if (c.rfind("DrawPrimitive", 0) == 0 || c.rfind("ApplyStateBlock", 0) == 0) {
      drawing.push_back(c);
    }
  }
  EXPECT_EQ(drawing, (std::vector<std::string>{
                         "ApplyStateBlock 1", "DrawPrimitive 4 0 1", "ApplyStateBlock 2",
                         "DrawPrimitive 4 0 1", "ApplyStateBlock 1", "DrawPrimitive 4 3 1",
                         "ApplyStateBlock 2", "DrawPrimitive 4 3 1", "ApplyStateBlock 1",
                         "DrawPrimitive 4 6 1", "ApplyStateBlock 2", "DrawPrimitive 4 6 1"}));
}

// The batches are drawn with DrawPendingLists in the middle of the frame, and the journal is
// emptied between the two, so the expected lines of the world batch hold nothing from the screen
// batch.
TEST_F(FakeDeviceTest, ScreenAndWorldBatches) {
  Make();
  ASSERT_TRUE(device_->BeginFrame());
  CCommandBuffer* buffer = device_->NewCommandBuffer(kSortNone);
  CRenderState* state = NewState(buffer, kRenderModeStandard, 0);

  CScreenBatch* screen = device_->AppendScreenBatch();
  *screen = {nullptr, state, device_->CreateVertexBuffer(0, 4, false),
             device_->CreateIndexBuffer(6, false), 4, 2};
  ASSERT_TRUE(device_->DrawPendingLists());
  EXPECT_EQ(Calls("DrawIndexedPrimitive"),
            (std::vector<std::string>{"DrawIndexedPrimitive 4 0 4 0 2"}));
  EXPECT_EQ(Calls("SetVertexShader"), (std::vector<std::string>{"SetVertexShader 196"}));
  // The second call unbinds the index buffer after the draw, so the card device doesn't hold on to
  // it.
  EXPECT_EQ(Calls("SetIndices"), (std::vector<std::string>{"SetIndices", "SetIndices none"}));

  // No producer makes world batches: one by hand, its transform given to the card
  // transposed, clipping on while it draws.
  journal_.calls.clear();
  // The batch keeps a pointer to this matrix, so the matrix has to live until the pending lists
  // are drawn. Element 3 ends the first row; after transposing it begins the last one, which is
  // why the journal is searched for 5, 0, 0, 1 in sequence.
  CMatrix4x4 transform;
  transform.SetIdentity();
  transform.m[3] = 5.0f;  // x translation
  CWorldBatch* world = device_->AppendWorldBatch();
  *world = {nullptr, state, device_->GetScratchWorldVertexBuffer(1, 3),
            device_->GetScratchIndexBuffer(3), &transform, 3, 1};
  ASSERT_NE(world->vertices, nullptr);
  ASSERT_TRUE(device_->DrawPendingLists());
  EXPECT_EQ(Calls("SetVertexShader"), (std::vector<std::string>{"SetVertexShader 450"}));
  const auto transforms = Calls("SetTransform 256");
  ASSERT_FALSE(transforms.empty());
  // The last row holds the translation.
  EXPECT_NE(transforms[0].find(" 5.000000 0.000000 0.000000 1.000000"), std::string::npos)
      << transforms[0];
  EXPECT_EQ(Calls("SetRenderState 14"),
            (std::vector<std::string>{"SetRenderState 14 1", "SetRenderState 14 0"}));
  EXPECT_EQ(Calls("DrawIndexedPrimitive"),
            (std::vector<std::string>{"DrawIndexedPrimitive 4 0 3 0 1"}));
  device_->DrawCommandBuffer();
}

// --- The device ---------------------------------------------------------------------------

TEST_F(FakeDeviceTest, EachMissingCapabilityIsRefused) {
  // The fake starts with capabilities that Init accepts, as the other tests show, and each case
  // spoils a single field. A refusal can thus be laid to that one field, and the case name printed
  // on failure tells which check let it through.
  const struct {
    const char* name;
    void (*spoil)(gl::Caps*);
  } cases[] = {
      {"windowed", [](gl::Caps* c) { c->caps2 = 0; }},
      {"hardware", [](gl::Caps* c) { c->dev_caps = 0; }},
      {"z compare", [](gl::Caps* c) { c->z_cmp_caps = 0x88; }},
      {"shading", [](gl::Caps* c) { c->shade_caps = 0x4208; }},
      {"square only", [](gl::Caps* c) { c->texture_caps |= gl::kTextureCapsSquareOnly; }},
      {"perspective", [](gl::Caps* c) { c->texture_caps = gl::kTextureCapsAlpha; }},
      {"filters", [](gl::Caps* c) { c->texture_filter_caps = 0x3000100; }},
      {"address", [](gl::Caps* c) { c->texture_address_caps = 0x5; }},
      {"width", [](gl::Caps* c) { c->max_texture_width = 1024; }},
      {"height", [](gl::Caps* c) { c->max_texture_height = 1024; }},
      {"ops", [](gl::Caps* c) { c->texture_op_caps = 0x4A; }},
      {"textures", [](gl::Caps* c) { c->max_simultaneous_textures = 1; }},
      {"stages", [](gl::Caps* c) { c->max_texture_blend_stages = 1; }},
  };
  for (const auto& c : cases) {
    fake::Journal journal;
    auto* root = new fake::Direct3D(&journal);
    c.spoil(&root->caps);
    // Unlike the fixture's, this source adds no reference: the one from new passes to the device,
    // so root must not be used once the device is gone. Device and root are made anew for each
    // case, and the journal is declared before them to outlive both.
    CRenderDeviceD3D8 device([root] { return root; });  // the device takes the reference
    EXPECT_FALSE(device.Init()) << c.name;
  }
  fake::Journal journal;
  auto* root = new fake::Direct3D(&journal);
  // This differs from the "ops" case above in the lowest bit alone: 0x4A is refused, 0x4B is
  // accepted. Lacking the dot product costs SupportsDot3 and nothing more, so it must not be made
  // a condition of Init.
  root->caps.texture_op_caps = 0x4B;  // no dot product
  CRenderDeviceD3D8 device([root] { return root; });
  EXPECT_TRUE(device.Init());
  EXPECT_FALSE(device.SupportsDot3());
  EXPECT_EQ(device.GetTypeId(), kDeviceTypeAccelerated);
}

// The last CreateDevice line is read since each SetSize makes a new device and the journal is not
// emptied here. Its numbers are width, height, depth format, samples and whether the back buffer
// can be locked. Format 80 is the 16-bit depth buffer taken when the 24-bit one is refused; with
// both refused SetSize fails.
TEST_F(FakeDeviceTest, DepthFormatsAndMultisampling) {
  ASSERT_TRUE(device_->Init());
  ASSERT_TRUE(device_->SetSize(32, 16));
  // D24X8, no samples, a lockable back buffer.
  EXPECT_EQ(Calls("CreateDevice").back(), "CreateDevice 32 16 77 0 1");
  root_->refused_formats = {gl::kFormatD24X8};
  ASSERT_TRUE(device_->SetSize(32, 16));
  EXPECT_EQ(Calls("CreateDevice").back(), "CreateDevice 32 16 80 0 1");
  root_->refused_formats = {gl::kFormatD24X8, gl::kFormatD16};
  EXPECT_FALSE(device_->SetSize(32, 16));
  root_->refused_formats.clear();

  // Sampling of 2 by 2 asks for 4 samples, and the back buffer is then no longer lockable. When
  // the adapter can't give the samples, SetSize fails instead of dropping to none, and no card
  // device is left behind.
  ASSERT_TRUE(device_->SetSampling(2, 2));
  ASSERT_TRUE(device_->SetSize(32, 16));
  EXPECT_EQ(Calls("CreateDevice").back(), "CreateDevice 32 16 77 4 0");
  root_->max_samples = 0;
  EXPECT_FALSE(device_->SetSize(32, 16));
  EXPECT_EQ(device_->GetDirect3DDevice(), nullptr);
  EXPECT_TRUE(device_->SetSize(0, 0));  // detaching always works
}

TEST_F(FakeDeviceTest, AGrowingRingReleasesEveryScratchBuffer) {
  Make();
  ASSERT_TRUE(device_->BeginFrame());
  CVertexBuffer* held[3];
  // Three takes fill the three entries of the ring, and the index ring adds one, hence four
  // buffers. Each take also gives the caller a reference of its own, which the test has to
  // release.
  for (CVertexBuffer*& b : held) b = device_->GetScratchVertexBuffer(0, 10);
  CIndexBuffer* indices = device_->GetScratchIndexBuffer(6);
  ASSERT_NE(indices, nullptr);
  EXPECT_EQ(device_->CountScratchBuffers(), 4);
  // An index takes two bytes and the ring allocates 1024 more than asked for: 6 + 1024 = 1030
  // indices. Slightly larger requests later on then fit without a new buffer.
  EXPECT_EQ(Calls("CreateIndexBuffer").back(), fake::Line("CreateIndexBuffer", 2 * 1030, 0x208));
  // The test's references must go before the bigger request. The device releases its own when the
  // ring grows, but a buffer still held here would stay alive and live_buffers would exceed 1.
  for (CVertexBuffer* b : held) b->Release();
  indices->Release();
  // Entry 0 again, too small: everything goes before the bigger buffer is made.
  CVertexBuffer* bigger = device_->GetScratchVertexBuffer(0, 100);
  ASSERT_NE(bigger, nullptr);
  EXPECT_EQ(device_->CountScratchBuffers(), 1);
  EXPECT_EQ(journal_.live_buffers, 1);
  bigger->Release();
  device_->DrawCommandBuffer();
}

TEST_F(FakeDeviceTest, StereoIsStackedEyesOnly) {
  // An odd height shows who gets the spare row: of 61 rows the first eye has 31, starting at 0,
  // and the second has 30, starting at 31. Each frame's end sets the full viewport again, which is
  // why four calls are expected for two frames.
  Make(100, 61);
  EXPECT_FALSE(device_->SetStereoMode(2));
  EXPECT_EQ(device_->GetStereoMode(), 0);
  ASSERT_TRUE(device_->SetStereoMode(1));
  ASSERT_TRUE(device_->SelectEye(0));
  ASSERT_TRUE(device_->BeginFrame());
  ASSERT_TRUE(device_->DrawCommandBuffer());
  ASSERT_TRUE(device_->SelectEye(1));
  ASSERT_TRUE(device_->BeginFrame());
  ASSERT_TRUE(device_->DrawCommandBuffer());
  EXPECT_EQ(Calls("SetViewport"),
            (std::vector<std::string>{"SetViewport 0 0 100 31", "SetViewport 0 0 100 61",
                                      "SetViewport 0 31 100 30", "SetViewport 0 0 100 61"}));
  EXPECT_FALSE(device_->SelectEye(2));
}

TEST_F(FakeDeviceTest, ProjectionOffsetsLieHalfAPixelLower) {
  Make(100, 61);
  CProjection projection;
  projection.SetNearPlane(1.0f);
  projection.SetFarPlane(20.0f);
  device_->SetProjection(&projection);
  CMatrix4x4 view;
  ASSERT_NE(device_->ComputeProjection(&view), nullptr);
  // The middle of 100 x 61 is (50, 30.5), half a pixel lower (49.5, 30). For the second stereo eye
  // the 30 rows from row 31 on count instead: the scale is 30 / 2 = 15 and the offset 31 + 15 -
  // 0.5 = 45.5.
  EXPECT_FLOAT_EQ(device_->GetProjectionParams().x_offset, 49.5f);
  EXPECT_FLOAT_EQ(device_->GetProjectionParams().y_offset, 30.0f);
  EXPECT_FLOAT_EQ(device_->GetProjectionParams().x_scale, -50.0f);
  device_->SetStereoMode(1);
  device_->SelectEye(1);
  device_->ComputeProjection(&view);
  EXPECT_FLOAT_EQ(device_->GetProjectionParams().y_scale, 15.0f);
  EXPECT_FLOAT_EQ(device_->GetProjectionParams().y_offset, 31.0f + 15.0f - 0.5f);
  // One transform for each ComputeProjection call: a projection worked out without telling the
  // card would leave world batches out of line with the rest.
  EXPECT_EQ(Calls("SetTransform 3").size(), 2u);
}

// --- Textures -----------------------------------------------------------------------------

// Bytes a bitmap declares after its pixels (a light map's intensity table) follow them in
// the next rows, down to a part of a word.
TEST_F(FakeDeviceTest, TexturesWithTrailingBytesArePowersOfTwoWithATransparentBorder) {
  Make();
  // The sides are rounded up after the trailing rows are counted. For 32 x 32 with 512 bytes, 128
  // words fill 4 more rows, and 36 rows need a height of 64. The 64 x 64 case has no border and no
  // trailing bytes and is the one expected to be of exact size.
  for (const auto& [w, h, trailing, tw, th] : {std::array<int, 5>{100, 60, 4, 128, 64},
                                               {64, 64, 0, 64, 64},
                                               {32, 32, 512, 32, 64},
                                               {5, 3, 6, 8, 4}}) {
    auto bitmap = MakeBitmap(w, h, 1, trailing);
    auto* texture = dynamic_cast<CDeviceTextureD3D8*>(device_->GetTextureManager().Lookup(bitmap.get()));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), tw);
    EXPECT_EQ(texture->GetHeight(), th);
    EXPECT_EQ(texture->IsExactSize(), w == tw && h == th && trailing == 0);
    const auto& pixels = static_cast<fake::Texture*>(texture->GetTexture())->pixels();
    const int whole = w * h + trailing / 4;
    for (int y = 0; y < th; ++y) {
      for (int x = 0; x < tw; ++x) {
        // The index runs on into the next row when x reaches w, so the tests below also check x <
        // w; without that the border columns would be expected to hold pixels of the following
        // row.
        const int i = y * w + x;
        uint32_t want = 0;
        if (x < w && i < whole) want = 1u + static_cast<uint32_t>(i);
        if (x < w && i == whole && trailing % 4) {
          // The mask keeps the bytes that belong to the bitmap. With 6 trailing bytes 6 % 4 = 2
          // are left over, so the mask is (1 << 16) - 1 = 0xFFFF, applied to the word at index 16,
          // in row 3, column 1.
          want = (1u + static_cast<uint32_t>(i)) & ((1u << (8 * (trailing % 4))) - 1);
        }
        ASSERT_EQ(pixels[y * tw + x], want) << w << "x" << h << ": " << x << " " << y;
      }
    }
  }
  // The bitmaps are gone by now, each at the end of its turn of the loop, but the manager's list
  // still holds a reference on their textures. Releasing the list must bring the card textures
  // down to none.
  device_->GetTextureManager().ReleaseAll();
  EXPECT_EQ(journal_.live_textures, 0);
}

// A picture whose sides are not powers of two is uploaded whole, resampled to the nearest
// powers of two: a 3 x 5 picture's first and last columns are the texture's outer ones.
TEST_F(FakeDeviceTest, OddSizedPicturesAreUploadedWhole) {
  Make();
  constexpr uint32_t kLeft = 0xFFFF0000u, kMiddle = 0xFF00FF00u, kRight = 0x80000080u;
  PixelBlock pixels = AllocatePixels(15);
  // The colour depends on the column alone, so resampling 5 rows to 4 changes nothing and each row
  // can be checked alike. The two inner columns are not checked, as 3 columns stretched to 4 may
  // mix there.
  for (int i = 0; i < 15; ++i) pixels[i] = i % 3 == 0 ? kLeft : i % 3 == 1 ? kMiddle : kRight;
  CTextureBitmap bitmap(3, 5, std::move(pixels));
  auto* texture = dynamic_cast<CDeviceTextureD3D8*>(device_->GetTextureManager().Lookup(&bitmap));
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(texture->GetWidth(), 4);
  ASSERT_EQ(texture->GetHeight(), 4);
  const auto& uploaded = static_cast<fake::Texture*>(texture->GetTexture())->pixels();
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(uploaded[y * 4], kLeft) << y;
    EXPECT_EQ(uploaded[y * 4 + 3], kRight) << y;
  }
  device_->GetTextureManager().ReleaseAll();
}

TEST_F(FakeDeviceTest, TexturesUploadOncePerChangeAndHoldTwoReferences) {
  Make();
  auto bitmap = MakeBitmap(8, 8);
  CTextureManagerD3D8& manager = device_->GetTextureManager();
  CDeviceTexture* texture = manager.Lookup(bitmap.get());
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetRefCount(), 2);  // the bitmap's and the list's
  EXPECT_EQ(manager.Lookup(bitmap.get()), texture);
  EXPECT_EQ(Calls("UpdateTexture").size(), 1u);
  bitmap->MarkChanged();
  EXPECT_EQ(manager.Lookup(bitmap.get()), texture);
  EXPECT_EQ(Calls("UpdateTexture").size(), 2u);
  // Released by the device, the texture is dropped by the bitmap on its next look.
  manager.ReleaseAll();
  // The count has to be read before the next line: GetDeviceTexture gives up the bitmap's
  // reference, the last one, and the pointer must not be used after that.
  EXPECT_EQ(texture->GetRefCount(), 1);
  EXPECT_EQ(bitmap->GetDeviceTexture(), nullptr);
}

TEST_F(FakeDeviceTest, UnusedTexturesGoAfterAThousandFrames) {
  Make();
  auto kept = MakeBitmap(4, 4), dropped = MakeBitmap(4, 4);
  CTextureManagerD3D8& manager = device_->GetTextureManager();
  auto* a = dynamic_cast<CDeviceTextureD3D8*>(manager.Lookup(kept.get()));
  auto* b = dynamic_cast<CDeviceTextureD3D8*>(manager.Lookup(dropped.get()));
  ASSERT_TRUE(a && b);
  // BeginFrame counts the frame, then drops.
  const uint32_t next = static_cast<uint32_t>(device_->GetFrameCount()) + 1;
  a->SetLastUse(next - 1000);
  b->SetLastUse(next - 1001);
  ASSERT_TRUE(device_->BeginFrame());
  device_->DrawCommandBuffer();
  ASSERT_EQ(manager.GetCount(), 1u);
  EXPECT_EQ(manager.GetTextures()[0], a);
  EXPECT_EQ(dropped->GetDeviceTexture(), nullptr);
}

// A failing upload evicts the oldest other texture, never itself: it stays listed, so
// the device's release frees its card texture.
TEST_F(FakeDeviceTest, FailedUploadsEvictOthersButNeverTheRetriedTexture) {
  Make();
  CTextureManagerD3D8& manager = device_->GetTextureManager();
  auto old_bitmap = MakeBitmap(4, 4), new_bitmap = MakeBitmap(4, 4);
  ASSERT_NE(manager.Lookup(old_bitmap.get()), nullptr);
  // Two failures use up the first two attempts. The old texture is evicted after the first,
  // nothing else is left to evict after the second, and the third attempt still has to be made.
  journal_.failing_textures = 2;
  journal_.calls.clear();
  CDeviceTexture* retried = manager.Lookup(new_bitmap.get());
  ASSERT_NE(retried, nullptr);  // the third attempt worked
  EXPECT_EQ(manager.GetCount(), 1u);
  EXPECT_EQ(manager.GetTextures()[0], retried);
  EXPECT_EQ(old_bitmap->GetDeviceTexture(), nullptr);
  manager.ReleaseAll();
  EXPECT_EQ(journal_.live_textures, 0);

  // Three failures: two evictions, then false, the texture left stale.
  auto third = MakeBitmap(4, 4);
  // ReleaseAll unlisted both textures, so these lookups make them anew and put two candidates for
  // eviction on the list before the third bitmap is tried.
  ASSERT_NE(manager.Lookup(old_bitmap.get()), nullptr);
  ASSERT_NE(manager.Lookup(new_bitmap.get()), nullptr);
  journal_.failing_textures = 3;
  EXPECT_EQ(manager.Lookup(third.get()), nullptr);
  EXPECT_EQ(manager.GetCount(), 1u);  // both others evicted, the failing one kept
  manager.ReleaseAll();
  EXPECT_EQ(journal_.live_textures, 0);
}

// --- The presenter ------------------------------------------------------------------------

class FakePresenterTest : public FakeDeviceTest {
 protected:
  void Attach(int width, int height, int stereo = 0) {
    window_ = win::CreateWindow(0, 0, width, height);
    presenter_.SetWindow(window_);
    ASSERT_TRUE(device_->Init());
    // Ownership passes to the presenter here, and device_ is null from now on. Init has to be
    // called before, while the fixture can still reach the device; window and stereo mode are set
    // before Attach, which needs the window and sizes the device.
    presenter_.SetDevice(device_.release());
    presenter_.SetStereoMode(stereo);
    ASSERT_TRUE(presenter_.Attach(width, height));
    journal_.calls.clear();
  }
  // device_ is already empty when the base class resets it. The presenter's device keeps its own
  // root reference, so the fixture may drop its one first; the presenter is destroyed before the
  // base class's journal, which it logs to until then.
  void TearDown() override {
    if (window_) win::DestroyWindow(window_);
    FakeDeviceTest::TearDown();
  }
  // The (x, y, u, v) corners of each drawn quad: its first and fifth vertices.
  std::vector<std::array<float, 4>> Quads() const {
    std::vector<std::array<float, 4>> out;
    for (const auto& bytes : journal_.drawn) {
      // A quad is 6 vertices of 6 floats, 36 in all; draws of another size are skipped. Position
      // is at floats 0 and 1 of a vertex, the texture coordinates at 4 and 5. Each quad yields two
      // entries: its first corner with the far corner's u and v, then the far corner's position.
      float f[36];
      if (bytes.size() != sizeof(f)) continue;
      std::memcpy(f, bytes.data(), sizeof(f));
      out.push_back({f[0], f[1], f[6 * 4 + 4], f[6 * 4 + 5]});
      out.push_back({f[6 * 4], f[6 * 4 + 1], 0, 0});
    }
    return out;
  }
  CWindowPresenterD3D8 presenter_;
  win::WindowId window_ = 0;
};

TEST_F(FakePresenterTest, StretchedBackgroundIsOneQuadOverTheFrame) {
  Attach(100, 100);
  CBackgroundImage background(MakeBitmap(64, 48).release(), 1);
  presenter_.SetBackground(&background);
  ASSERT_TRUE(presenter_.Clear());
  // The quad covers the whole frame, so clearing the target first would be wasted work and must
  // not happen.
  EXPECT_TRUE(Calls("Clear").empty());
  const auto quads = Quads();
  ASSERT_EQ(quads.size(), 2u);
  // Corners lie half a pixel lower, as pixel centres are on integers: 0 to 100 becomes -0.5 to
  // 99.5. The 48 rows stand unscaled in a texture 64 high, so v ends at 48 / 64 = 0.75 to keep the
  // border out of the picture.
  EXPECT_EQ(quads[0], (std::array<float, 4>{-0.5f, -0.5f, 1.0f, 48.0f / 64.0f}));
  EXPECT_EQ(quads[1], (std::array<float, 4>{99.5f, 99.5f, 0, 0}));
}

TEST_F(FakePresenterTest, TiledBackgroundCutsTheLastColumnAndRow) {
  Attach(100, 100);
  CBackgroundImage background(MakeBitmap(64, 48).release(), 0);
  presenter_.SetBackground(&background);
  ASSERT_TRUE(presenter_.Clear());
  // One buffer for all six tiles.
  EXPECT_EQ(Calls("CreateVertexBuffer").size(), 1u);
  const auto quads = Quads();
  ASSERT_EQ(quads.size(), 12u);
  // Of 100 columns the first tile takes 64 and the second 36; of 100 rows two tiles take 48 each
  // and the third 4. A cut tile shortens its texture coordinates by the same amount, so the
  // picture is cropped and not squeezed.
  const float left[] = {-0.5f, 63.5f}, top[] = {-0.5f, 47.5f, 95.5f};
  const float right[] = {63.5f, 99.5f}, bottom[] = {47.5f, 95.5f, 99.5f};
  const float u[] = {1.0f, 36.0f / 64}, v[] = {48.0f / 64, 48.0f / 64, 4.0f / 64};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 2; ++column) {
      const size_t q = 2 * static_cast<size_t>(row * 2 + column);
      EXPECT_EQ(quads[q], (std::array<float, 4>{left[column], top[row], u[column], v[row]}));
      EXPECT_EQ(quads[q + 1], (std::array<float, 4>{right[column], bottom[row], 0, 0}));
    }
  }
}

TEST_F(FakePresenterTest, StereoFramesAreInterleavedByRows) {
  Attach(100, 61, 1);
  ASSERT_TRUE(presenter_.Present());
  const auto presents = Calls("Present");
  // One present is made per window row. Even rows r take row r / 2 of the first eye, odd ones row
  // 31 + (r - 1) / 2 of the second, whose image begins below the first eye's 31 rows.
  ASSERT_EQ(presents.size(), 61u);
  EXPECT_EQ(presents[60], "Present 30 60");  // window row 60: eye 0's row 30
  EXPECT_EQ(presents[59], "Present 60 59");  // window row 59: eye 1's row 31 + 29
  EXPECT_EQ(presents[0], "Present 0 0");
  EXPECT_EQ(presents[1], "Present 31 1");
}

TEST_F(FakePresenterTest, APresentAfterAResizeWithoutAttachFails) {
  Attach(40, 30);
  ASSERT_TRUE(presenter_.Present());
  win::ResizeWindow(window_, 50, 30);
  EXPECT_FALSE(presenter_.Present());
  // Still the single call from before the resize: the size mismatch is noticed before anything is
  // handed to the card device.
  EXPECT_EQ(Calls("Present").size(), 1u);
  ASSERT_TRUE(presenter_.Attach(50, 30));
  EXPECT_TRUE(presenter_.Present());
}

TEST_F(FakePresenterTest, ALostDevicePresentsFalseAndDetaches) {
  Attach(40, 30);
  journal_.lost = true;
  EXPECT_FALSE(presenter_.Present());
  // A width of 0 marks the presenter as detached, so BeginFrame fails as well. The card coming
  // back is not enough by itself; frames work again after a new Attach.
  EXPECT_EQ(presenter_.GetWidth(), 0);
  EXPECT_FALSE(presenter_.BeginFrame());
  journal_.lost = false;
  ASSERT_TRUE(presenter_.Attach(40, 30));
  EXPECT_TRUE(presenter_.BeginFrame());
  EXPECT_TRUE(presenter_.EndFrame());
  EXPECT_TRUE(presenter_.Present());
}

TEST_F(FakePresenterTest, StillFramesAccumulateFromBothBackBufferFormats) {
  for (gl::Format format : {gl::kFormatX8R8G8B8, gl::kFormatR5G6B5}) {
    SCOPED_TRACE(static_cast<int>(format));
    fake::Journal journal;  // outlives the presenter, which logs as it goes
    CWindowPresenterD3D8 presenter;
    auto* root = new fake::Direct3D(&journal);
    root->display_format = format;
    auto* device = new CRenderDeviceD3D8([root] { return root; });
    device->SetReleaseDelayMs(0);
    ASSERT_TRUE(device->Init());
    const win::WindowId window = win::CreateWindow(0, 0, 4, 2);
    presenter.SetWindow(window);
    presenter.SetDevice(device);
    ASSERT_TRUE(presenter.Attach(4, 2));
    presenter.SetAccumulate(true);
    const uint16_t word16 = 31 << 11;  // full red
    for (int frame = 1; frame <= 25; ++frame) {
      // The back buffer is filled again for each frame, standing in for a redraw, because Present
      // writes the average back into it. In the 32-bit format byte 2 of a pixel is red; in the
      // 16-bit one red is the top five bits, 31 << 11.
      auto& bytes = root->last_device->back_buffer();
      for (size_t i = 0; i < bytes.size(); i += format == gl::kFormatR5G6B5 ? 2 : 4) {
        if (format == gl::kFormatR5G6B5) {
          std::memcpy(&bytes[i], &word16, 2);
        } else {
          bytes[i + 2] = 0xFF;
        }
      }
      ASSERT_TRUE(presenter.Present());
      EXPECT_EQ(presenter.GetAccumulator().GetFrames(), frame);
      // Accumulation has to end on frame 25 exactly, neither earlier nor later.
      EXPECT_EQ(presenter.IsAccumulationDone(), frame == 25);
    }
    // Red within a step of full after averaging, at the format's own width; the other
    // channels stay empty.
    const auto& bytes = root->last_device->back_buffer();
    if (format == gl::kFormatR5G6B5) {
      uint16_t first;
      std::memcpy(&first, bytes.data(), 2);
      // Averaging may lose one step, so 30 of 31 is accepted. The mask 0x7FF covers the 11 bits of
      // green and blue, which must stay 0.
      EXPECT_GE(first >> 11, 30);
      EXPECT_EQ(first & 0x7FF, 0);
    } else {
      EXPECT_GE(bytes[2], 0xFE);
      EXPECT_EQ(bytes[0] | bytes[1], 0);
    }
    win::DestroyWindow(window);
  }
}

// Where frames cannot be refined the accumulation counts as done, so a still view is not
// redrawn at full rate for ever.
TEST_F(FakePresenterTest, AccumulationIsDoneWhereItCannotRun) {
  // The format has to be in place before Attach, which initialises the device. It is neither of
  // the two formats the test above accumulates from.
  root_->display_format = gl::kFormatX1R5G5B5;
  Attach(8, 8);
  presenter_.SetAccumulate(true);
  // That this format can't be accumulated comes out at the first Present, so until then the answer
  // is still "not done".
  EXPECT_FALSE(presenter_.IsAccumulationDone());
  ASSERT_TRUE(presenter_.Present());
  EXPECT_TRUE(presenter_.IsAccumulationDone());
  EXPECT_EQ(presenter_.GetAccumulator().GetFrames(), 0);
}

TEST_F(FakePresenterTest, SampledFramesCountAsAccumulated) {
  Attach(8, 8);
  presenter_.SetAccumulate(true);
  ASSERT_TRUE(presenter_.SetSampling(2, 2));
  // Changing the sampling on an attached presenter recreates the card device at once, with 4
  // samples and a back buffer that can't be locked. Accumulation therefore counts as done even
  // before a frame is presented, and its frame count stays at 0.
  EXPECT_EQ(Calls("CreateDevice").back(), "CreateDevice 8 8 77 4 0");
  EXPECT_TRUE(presenter_.IsAccumulationDone());
  ASSERT_TRUE(presenter_.Present());
  EXPECT_EQ(presenter_.GetAccumulator().GetFrames(), 0);
}

}  // namespace
}  // namespace plenar
