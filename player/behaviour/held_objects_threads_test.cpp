// A holder several threads read at once (a view's camera, the pressed object) while one
// thread sets it and things elsewhere leave, so that readers keep resolving again: a read
// gives one of the things set, never a torn or stale mix of two resolutions.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "player/scene/handle_table.h"
#include "player/scene/node_animation.h"

namespace plenar {
namespace {

TEST(HeldObjectsThreadsTest, SharedHolderReadersSeeOnlyWhatWasSetWhileOtherThingsLeave) {
  constexpr int kSets = 20000;
  constexpr int kReads = 50000;
  std::array<std::unique_ptr<CNodeAnimation>, 4> kept;
  for (auto& thing : kept) thing = std::make_unique<CNodeAnimation>();
  TSharedHeld<CNodeAnimation> held;
  held.Set(kept[0].get());

  std::thread setter([&] {
    for (int i = 0; i < kSets; ++i) held.Set(kept[static_cast<size_t>(i) % kept.size()].get());
  });
  // Things that take a handle and go: each moves the count every reader checks.
  std::thread churn([] {
    for (int i = 0; i < kSets; ++i) {
      CNodeAnimation passing;
      (void)passing.GetHandle();
    }
  });
  std::atomic<int> strays{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < kReads; ++i) {
        const CNodeAnimation* read = held.Get();
        bool known = false;
        for (const auto& thing : kept) known = known || read == thing.get();
        if (!known) strays.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  setter.join();
  churn.join();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(strays.load(), 0);

  // Once the held thing goes, every reader reads null.
  held.Set(kept[1].get());
  kept[1].reset();
  EXPECT_EQ(held.Get(), nullptr);
}

}  // namespace
}  // namespace plenar
