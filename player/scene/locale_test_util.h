// Test helper: switches the calling thread to a locale whose decimal separator is a comma,
// so that tests can show that value texts do not follow LC_NUMERIC. The build generates
// one into the test's LOCPATH where the system can; otherwise installed ones are tried.
#pragma once

#include <locale.h>

namespace plenar::testing {

class ScopedNumericLocale {
 public:
  ScopedNumericLocale();
  ~ScopedNumericLocale();
  ScopedNumericLocale(const ScopedNumericLocale&) = delete;
  ScopedNumericLocale& operator=(const ScopedNumericLocale&) = delete;

  bool active() const { return locale_ != static_cast<locale_t>(0); }

 private:
  locale_t locale_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace plenar::testing
