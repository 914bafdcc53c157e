/*
 * Checks that the arcsine table rises without falling back, and that the base CRenderSystem
 * remembers a feature request without enabling the feature. The hook part installs MakeCompanion,
 * which records its caller, and then takes it out again to see the call return null.
 */
#include "player/device/render_system.h"

#include <gtest/gtest.h>

namespace plenar {
namespace {

TEST(ArcSineTableTest, RisesFromOneTowardsTheTop) {
  const auto& table = ArcSineTable();
  EXPECT_EQ(table[0], 1);
  EXPECT_EQ(table[1], 3);
  EXPECT_EQ(table[2], 6);
  // Equal neighbours pass; only a falling entry fails, and the streamed index names it.
  for (int i = 1; i < kArcSineEntries; ++i) ASSERT_GE(table[i], table[i - 1]) << i;
  EXPECT_GT(table[kArcSineEntries - 1], 65000);
}

struct Companion : CNodeCompanion {
  void Attach(CNode*) override {}
  void Release() override {}
};

Companion g_companion;
// Written by MakeCompanion, so the test can tell which system the hook was handed.
CRenderSystem* g_asked = nullptr;

CNodeCompanion* MakeCompanion(CRenderSystem* system) {
  g_asked = system;
  return &g_companion;
}

TEST(RenderSystemTest, BaseEnablesNothingAndCallsOnlyInstalledHooks) {
  CRenderSystem system;
  EXPECT_FALSE(system.IsInitialised());
  EXPECT_TRUE(system.Init());
  EXPECT_TRUE(system.IsInitialised());
  system.RequestSse(true);
  system.RequestSse2(true);
  system.RequestMmx(true);
  EXPECT_TRUE(system.IsSseRequested());
  EXPECT_FALSE(system.IsSseEnabled());
  EXPECT_FALSE(system.IsSse2Enabled());
  EXPECT_FALSE(system.IsMmxEnabled());

  EXPECT_EQ(system.CallNodeHook(), nullptr);
  EXPECT_EQ(system.CallSecondHook(), nullptr);
  system.SetNodeHook(MakeCompanion);
  EXPECT_EQ(system.CallNodeHook(), &g_companion);
  EXPECT_EQ(g_asked, &system);
  // Installing the node hook must leave the second one empty: the two are kept apart.
  EXPECT_EQ(system.CallSecondHook(), nullptr);
  system.SetNodeHook(nullptr);
  EXPECT_EQ(system.CallNodeHook(), nullptr);

  // A new Init forgets the requests.
  system.Init();
  EXPECT_FALSE(system.IsSseRequested());
  EXPECT_TRUE(system.Shutdown());
  EXPECT_FALSE(system.IsInitialised());
}

}  // namespace
}  // namespace plenar
