// Records of 32-bit floats in the chunk format (vectors, quaternions, matrices, boxes):
// little-endian IEEE-754 singles, moved by their bit patterns so that a record read back
// is bit-identical to the one written, NaN payloads included.
#pragma once

#include <span>

namespace plenar {

class CChunkStream;

// Writes the values in order. False for a null stream, else whether the stream's status
// is still 0 afterwards.
bool WriteStoredFloats(CChunkStream* stream, std::span<const float> values);
// Reads the values in order; a value that cannot be read completely is 0. False for a null
// stream (the values stay as they were), else whether the status is still 0.
bool ReadStoredFloats(CChunkStream* stream, std::span<float> values);

}  // namespace plenar
