// The property-index streams: colour indices (kind 4), texture-coordinate indices (kind
// 6) and normal indices (kind 8) share one layout. After the container header:
//
//   S (16 bits)           face sets
//   per face set:
//     seam flags A        flag-run section, one flag per interior edge
//     seam flags B        flag-run section, one flag per interior edge
//     wedge flags C       flag-run section, one flag per wedge
//     shared ids          index-run section, one id per wedge whose flag C is 1
//
// A face set whose property is bound to vertices writes four empty sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "player/codecs/mesh/mesh_byte_buffer.h"
#include "player/codecs/mesh/mesh_stream.h"

namespace plenar::qc {

struct CIndexStreamItem {
  std::vector<uint8_t> seams_a;
  std::vector<uint8_t> seams_b;
  std::vector<uint8_t> wedge_flags;
  std::vector<int32_t> shared_ids;
};

// What a face set's topology allows: its interior edges and an upper bound of its wedges.
struct IndexStreamLimits {
  size_t seams = 0;
  size_t max_wedges = 0;
};

// Returns 0; kQcErrInvalidParameter for more than 65535 face sets, seam lists of unequal
// length or a negative id; kQcErrOutOfMemory.
int WriteIndexStream(std::span<const CIndexStreamItem> items, MeshStreamKind kind,
                     std::unique_ptr<CMeshByteBuffer>* stream);

// Reads one item per limit. Returns 0; kQcErr for another kind or face-set count (items
// then empty), more seam flags, wedge flags or ids than the limits allow, A and B lists
// of unequal length, or a corrupt stream; kQcErrOutOfMemory.
int ReadIndexStream(std::span<const uint8_t> stream, MeshStreamKind kind,
                    std::span<const IndexStreamLimits> limits,
                    std::vector<CIndexStreamItem>* items);

}  // namespace plenar::qc
