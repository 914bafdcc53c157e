// Whether this build runs under AddressSanitizer or ThreadSanitizer. They take over the
// process's signals and reserve their shadow memory as data, so what cannot run beside them
// (a Java machine, a data limit) asks here.
#pragma once

namespace platform::base {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

}  // namespace platform::base
