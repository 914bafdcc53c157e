// kvxf-pack's sound statement: a sound payload chunk made from an audio file.
//
//   sound TAG NAME PATH [CODING BYTES]
//
// TAG 7499 stores PATH's bytes as they are; the others code 16-bit PCM read from PATH (a
// RIFF WAVE file, or raw 8000 Hz mono samples for a path ending in ".raw"): 7498 as
// block-coded samples (CODING plain, split, delta, haar or cosine; BYTES stored, zlib or
// arith), 7496..7492 with that music codec (the file must have the codec's rate and
// channels), 7491 as LR24 and 7490 as LQ36 (CODING base or layered) speech at 8000 Hz.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/wav_io/wav_io.h"

namespace plenar::tools {

// The frames of the music codec of row (0 MBS48 .. 4 MB8) for audio of the row's rate and
// channels, back to back, each ceil(frame bits / 8) bytes; a short last frame is padded
// with silence. False with a message when the audio does not fit the row.
bool EncodeMusicFrames(int row, const PcmAudio& audio, std::vector<uint8_t>* out,
                       std::string* message);

// Adds the statement to the packer; false when it cannot be added.
bool RegisterSoundPackStatements();

}  // namespace plenar::tools
