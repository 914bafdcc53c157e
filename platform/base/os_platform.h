// Which Windows family the system runs on, as the code written for it asks. This build
// answers "NT"; tests install a probe of their own to reach the other branches.
#pragma once

namespace platform::base {

inline constexpr int kOsPlatformUnknown = -1;
inline constexpr int kOsPlatformWin32s = 0;
inline constexpr int kOsPlatformWindows9x = 1;
inline constexpr int kOsPlatformNt = 2;

// Answers the platform id, asking the probe only until it gives a known answer: an
// unknown answer (-1) is not kept, so the next call asks again. Thread-safe.
int GetOsPlatform();

// Replaces the probe (nullptr restores the built-in one, which answers kOsPlatformNt) and
// forgets the kept answer.
using OsPlatformProbe = int (*)();
void SetOsPlatformProbe(OsPlatformProbe probe);

}  // namespace platform::base
