// The music encoder: the decoder's mirror. From three frames of input history it decides
// the frame type, transforms the middle frame (the last is look-ahead), derives and
// quantises the envelopes, the periodic peak component and the spectrum vectors against
// the decoder's own reconstruction, and packs one frame. It keeps the decoder's envelope
// histories and updates them exactly as the decoder will.
#pragma once

#include <cstdint>

#include "player/codecs/music/coder_state.h"
#include "player/codecs/music/frame_format.h"

namespace plenar::music {

// Receives the targets of the encoder's searches, in the domains the searches use; the
// codebook trainer listens here. Every method has a default that ignores the call.
class EncoderObserver {
 public:
  virtual ~EncoderObserver() = default;
  // Spectrum vector `vector` of a block kind: its target and weights (length elements)
  // and the indices the search chose.
  virtual void OnSpectrumVector(int kind, int vector, const float* target, const float* weight,
                                int length, uint16_t index_a, uint16_t index_b) {}
  // One bark sub-vector: the target of the chosen history variant and its weights.
  virtual void OnBarkVector(int kind, const float* target, const float* weight, int length) {}
  // Peak-shape vector `vector`'s target (the normalised shape values it codes) and the
  // indices the search chose.
  virtual void OnPeakVector(int vector, const float* target, int length, uint16_t index_a,
                            uint16_t index_b) {}
  // A channel's LSPs before quantisation, the residual history they were predicted from
  // and the prediction depth, with the quantised residual and history flag chosen.
  virtual void OnLsp(const float* lsp, const float* previous_residual, int depth,
                     const float* residual, int history_flag) {}
};

// Window-switching state and detector histories.
struct WindowSwitching {
  int last_type = 0;
  bool last_medium = false;
  bool last_short = false;
  bool pending_short = false;
  bool tonal = false;
  int post_level = 0;
  float previous_q[kMaxChannels] = {};
  float previous_t[kMaxChannels] = {};
  float peak[kMaxChannels] = {};         // tracked peak of the last sub-segment
  float peak_before[kMaxChannels] = {};  // and of the one before
  float b_previous[kMaxChannels] = {};
  float b_before[kMaxChannels] = {};
  float last_sample[kMaxChannels] = {};
};

struct MusicEncoderState {
  CoderCommon common;
  // Three frames of C x N floats, oldest first, channel 0 (mid) then channel 1 (side).
  float* history = nullptr;
  double lag_window[kMaxLpcOrder + 1] = {};
  WindowSwitching window;
  FrameParameters frame = {};
  EncoderObserver* observer = nullptr;
};

// An encoder for a configuration id, with the given codebooks (the configuration's
// built-in set when null). Null on an unknown id, a missing set or a failed allocation.
MusicEncoderState* EncoderInit(uint32_t id, const MusicCodebooks* books = nullptr);
void EncoderDestroy(MusicEncoderState* state);

// Writes one frame of PCM (N per channel, stereo interleaved) into the last third of the
// history; stereo becomes mid and side.
void PcmToHistory(MusicEncoderState* state, const int16_t* pcm);
// Codes the middle frame of the history, shifts the history by one frame and packs the
// frame at the cursor.
void EncodeFrameCore(MusicEncoderState* state, BitCursor* cursor);

// The stages, for tests and the trainer.
// The post-filter level after a frame whose mean tonality measure (over this frame and
// the one before) is `mean`: a level of 1 falls below 0.45, a level of 0 rises above 0.8.
int NextPostLevel(int level, float mean);
// Sets frame->frame_type and frame->post_filter from the history.
void DecideFrameType(MusicEncoderState* state, FrameParameters* frame);
// The C x N coefficients of the analysed frame for a frame type, in the spectrum layout.
void ForwardTransform(MusicEncoderState* state, int frame_type, float* coefficients);
// Fills the frame's fields (type already set) from the coefficients, which it consumes.
void QuantiseFrame(MusicEncoderState* state, FrameParameters* frame, float* coefficients);

}  // namespace plenar::music
