// The two-codebook vector search of the music encoder: a vector is coded as half the sum
// of a row of codebook A and a row of codebook B, each with a sign when its index field
// has a seventh bit. The codebook trainer searches the same way.
#pragma once

#include <cstdint>

namespace plenar::music {

// Keeps the `capacity` (at most 64) highest-scoring items offered, best first.
struct TopK {
  explicit TopK(int keep) : capacity(keep < 64 ? keep : 64) {}
  void Offer(int id, float s);
  int capacity;
  int count = 0;
  int item[64];
  float score[64];
};

// Pre-selects `candidates` rows of each book by weighted correlation with the target (its
// magnitude when the field has a sign bit), then takes the pair and signs with the
// smallest weighted squared error of (+-A + +-B) / 2. The fields are `width_a` and
// `width_b` bits wide: 6 or more bits address all 64 rows, 7 add the sign. Writes the
// indices (row | sign << 6) and, when `decoded` is not null, the coded vector.
void SearchPair(const float* book_a, const float* book_b, int stride, int width_a, int width_b,
                int candidates, const float* target, const float* weight, int length,
                uint16_t* index_a, uint16_t* index_b, float* decoded);

}  // namespace plenar::music
