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

namespace plenar::tools {

// Adds the statement to the packer; false when it cannot be added.
bool RegisterSoundPackStatements();

}  // namespace plenar::tools
