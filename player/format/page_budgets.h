// The budgets of one page's loads: the object it shows and the worlds that object chains.
// Each load has a budget of its own for its work, but what the loads hold is the page's:
// a load's allowance is that of all the page's files so far, its own included, less what
// the earlier loads still hold, so that worlds chained one after another hold no more
// together than one allowance for all their bytes. A load's budget is kept after its load,
// so that what its objects hold stays charged to it, given back as they go. What the page
// holds besides its loads (the players of its sounds) is charged here too.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "player/format/decode_budget.h"

namespace plenar {

class CScrambledReadStream;

class CPageBudgets {
 public:
  CPageBudgets();
  ~CPageBudgets();
  CPageBudgets(const CPageBudgets&) = delete;
  CPageBudgets& operator=(const CPageBudgets&) = delete;

  // A budget for a load from `file`, not owned. Any thread.
  std::unique_ptr<platform::base::DecodeBudget> Begin(const CScrambledReadStream* file);
  // Keeps the budget of a load that has ended, which read `file_bytes`: the allowance of
  // later loads counts them, and what the load's objects hold stays charged to it.
  void End(std::unique_ptr<platform::base::DecodeBudget> budget, uint64_t file_bytes);
  // What the page's ended loads and its other charges hold now.
  uint64_t Held() const;
  // The allowance of all the page's files read so far.
  uint64_t Allowance() const;
  // Charges bytes to the page itself, outside any load, for as long as `charge` holds them.
  // False, charging nothing, when the page's allowance has no room for them.
  bool Charge(uint64_t bytes, platform::base::DecodeCharge* charge);
  // The page is going with all its objects: the budgets of its ended loads go first, so
  // that the frees of the objects give back to nothing instead of each settling with a
  // budget about to go. Later loads of the page count nothing of theirs.
  void ForgetLoads();

 private:
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<platform::base::DecodeBudget>> kept_;
  uint64_t file_bytes_ = 0;
  // What the page's own charges hold; the page's allowance bounds them (Charge).
  std::unique_ptr<platform::base::DecodeBudget> own_;
  uint64_t HeldLocked() const;
};

}  // namespace plenar
