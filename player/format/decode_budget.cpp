/*
 * Bounds what a load may use by an allowance that grows with the file bytes delivered, and keeps
 * one budget in force per thread, restored scope by scope.
 */
#include "player/format/decode_budget.h"

#include <algorithm>

#include "player/format/scrambled_read_stream.h"

namespace plenar {

namespace {

thread_local CDecodeBudget* g_in_force = nullptr;

}  // namespace

CDecodeBudget* CDecodeBudget::InForce() { return g_in_force; }

CBudgetInForce::CBudgetInForce(CDecodeBudget* budget) : previous_(g_in_force) {
  g_in_force = budget;
}

CBudgetInForce::~CBudgetInForce() { g_in_force = previous_; }

uint64_t CDecodeBudget::Allowance() const {
  const int64_t file_bytes = file_ ? std::max<int64_t>(file_->GetDeliveredCount(), 0) : 0;
  return kBaseBytes + kBytesPerFileByte * (static_cast<uint64_t>(file_bytes) + fixed_file_bytes_);
}

bool CDecodeBudget::Take(size_t n) {
  if (spent_) return false;
  used_ += n;
  peak_ = std::max(peak_, used_);
  // The excess stays counted and marks the budget spent, so later calls refuse even if the
  // allowance grows.
  if (used_ > Allowance()) spent_ = true;
  return !spent_;
}

bool CDecodeBudget::Charge(uint64_t n) {
  // Refuses without marking it spent: with 100 allowed and 70 used, 31 fails but 30 still fits.
  if (spent_ || n > Allowance() - std::min(used_, Allowance())) return false;
  used_ += n;
  peak_ = std::max(peak_, used_);
  return true;
}

}  // namespace plenar
