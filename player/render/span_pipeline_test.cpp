/*
 * Checks how a render state and a short instruction program become an ordered list of drawers, and
 * what those drawers paint. The first tests compile and then inspect stages or batch sizes
 * directly; the others send triangles through a rasterizer and its pipeline into a 16 x 16 target.
 * Drawers and register blocks are handed in from outside and can serve several pipelines, so the
 * last test compares a long-lived pipeline with a new one after each change of state.
 */
#include "player/render/span_pipeline.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "player/device/render_state.h"
#include "player/render/raster_target.h"
#include "player/render/span_drawers.h"
#include "player/render/triangle_rasterizer.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

// Counts the pixels of every batch it is given.
class BatchCounter : public CSpanDrawer {
 public:
  // The returned lambda captures nothing, so it converts to a plain function pointer; that is why
  // the counter comes back in through d and is cast. A call opens a new entry in batches and adds
  // up its group counts, so one entry stands for one call.
  SpanRoutine GetRoutines(SetupRoutine* setup) override {
    *setup = nullptr;
    return [](CSpanDrawer* d, const CSpanRecord* first) {
      auto* self = static_cast<BatchCounter*>(d);
      self->batches.push_back(0);
      return ForEachGroup(first, [&](uint32_t*, int count, int, const CSpanRecord*, int) {
        self->batches.back() += count;
      });
    };
  }
  std::vector<int> batches;
};

class PipelineTest : public ::testing::Test {
 protected:
  // The state is registered by address. Tests edit state_ afterwards and call Compile, which sees
  // the edits without a second SetRenderState.
  PipelineTest() {
    state_.Reset();
    rasterizer_.SetRenderState(&state_);
    pipeline().SetDrawerTable(&drawers_.GetTable());
    pipeline().BindRegisters(array_, block_.data());
  }
  CSpanPipeline& pipeline() { return rasterizer_.GetPipeline(); }

  CSpanDrawerSet drawers_;
  std::vector<uint32_t> block_ = std::vector<uint32_t>(256 * kPixelRegisterCount);
  uint32_t* array_[kPixelRegisterCount] = {};
  CRenderState state_{};
  CTriangleRasterizer rasterizer_;
};

TEST_F(PipelineTest, StagesFollowColoursProgramAndBlendMode) {
  pipeline().AddInstruction(8, 8, 0, 0, 0);   // sample layer 0
  pipeline().AddInstruction(8, 9, 0, 0, 0);   // sample layer 1: second sampler instance
  pipeline().AddInstruction(6, 0, 8, 16, 0);  // mul into the result
  pipeline().AddInstruction(5, 0, 0, 0, 0);   // "mov" has no drawer: dropped
  pipeline().AddInstruction(0, 0, 0, 40, 0);  // register 40 does not exist: dropped
  EXPECT_EQ(pipeline().GetInstructionCount(), 3);
  state_.colour_count = 2;
  state_.layer_count = 2;
  state_.layer_flags[1] = kLayerBilinear;
  pipeline().Compile();
  // Two colour interpolators come first, then the three kept instructions in program order: 2 + 3
  // = 5.
  ASSERT_EQ(pipeline().GetStageCount(), 5);
  const CSpanDrawerTable& table = drawers_.GetTable();
  EXPECT_EQ(pipeline().GetStageDrawer(0), table.drawers[kColourInterpolatorRow][0]);
  EXPECT_EQ(pipeline().GetStageDrawer(1), table.drawers[kColourInterpolatorRow][1]);
  EXPECT_EQ(pipeline().GetStageDrawer(2), table.drawers[kSamplerRow][0]);
  // The row follows the layer's sampling flag and the column the sampler's place in the program:
  // layer 1 is bilinear and its sampler is the second, hence row + 1, column 1.
  EXPECT_EQ(pipeline().GetStageDrawer(3), table.drawers[kSamplerRow + 1][1]);
  // Without blending the result register is the colour buffer.
  EXPECT_EQ(pipeline().GetStageDrawer(4)->GetOperands().dst.mask, ~uintptr_t{0});
  EXPECT_EQ(pipeline().GetStageDrawer(4)->GetOperands().src1.mask, 0u);

  // Opacity and texture alpha (blend mode 3): the alpha product, then the blend.
  state_.alpha = 100;
  state_.flags = kRenderTextureAlpha;
  pipeline().Compile();
  ASSERT_EQ(pipeline().GetStageCount(), 7);
  // With a blend to follow, the result has to stay in a register first, so the mask of the mul's
  // destination goes from all ones to zero.
  EXPECT_EQ(pipeline().GetStageDrawer(4)->GetOperands().dst.mask, 0u);
  EXPECT_EQ(pipeline().GetStageDrawer(5), table.drawers[kAlphaProductRow][0]);
  EXPECT_EQ(pipeline().GetStageDrawer(5)->GetSrc2(), kTextureRegister);
  EXPECT_EQ(pipeline().GetStageDrawer(6), table.drawers[kBlendRow][0]);
  EXPECT_EQ(pipeline().GetStageDrawer(6)->GetSrc1(), kAlphaProductRegister);
}

// Cuts 300 pixels into ten records, nine of 32 and one of 12. The first eight fill a batch with 8
// x 32 = 256 pixels, and the remaining 32 + 12 make 44. A record with a zero count ends the list.
TEST_F(PipelineTest, RecordsAreDrawnInBatchesOfAtMost256Pixels) {
  CSpanDrawerTable table;
  BatchCounter counter;
  table.drawers[kColourInterpolatorRow][0] = &counter;
  pipeline().SetDrawerTable(&table);
  state_.colour_count = 1;
  pipeline().Compile();
  std::vector<uint32_t> row(400);
  std::vector<CSpanRecord> records;
  for (int i = 0; i < 300; i += 32) {
    records.push_back({row.data() + i, std::min(32, 300 - i), 0, 0});
  }
  records.push_back({nullptr, 0, 0, 0});
  pipeline().DrawSpans(records.data());
  EXPECT_EQ(counter.batches, (std::vector<int>{256, 44}));
}

float Bits(uint32_t word) { return std::bit_cast<float>(word); }

TEST_F(PipelineTest, GouraudTriangleIntoTarget) {
  CRasterTarget target;
  ASSERT_TRUE(target.Resize(16, 16));
  pipeline().AddInstruction(0, 0, 16, 1, 0);  // result = colour + register 1 (zero)
  state_.colour_count = 1;
  rasterizer_.SetTarget(target.View());
  rasterizer_.SetDepthRange(1.0f, 4.0f);
  rasterizer_.BeginBatch();
  const float a[6] = {0, 0, 0, 0.5f, Bits(0x00FF0000), 0};
  const float b[6] = {16, 0, 0, 0.5f, Bits(0x0000FF00), 0};
  const float c[6] = {0, 16, 0, 0.5f, Bits(0x000000FF), 0};
  ASSERT_TRUE(rasterizer_.DrawTriangle(a, b, c));
  // The centre of pixel (0, 0) has a red weight of 1 - 0.5 / 16 - 0.5 / 16 = 0.94, about 239 of
  // 255; the bound leaves room for rounding.
  const uint32_t near_a = target.GetPixels()[0];
  EXPECT_GE((near_a >> 16) & 255, 230u);
  const uint32_t near_b = target.GetPixels()[14];
  EXPECT_GE((near_b >> 8) & 255, 200u);
  EXPECT_EQ(target.GetPixels()[15 * 16 + 15], 0u);  // outside: background
  EXPECT_NE(target.GetTouchedMasks()[0], 0u);
}

// A 32 x 32 texture followed by a light map's 512-byte intensity table.
std::unique_ptr<CTextureBitmap> SpotTexture(uint32_t centre) {
  // The four extra rows are 4 x 32 = 128 words, which hold the 512 table bytes.
  PixelBlock pixels = AllocatePixels(32 * 36);
  // The multiplier scatters the values, so neighbouring texels differ and a wrong texel or filter
  // shows. The shift by 8 clears the top byte for the 0xFF put there.
  for (int i = 0; i < 32 * 32; ++i)
    pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  pixels[15 * 32 + 15] = centre;
  auto* table = reinterpret_cast<uint8_t*>(pixels.get() + 32 * 32);
  for (int i = 0; i < 512; ++i) table[i] = static_cast<uint8_t>(255 - i / 2);
  return std::make_unique<CTextureBitmap>(32, 36, std::move(pixels));
}

// Draws one textured triangle over a 16 x 16 target with a pipeline that samples layer 0
// and adds constant 2; `others` first draws with another state through the same drawers.
class ProgramDrawer {
 public:
  // Both rasterizers get the same table, registers and program, so whatever one pipeline leaves in
  // the shared drawers is still there when the other draws.
  ProgramDrawer(const CSpanDrawerTable* table, uint32_t** array, uint32_t* block) {
    for (CTriangleRasterizer* r : {&rasterizer_, &other_}) {
      r->GetPipeline().SetDrawerTable(table);
      r->GetPipeline().BindRegisters(array, block);
      r->GetPipeline().AddInstruction(8, 8, 0, 0, 0);
      r->GetPipeline().AddInstruction(11, 9, 2, 0, 0);
      r->GetPipeline().AddInstruction(0, 0, 8, 9, 0);
    }
    EXPECT_TRUE(target_.Resize(16, 16));
  }
  // The picture made from others is dropped, as the next Run clears the target; what matters is
  // the state it leaves behind in the drawers.
  std::vector<uint32_t> Draw(const CRenderState& state, const CRenderState* others = nullptr) {
    if (others) Run(other_, *others);
    return Run(rasterizer_, state);
  }

 private:
  std::vector<uint32_t> Run(CTriangleRasterizer& rasterizer, const CRenderState& state) {
    std::fill(target_.GetPixels(), target_.GetPixels() + 16 * 16, 0u);
    rasterizer.SetRenderState(&state);
    rasterizer.SetTarget(target_.View());
    rasterizer.SetDepthRange(1.0f, 4.0f);
    rasterizer.BeginBatch();
    const float a[8] = {0, 0, 0, 0.5f, 0, 0, 0.0f, 0.0f};
    const float b[8] = {16, 0, 0, 0.5f, 0, 0, 1.0f, 0.0f};
    const float c[8] = {0, 16, 0, 0.5f, 0, 0, 0.0f, 1.0f};
    EXPECT_TRUE(rasterizer.DrawTriangle(a, b, c));
    return std::vector<uint32_t>(target_.GetPixels(), target_.GetPixels() + 16 * 16);
  }

  CRasterTarget target_;
  CTriangleRasterizer rasterizer_, other_;
};

// The cases apply in order to one state that is not reset in between, so each starts from what the
// former left: the light map set by "sampling" is still in force for the record copy and the texel
// edit after it. Inserting or moving a case therefore changes what the later ones test.
TEST(PipelineCompileTest, KeptStagesDrawWhatFreshStagesDraw) {
  std::unique_ptr<CTextureBitmap> first = SpotTexture(0x00FF8040), second;
  CRenderState state{}, other{};
  state.Reset();
  state.words_per_vertex = 8;
  state.first_attribute = kFirstAttributeWord;
  state.layer_count = 1;
  state.layer_textures[0] = first.get();
  state.constants[2] = 0x00102030;
  other = state;
  other.constants[2] = 0x00FFFFFF;
  other.layer_flags[0] = kLayerBilinear;
  struct Case {
    const char* name;
    void (*change)(CRenderState& state, CTextureBitmap* second);
    bool others;  // another pipeline draws through the same drawers in between
    bool copy;    // the next draw takes a copy of the record, and the old one is reused
  };
  const Case cases[] = {
      {"nothing", [](CRenderState&, CTextureBitmap*) {}, false, false},
      {"constant", [](CRenderState& s, CTextureBitmap*) { s.constants[2] = 0x00300000; }, false,
       false},
      {"record copied", [](CRenderState&, CTextureBitmap*) {}, false, true},
      {"texture", [](CRenderState& s, CTextureBitmap* t) { s.layer_textures[0] = t; }, false,
       false},
      {"sampling",
       [](CRenderState& s, CTextureBitmap*) { s.layer_flags[0] = kLayerRadialLightMap; }, false,
       false},
      {"light map record copied", [](CRenderState&, CTextureBitmap*) {}, false, true},
      {"texels in place",
       [](CRenderState&, CTextureBitmap* t) {
         t->GetPixels()[15 * 32 + 15] = 0x0000FF00;
         // The state record and its texture pointer stay the same in this case, so this call is
         // the signal that the texels differ.
         t->MarkChanged();
       },
       false, false},
      {"texture removed", [](CRenderState& s, CTextureBitmap*) { s.layer_textures[0] = nullptr; },
       false, false},
      {"texture back", [](CRenderState& s, CTextureBitmap* t) { s.layer_textures[0] = t; }, false,
       false},
      {"another pipeline between", [](CRenderState&, CTextureBitmap*) {}, true, false},
      {"layer count", [](CRenderState& s, CTextureBitmap*) { s.layer_count = 0; }, false, false},
  };
  for (const auto& [mmx, sse] : {std::pair{false, false}, {true, false}, {true, true}}) {
    SCOPED_TRACE(testing::Message() << "mmx " << mmx << " sse " << sse);
    // Made anew for each combination of instruction sets, since the texel case writes into it.
    second = SpotTexture(0x004080FF);
    CSpanDrawerSet drawers(mmx, sse);
    std::vector<uint32_t> block(256 * kPixelRegisterCount);
    uint32_t* array[kPixelRegisterCount] = {};
    ProgramDrawer kept(&drawers.GetTable(), array, block.data());
    CRenderState records[2] = {state, state};
    int live = 0;
    std::vector<uint32_t> before = kept.Draw(records[live]);
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      if (k.copy) {
        // The copy holds the same values at another address. The old record is then spoiled, so a
        // stage that still reads through the old address would draw a different picture.
        records[1 - live] = records[live];
        records[live].first_attribute = 4;
        records[live].constants[2] = 0x00FFFFFF;
        live = 1 - live;
      }
      CRenderState& current = records[live];
      k.change(current, second.get());
      const std::vector<uint32_t> got = kept.Draw(current, k.others ? &other : nullptr);
      // What a pipeline that never drew before makes of the same state.
      CSpanDrawerSet fresh_drawers(mmx, sse);
      std::vector<uint32_t> fresh_block(256 * kPixelRegisterCount);
      uint32_t* fresh_array[kPixelRegisterCount] = {};
      ProgramDrawer fresh(&fresh_drawers.GetTable(), fresh_array, fresh_block.data());
      EXPECT_EQ(got, fresh.Draw(current));
      // Each change shows in the picture, so that a kept binding would be seen.
      if (std::string(k.name) != "nothing" && !k.others && !k.copy) {
        // The excluded cases leave the values in the state as they were, so their picture equals
        // the previous one.
        EXPECT_NE(got, before);
      }
      before = got;
    }
  }
}

}  // namespace
}  // namespace plenar
