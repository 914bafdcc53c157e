#include "platform/base/testing/kernel_without.h"

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace platform::base::testing {
namespace {

constexpr uint32_t Errno(int error) { return SECCOMP_RET_ERRNO | static_cast<uint32_t>(error); }

void Deny(std::vector<sock_filter>* code, long nr, uint32_t action) {
  code->push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1));
  code->push_back(BPF_STMT(BPF_RET | BPF_K, action));
}

}  // namespace

bool HideKernelFeatures(const std::vector<std::string>& features, std::string* error) {
  // Only on the processor the test runs on: the numbers are this processor's.
  std::vector<sock_filter> code = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const std::string& feature : features) {
    if (feature == "userns") {
      // clone3's flags are out of the filter's reach: callers fall back to clone.
      Deny(&code, SYS_clone3, Errno(ENOSYS));
      for (const long nr : {long{SYS_clone}, long{SYS_unshare}}) {
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 3));
        code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)));
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_NEWUSER, 0, 1));
        code.push_back(BPF_STMT(BPF_RET | BPF_K, Errno(EPERM)));
        // The number was replaced by the argument: load it again for the next rule.
        code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
      }
    } else if (feature == "landlock") {
      for (const long nr :
           {SYS_landlock_create_ruleset, SYS_landlock_add_rule, SYS_landlock_restrict_self})
        Deny(&code, nr, Errno(ENOSYS));
    } else if (feature == "seccomp") {
      Deny(&code, SYS_seccomp, Errno(ENOSYS));
      // prctl's older way in: refused for filters, any other option passes.
      code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_prctl, 0, 4));
      code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)));
      code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_SECCOMP, 0, 1));
      code.push_back(BPF_STMT(BPF_RET | BPF_K, Errno(EINVAL)));
      code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    } else {
      if (error) *error = "unknown feature: " + feature;
      return false;
    }
  }
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
    if (error) *error = "the filter could not be installed";
    return false;
  }
  return true;
}

}  // namespace platform::base::testing
