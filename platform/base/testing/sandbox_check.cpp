/*
 * Starts one trial program in a sandbox and keeps the verdict and reason in statics, which
 * call_once fills before a caller reads them.
 */
#include "platform/base/testing/sandbox_check.h"

#include <sys/wait.h>

#include <mutex>

#include "platform/base/process_sandbox.h"

namespace platform::base::testing {

bool SandboxWorks(std::string* why) {
  static std::once_flag once;
  static bool works = false;
  static std::string lacks;
  std::call_once(once, [] {
    SandboxSetup setup;
    setup.program = "/bin/true";
    SandboxRefusal refusal;
    const pid_t pid = StartSandboxed(setup, &refusal);
    int status = 0;
    works = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0;
    // Without a pid no program ran, so the reason comes from the refusal.
    lacks = pid > 0 ? (works ? "" : "a program in a sandbox failed") : refusal.text;
  });
  if (why) *why = lacks;
  return works;
}

}  // namespace platform::base::testing
