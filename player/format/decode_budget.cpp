#include "player/format/decode_budget.h"

#include <algorithm>

#include "player/format/scrambled_read_stream.h"

namespace plenar {

uint64_t CDecodeBudget::Allowance() const {
  const int64_t file_bytes = file_ ? std::max<int64_t>(file_->GetDeliveredCount(), 0) : 0;
  return kBaseBytes + kBytesPerFileByte * static_cast<uint64_t>(file_bytes);
}

bool CDecodeBudget::Take(size_t n) {
  if (spent_) return false;
  used_ += n;
  if (used_ > Allowance()) spent_ = true;
  return !spent_;
}

bool CDecodeBudget::Charge(uint64_t n) {
  if (spent_ || n > Allowance() - std::min(used_, Allowance())) return false;
  used_ += n;
  return true;
}

}  // namespace plenar
