// Script threads drawing surfaces onto each other and exchanging pixels while another
// thread holds the viewer lock around texture copies, as the script bridge does: every
// path takes the viewer lock before surface mutexes and two surface mutexes in serial
// order, so nothing deadlocks.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "player/render/surface_gfx.h"
#include "player/render/surface_test_engine.h"

// Pango loads the font configuration on a thread of its own and waits for it with GLib's
// futex-based locks, which ThreadSanitizer does not see.
extern "C" const char* __tsan_default_suppressions() { return "race:libfontconfig.so\n"; }

namespace plenar {
namespace {

TEST(SurfaceGfxThreadsTest, CrossDrawingAndTransfersFinish) {
  testing::SurfaceTestEngine engine;
  CSurfaceGfxList list(&engine);
  CSurfaceGfx* a = list.AddSurface(16, 16);
  CSurfaceGfx* b = list.AddSurface(16, 16);
  std::vector<uint32_t> keyed(256, 0xFF336699);
  keyed[0] = 0x00FF00FF;
  a->SetContent(keyed.data(), keyed.size());
  CSurfaceGfxContext* on_a = a->GetGraphics();
  CSurfaceGfxContext* on_b = b->GetGraphics();
  constexpr int kRounds = 200;

  std::thread draw_ab([&] {
    for (int i = 0; i < kRounds; ++i) on_b->DrawImage(i % 4, 0, a);
  });
  std::thread draw_ba([&] {
    for (int i = 0; i < kRounds; ++i) on_a->DrawImage(0, i % 4, b);
  });
  std::thread bridge([&] {
    std::vector<uint32_t> texture(64, 0xFF112233);
    for (int i = 0; i < kRounds; ++i) {
      engine.LockViewer();
      b->CopyFromTexture(texture.data(), 8, 8, i % 8, 0);
      a->CopyToTexture(texture.data(), 8, 8);
      engine.UnlockViewer();
    }
  });
  std::thread shapes([&] {
    CSurfaceGfxContext* g = b->GetGraphics();
    std::vector<uint32_t> pixels(256);
    for (int i = 0; i < kRounds; ++i) {
      g->SetColor(static_cast<uint8_t>(i), 0, 0);
      g->FillRect(0, 0, 4, 4);
      g->DrawLine(0, 0, 15, 15);
      b->GetContent(pixels.data(), pixels.size());
    }
    b->DelGraphics(g);
  });
  draw_ab.join();
  draw_ba.join();
  bridge.join();
  shapes.join();
  EXPECT_EQ(engine.depth, 0);
  EXPECT_EQ(b->GetContextCount(), 1);
}

}  // namespace
}  // namespace plenar
