// Checks of a caller's preconditions: a broken one is a bug in the calling code, not bad
// input, so it is logged with its text, file:line and the reason given, and the program
// aborts, in every build.
//
//   CHECK(n >= 1 && n <= kSlots) << "timer slot " << n << " out of range";
//
// Never for outside data (files, pipes, network, plug-in host calls): a reader refuses
// those with its error code (return_if.h). Invariants of a module's own state stay
// assert()s.
#pragma once

#include <sstream>

namespace platform::base::check_internal {

// Collects the reason streamed after a failed CHECK; its end logs and aborts.
class CheckFailure {
 public:
  CheckFailure(const char* condition, const char* file, int line);
  [[noreturn]] ~CheckFailure();
  CheckFailure(const CheckFailure&) = delete;
  CheckFailure& operator=(const CheckFailure&) = delete;

  template <typename T>
  CheckFailure& operator<<(const T& value) {
    why_ << value;
    return *this;
  }

 private:
  const char* condition_;
  const char* file_;
  int line_;
  std::ostringstream why_;
};

// Turns the failure's stream into void, so that CHECK is one expression with a ?: whose
// arms agree. `&` binds looser than `<<`: the whole reason is streamed first.
struct Voidify {
  void operator&(const CheckFailure&) {}
};

}  // namespace platform::base::check_internal

// Aborts with a logged message unless condition holds; `<< why` adds the reason. The
// condition is evaluated once; the reason only when it fails.
#define CHECK(condition)                                      \
  (condition) ? (void)0                                       \
              : ::platform::base::check_internal::Voidify() & \
                    ::platform::base::check_internal::CheckFailure(#condition, __FILE__, __LINE__)
