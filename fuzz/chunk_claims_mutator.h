// A structure-aware mutator for object files: it descrambles the body, finds the length
// of every chunk of the tree (top-level objects, their sub-chunks and lists, down to any
// depth) and the 32-bit values inside the payloads (the counts and sizes that readers
// take from them), writes a claim into one of them (zero, one, off by one either way,
// twice, a power of two up to 2^31, all ones) and scrambles the body again. A quarter of
// the time, and for inputs that are no object file, it leaves the work to the default
// mutator. Claims far beyond a file's bytes are what a load's budget must refuse cheaply,
// and random byte flips reach them rarely.
//
// Include it in exactly one target source: it defines LLVMFuzzerCustomMutator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "platform/base/byte_order.h"
#include "player/format/keystream.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace plenar::fuzz {

// Where claims may go: the length of every chunk (the bytes it says it covers) and the
// spans of payload between chunks, any 4 bytes of which may be a count or a size.
struct ClaimFields {
  std::vector<size_t> lengths;
  std::vector<std::pair<size_t, size_t>> payloads;  // begin, end
  size_t payload_bytes = 0;
};

inline bool IsTextTag(const uint8_t* p) {
  for (int i = 0; i < 4; ++i) {
    if (p[i] < 0x20 || p[i] > 0x7E) return false;
  }
  return true;
}

// The chunks that fit in body[begin, end): each a printable tag and a length that stays
// inside, walked into; the bytes between them are payload. Depth bounds the walk on
// nested look-alikes, a cap the chunks found.
inline void FindClaims(const std::vector<uint8_t>& body, size_t begin, size_t end, int depth,
                       ClaimFields* fields) {
  size_t at = begin;
  size_t payload = begin;
  const auto close_payload = [&](size_t until) {
    if (until >= payload + 4) {
      fields->payloads.emplace_back(payload, until);
      fields->payload_bytes += until - payload - 3;
    }
  };
  while (at + 8 <= end) {
    const uint32_t length = platform::base::LoadLE32(body.data() + at + 4);
    if (IsTextTag(body.data() + at) && length <= end - at - 8 && fields->lengths.size() < 65536) {
      close_payload(at);
      fields->lengths.push_back(at + 4);
      if (depth < 16) FindClaims(body, at + 8, at + 8 + length, depth + 1, fields);
      at += 8 + length;
      payload = at;
      continue;
    }
    ++at;
  }
  close_payload(end);
}

inline uint32_t Claim(uint32_t value, std::minstd_rand& rng) {
  switch (rng() % 9) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return value - 1;
    case 3:
      return value + 1;
    case 4:
      return value * 2;
    case 5:
      return uint32_t{1} << (rng() % 32);
    case 6:
      return 0x7FFFFFFFu;
    case 7:
      return 0xFFFFFFFFu;
    default:
      return (uint32_t{1} << (rng() % 32)) - 1;
  }
}

// Object files: "KVXF", four version digits, the key (seed), a reserved word, the total
// length, then the scrambled body.
inline size_t MutateChunkClaims(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  constexpr size_t kBodyStart = 20;
  std::minstd_rand rng(seed);
  if (size <= kBodyStart + 8 || std::memcmp(data, "KVXF", 4) != 0 || rng() % 4 == 0) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  const uint32_t key = platform::base::LoadLE32(data + 8);
  std::vector<uint8_t> body(data + kBodyStart, data + size);
  CKeystream(key).Apply(body.data(), body.size());
  ClaimFields fields;
  FindClaims(body, 0, body.size(), 0, &fields);
  size_t offset;
  // Lengths are few beside payload values: half the claims go to them.
  if (!fields.lengths.empty() && (fields.payload_bytes == 0 || rng() % 2 == 0)) {
    offset = fields.lengths[rng() % fields.lengths.size()];
  } else if (fields.payload_bytes > 0) {
    size_t pick = rng() % fields.payload_bytes;
    auto span = fields.payloads.begin();
    while (pick >= span->second - span->first - 3) {
      pick -= span->second - span->first - 3;
      ++span;
    }
    offset = span->first + pick;
  } else {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  platform::base::StoreLE32(body.data() + offset,
                            Claim(platform::base::LoadLE32(body.data() + offset), rng));
  CKeystream(key).Apply(body.data(), body.size());
  std::memcpy(data + kBodyStart, body.data(), body.size());
  return size;
}

}  // namespace plenar::fuzz

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  return plenar::fuzz::MutateChunkClaims(data, size, max_size, seed);
}
