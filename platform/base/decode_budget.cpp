/*
 * Accounts for the memory of one load against an allowance that grows with the delivered file
 * bytes. Take counts first and marks the budget spent once the total passes the allowance, while
 * Charge refuses before counting. A DecodeCharge reaches its budget through a shared ledger, whose
 * pointer the budget's destructor clears, so a charge may outlive the budget.
 */
#include "platform/base/decode_budget.h"

#include <algorithm>
#include <exception>

namespace platform::base {

namespace {

constinit std::atomic<const DecodeBudgetCounter*> g_counter{nullptr};

void AddThreadCount(const DecodeBudget* budget) {
  if (const DecodeBudgetCounter* counter = g_counter.load(std::memory_order_acquire))
    counter->add_thread_count(budget);
}

}  // namespace

void SetDecodeBudgetCounter(const DecodeBudgetCounter* counter) {
  // Pairs with the acquire loads, so a thread that sees the pointer also sees the counter's
  // contents.
  g_counter.store(counter, std::memory_order_release);
}

DecodeBudget::~DecodeBudget() {
  if (const DecodeBudgetCounter* counter = g_counter.load(std::memory_order_acquire)) {
    counter->add_thread_count(this);
    counter->forget_budget(this);
  }
  if (!ledger_) return;
  // Waits for a charge that is using the budget under this lock; later ones find null.
  std::lock_guard lock(ledger_->mutex);
  ledger_->budget = nullptr;
}

std::shared_ptr<DecodeBudget::Ledger> DecodeBudget::GetLedger() {
  if (!ledger_) {
    ledger_ = std::make_shared<Ledger>();
    ledger_->budget = this;
  }
  return ledger_;
}

uint64_t DecodeBudget::Allowance() const {
  const int64_t file_bytes = file_ ? std::max<int64_t>(file_->GetDeliveredCount(), 0) : 0;
  const uint64_t whole =
      kBaseBytes + kBytesPerFileByte * (static_cast<uint64_t>(file_bytes) + fixed_file_bytes_);
  // Stops at 0 instead of wrapping: 100 in whole with 130 held elsewhere allows nothing.
  return whole - std::min(whole, held_elsewhere_);
}

uint64_t DecodeBudget::held() const {
  const uint64_t used = this->used();
  // Take raises both counts but Release lowers only used_, so taken_ can be the larger one.
  return used - std::min(used, taken_.load(std::memory_order_relaxed));
}

uint64_t DecodeBudget::used() const {
  AddThreadCount(this);
  return Used();
}

uint64_t DecodeBudget::peak() const {
  AddThreadCount(this);
  return peak_.load(std::memory_order_relaxed);
}

void DecodeBudget::RaisePeak(uint64_t candidate) {
  uint64_t seen = peak_.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends as soon as another thread has stored a higher
  // peak.
  while (candidate > seen &&
         !peak_.compare_exchange_weak(seen, candidate, std::memory_order_relaxed)) {
  }
}

void DecodeBudget::Count(uint64_t n) {
  AddThreadCount(this);
  RaisePeak(used_.fetch_add(n, std::memory_order_relaxed) + n);
}

void DecodeBudget::AddCounted(int64_t delta, int64_t high) {
  uint64_t before = used_.load(std::memory_order_relaxed);
  uint64_t after = 0;
  do {
    // Gifts back from other threads may have come first: never below nothing.
    after = delta >= 0 ? before + uint64_t(delta) : before - std::min(uint64_t(-delta), before);
  } while (!used_.compare_exchange_weak(before, after, std::memory_order_relaxed));
  // high is measured from the total before the batch: with 20 before, delta -30 and high 50, used_
  // ends at 0 and the peak is at least 70.
  RaisePeak(before + uint64_t(std::max<int64_t>(high, 0)));
}

bool DecodeBudget::Take(size_t n) {
  if (spent()) return false;
  taken_.fetch_add(n, std::memory_order_relaxed);
  Count(n);
  // The bytes that cross the limit stay counted: with 90 used of 100, Take(20) leaves 110 and
  // returns false.
  if (Used() > Allowance()) spent_.store(true, std::memory_order_relaxed);
  return !spent();
}

bool DecodeBudget::Admits(uint64_t n) const {
  const uint64_t allowance = Allowance();
  // Compares n with the room left, so no sum can overflow: with 90 used of 100, 10 passes and 11
  // does not.
  return !spent() && n <= allowance - std::min(used(), allowance);
}

bool DecodeBudget::Charge(uint64_t n) {
  // Charges come from the load's thread; only gifts back come from others.
  if (!Admits(n)) return false;
  Count(n);
  return true;
}

bool DecodeBudget::AdmitsBlock(uint64_t n, int64_t unadded) const {
  // A budget spent by decoded bytes still lets the load end: its reading has stopped.
  // While an exception unwinds, destructors and the notices of what goes may need a little
  // more than is left, never more than the slack: the file's cost stays bounded.
  const uint64_t limit = Allowance() + (std::uncaught_exceptions() != 0 ? kUnwindingSlack : 0);
  // Reads Used() directly, without calling the counter; the caller passes the missing part as
  // unadded, which may be negative and is cut off at 0 below.
  const int64_t held = int64_t(Used()) + unadded;
  const uint64_t counted = held > 0 ? uint64_t(held) : 0;
  return n <= limit - std::min(counted, limit);
}

void DecodeBudget::Release(uint64_t n) {
  uint64_t used = used_.load(std::memory_order_relaxed);
  while (!used_.compare_exchange_weak(used, used - std::min(n, used), std::memory_order_relaxed)) {
  }
}

bool DecodeCharge::Reserve(uint64_t n) {
  if (!ledger_) return true;
  std::lock_guard lock(ledger_->mutex);
  // After the load's end nothing is charged.
  if (!ledger_->budget) return true;
  if (!ledger_->budget->Charge(n)) return false;
  // Grows only after the budget accepted n, so that Clear gives back exactly what was charged.
  held_ += n;
  return true;
}

bool DecodeCharge::Admits(uint64_t n) const {
  if (!ledger_) return true;
  std::lock_guard lock(ledger_->mutex);
  return !ledger_->budget || ledger_->budget->Admits(n);
}

void DecodeCharge::Clear() {
  if (ledger_ && held_ > 0) {
    std::lock_guard lock(ledger_->mutex);
    if (ledger_->budget) ledger_->budget->Release(held_);
  }
  // Reset even when the budget is gone, so a second Clear releases nothing.
  held_ = 0;
}

}  // namespace platform::base
