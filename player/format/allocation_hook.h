// The program's operator new and delete charge what a load allocates to the load's budget
// where it is allocated, so that no reader has to remember to: while a budget is in force
// on a thread (CBudgetInForce), every block operator new makes there is counted against it
// and a block the budget cannot take is refused (std::bad_alloc, or null from the nothrow
// forms), counting nothing. The block gives its bytes back when it is freed, on any
// thread; once its budget has gone it gives back to nothing.
//
// Blocks keep no header: operator new is malloc (aligned_alloc for the aligned forms) and
// operator delete is free, so a block made by another allocator of the process (a shared
// library's own operator new) may be freed here and the reverse. A charged block is
// marked with its budget in a map indexed by its address, read by a free only while some
// budget is looked for; it is charged what malloc holds for it (malloc_usable_size), so a
// raw allocator beneath must hand out malloc's blocks (at least 32 bytes apart). The map's
// own pages count against the allowance of the first budget that writes in each, and all
// are given back to the system when the last budget goes. A block of ours freed by another
// allocator keeps its charge until its budget goes, and leaves a mark that gives nothing to
// any later budget; a library that hides this hook inside it therefore links the C++
// library in beside it (kvx_hidden_module), so that the standard library's code there
// allocates and frees through the same hook. A thread counts its load's blocks on its own,
// asks the budget for room and adds its count every 64 KiB, at the end of its scope and
// when the budget is read there: the threads of one load can pass its allowance by about
// 64 KiB each, no more. A small block a load frees on its own thread may be kept there,
// still charged, for the load's next block of its size; what is kept is freed when the
// budget in force changes or is read, and before the budget refuses a block. With no budget
// in force, operator new costs one test of a thread-local before malloc.
//
// Memory a reader takes from malloc directly is not seen; readers that do (pixel blocks)
// use AllocateBlock and FreeBlock instead. Under ThreadSanitizer, whose runtime keeps
// operator new to itself, only AllocateBlock charges; readers still ask the budget before
// allocating for a claimed count (platform::base::DecodeBudget::Admits), which bounds hostile
// claims there too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::base {
class DecodeBudget;
}  // namespace platform::base

namespace plenar {

// bytes from malloc (zeroed: calloc), charged to the budget in force like operator new's;
// null when the budget refuses them or memory runs out. Freed with FreeBlock.
void* AllocateBlock(size_t bytes, bool zeroed) noexcept;
// Frees a block of AllocateBlock, or of malloc, giving back its charge.
void FreeBlock(void* block) noexcept;

namespace allocation_hook {

// Budgets whose blocks a free looks for now: those with charged blocks made and not gone.
uint32_t BudgetsLookedFor();
// The pages of the address map charged to the budget so far: its allowance holds them
// beside the blocks that are its use.
uint64_t MapBytesCharged(const platform::base::DecodeBudget* budget);
// The pages of the map written since it was last given back.
uint64_t MapBytesWritten();
// Adds to the budget what this thread has counted to it and not yet added: its count is
// then exact.
void AddThreadCount(const platform::base::DecodeBudget* budget);
// Called by a budget as it goes: its blocks give back to nothing from then on.
void ForgetBudget(platform::base::DecodeBudget* budget);

}  // namespace allocation_hook

}  // namespace plenar

// The allocator beneath the unaligned operator new and delete: malloc and free unless a
// test binary links its own (testing/failing_allocator) to fail or count allocations.
extern "C" void* kvx_raw_allocate(size_t bytes) noexcept;
extern "C" void kvx_raw_free(void* block) noexcept;
