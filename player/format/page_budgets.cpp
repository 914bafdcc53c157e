#include "player/format/page_budgets.h"

#include <algorithm>
#include <new>

#include "player/format/scrambled_read_stream.h"

namespace plenar {

// The page's own charges are bounded by Charge, not by their budget: it takes any amount.
CPageBudgets::CPageBudgets()
    : own_(std::make_unique<platform::base::DecodeBudget>(nullptr, uint64_t{1} << 50, 0)) {}

CPageBudgets::~CPageBudgets() = default;

uint64_t CPageBudgets::HeldLocked() const {
  uint64_t held = own_->used();
  for (const auto& budget : kept_) held += budget->held();
  return held;
}

uint64_t CPageBudgets::Held() const {
  std::lock_guard lock(mutex_);
  return HeldLocked();
}

uint64_t CPageBudgets::Allowance() const {
  std::lock_guard lock(mutex_);
  return platform::base::DecodeBudget::kBaseBytes +
         platform::base::DecodeBudget::kBytesPerFileByte * file_bytes_;
}

std::unique_ptr<platform::base::DecodeBudget> CPageBudgets::Begin(
    const CScrambledReadStream* file) {
  std::lock_guard lock(mutex_);
  return std::unique_ptr<platform::base::DecodeBudget>(
      new (std::nothrow) platform::base::DecodeBudget(file, file_bytes_, HeldLocked()));
}

void CPageBudgets::End(std::unique_ptr<platform::base::DecodeBudget> budget, uint64_t file_bytes) {
  std::lock_guard lock(mutex_);
  file_bytes_ += file_bytes;
  // A load whose objects have all gone holds nothing more: its budget can go.
  std::erase_if(kept_, [](const auto& kept) { return kept->held() == 0; });
  if (!budget || budget->held() == 0) return;
  try {
    kept_.push_back(std::move(budget));
  } catch (const std::bad_alloc&) {
    // Without room to keep it, the budget goes: what the load holds is charged to nothing.
  }
}

void CPageBudgets::ForgetLoads() {
  std::vector<std::unique_ptr<platform::base::DecodeBudget>> gone;
  {
    std::lock_guard lock(mutex_);
    gone.swap(kept_);
  }
}

bool CPageBudgets::Charge(uint64_t bytes, platform::base::DecodeCharge* charge) {
  std::lock_guard lock(mutex_);
  const uint64_t allowance = platform::base::DecodeBudget::kBaseBytes +
                             platform::base::DecodeBudget::kBytesPerFileByte * file_bytes_;
  const uint64_t held = HeldLocked();
  if (held > allowance || bytes > allowance - held) return false;
  try {
    platform::base::DecodeCharge made(own_.get());
    if (!made.Reserve(bytes)) return false;
    *charge = std::move(made);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace plenar
