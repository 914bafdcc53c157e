#include "platform/base/file_confinement.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/base/clone_safe.h"

namespace platform::base {
namespace {

// The kernel's interface, spelled here because the system headers may predate the parts
// used (network rules, scopes); the numbers are the same on every architecture.
#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#define SYS_landlock_add_rule 445
#define SYS_landlock_restrict_self 446
#endif

struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;  // version 4 on
  uint64_t scoped;              // version 6 on
};

struct PathBeneathAttr {
  uint64_t allowed_access;
  int32_t parent_fd;
} __attribute__((packed));

constexpr uint32_t kCreateRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;

constexpr uint64_t kExecute = 1ull << 0;
constexpr uint64_t kWriteFile = 1ull << 1;
constexpr uint64_t kReadFile = 1ull << 2;
constexpr uint64_t kReadDir = 1ull << 3;
constexpr uint64_t kRefer = 1ull << 13;     // version 2 on
constexpr uint64_t kTruncate = 1ull << 14;  // version 3 on
// Rights that a rule on a single file (not a folder) may carry.
constexpr uint64_t kFileRights = kExecute | kWriteFile | kReadFile | kTruncate;

constexpr uint64_t kNetBindTcp = 1ull << 0;
constexpr uint64_t kNetConnectTcp = 1ull << 1;
constexpr uint64_t kScopeAbstractUnixSocket = 1ull << 0;
constexpr uint64_t kScopeSignal = 1ull << 1;

// Every file right the version knows (device ioctls left to the usual checks).
uint64_t HandledFs(int abi) {
  uint64_t rights = (1ull << 13) - 1;  // execute .. make symbolic link
  if (abi >= 2) rights |= kRefer;
  if (abi >= 3) rights |= kTruncate;
  return rights;
}

// False when the kernel refused a rule for a path that exists.
KVX_CLONE_SAFE bool AddPath(int ruleset, const char* path, uint64_t rights) {
  const long fd = ::syscall(SYS_openat, AT_FDCWD, path, O_PATH | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
  struct stat info;
  if (::syscall(SYS_fstat, fd, &info) == 0 && !S_ISDIR(info.st_mode)) rights &= kFileRights;
  PathBeneathAttr rule{rights, static_cast<int32_t>(fd)};
  const bool ok = ::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0) == 0;
  ::syscall(SYS_close, fd);
  return ok;
}

KVX_CLONE_SAFE int RawLandlockAbi() {
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

}  // namespace

int LandlockAbi() { return RawLandlockAbi(); }

KVX_CLONE_SAFE ConfineResult ApplyFileConfinement(const ConfinementRule* rules, size_t count) {
  const int abi = RawLandlockAbi();
  if (abi <= 0) return ConfineResult::kUnsupported;
  const uint64_t handled = HandledFs(abi);
  RulesetAttr attr{handled, kNetBindTcp | kNetConnectTcp, kScopeAbstractUnixSocket | kScopeSignal};
  size_t size = sizeof(uint64_t);
  if (abi >= 4) size += sizeof(uint64_t);
  if (abi >= 6) size += sizeof(uint64_t);
  const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attr, size, 0);
  if (ruleset < 0) return ConfineResult::kFailed;
  const int fd = static_cast<int>(ruleset);
  bool ok = true;
  for (size_t k = 0; ok && k < count; ++k) {
    uint64_t rights = kReadFile | kReadDir;
    if (rules[k].access == ConfinementAccess::kRun) rights |= kExecute;
    if (rules[k].access == ConfinementAccess::kWrite) rights = handled;
    ok = AddPath(fd, rules[k].path, rights);
  }
  // The rules cannot be lifted by anything this process runs, set-user-id programs included.
  ok = ok && ::syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
       ::syscall(SYS_landlock_restrict_self, fd, 0) == 0;
  ::syscall(SYS_close, fd);
  return ok ? ConfineResult::kConfined : ConfineResult::kFailed;
}

ConfineResult ConfineFiles(const FileConfinement& rules, std::string* said) {
  std::vector<ConfinementRule> plain;
  for (const std::string& path : rules.read) plain.push_back({path.c_str(), ConfinementAccess::kRead});
  for (const std::string& path : rules.run) plain.push_back({path.c_str(), ConfinementAccess::kRun});
  for (const std::string& path : rules.write)
    plain.push_back({path.c_str(), ConfinementAccess::kWrite});
  const ConfineResult result = ApplyFileConfinement(plain.data(), plain.size());
  if (!said) return result;
  const int abi = LandlockAbi();
  switch (result) {
    case ConfineResult::kUnsupported:
      *said = "no file confinement: the kernel offers no Landlock";
      break;
    case ConfineResult::kFailed:
      *said = "no file confinement: the kernel refused the rules";
      break;
    case ConfineResult::kConfined:
      *said = "files confined (Landlock " + std::to_string(abi) + ")";
      if (abi >= 4) *said += ", TCP refused";
      if (abi >= 6) *said += ", signals and abstract sockets scoped";
      break;
  }
  return result;
}

}  // namespace platform::base
