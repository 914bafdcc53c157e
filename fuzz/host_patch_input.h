// The patch targets' input: a 2-byte little-endian source length n, n source bytes (fewer
// when the input ends), then the patch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct PatchInput {
  std::span<const uint8_t> source;
  std::span<const uint8_t> patch;
};

inline PatchInput SplitPatchInput(std::span<const uint8_t> input) {
  if (input.size() < 2) return {{}, input};
  size_t n = input[0] | size_t{input[1]} << 8;
  input = input.subspan(2);
  if (n > input.size()) n = input.size();
  return {input.first(n), input.subspan(n)};
}
