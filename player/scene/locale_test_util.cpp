#include "player/scene/locale_test_util.h"

#include <initializer_list>

namespace plenar::testing {

ScopedNumericLocale::ScopedNumericLocale() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    locale_ = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
    if (active()) break;
  }
  if (active()) previous_ = uselocale(locale_);
}

ScopedNumericLocale::~ScopedNumericLocale() {
  if (!active()) return;
  uselocale(previous_);
  freelocale(locale_);
}

}  // namespace plenar::testing

// With LOCPATH set, the C library's newlocale keeps its copy of the search path for good;
// that is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:argz_add_sep\n"; }
