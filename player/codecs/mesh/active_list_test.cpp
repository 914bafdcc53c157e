#include "player/codecs/mesh/active_list.h"

#include <random>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"

namespace plenar::qc {
namespace {

struct Outcome {
  int result;
  std::vector<std::tuple<int32_t, int32_t, int32_t>> removals;  // (P, F, S) vertices
  int32_t current;
  int32_t focus_vertex;
  int32_t count;
  std::vector<int32_t> free_counts;
  std::vector<bool> alive;
};

template <typename Run>
Outcome Apply(CActiveListSet set, Run run) {
  Outcome outcome;
  const int32_t list = set.current;
  outcome.result = run(
      set, list, [&](const CActiveListNode& p, const CActiveListNode& f, const CActiveListNode& s) {
        outcome.removals.emplace_back(p.vertex, f.vertex, s.vertex);
        return 0;
      });
  outcome.current = set.current;
  outcome.focus_vertex = set.lists[list].focus >= 0 ? set.nodes[set.lists[list].focus].vertex : -1;
  outcome.count = set.lists[list].node_count;
  for (const CActiveListNode& n : set.nodes) {
    outcome.free_counts.push_back(n.free_count);
    outcome.alive.push_back(n.alive);
  }
  return outcome;
}

// The removal rule visits only the full nodes of the walk; walking every node must give
// the same removals, in the same order, the same focus and the same errors.
TEST(ActiveListTest, RemovingFullVerticesMatchesTheNodeByNodeWalk) {
  std::mt19937 random(17);
  for (int trial = 0; trial < 3000; ++trial) {
    SCOPED_TRACE(trial);
    CActiveListSet set;
    set.NewActiveList();
    const int count = 3 + static_cast<int>(random() % 20);
    for (int v = 0; v < count; ++v) {
      // Mostly one or two free slots, now and then a full node.
      const int32_t degree = random() % 4 == 0 ? 0 : 1 + static_cast<int32_t>(random() % 2);
      set.InsertBeforeFocus(v, degree);
    }
    set.lists[set.current].focus = static_cast<int32_t>(random() % count);
    const Outcome fast = Apply(set, [](CActiveListSet& s, int32_t list, auto on_remove) {
      return s.RemoveFullVertices(list, on_remove);
    });
    const Outcome walked = Apply(set, [](CActiveListSet& s, int32_t list, auto on_remove) {
      return s.RemoveFullVerticesByWalking(list, on_remove);
    });
    ASSERT_EQ(fast.result, walked.result);
    ASSERT_EQ(fast.removals, walked.removals);
    ASSERT_EQ(fast.current, walked.current);
    if (fast.result == 0 && fast.current >= 0) {
      ASSERT_EQ(fast.focus_vertex, walked.focus_vertex);
      ASSERT_EQ(fast.count, walked.count);
    }
    ASSERT_EQ(fast.free_counts, walked.free_counts);
    ASSERT_EQ(fast.alive, walked.alive);
  }
}

}  // namespace
}  // namespace plenar::qc
