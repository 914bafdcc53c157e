/*
 * Moves runs of floats between memory and a chunk stream without storing a count, so a caller must
 * read with a span as long as the one written.
 */
#include "player/scene/stored_floats.h"

#include "player/format/chunk_stream.h"

namespace plenar {

bool WriteStoredFloats(CChunkStream* stream, std::span<const float> values) {
  if (stream == nullptr) return false;
  for (float value : values) stream->WriteFloat(value);
  return stream->status() == StreamStatus::kOk;
}

bool ReadStoredFloats(CChunkStream* stream, std::span<float> values) {
  if (stream == nullptr) return false;
  stream->ReadFloatArray(values.data(), values.size());
  return stream->status() == StreamStatus::kOk;
}

}  // namespace plenar
