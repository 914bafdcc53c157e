// Where the connectivity encoder starts each component of a face set. The decoder
// follows whatever vertex and first triangle the commands begin with, so the encoder may
// start anywhere; the start decides which vertices are predicted from which, and so how
// small the position residuals come out. Encoder side only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/codecs/mesh/connectivity_encoder.h"
#include "player/codecs/mesh/connectivity_vertex.h"

namespace plenar::qc {

// How many starts are tried per component, the record-order start among them.
inline constexpr int kComponentStartTrials = 8;

// Codes the graph (not changed) from several starts per component and keeps, for each
// component, the start whose position residuals look cheapest: every residual
// component is priced at about 2 log2(|r| + 1) + 1 bits, as a code fitted to small
// residuals spends. positions are the face set's positions (three floats per source
// vertex id), quantised here with bits as the position coder will. starts receives one
// entry per component in coding order; it stays empty without positions or bits, or
// when no other start looks cheaper. Returns 0; kQcErr when the graph cannot be coded;
// kQcErrOutOfMemory.
int ChooseComponentStarts(const ConnectivityGraph& graph, int32_t target,
                          std::span<const float> positions, int bits,
                          std::vector<ComponentStart>* starts);

}  // namespace plenar::qc
