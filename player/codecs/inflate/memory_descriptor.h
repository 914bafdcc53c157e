// Numbered memory descriptors: the inflater reads its packed input and writes its output
// through them as it would through C file descriptors. An input descriptor presents a
// caller's buffer; an output descriptor collects what is written in a CMemoryChain.
//
// The descriptor list is process-wide and shared with InflateBuffer: every operation takes
// the inflater's mutex. Results follow the C file calls: a count or a number, or -1 with
// errno set (EBADF for a number that no open descriptor has or one of the wrong kind).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/codecs/inflate/memory_chain.h"

namespace plenar {

// Modes of OpenMemoryDescriptor.
inline constexpr int kMemoryDescriptorInput = 0;
inline constexpr int kMemoryDescriptorOutput = 255;

// Opens a descriptor and returns its number: 4 when none is open, else one more than the
// highest number open, so that numbers stay unique. Mode kMemoryDescriptorInput presents
// length bytes of buffer (not copied, not owned; it must outlive the descriptor) from
// position 0; kMemoryDescriptorOutput collects writes in a new chain of 8192-byte blocks.
// Another mode, a negative length, or memory running out: -1 with errno EINVAL or ENOMEM.
int OpenMemoryDescriptor(const uint8_t* buffer, int mode, int32_t length);

// Copies min(length, size - position) bytes of an input descriptor and advances its
// position; 0 at the end. -1 (EBADF) for an output descriptor or an unknown number, or
// (EINVAL) for a negative length.
int32_t ReadMemoryDescriptor(int number, uint8_t* destination, int32_t length);

// Appends length bytes to an output descriptor's chain and returns length. -1 (EBADF) for
// an input descriptor or an unknown number, or (ENOMEM) when the chain cannot take them.
int32_t WriteMemoryDescriptor(int number, const uint8_t* bytes, int32_t length);

// The chain of an output descriptor, still owned by the descriptor; null for an input
// descriptor, an unknown number or a chain already taken.
CMemoryChain* GetMemoryDescriptorChain(int number);

// Hands the chain of an output descriptor to the caller; null as for the above. A chain
// not taken is freed with its descriptor.
std::unique_ptr<CMemoryChain> TakeMemoryDescriptorChain(int number);

// Unlinks and frees the descriptor (not an input descriptor's buffer) and returns 0; -1
// (EBADF) for an unknown number.
int CloseMemoryDescriptor(int number);

// The number of descriptors open in the process.
int OpenMemoryDescriptorCount();

}  // namespace plenar
