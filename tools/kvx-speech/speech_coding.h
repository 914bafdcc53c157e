// What kvx-speech does, as functions that tests and benchmarks call too: coding whole
// recordings with the LR24 codec through the library's handles and stream buffers, in the
// library's calling order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace plenar::tools {

// Frames of 180 samples (the last zero-padded), then latencyFrames frames of zeros so
// that the end of the input is coded. The frames go back to back into `bytes`, 54 bits
// each, least significant bit first, the unused bits of the last byte 0. Returns the
// library's status (0 on success).
uint16_t EncodeLr24(std::span<const int16_t> pcm, std::vector<uint8_t>* bytes, size_t* frames);

// What the decoders return when the samples they would hold pass the budget in force
// (tools/common/decoder_input.h): a decoder charges them before it makes them.
inline constexpr uint16_t kSpeechDecodeOverBudget = 0xFFFF;

// Decodes floor(8 size / 54) frames (trailing bits are ignored) at the time scale: per
// frame its bits go into the ring, then Decode and GetFrameDone until the frame is done.
// Returns the library's status (0 on success).
uint16_t DecodeLr24(std::span<const uint8_t> bytes, float time_scale, std::vector<int16_t>* pcm,
                    size_t* frames);

// LQ36: frames of 160 samples (the last zero-padded), then latencyFrames frames of zeros,
// through the base (layers 1) or two-layer encoder; 8 x layers bytes a frame, back to
// back. Returns the library's status (0 on success).
uint16_t EncodeLq36(std::span<const int16_t> pcm, int layers, std::vector<uint8_t>* bytes,
                    size_t* frames);

// LQ36: the frames of `bytes` (8-byte layers back to back) through the base (layers 1)
// or two-layer decoder at the time scale, in the library's calling order: the input goes
// into a ring (all of it when it fits), and while CountFrames finds a whole frame, Decode
// and GetFrameDone until it is done. `trailing` counts the bytes after the last whole
// frame. Returns the library's status (0 on success).
uint16_t DecodeLq36(std::span<const uint8_t> bytes, int layers, float time_scale,
                    std::vector<int16_t>* pcm, size_t* frames, size_t* trailing);

// The layers of `mask` of every whole frame of `bytes` (ExtractLayers into a ring of the
// input's size + 1); `frames` the whole frames of the input. 6187 for an input too long
// for one ring.
uint16_t ExtractLq36Layers(std::span<const uint8_t> bytes, uint32_t mask, std::vector<uint8_t>* out,
                           size_t* frames);

// The program: arguments as main gets them; prints its result and returns the exit
// status (0, or 1 with a message on standard error).
int RunKvxSpeech(int argc, char** argv);

}  // namespace plenar::tools
