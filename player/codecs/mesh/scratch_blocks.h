// Large working arrays of the codec, kept per thread from one call to the next. A decoder
// run over many meshes would otherwise take fresh pages from the system for every mesh
// and give them back at its end, and on a loaded or virtualised machine the page faults
// of those fresh pages cost more than the decoding itself.
#pragma once

#include <cstddef>

namespace plenar::qc::internal {

// Under AddressSanitizer nothing is kept: each block is an allocation of its own, freed
// when given back, so that a use after free is caught and the fuzz targets' peak counts,
// taken through the sanitizer's allocator, see every byte a call holds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kScratchKeeps = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kScratchKeeps = false;
#else
inline constexpr bool kScratchKeeps = true;
#endif
#else
inline constexpr bool kScratchKeeps = true;
#endif

// Blocks below this size come from the ordinary heap, which keeps them warm anyway.
inline constexpr size_t kScratchMinBytes = size_t{64} << 10;
// What one thread keeps at most, in blocks and in bytes: room for the working arrays of
// a mesh of about a hundred thousand triangles; a larger one keeps what fits. A player
// holds this per decoding thread between loads, so it stays small.
inline constexpr int kScratchMaxBlocks = 24;
inline constexpr size_t kScratchMaxBytes = size_t{24} << 20;

// A block of at least bytes bytes (rounded up to the size class it is kept under), from
// the thread's kept blocks when one of that class is there, else from operator new
// (which may throw std::bad_alloc). Blocks below kScratchMinBytes are not kept.
void* AllocateScratch(size_t bytes);

// Gives back a block of AllocateScratch with the same byte count; it is kept for the
// thread's next call while the limits allow, else deleted.
void FreeScratch(void* block, size_t bytes) noexcept;

// Deletes the blocks the calling thread keeps: for a thread done with decoding that stays.
void ReleaseKeptScratch() noexcept;

// The bytes the calling thread keeps.
size_t KeptScratchBytes() noexcept;

}  // namespace plenar::qc::internal
