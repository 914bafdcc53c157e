#include "player/device/command_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace plenar {
namespace {

// Submits one triangle with the three reciprocal depths and an id in its x word.
CPrimitive* AddTriangle(CCommandBuffer& buffer, CRenderState* state, int id, float r0, float r1,
                        float r2) {
  CPrimitive* p = buffer.NewPrimitives(1);
  p->state = state;
  p->vertices = buffer.AllocWords(3 * state->words_per_vertex);
  const float rhw[3] = {r0, r1, r2};
  for (int k = 0; k < 3; ++k) {
    p->SetFloat(k, kVertexX, static_cast<float>(id));
    p->SetFloat(k, kVertexRhw, rhw[k]);
  }
  buffer.Submit(p);
  return p;
}

std::vector<int> Ids(const CCommandBuffer& buffer) {
  std::vector<int> ids;
  for (const CPrimitive* p = buffer.First(); p != buffer.End(); p = p->next) {
    ids.push_back(static_cast<int>(p->GetFloat(0, kVertexX)));
    // Every record's prev leads back to its predecessor.
    EXPECT_EQ(p->prev->next, p);
  }
  return ids;
}

CRenderState* PlainState(CCommandBuffer& buffer) {
  CRenderState* state = buffer.AllocRenderState();
  state->words_per_vertex = 6;
  state->first_attribute = kFirstAttributeWord;
  return state;
}

TEST(CommandBufferTest, PrimitivePoolTakesBlocksAsRequestsArrive) {
  struct Step {
    size_t count;
    size_t blocks;        // pool blocks afterwards
    size_t records_left;  // in the current block
  };
  // A block made for n records holds n + 512; a request equal to what is left opens a
  // block for the missing 0 records; a larger one takes the rest and opens a block.
  const Step kSteps[] = {
      {0, 0, 0}, {3, 1, 512}, {511, 1, 1}, {1, 2, 512}, {600, 3, 512}, {512, 4, 512},
  };
  CCommandBuffer buffer;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.count);
    CPrimitive* chain = buffer.NewPrimitives(step.count);
    EXPECT_EQ(buffer.PrimitiveBlockCount(), step.blocks);
    if (step.count == 0) {
      EXPECT_EQ(chain, nullptr);
      continue;
    }
    EXPECT_EQ(buffer.RecordsLeft(), step.records_left);
    // A chain: linked through next, the last one's next null, the first one's prev the last.
    size_t length = 1;
    CPrimitive* last = chain;
    for (; last->next; last = last->next) {
      EXPECT_EQ(last->next->prev, last);
      ++length;
    }
    EXPECT_EQ(length, step.count);
    EXPECT_EQ(chain->prev, last);
  }
}

TEST(CommandBufferTest, ArenaGrowsByBlocksAndAlignsRenderStates) {
  CCommandBuffer buffer;
  EXPECT_EQ(buffer.ArenaBlockCount(), 0u);
  uint32_t* a = buffer.AllocWords(10);
  EXPECT_EQ(buffer.ArenaBlockCount(), 1u);
  EXPECT_EQ(buffer.ArenaWordsLeft(), 2048u);
  uint32_t* b = buffer.AllocWords(2047);
  EXPECT_EQ(b, a + 10);
  EXPECT_EQ(buffer.ArenaWordsLeft(), 1u);

  // An odd cursor is padded; a state that does not fit opens a block.
  CRenderState* state = buffer.AllocRenderState();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(buffer.ArenaBlockCount(), 2u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(state) % alignof(CRenderState), 0u);
  buffer.AllocWords(1);
  CRenderState* second = buffer.AllocRenderState();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % alignof(CRenderState), 0u);
  EXPECT_GE(reinterpret_cast<uint8_t*>(second), reinterpret_cast<uint8_t*>(state + 1));

  // Fresh states are reset: coordinate sets numbered, everything before them zero.
  for (const CRenderState* s : {state, second}) {
    EXPECT_EQ(s->words_per_vertex, 0);
    EXPECT_EQ(s->layer_count, 0);
    EXPECT_EQ(s->pass_cache, nullptr);
    for (int i = 0; i < kMaxTextureLayers; ++i) {
      EXPECT_EQ(s->layer_textures[i], nullptr);
      EXPECT_EQ(s->constants[i], 0u);
      EXPECT_EQ(s->layer_flags[i], 0);
      EXPECT_EQ(s->coordinate_sets[i], i);
    }
  }
  buffer.Reset();
  EXPECT_EQ(buffer.ArenaBlockCount(), 0u);
  EXPECT_TRUE(buffer.IsEmpty());
}

TEST(CommandBufferTest, SubmitAppendsAndUnlinkJoinsNeighbours) {
  CCommandBuffer buffer;
  CRenderState* state = PlainState(buffer);
  CPrimitive* p[4];
  for (int i = 0; i < 4; ++i) p[i] = AddTriangle(buffer, state, i, 1, 1, 1);
  EXPECT_EQ(Ids(buffer), (std::vector<int>{0, 1, 2, 3}));
  p[0]->Unlink();
  p[3]->Unlink();
  p[1]->Unlink();
  EXPECT_EQ(Ids(buffer), (std::vector<int>{2}));
  p[2]->Unlink();
  EXPECT_TRUE(buffer.IsEmpty());
  // A chain of two submitted at once lands after what is there.
  AddTriangle(buffer, state, 7, 1, 1, 1);
  CPrimitive* chain = buffer.NewPrimitives(2);
  for (CPrimitive* q = chain; q; q = q->next) {
    q->state = state;
    q->vertices = buffer.AllocWords(18);
    for (int k = 0; k < 3; ++k) q->SetFloat(k, kVertexX, q == chain ? 8.0f : 9.0f);
  }
  buffer.Submit(chain);
  EXPECT_EQ(Ids(buffer), (std::vector<int>{7, 8, 9}));
  EXPECT_EQ(buffer.Count(), 3u);
}

// The reference order: a stable sort on bits 16-31 of the key.
std::vector<int> ReferenceOrder(const std::vector<uint32_t>& keys, bool descending) {
  std::vector<int> ids(keys.size());
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int>(i);
  std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) {
    const uint32_t ka = keys[a] >> 16, kb = keys[b] >> 16;
    return descending ? ka > kb : ka < kb;
  });
  return ids;
}

TEST(CommandBufferTest, SortsAreStableOnTheHighSixteenBits) {
  std::mt19937 rng(5);
  // Few distinct depths, so that many keys tie in bits 16-31 and differ below.
  std::uniform_int_distribution<int> depth(0, 12);
  for (int mode : {kSortBackToFront, kSortFrontToBack}) {
    SCOPED_TRACE(mode);
    CCommandBuffer buffer(mode);
    CRenderState* state = PlainState(buffer);
    std::vector<uint32_t> keys;
    for (int id = 0; id < 400; ++id) {
      float r[3];
      for (float& v : r) v = 0.25f + depth(rng) * 0.125f + (rng() % 64) * 1e-6f;
      AddTriangle(buffer, state, id, r[0], r[1], r[2]);
      keys.push_back(mode == kSortBackToFront ? FloatToWord(r[0] + r[1] + r[2])
                                              : FloatToWord(r[0]));
    }
    buffer.Sort();
    EXPECT_EQ(Ids(buffer), ReferenceOrder(keys, mode == kSortFrontToBack));
    EXPECT_EQ(buffer.End()->prev->next, buffer.End());
  }
}

TEST(CommandBufferTest, TiesKeepSubmissionOrder) {
  // Sums whose patterns share bits 16-31 (1.5 and 1.5 plus a few ulps) keep their order;
  // the nearer triangle (larger sum) comes last in back-to-front order.
  CCommandBuffer buffer(kSortBackToFront);
  CRenderState* state = PlainState(buffer);
  const float tie = std::bit_cast<float>(FloatToWord(0.5f) + 3);
  AddTriangle(buffer, state, 0, tie, 0.5f, 0.5f);
  AddTriangle(buffer, state, 1, 0.5f, 0.5f, 0.5f);
  AddTriangle(buffer, state, 2, 0.75f, 0.75f, 0.75f);
  AddTriangle(buffer, state, 3, 0.25f, 0.25f, 0.25f);
  buffer.Sort();
  EXPECT_EQ(Ids(buffer), (std::vector<int>{3, 0, 1, 2}));

  buffer.set_sort_mode(kSortNone);
  AddTriangle(buffer, state, 4, 0.1f, 0.1f, 0.1f);
  buffer.Sort();
  EXPECT_EQ(Ids(buffer), (std::vector<int>{3, 0, 1, 2, 4}));
}

TEST(CommandBufferTest, MergeCollectsBuffersInCreationOrderEachSortedOnItsOwn) {
  CCommandBufferList list;
  EXPECT_EQ(list.SortAndMerge(), nullptr);
  CCommandBuffer* opaque = list.NewBuffer(kSortNone);
  CCommandBuffer* empty = list.NewBuffer(kSortBackToFront);
  CCommandBuffer* blended = list.NewBuffer(kSortBackToFront);
  CCommandBuffer* front = list.NewBuffer(kSortFrontToBack);
  ASSERT_EQ(list.Count(), 4u);
  CRenderState* state = PlainState(*opaque);
  AddTriangle(*opaque, state, 0, 0.9f, 0.9f, 0.9f);
  AddTriangle(*opaque, state, 1, 0.1f, 0.1f, 0.1f);
  AddTriangle(*blended, state, 2, 0.9f, 0.9f, 0.9f);
  AddTriangle(*blended, state, 3, 0.1f, 0.1f, 0.1f);
  AddTriangle(*front, state, 4, 0.1f, 0.1f, 0.1f);
  AddTriangle(*front, state, 5, 0.9f, 0.9f, 0.9f);
  CCommandBuffer* merged = list.SortAndMerge();
  EXPECT_EQ(merged, opaque);
  EXPECT_EQ(Ids(*merged), (std::vector<int>{0, 1, 3, 2, 5, 4}));
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_TRUE(blended->IsEmpty());
  EXPECT_TRUE(front->IsEmpty());
  list.ReleaseAll();
  EXPECT_TRUE(list.IsEmpty());
}

}  // namespace
}  // namespace plenar
