// The process-wide lock of the inflater and the descriptor operations that run with it
// already held. For this folder only.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/base/critical_section.h"
#include "player/codecs/inflate/memory_chain.h"

namespace plenar::inflate_internal {

// Serialises every inflation and every descriptor operation in the process: both work on
// state that all threads share.
platform::base::CMutex& InflaterMutex();

// The descriptor operations of memory_descriptor.h; the caller holds InflaterMutex().
int OpenLocked(const uint8_t* buffer, int mode, int32_t length);
int32_t ReadLocked(int number, uint8_t* destination, int32_t length);
int32_t WriteLocked(int number, const uint8_t* bytes, int32_t length);
std::unique_ptr<CMemoryChain> TakeChainLocked(int number);
int CloseLocked(int number);

}  // namespace plenar::inflate_internal
