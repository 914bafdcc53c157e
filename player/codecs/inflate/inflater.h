// The inflater of packed members, the form in which the keyframe and vertex-animation
// codecs store their sample arrays:
//
//   offset 0    u8   method: 8 = deflate; any other inflates nothing
//   offset 1    u8   not interpreted
//   offset 2         a DEFLATE stream (RFC 1951)
//   end - 8     8    trailer (CRC-32 and length of the inflated bytes), read, not checked
//
// The inflater is our own: stored, fixed-code and dynamic-code blocks, decoded through
// two-level lookup tables (11 and 8 first-level bits for the literal/length and distance
// codes) whose entries carry a length's or distance's base and extra-bit count. It reads
// the member in place and works on one process-wide state (64 KB history ring, bit
// buffer), writing through the memory descriptors, so one mutex lets one inflation run at
// a time in the process; callers from several threads are served one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/codecs/inflate/memory_chain.h"

namespace plenar {

inline constexpr uint8_t kPackedMethodDeflate = 8;
// The bytes around the DEFLATE stream of a packed member.
inline constexpr size_t kPackedHeaderSize = 2;
inline constexpr size_t kPackedTrailerSize = 8;

// The most bytes a packed member of packed_size bytes can inflate to: every DEFLATE copy
// spends at least two bits (a length and a distance code) on at most 258 bytes.
inline constexpr size_t kMaxInflateRatio = 258 * 8 / 2;
inline constexpr uint64_t MaxInflatedBytes(size_t packed_size) {
  return uint64_t{packed_size} * kMaxInflateRatio;
}

// How an inflation ended. Callers of the player look only at the bytes; tools and tests
// tell complete streams from damaged ones by it.
enum class InflateEnd : uint8_t {
  kComplete,   // the block marked last was inflated
  kDamaged,    // invalid block data ended it; the bytes before the damage are kept
  kTruncated,  // the input ended inside the stream; the bytes before that are kept
  kLimit,      // the output reached the caller's limit; the stream may hold more
  kMethod,     // the method byte is not 8 (or missing): nothing was inflated
  kMemory,     // the output could not be stored; the bytes stored before are kept
};

// Inflates the packed member of length bytes into a new chain of 8192-byte blocks, at most
// max_output bytes: the caller says how many it can use, and a few packed bytes can stand
// for gigabytes. Damage of any kind ends the inflation where it is met and keeps the bytes
// before it; a back reference to before the first byte of this member's output is damage.
// *end (when given) says how it ended. Null only when memory for the chain runs out; an
// input longer than INT32_MAX bytes gives an empty chain.
std::unique_ptr<CMemoryChain> InflateBuffer(const uint8_t* bytes, size_t length, size_t max_output,
                                            InflateEnd* end = nullptr);

}  // namespace plenar
