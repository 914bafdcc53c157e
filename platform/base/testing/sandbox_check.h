// Whether this machine can make a sandbox (platform/base/process_sandbox.h): tests that need
// one skip where it cannot, and show instead what must hold there.
#pragma once

#include <string>

namespace platform::base::testing {

// True when a program started in a sandbox ran; otherwise false and `why` (optional) says
// what the system lacks. Found once per process.
bool SandboxWorks(std::string* why = nullptr);

}  // namespace platform::base::testing
