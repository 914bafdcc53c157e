#include "platform/base/file_confinement.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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
bool AddPath(int ruleset, const std::string& path, uint64_t rights) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode)) rights &= kFileRights;
  PathBeneathAttr rule{rights, fd};
  const bool ok = ::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

int LandlockAbi() {
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

ConfineResult ConfineFiles(const FileConfinement& rules, std::string* said) {
  const auto say = [said](std::string text) {
    if (said) *said = std::move(text);
  };
  const int abi = LandlockAbi();
  if (abi <= 0) {
    say("no file confinement: the kernel offers no Landlock");
    return ConfineResult::kUnsupported;
  }
  const uint64_t handled = HandledFs(abi);
  RulesetAttr attr{handled, kNetBindTcp | kNetConnectTcp, kScopeAbstractUnixSocket | kScopeSignal};
  size_t size = sizeof(uint64_t);
  if (abi >= 4) size += sizeof(uint64_t);
  if (abi >= 6) size += sizeof(uint64_t);
  const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attr, size, 0);
  if (ruleset < 0) {
    say("no file confinement: the kernel refused the rule set");
    return ConfineResult::kFailed;
  }
  const int fd = static_cast<int>(ruleset);
  bool ok = true;
  for (const std::string& path : rules.read) ok = ok && AddPath(fd, path, kReadFile | kReadDir);
  for (const std::string& path : rules.run)
    ok = ok && AddPath(fd, path, kReadFile | kReadDir | kExecute);
  for (const std::string& path : rules.write) ok = ok && AddPath(fd, path, handled);
  // The rules cannot be lifted by anything this process runs, set-user-id programs included.
  ok = ok && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
       ::syscall(SYS_landlock_restrict_self, fd, 0) == 0;
  ::close(fd);
  if (!ok) {
    say("no file confinement: the kernel refused a rule");
    return ConfineResult::kFailed;
  }
  std::string text = "files confined (Landlock " + std::to_string(abi) + ")";
  if (abi >= 4) text += ", TCP refused";
  if (abi >= 6) text += ", signals and abstract sockets scoped";
  say(std::move(text));
  return ConfineResult::kConfined;
}

}  // namespace platform::base
