// The loop of every chunk list reader: chunks until "END " (or the end of the stream),
// each chunk of the wanted tag opened as a child stream, every other tag skipped.
#pragma once

#include <cstdint>

#include "player/format/chunk_stream.h"
#include "player/format/tag.h"

namespace plenar {

// Calls read(child, tag) for each chunk whose tag wanted(tag) accepts. False when such a
// chunk cannot be opened, or as soon as read returns false; true at the end of the list.
template <typename Wanted, typename Read>
bool ReadChunkList(CChunkStream& stream, Wanted wanted, Read read) {
  for (;;) {
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd || stream.status() != StreamStatus::kOk) return true;
    if (!wanted(tag)) {
      stream.SkipChunk();
      continue;
    }
    stream.TakeTag();
    auto chunk = CChunkStream::InitOverChunk(stream);
    if (!chunk || !read(*chunk, tag)) return false;
  }
}

// The same for one tag.
template <typename Read>
bool ReadChunksOfTag(CChunkStream& stream, uint32_t wanted, Read read) {
  return ReadChunkList(
      stream, [wanted](uint32_t tag) { return tag == wanted; },
      [&read](CChunkStream& chunk, uint32_t) { return read(chunk); });
}

}  // namespace plenar
