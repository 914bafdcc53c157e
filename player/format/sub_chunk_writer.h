// Writing a chunk inside another the way the system's writers do.
#pragma once

#include <cstdint>
#include <functional>

#include "player/format/chunk_stream.h"

namespace plenar {

// Writes a chunk whose payload body writes, gathered first to know its length, at out's
// version. With compress, the payload is a data chunk: method byte and the payload coded
// by method 2 when that makes it smaller.
void WriteSubChunk(CChunkStream& out, uint32_t tag, bool compress,
                   const std::function<void(CChunkStream&)>& body);

}  // namespace plenar
