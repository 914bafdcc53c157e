// The budget of a load of an object file in force on its thread. Every chunk stream made on
// that thread takes the budget in force, memory copies and decoders included, so no reader
// can read without it or make one of its own. Memory is charged where it is allocated
// (allocation_hook.h): every block operator new makes on the thread counts until it is
// freed, and one the budget cannot take is refused with std::bad_alloc, which fails only the
// object being read. The budget itself, its allowance and its charges are
// platform/base/decode_budget.h.
#pragma once

#include "platform/base/decode_budget.h"

namespace plenar {

// Puts a budget in force on the constructing thread until destroyed; the one in force
// before comes back then. Scopes nest.
class CBudgetInForce {
 public:
  explicit CBudgetInForce(platform::base::DecodeBudget* budget);
  ~CBudgetInForce();
  CBudgetInForce(const CBudgetInForce&) = delete;
  CBudgetInForce& operator=(const CBudgetInForce&) = delete;

  // The budget in force on this thread, or null outside any load.
  static platform::base::DecodeBudget* Current();

 private:
  platform::base::DecodeBudget* previous_;
};

}  // namespace plenar
