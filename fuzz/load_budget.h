// The bound a load of outside data must keep, as the framework's readers give it: an input
// of n bytes may make its readers decode, and hold at once, no more than
// the decode budget's allowance for n bytes. A target makes a CLoadBudget before the load
// and calls Check after it; Check aborts when the bytes held at the peak (counted only under
// the address sanitizer, see peak_bytes.h) or the work the target measured passes that
// allowance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/peak_bytes.h"
#include "platform/base/decode_budget.h"

namespace plenar::fuzz {

class CLoadBudget {
 public:
  explicit CLoadBudget(size_t input_bytes)
      : budget_(platform::base::DecodeBudget::ForBytes(input_bytes)) {}

  // The decode budget's allowance for the input.
  uint64_t Allowance() const { return budget_.Allowance(); }

  // Aborts when the peak since construction passes the allowance (beyond a little for
  // the reading itself), or when `work` does: bytes decoded, or any other count the
  // target holds to the same bound.
  void Check(uint64_t work = 0) const {
    if (peak_.Peak() > Allowance() + kPeakSlackBytes || work > Allowance()) std::abort();
  }

 private:
  const platform::base::DecodeBudget budget_;
  const CPeakBytes peak_;
};

}  // namespace plenar::fuzz
