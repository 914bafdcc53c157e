/*
 * Implements the growable bit set: reads reject an index past the current size, while writes
 * extend the set through SetSize, filling with clear bits.
 */
#include "platform/forms/lists.h"

namespace platform::forms {
namespace {

// The largest bit set, 2^30 bits (128 MiB).
constexpr int kMaxBits = 1 << 30;

[[noreturn]] void BitsError() { throw EBitsError("Bits index out of range"); }

}  // namespace

void TBits::SetSize(int size) {
  if (size < 0 || size > kMaxBits) BitsError();
  bits_.resize(static_cast<size_t>(size), false);
}

bool TBits::Bits(int index) const {
  if (index < 0 || index >= Size()) BitsError();
  return bits_[static_cast<size_t>(index)];
}

void TBits::SetBit(int index, bool value) {
  // Checking against kMaxBits first keeps index + 1 within SetSize's limit. Writing false past the
  // end grows the set too.
  if (index < 0 || index >= kMaxBits) BitsError();
  if (index >= Size()) SetSize(index + 1);
  bits_[static_cast<size_t>(index)] = value;
}

int TBits::OpenBit() const {
  for (size_t i = 0; i < bits_.size(); ++i) {
    if (!bits_[i]) return static_cast<int>(i);
  }
  return Size();
}

}  // namespace platform::forms
