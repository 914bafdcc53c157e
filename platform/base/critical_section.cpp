/*
 * Forwards to a std::recursive_mutex, which itself tracks the owner and nesting depth.
 */
#include "platform/base/critical_section.h"

namespace platform::base {

void CriticalSection::Enter() { mutex_.lock(); }

void CriticalSection::Leave() { mutex_.unlock(); }

bool CriticalSection::TryEnter() { return mutex_.try_lock(); }

}  // namespace platform::base
