/*
 * Fills the scene header from a list of sub-chunks. Tags that do not occur leave the constructor's
 * and the members' defaults in force, and a repeated tag overwrites the earlier values.
 */
#include "player/scene/scene_header.h"

#include "player/format/chunk_stream.h"

namespace plenar {

CSceneHeader::CSceneHeader() {
  SetTag(kTagSceneHeader);
  SetPriority(kPriority);
  SetFlag(1);
  start_camera_matrix_.SetIdentity();
}

bool CSceneHeader::Read(CChunkStream& stream) {
  for (;;) {
    const uint32_t tag = stream.PeekTag();
    // The end tag is only peeked, so it stays in the stream and nothing behind it is read.
    if (tag == kTagEnd) break;
    if (tag != MakeTag("AHE1") && tag != MakeTag("AHE2") && tag != MakeTag("AHSB") &&
        tag != MakeTag("AHMS")) {
      stream.SkipChunk();
      continue;
    }
    stream.TakeTag();
    auto chunk = CChunkStream::InitOverChunk(stream);
    if (tag == MakeTag("AHE1")) {
      // The chunk's presence alone carries the information.
      camera_compatibility_ = 0;
    } else if (tag == MakeTag("AHE2")) {
      chunk->ReadShort(&value1_);
      chunk->ReadShort(&value2_);
    } else if (tag == MakeTag("AHSB")) {
      chunk->ReadInt(&authoring_version_);
      chunk->ReadInt(&start_camera_id_);
      chunk->ReadFloatArray(start_camera_matrix_.m, 16);
    } else {
      chunk->ReadFloat(&scale_);
    }
  }
  return stream.status() == StreamStatus::kOk;
}

}  // namespace plenar
