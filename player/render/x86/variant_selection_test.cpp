// Which classes the render system's switches select: the drawers of a raster context
// (read once, when it is made) and the geometry stage variant (at every GetRasterizer).
#include <gtest/gtest.h>

#include <memory>
#include <typeindex>

#include "player/render/raster_context.h"
#include "player/render/rasterizer_plain.h"
#include "player/render/render_system_win.h"
#include "player/render/x86/rasterizer_avx2.h"
#include "player/render/x86/rasterizer_sse.h"
#include "player/render/x86/span_drawers_mmx.h"

namespace plenar {
namespace {

// Sets the first three flags by position and avx2 by name, so every request made against this
// processor can be honoured.
platform::base::CpuFeatures Everything() {
  platform::base::CpuFeatures features{true, true, true};
  features.avx2 = true;
  return features;
}
// Differs from Everything in the third flag and leaves avx2 at its default, so SSE can still be
// honoured while SSE2 and AVX2 are refused.
platform::base::CpuFeatures NoSse2() { return {true, true, false}; }

// mmx bears only on the expected drawers, sse2 and avx2 only on the expected geometry stage, and
// sse on both. avx2 has a default, so three-value rows leave it off.
struct Switches {
  bool mmx, sse, sse2, avx2 = false;
};

// The class each row of the drawer table must hold under the switches.
std::type_index ExpectedDrawer(int row, bool mmx, bool sse) {
  // For rows without an SSE class: sse is not consulted, so SSE without MMX still expects the
  // plain drawer here.
  auto pick = [&](std::type_index plain, std::type_index with_mmx) {
    return mmx ? with_mmx : plain;
  };
  // sse is tested first and does not need mmx. With only SSE on, row 0 expects CAddDrawerSse while
  // row 2, chosen by pick, expects CDot3Drawer.
  auto pick3 = [&](std::type_index plain, std::type_index with_mmx, std::type_index with_sse) {
    return sse ? with_sse : mmx ? with_mmx : plain;
  };
  switch (row) {
    case 0:
      return pick3(typeid(CAddDrawer), typeid(CAddDrawerMmx), typeid(CAddDrawerSse));
    case 2:
      return pick(typeid(CDot3Drawer), typeid(CDot3DrawerMmx));
    case 4:
      return pick3(typeid(CMadDrawer), typeid(CMadDrawerMmx), typeid(CMadDrawerSse));
    case 6:
      return typeid(CMulDrawer);
    case 8:
    case 16:
      return pick(typeid(CNearestSampler), typeid(CNearestSamplerMmx));
    case 9:
    case 14:
      return pick(typeid(CBlendDrawer), typeid(CBlendDrawerMmx));
    case 10:
      return typeid(CInverseBlendDrawer);
    case 11:
    case 20:
      return typeid(CConstDrawer);
    case 12:
      return pick(typeid(CColourSpanDrawer), typeid(CColourSpanDrawerMmx));
    case 13:
      return pick3(typeid(CMadConstDrawer), typeid(CMadConstDrawerMmx), typeid(CMadConstDrawerSse));
    case 15:
      return pick(typeid(CAlphaProductDrawer), typeid(CAlphaProductDrawerMmx));
    case 17:
      return pick(typeid(CBilinearSampler), typeid(CBilinearSamplerMmx));
    case 18:
    case 19:
      return typeid(CLightMapSampler);
    default:
      return typeid(void);  // rows 1, 3, 5 and 7 stay empty
  }
}

// The expectation depends on the row alone, so all columns of a row must hold the same class. A
// failed ASSERT leaves only this helper; the calling test runs on.
void ExpectDrawers(const CRasterContext& context, bool mmx, bool sse) {
  const CSpanDrawerTable& table = context.GetDrawerTable();
  for (int row = 0; row < kDrawerRows; ++row) {
    for (int column = 0; column < kDrawerColumns; ++column) {
      const CSpanDrawer* drawer = table.drawers[row][column];
      // typeid on the dereferenced pointer names the object's dynamic class, so a subclass of the
      // expected drawer fails too. An empty slot becomes typeid(void), the value ExpectedDrawer
      // gives for empty rows; dereferencing null inside typeid would throw.
      const std::type_index actual = drawer ? std::type_index(typeid(*drawer)) : typeid(void);
      ASSERT_EQ(actual, ExpectedDrawer(row, mmx, sse)) << "row " << row << " column " << column;
    }
  }
}

TEST(VariantSelectionTest, SwitchesChooseDrawersAndGeometry) {
  // Values run mmx, sse, sse2, avx2. Each switch is tried alone, so a variant that silently needed
  // another switch would show up.
  const Switches kCases[] = {{false, false, false},   {true, false, false},
                             {false, true, false},    {false, false, true},
                             {true, true, true},      {false, false, false, true},
                             {true, true, true, true}};
  for (const Switches& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.mmx << c.sse << c.sse2 << c.avx2);
    CRenderSystemWin system(Everything, CRenderSystemWin::NoRuntime());
    system.Init();
    system.RequestMmx(c.mmx);
    system.RequestSse(c.sse);
    system.RequestSse2(c.sse2);
    system.RequestAvx2(c.avx2);
    CRasterContext context;
    ASSERT_TRUE(context.Init());
    ExpectDrawers(context, c.mmx, c.sse);
    std::unique_ptr<CRasterizer> rasterizer(ReplaceRasterizer(nullptr));
    ASSERT_NE(rasterizer, nullptr);
    // The widest requested set wins, and mmx plays no part: {true, false, false} expects MMX
    // drawers but plain geometry.
    const int id = c.avx2   ? kRasterizerAvx2
                   : c.sse2 ? kRasterizerSse2
                   : c.sse  ? kRasterizerSse
                            : kRasterizerPlain;
    EXPECT_EQ(rasterizer->GetVariantId(), id);
    const CRasterizer& made = *rasterizer;
    // Checks the class really constructed, since the id alone is only what the object reports
    // about itself.
    const std::type_index type = typeid(made);
    EXPECT_EQ(type, c.avx2   ? std::type_index(typeid(CRasterizerAvx2))
                    : c.sse2 ? std::type_index(typeid(CRasterizerSse2))
                    : c.sse  ? std::type_index(typeid(CRasterizerSse))
                             : std::type_index(typeid(CRasterizerPlain)));
  }
}

TEST(VariantSelectionTest, ARequestWithoutTheFeatureFallsBack) {
  CRenderSystemWin system(NoSse2, CRenderSystemWin::NoRuntime());
  system.Init();
  system.RequestSse2(true);
  system.RequestAvx2(true);
  EXPECT_FALSE(system.IsAvx2Enabled());
  std::unique_ptr<CRasterizer> rasterizer(ReplaceRasterizer(nullptr));
  // SSE is available but not yet requested, so the refused requests end at the plain variant
  // rather than at SSE.
  EXPECT_EQ(rasterizer->GetVariantId(), kRasterizerPlain);
  system.RequestSse(true);
  // release() empties the pointer before the call, so reset() deletes nothing, whether the same
  // object or a new one comes back.
  rasterizer.reset(ReplaceRasterizer(rasterizer.release()));
  EXPECT_EQ(rasterizer->GetVariantId(), kRasterizerSse);
}

TEST(VariantSelectionTest, GeometryFollowsTheSwitchesBetweenFramesButContextsKeepTheirDrawers) {
  CRenderSystemWin system(Everything, CRenderSystemWin::NoRuntime());
  system.Init();
  system.RequestMmx(true);
  system.RequestSse(true);
  CRasterContext context;
  ASSERT_TRUE(context.Init());
  // Held raw because ownership passes through ReplaceRasterizer: after each call only the returned
  // pointer may be used.
  CRasterizer* cached = ReplaceRasterizer(nullptr);
  ASSERT_EQ(cached->GetVariantId(), kRasterizerSse);
  EXPECT_EQ(ReplaceRasterizer(cached), cached);  // unchanged switches keep the object

  system.RequestSse(false);
  // Geometry would turn plain with SSE off alone; MMX must go off too for the fresh context below
  // to get plain drawers.
  system.RequestMmx(false);
  std::unique_ptr<CRasterizer> replaced(ReplaceRasterizer(cached));
  EXPECT_EQ(replaced->GetVariantId(), kRasterizerPlain);
  const CRasterizer& plain = *replaced;
  EXPECT_EQ(std::type_index(typeid(plain)), std::type_index(typeid(CRasterizerPlain)));
  // Both switches are off by now, yet this context was initialised with both on and must still
  // hold the MMX and SSE drawers.
  ExpectDrawers(context, true, true);
  CRasterContext fresh;
  ASSERT_TRUE(fresh.Init());
  ExpectDrawers(fresh, false, false);
}

}  // namespace
}  // namespace plenar
