// Makes the calling process, and everything it starts afterwards, see the kernel as one
// built without some of its features: the system calls that would use them fail as they
// fail on such a kernel. Tests use it to show what a program does where a feature is missing,
// on a machine that has it.
#pragma once

#include <string>
#include <vector>

namespace platform::base::testing {

// The features that can be hidden: "userns" (user namespaces: creating one fails with EPERM,
// as where they are turned off), "landlock" (ENOSYS), "seccomp" (ENOSYS: no filters).
// Returns false, saying why, for an unknown feature or when the filter cannot be installed.
bool HideKernelFeatures(const std::vector<std::string>& features, std::string* error);

}  // namespace platform::base::testing
