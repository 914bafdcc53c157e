// The sound codec descriptors: the nine payload chunks ("7499" stored file, "7498" block
// coded, "7496".."7492" music, "7491" LR24, "7490" LQ36) decoded into temporary files that
// the sound's player opens, and the sound layer's registration function.
#pragma once

#include <cstdint>

#include "player/format/codec_list.h"

namespace plenar {

class CClassRegistry;

class CSoundCodecEntry : public CCodecEntry {
 public:
  explicit CSoundCodecEntry(uint32_t id);

  // Reads the payload into the target sound: names, a temporary file bound to the sound
  // (its kind kept), the decoded audio, then the sound queued as ready. False when the
  // header cannot be read or a stored file cannot be copied. A codec without its link reads
  // the header only and marks the sound "codec not available"; a decoder or writer that
  // fails leaves the sound unqueued. Both still return true.
  bool Decode(CChunkStream& stream, CChunkObject* target, int argument) override;
  // Whether the codec's family is linked into this player.
  bool IsAvailable() const override;
  // By channels and rate for the music and speech codecs; every sound for "7499", "7498".
  bool AcceptsSound(const CChunkObject* sound) const override;

 private:
  bool logged_unavailable_ = false;
  // "7490": the LQ36 family the last payload of this engine used (-1: none yet).
  int lq36_family_ = -1;
};

// Registers the "7403" sound class and the nine descriptors' factories, and links the
// built-in codec families. False when a registration fails.
bool RegisterSoundClasses(CClassRegistry& registry);

}  // namespace plenar
