// The cost of a new and a delete of 32 bytes through the program's operator new and delete
// (player/format/allocation_hook.cpp) beside a plain pair: the standard library's, over
// malloc and free. The hook's pairs run with no budget in the process, with a
// budget alive on another thread (a free then looks for its block's mark), and with a
// budget in force (the block is charged and marked; freed on its thread, it is kept for the
// next). BM_NewDeleteMany makes 256 blocks before freeing them, more than the hook keeps,
// as a load makes what it holds: each block is marked and then given back. Run interleaved:
//
//   format_allocation_hook_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving
//
// For instructions, which a virtual machine may not count, run one benchmark at a fixed
// count of iterations (KVX_BENCH_ITERATIONS) under callgrind and divide by it:
//
//   KVX_BENCH_ITERATIONS=1000000 valgrind --tool=callgrind --toggle-collect='*BM_NewDelete*'
//     format_allocation_hook_bench --benchmark_filter='BM_NewDelete<Kind::kHook>/'
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include "player/format/decode_budget.h"

namespace {

using platform::base::DecodeBudget;
using plenar::CBudgetInForce;

enum class Kind { kPlain, kHook, kHookBudgetElsewhere, kHookCharged };

// The standard library's own operator new and delete, as it writes them.
__attribute__((noinline)) void* PlainNew(size_t n) {
  if (n == 0) [[unlikely]]
    n = 1;
  void* p;
  while ((p = std::malloc(n)) == nullptr) {
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
  return p;
}
__attribute__((noinline)) void PlainDelete(void* p) { std::free(p); }

template <Kind kKind>
void BM_NewDelete(benchmark::State& state) {
  platform::base::DecodeBudget elsewhere;
  if (kKind == Kind::kHookBudgetElsewhere) {
    // A block charged on another thread gives the budget a mark that frees look for.
    std::thread([&] {
      CBudgetInForce in_force(&elsewhere);
      char* block = new char[8];
      benchmark::DoNotOptimize(block);
      delete[] block;
    }).join();
  }
  platform::base::DecodeBudget charged;
  std::unique_ptr<CBudgetInForce> in_force;
  if (kKind == Kind::kHookCharged) in_force = std::make_unique<CBudgetInForce>(&charged);
  const size_t bytes = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    if constexpr (kKind == Kind::kPlain) {
      void* p = PlainNew(bytes);
      benchmark::DoNotOptimize(p);
      PlainDelete(p);
    } else {
      void* p = ::operator new(bytes);
      benchmark::DoNotOptimize(p);
      ::operator delete(p);
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// Each benchmark at KVX_BENCH_ITERATIONS iterations when that is set, else as long as
// Google Benchmark likes.
void Fixed(benchmark::internal::Benchmark* b) {
  if (const char* n = std::getenv("KVX_BENCH_ITERATIONS")) b->Iterations(std::atoll(n));
}

// 256 blocks made, then all freed; items are blocks.
template <Kind kKind>
void BM_NewDeleteMany(benchmark::State& state) {
  platform::base::DecodeBudget charged;
  std::unique_ptr<CBudgetInForce> in_force;
  if (kKind == Kind::kHookCharged) in_force = std::make_unique<CBudgetInForce>(&charged);
  const size_t bytes = static_cast<size_t>(state.range(0));
  std::array<void*, 256> blocks{};
  for (auto _ : state) {
    for (void*& p : blocks) {
      p = kKind == Kind::kPlain ? PlainNew(bytes) : ::operator new(bytes);
      benchmark::DoNotOptimize(p);
    }
    for (void* p : blocks) {
      if constexpr (kKind == Kind::kPlain) {
        PlainDelete(p);
      } else {
        ::operator delete(p);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

BENCHMARK_TEMPLATE(BM_NewDelete, Kind::kPlain)->Arg(32)->Apply(Fixed);
BENCHMARK_TEMPLATE(BM_NewDelete, Kind::kHook)->Arg(32)->Apply(Fixed);
BENCHMARK_TEMPLATE(BM_NewDelete, Kind::kHookBudgetElsewhere)->Arg(32)->Apply(Fixed);
BENCHMARK_TEMPLATE(BM_NewDelete, Kind::kHookCharged)->Arg(32)->Apply(Fixed);
BENCHMARK_TEMPLATE(BM_NewDeleteMany, Kind::kPlain)->Arg(32)->Apply(Fixed);
BENCHMARK_TEMPLATE(BM_NewDeleteMany, Kind::kHook)->Arg(32)->Apply(Fixed);
BENCHMARK_TEMPLATE(BM_NewDeleteMany, Kind::kHookCharged)->Arg(32)->Apply(Fixed);

}  // namespace

BENCHMARK_MAIN();
