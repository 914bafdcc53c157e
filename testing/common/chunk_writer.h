// Writing chunks the way the system's writers do, for tools, tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "player/format/chunk_stream.h"

namespace plenar::tools {

using ChunkBody = std::function<void(CChunkStream&)>;

// Writes one chunk: the tag, then the payload that body writes, gathered apart in a memory
// stream so that its length can go first.
void WriteChunk(CChunkStream& out, uint32_t tag, const ChunkBody& body);

// The bytes that body writes through a top write-mode stream over a memory stream.
std::vector<uint8_t> WriteToBytes(const ChunkBody& body);

// Writes bytes into a file; false when it cannot be written.
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace plenar::tools
