/*
 * Builds one slot finder per face set over the coded topology, and maps a colour precision
 * selector to bits per channel.
 */
#include "player/codecs/mesh/property_coding.h"

#include "player/codecs/mesh/codec_internal.h"

namespace plenar::qc {

int FaceSetGraphs::Build(std::span<TopologyCodingResult> coding) {
  // Only a view is kept: the coding results must outlive this object.
  coding_ = coding;
  return internal::GuardAllocation([&] {
    slots_.assign(coding.size(), CSlotFinder());
    for (size_t s = 0; s < coding.size(); ++s) {
      RETURN_IF_ERROR(
          slots_[s].Build(coding[s].graph, coding[s].reverse_slots, coding[s].single_edges));
    }
    return kQcOk;
  });
}

void ColourBitsForSelector(int selector, int bits[3]) {
  switch (selector) {
    case 8:
      bits[0] = 8, bits[1] = 8, bits[2] = 8;
      break;
    case 7:
      bits[0] = 8, bits[1] = 7, bits[2] = 7;
      break;
    case 5:
      bits[0] = 6, bits[1] = 5, bits[2] = 5;
      break;
    // Selector 6 lands here too, as 7, 6, 6.
    default:
      bits[0] = 7, bits[1] = 6, bits[2] = 6;
      break;
  }
}

}  // namespace plenar::qc
