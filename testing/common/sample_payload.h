// Deterministic payloads that look like what chunk payloads hold, for tests, benchmarks
// and fuzz seeds: float geometry (vertex positions, normals, texture coordinates, index
// lists) interleaved with names and text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plenar::tools {

// size bytes of mixed geometry and text, the same for the same seed.
std::vector<uint8_t> MakeMixedPayload(size_t size, uint32_t seed);

}  // namespace plenar::tools
