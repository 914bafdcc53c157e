#include "player/format/allocation_hook.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/content_base.h"
#include "player/format/decode_budget.h"
#include "player/format/object_file_test_util.h"
#include "player/format/page_budgets.h"
#include "testing/common/object_file_builder.h"

namespace plenar {
namespace {

using tools::Bytes;
using tools::ObjectFileBuilder;
using tools::TopLevelObject;

constexpr uint32_t T(const char (&text)[5]) { return MakeTag(text); }
constexpr uint64_t kBase = platform::base::DecodeBudget::kBaseBytes;

// A reader that trusts its file: it makes what its count claims before reading anything
// and asks the budget for nothing. "TBIG" makes one block of the claimed size, "TMNY" the
// claimed number of 64-byte blocks, one at a time.
class TrustingObject : public CChunkObject {
 public:
  explicit TrustingObject(bool one_block) : one_block_(one_block) {}
  bool Read(CChunkStream& stream) override {
    int32_t claim = 0;
    if (!stream.ReadInt(&claim) || claim < 0) return false;
    if (one_block_) {
      block.assign(static_cast<size_t>(claim), 1);
    } else {
      for (int32_t i = 0; i < claim; ++i) blocks.push_back(std::make_unique<Small>());
    }
    return read = true;
  }
  struct Small {
    char bytes[64] = {};
  };
  bool read = false;
  std::vector<uint8_t> block;
  std::vector<std::unique_ptr<Small>> blocks;

 private:
  bool one_block_;
};

class AllocationHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::RegisterClassesOnce();
    static std::once_flag once;
    std::call_once(once, [] {
      CClassRegistry::Instance().Register(
          T("TBIG"), [] { return std::unique_ptr<CChunkObject>(new TrustingObject(true)); });
      CClassRegistry::Instance().Register(
          T("TMNY"), [] { return std::unique_ptr<CChunkObject>(new TrustingObject(false)); });
    });
  }
};

Bytes Claim(int32_t n) {
  Bytes payload(4);
  for (int i = 0; i < 4; ++i) payload[i] = static_cast<uint8_t>(uint32_t(n) >> (8 * i));
  return payload;
}

std::vector<TrustingObject*> Objects(const CContentBase& base) {
  std::vector<TrustingObject*> out;
  for (CChunkObject* o = base.GetFirstChild(); o; o = o->GetNextSibling())
    out.push_back(dynamic_cast<TrustingObject*>(o));
  return out;
}

// Nothing in these readers charges the budget, yet what they make past the allowance is
// refused: that object fails and goes with what it made, and the objects after it load.
TEST_F(AllocationHookTest, AReaderThatChargesNothingIsRefusedAndOnlyItsObjectFails) {
  struct Case {
    const char* name;
    uint32_t tag;
    int32_t claim;
  };
  const Case kCases[] = {
      {"one block of 1 GiB", T("TBIG"), int32_t{1} << 30},
      {"one block just past the allowance", T("TBIG"), int32_t(kBase + (kBase >> 4))},
      {"1.5 M blocks of 64 bytes", T("TMNY"), 1'500'000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CContentBase base;
    const Bytes file = ObjectFileBuilder("0951")
                           .Add(TopLevelObject(c.tag, 0, Claim(c.claim)))
                           .Add(TopLevelObject(T("TBIG"), 0, Claim(1 << 20)))
                           .Add(TopLevelObject(T("TMNY"), 0, Claim(1000)))
                           .Build();
    const uint32_t charged_before = allocation_hook::BudgetsLookedFor();
    EXPECT_EQ(testing::LoadBytes(base, file), kLoadOk);
    const std::vector<TrustingObject*> objects = Objects(base);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_TRUE(objects[0]->read);
    EXPECT_EQ(objects[0]->block.size(), size_t{1} << 20);
    EXPECT_TRUE(objects[1]->read);
    EXPECT_EQ(objects[1]->blocks.size(), 1000u);
    // What the load held at its end is counted: the objects that loaded.
    EXPECT_GE(base.GetDecodedBytes(), (uint64_t{1} << 20) + 1000 * 64);
    EXPECT_LE(base.GetDecodedBytes(), kBase);
    // The budget has gone with its load: none of its blocks is still looked for.
    EXPECT_EQ(allocation_hook::BudgetsLookedFor(), charged_before);
  }
}

// The loads of one page share its allowance: what an earlier load's objects still hold
// counts against a later one, so that worlds chained one after another hold no more
// together than one allowance for all their bytes. Once the earlier objects go, a later
// load has the room again; a load of a page of its own always had it.
TEST_F(AllocationHookTest, LoadsOfOnePageShareItsAllowance) {
  const Bytes world =
      ObjectFileBuilder("0951").Add(TopLevelObject(T("TBIG"), 0, Claim(40 << 20))).Build();
  CPageBudgets page;
  const auto load = [&](CContentBase& base, CPageBudgets* shared) {
    base.SetPageBudgets(shared);
    EXPECT_EQ(testing::LoadBytes(base, world), kLoadOk);
    return Objects(base).size();
  };
  auto first = std::make_unique<CContentBase>();
  EXPECT_EQ(load(*first, &page), 1u);
  EXPECT_GE(page.Held(), uint64_t{40} << 20);
  CContentBase second;
  EXPECT_EQ(load(second, &page), 0u);
  CContentBase alone;
  EXPECT_EQ(load(alone, nullptr), 1u);
  first.reset();
  CContentBase third;
  EXPECT_EQ(load(third, &page), 1u);
  EXPECT_LE(page.Held(), page.Allowance());
}

// A page that goes forgets its loads first: its objects, freed after, give back to nothing
// and no free looks for their budgets.
TEST_F(AllocationHookTest, APageGoingForgetsItsLoadsBeforeItsObjects) {
  const Bytes world =
      ObjectFileBuilder("0951").Add(TopLevelObject(T("TMNY"), 0, Claim(1000))).Build();
  const uint32_t looked_for_before = allocation_hook::BudgetsLookedFor();
  CPageBudgets page;
  auto base = std::make_unique<CContentBase>();
  base->SetPageBudgets(&page);
  ASSERT_EQ(testing::LoadBytes(*base, world), kLoadOk);
  EXPECT_GE(page.Held(), uint64_t{64} * 1000);
  EXPECT_EQ(allocation_hook::BudgetsLookedFor(), looked_for_before + 1);
  page.ForgetLoads();
  EXPECT_EQ(page.Held(), 0u);
  EXPECT_EQ(allocation_hook::BudgetsLookedFor(), looked_for_before);
  base.reset();
  EXPECT_EQ(page.Held(), 0u);
}

// A block made in a load and freed on another thread gives its bytes back to the load
// while it lasts, and to nothing once it has ended.
TEST(AllocationHook, BlocksFreedOnAnotherThreadGiveBackDuringAndAfterTheLoad) {
  const uint32_t charged_before = allocation_hook::BudgetsLookedFor();
  char* kept_past_the_load = nullptr;
  {
    platform::base::DecodeBudget budget;
    char* during = nullptr;
    {
      CBudgetInForce in_force(&budget);
      during = new char[1000];
      kept_past_the_load = new char[5000];
    }
    // Each block is charged what malloc holds for it.
    const uint64_t kept = malloc_usable_size(kept_past_the_load);
    const uint64_t both = malloc_usable_size(during) + kept;
    EXPECT_GE(kept, 5000u);
    EXPECT_EQ(budget.used(), both);
    std::thread([during] { delete[] during; }).join();
    EXPECT_EQ(budget.used(), kept);
    EXPECT_EQ(budget.peak(), both);
  }
  EXPECT_EQ(allocation_hook::BudgetsLookedFor(), charged_before);
  std::thread([kept_past_the_load] { delete[] kept_past_the_load; }).join();
  EXPECT_EQ(allocation_hook::BudgetsLookedFor(), charged_before);
}

// A block is charged to the budget of its load only: blocks kept past their loads, far more
// loads of them than the hook has slots for, never give back to a later budget, and each
// later budget still counts its own blocks and gets them back.
TEST(AllocationHook, AKeptBlockNeverGivesBackToALaterLoad) {
  const uint32_t charged_before = allocation_hook::BudgetsLookedFor();
  std::vector<char*> kept;
  constexpr int kLoads = 7500;  // two in three of their kept blocks live at the end
  kept.reserve(kLoads);
  for (int load = 0; load < kLoads; ++load) {
    platform::base::DecodeBudget budget;
    char* own = nullptr;
    {
      CBudgetInForce in_force(&budget);
      kept.push_back(new char[40]);
      own = new char[200];
    }
    const uint64_t both = malloc_usable_size(kept.back()) + malloc_usable_size(own);
    ASSERT_EQ(budget.used(), both) << "load " << load;
    {
      // Earlier loads' blocks freed while this one is in force give it nothing.
      CBudgetInForce in_force(&budget);
      if (load > 0 && load % 3 == 0) {
        delete[] kept[load / 3 - 1];
        kept[load / 3 - 1] = nullptr;
      }
      delete[] own;
    }
    ASSERT_EQ(budget.used(), malloc_usable_size(kept.back())) << "load " << load;
  }
  for (char* block : kept) delete[] block;
  EXPECT_EQ(allocation_hook::BudgetsLookedFor(), charged_before);
  // With every kept block gone, a load counts exactly again.
  platform::base::DecodeBudget budget;
  {
    CBudgetInForce in_force(&budget);
    std::make_unique<char[]>(3000).reset();
  }
  EXPECT_EQ(budget.used(), 0u);
  EXPECT_GE(budget.peak(), 3000u);
}

// A shared library that keeps its operator new to itself frees the blocks of the standard
// library's own code with the standard library's delete, which is free(): blocks of ours
// freed that way leave their marks behind, and malloc hands their addresses out again
// unmarked. Thousands of loads doing so hold nothing up: a later load gets back what it
// frees, and the blocks made at those addresses give nothing to it.
TEST(AllocationHook, BlocksFreedByAnotherAllocatorHoldNothingUp) {
  const uint32_t looked_for_before = allocation_hook::BudgetsLookedFor();
  constexpr int kLoads = 6000;  // more than the hook has slots
  std::vector<void*> reused;    // what malloc made next, at the same address or near it
  reused.reserve(kLoads);
  // Called through a pointer the compiler cannot see through: the mismatch is the point.
  void (*volatile free_as_the_other_library)(void*) = std::free;
  for (int load = 0; load < kLoads; ++load) {
    platform::base::DecodeBudget budget;
    CBudgetInForce in_force(&budget);
    void* block = ::operator new(48);
    free_as_the_other_library(block);
    reused.push_back(std::malloc(48));
  }
  {
    platform::base::DecodeBudget budget;
    uint64_t made = 0;
    {
      CBudgetInForce in_force(&budget);
      // Four allowances in all, 1 MiB at a time, each freed before the next is made.
      try {
        for (; made < 4 * budget.Allowance(); made += 1 << 20) {
          std::unique_ptr<char[]> block(new char[1 << 20]);
        }
      } catch (const std::bad_alloc&) {
      }
      // Freed here, over the marks left where they lie: the load keeps its count.
      const std::unique_ptr<char[]> held(new char[4096]);
      for (void* block : reused) ::operator delete(block);
      EXPECT_EQ(budget.used(), malloc_usable_size(held.get()));
    }
    EXPECT_EQ(made, 4 * budget.Allowance());
    EXPECT_EQ(budget.used(), 0u);
  }
  EXPECT_EQ(allocation_hook::BudgetsLookedFor(), looked_for_before);
}

// Threads of one load count on their own and add as they go: blocks made on one and freed on
// the other leave the budget exact once their scopes end, its peak at least what was held.
TEST(AllocationHook, ThreadsOfOneLoadCountExactly) {
  platform::base::DecodeBudget budget;
  constexpr int kBlocks = 20000;  // far past the point where a thread adds its count
  std::vector<std::unique_ptr<char[]>> made(kBlocks);
  uint64_t held = 0;
  std::thread([&] {
    CBudgetInForce in_force(&budget);
    for (auto& block : made) {
      block = std::make_unique<char[]>(100);
      held += malloc_usable_size(block.get());
    }
  }).join();
  EXPECT_EQ(budget.used(), held);
  std::thread([&] {
    CBudgetInForce in_force(&budget);
    for (int i = 0; i < kBlocks; i += 2) made[i].reset();
  }).join();
  std::thread([&] { made.clear(); }).join();
  EXPECT_EQ(budget.used(), 0u);
  EXPECT_GE(budget.peak(), held);
}

// A load makes and frees small blocks of every size in turn, on its own thread and on
// another: whatever the hook does with the blocks freed meanwhile, the budget reads
// exactly what is held whenever it is read, and nothing once all are freed.
TEST(AllocationHook, BlocksMadeAgainInOneLoadCountExactly) {
  platform::base::DecodeBudget budget;
  std::array<void*, 300> blocks{};
  const auto held = [&] {
    uint64_t bytes = 0;
    for (void* block : blocks) bytes += block != nullptr ? malloc_usable_size(block) : 0;
    return bytes;
  };
  {
    CBudgetInForce in_force(&budget);
    for (int round = 0; round < 4; ++round) {
      for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i] == nullptr) blocks[i] = ::operator new(1 + (i * 7 + round * 13) % 260);
      }
      ASSERT_EQ(budget.used(), held()) << "round " << round;
      for (size_t i = round % 2; i < blocks.size(); i += 2) {
        ::operator delete(blocks[i]);
        blocks[i] = nullptr;
      }
      ASSERT_EQ(budget.used(), held()) << "round " << round;
    }
    // Blocks handed out again give back when freed on another thread too.
    std::thread([&] {
      for (size_t i = 0; i < blocks.size(); i += 3) {
        ::operator delete(blocks[i]);
        blocks[i] = nullptr;
      }
    }).join();
    EXPECT_EQ(budget.used(), held());
    for (void*& block : blocks) {
      ::operator delete(block);
      block = nullptr;
    }
    EXPECT_EQ(budget.used(), 0u);
  }
  EXPECT_EQ(budget.used(), 0u);
}

// With the budget nearly full, a load that has just freed many small blocks still gets a
// block that fits once they are given back: what it freed holds no room up.
TEST(AllocationHook, FreedBlocksHoldNoRoomUp) {
  platform::base::DecodeBudget budget;
  constexpr uint64_t kRoom = uint64_t{256} << 10;
  std::array<void*, 12 * 40> blocks{};
  {
    CBudgetInForce in_force(&budget);
    ASSERT_TRUE(budget.Charge(budget.Allowance() - budget.used() - kRoom));
    const uint64_t charged = budget.used();
    uint64_t small = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      blocks[i] = ::operator new(24 + 16 * (i % 12));
      small += malloc_usable_size(blocks[i]);
    }
    ASSERT_GT(small, uint64_t{20} << 10);
    for (void* block : blocks) ::operator delete(block);
    // More than the room left beside the freed blocks, were they still held.
    const uint64_t bytes = kRoom - allocation_hook::MapBytesCharged(&budget) - 1024;
    void* large = ::operator new(bytes, std::nothrow);
    EXPECT_NE(large, nullptr);
    ::operator delete(large);
    EXPECT_EQ(budget.used(), charged);
  }
}

struct alignas(256) Wide {
  char bytes[1000];
};

// Every form of operator new charges the budget in force and keeps its alignment; a
// refusal counts nothing, throwing or answering null as the form does.
TEST(AllocationHook, EveryFormChargesAndRefusesAlike) {
  platform::base::DecodeBudget budget;
  CBudgetInForce in_force(&budget);
  const uint64_t base = budget.used();
  auto* one = new Wide;
  auto* three = new Wide[3];
  auto* quiet = new (std::nothrow) Wide;
  void* zeroed = AllocateBlock(4096, true);
  for (const void* p : {static_cast<const void*>(one), static_cast<const void*>(three),
                        static_cast<const void*>(quiet)}) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(Wide), 0u);
  }
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(static_cast<const uint8_t*>(zeroed)[4095], 0);
  const auto held_for = [](const void* block) {
    return malloc_usable_size(const_cast<void*>(block));
  };
  const uint64_t charged = held_for(one) + held_for(three) + held_for(quiet) + held_for(zeroed);
  EXPECT_GE(charged, 5 * sizeof(Wide) + 4096);
  EXPECT_EQ(budget.used(), base + charged);

  // Each refusal, counted without the test's own allocations in between.
  const size_t past = kBase + 1;
  int thrown = 0;
  std::vector<void*> made;  // only nulls: nothing past the budget is made
  made.reserve(8);
  const uint64_t before_refusals = budget.used();
  const auto expect_throw = [&](auto allocate) {
    try {
      made.push_back(allocate());
    } catch (const std::bad_alloc&) {
      ++thrown;
    }
  };
  expect_throw([&] { return static_cast<void*>(new char[past]); });
  expect_throw([&] { return ::operator new(past); });
  expect_throw([&] { return ::operator new[](past); });
  expect_throw([&] { return ::operator new (past, std::align_val_t{64}); });
  made.push_back(new (std::nothrow) char[past]);
  made.push_back(::operator new (past, std::align_val_t{64}, std::nothrow));
  made.push_back(AllocateBlock(past, false));
  const uint64_t after_refusals = budget.used();
  EXPECT_EQ(thrown, 4);
  EXPECT_EQ(made, std::vector<void*>(3, nullptr));
  EXPECT_EQ(after_refusals, before_refusals);

  const uint64_t held = budget.used();
  delete one;
  delete[] three;
  delete quiet;
  FreeBlock(zeroed);
  EXPECT_EQ(budget.used(), held - charged);
}

// Scopes nest: the innermost budget in force is charged, and a null one charges nothing.
// An outer budget keeps counting its own blocks when an inner one has gone.
TEST(AllocationHook, ScopesNest) {
  platform::base::DecodeBudget outer;
  platform::base::DecodeBudget* inner_seen = nullptr;
  std::unique_ptr<char[]> outer_block;
  std::unique_ptr<char[]> inner_block;
  std::unique_ptr<char[]> free_block;
  CBudgetInForce outer_scope(&outer);
  const uint64_t outer_base = outer.used();
  {
    platform::base::DecodeBudget inner;
    {
      CBudgetInForce inner_scope(&inner);
      inner_seen = CBudgetInForce::Current();
      inner_block.reset(new char[300]);
      {
        CBudgetInForce none(nullptr);
        free_block.reset(new char[700]);
      }
      EXPECT_EQ(CBudgetInForce::Current(), &inner);
    }
    EXPECT_EQ(inner.used(), malloc_usable_size(inner_block.get()));
    outer_block.reset(new char[100]);
  }
  EXPECT_EQ(inner_seen != nullptr && inner_seen != &outer, true);
  EXPECT_EQ(CBudgetInForce::Current(), &outer);
  EXPECT_EQ(outer.used(), outer_base + malloc_usable_size(outer_block.get()));
  inner_block.reset();  // its budget has gone: gives back to nothing
  free_block.reset();
  EXPECT_EQ(outer.used(), outer_base + malloc_usable_size(outer_block.get()));
  outer_block.reset();
  EXPECT_EQ(outer.used(), outer_base);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVX_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KVX_SANITIZED_ALLOCATOR 1
#endif
#ifdef KVX_SANITIZED_ALLOCATOR
constexpr bool kSanitizedAllocator = true;
#else
constexpr bool kSanitizedAllocator = false;
#endif

// The process's resident bytes: a count, the same whatever the machine's speed.
uint64_t ResidentBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long long pages = 0, resident = 0;
  if (statm != nullptr) {
    if (std::fscanf(statm, "%llu %llu", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// The hook's own map grows with a load's blocks (a mark beside each): a load of tiny blocks
// holds the map within its allowance with the blocks, and the map's pages go back to the
// system when the last budget goes, as the blocks do when they are freed.
TEST(AllocationHook, TheMapOfTinyBlocksIsChargedAndGoesWithTheLastBudget) {
  ASSERT_EQ(allocation_hook::BudgetsLookedFor(), 0u) << "a budget of another test lives on";
  uint64_t resident_before = 0;
  uint64_t resident_full = 0;
  {
    // Made and written before the load: not its.
    std::vector<std::unique_ptr<char[]>> blocks(2'000'000);
    size_t made = 0;
    malloc_trim(0);
    resident_before = ResidentBytes();
    platform::base::DecodeBudget budget;
    {
      CBudgetInForce in_force(&budget);
      try {
        for (; made < blocks.size(); ++made) blocks[made].reset(new char[48]);
      } catch (const std::bad_alloc&) {
      }
    }
    const uint64_t map = allocation_hook::MapBytesCharged(&budget);
    // One mark of 4 bytes a block, in pages each covering 1 024 marks' worth of blocks.
    ASSERT_LT(made, blocks.size());
    EXPECT_GE(map, made * 4);
    // (The page a block's mark opens is charged once the block is made: one page over.)
    EXPECT_LE(budget.used() + map, budget.Allowance() + 4096);
    EXPECT_GE(budget.used() + map, budget.Allowance() - (uint64_t{1} << 20));
    EXPECT_EQ(allocation_hook::MapBytesWritten(), map);
    resident_full = ResidentBytes();
  }
  EXPECT_EQ(allocation_hook::MapBytesWritten(), 0u);
  // The sanitizer's allocator keeps freed blocks in quarantine: what is resident tells
  // nothing there.
  if (kSanitizedAllocator) return;
  // Blocks and map together held no more than the allowance beyond what malloc keeps for
  // each block itself (a word of 64-byte chunks).
  EXPECT_LE(resident_full - resident_before, kBase + kBase / 7 + (uint64_t{2} << 20));
  malloc_trim(0);
  EXPECT_LE(ResidentBytes(), resident_before + (uint64_t{4} << 20));
}

// A destructor that allocates while an exception unwinds is not refused, even with the
// budget full: a throw there would end the program. Outside unwinding it is refused.
TEST(AllocationHook, AllocationsWhileUnwindingAreNotRefused) {
  platform::base::DecodeBudget budget;
  CBudgetInForce in_force(&budget);
  ASSERT_TRUE(budget.Charge(budget.Allowance() - budget.used()));
  struct AllocatesWhenDestroyed {
    ~AllocatesWhenDestroyed() { made = std::make_unique<char[]>(1000); }
    std::unique_ptr<char[]>& made;
  };
  std::unique_ptr<char[]> made;
  // (An int: an exception carrying a message would allocate it before the throw.)
  EXPECT_THROW(
      {
        AllocatesWhenDestroyed allocates{made};
        throw 7;
      },
      int);
  EXPECT_NE(made, nullptr);
  EXPECT_THROW((void)std::make_unique<char[]>(1000), std::bad_alloc);
}

}  // namespace
}  // namespace plenar
