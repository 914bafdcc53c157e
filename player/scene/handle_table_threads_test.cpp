// Handles taken from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "player/scene/handle_table.h"

namespace plenar {
namespace {

struct Thing {
  CHandleSlot slot;
};

// Two threads take the first handle of each of many things at once, as the loader thread
// and the engine thread may (a track decoded for the mesh the engine thread hovers): each
// thing gets one slot, both threads hold the same handle, and once the thing frees its
// slot neither resolves.
TEST(HandleTableThreadsTest, FirstTakesOfOneThingFromTwoThreadsGetOneSlot) {
  constexpr int kThings = 20000;
  CHandleTableRef table(new CHandleTable());
  std::vector<Thing> things(kThings);
  std::vector<THandle<Thing>> taken[2];
  std::atomic<int> started{0};
  const auto take = [&](int side) {
    taken[side].resize(kThings);
    started.fetch_add(1);
    while (started.load() < 2) {
    }
    for (int i = 0; i < kThings; ++i)
      taken[side][i] = things[i].slot.HandleOf(&things[i], table.get());
  };
  std::thread first(take, 0);
  std::thread second(take, 1);
  first.join();
  second.join();
  int differing = 0;
  for (int i = 0; i < kThings; ++i) {
    differing += !(taken[0][i] == taken[1][i]);
    EXPECT_EQ(taken[0][i].Get(), &things[i]);
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(table.get()->GetLiveCount(), size_t(kThings));
  for (Thing& thing : things) thing.slot.Free();
  int resolving = 0;
  for (int i = 0; i < kThings; ++i) resolving += taken[0][i].Get() || taken[1][i].Get();
  EXPECT_EQ(resolving, 0);
  EXPECT_EQ(table.get()->GetLiveCount(), 0u);
}

}  // namespace
}  // namespace plenar
