#include "platform/base/process_sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/base/clone_safe.h"
#include "platform/base/file_confinement.h"
#include "platform/base/sanitizers.h"

namespace platform::base {
namespace {

// Where the new root is put together, in the child's own mount namespace, before it becomes
// "/": the system's temporary folder is hidden there, never touched.
constexpr char kStage[] = "/tmp";
// The root holds only folders, empty files and links.
constexpr char kRootOptions[] = "size=1m,nr_inodes=4096,mode=0755";
// The user a sandbox started by root runs as.
constexpr uid_t kOverflowId = 65534;

constexpr bool kSanitized = kSanitizedBuild;

// The steps of the child, named in a refusal.
enum Step : int32_t {
  kStepWait,
  kStepPrivate,
  kStepRoot,
  kStepFolder,
  kStepFile,
  kStepLink,
  kStepBind,
  kStepProc,
  kStepPivot,
  kStepLimits,
  kStepDescriptors,
  kStepUser,
  kStepLandlock,
  kStepFilter,
  kStepExec,
};

const char* StepText(int32_t step) {
  switch (step) {
    case kStepWait:
      return "its start was not confirmed";
    case kStepPrivate:
      return "its mount namespace could not be made private";
    case kStepRoot:
      return "its file system could not be made";
    case kStepFolder:
      return "a folder of its file system could not be made";
    case kStepFile:
      return "a file of its file system could not be made";
    case kStepLink:
      return "a link of its file system could not be made";
    case kStepBind:
      return "a path could not be made visible to it";
    case kStepProc:
      return "its own /proc could not be mounted";
    case kStepPivot:
      return "its file system could not become its root";
    case kStepLimits:
      return "its limits could not be set";
    case kStepDescriptors:
      return "its descriptors could not be set";
    case kStepUser:
      return "its user could not be set";
    case kStepLandlock:
      return "the kernel refused its Landlock rules";
    case kStepFilter:
      return "the kernel refused its system call filter";
    case kStepExec:
      return "the program could not be run";
    default:
      return "its set-up failed";
  }
}

// --- The plan, made by the parent --------------------------------------------------------

enum class Action : uint8_t { kFolder, kFile, kLink, kBind, kDevice };

struct PlanStep {
  Action action;
  std::string target;       // under kStage
  std::string source;       // kLink: the link's text; kBind, kDevice: "/proc/self/fd/N"
  unsigned long flags = 0;  // kBind, kDevice: the source mount's flags to keep
};

// What the child reads, as plain data only (see clone_safe.h).
struct RawStep {
  Action action;
  const char* target;
  const char* source;
  unsigned long flags;
};

struct ChildPlan {
  int sync_fd;
  int sync_write_fd;  // the parent's end, closed first so that only the parent holds it
  int error_fd;
  const RawStep* steps;
  size_t step_count;
  int* sources;  // the child's descriptors on the bind sources, one per step
  const char* private_target;
  const char* private_options;
  const char* proc_target;
  bool switch_user;
  uid_t uid;
  gid_t gid;
  const int* descriptors;  // each already above descriptor_count
  int descriptor_count;
  const rlimit* limits;
  const int* limit_kinds;
  size_t limit_count;
  const ConfinementRule* rules;
  size_t rule_count;
  const sock_fprog* filter;
  const char* program;
  char* const* argv;
  char* const* envp;
};

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// "a/./b/../c" as a path without dot segments; the path is absolute.
std::string Normal(const std::string& path) {
  std::vector<std::string> parts;
  std::stringstream in(path);
  std::string part;
  while (std::getline(in, part, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

bool Within(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/');
}

// The mount flags a bind of `path` must keep: a user namespace may not lift them.
unsigned long KeptFlags(const std::string& path) {
  struct statvfs info;
  if (::statvfs(path.c_str(), &info) != 0) return 0;
  unsigned long flags = 0;
  if (info.f_flag & ST_NOSUID) flags |= MS_NOSUID;
  if (info.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (info.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (info.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (info.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (info.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  return flags;
}

class PlanBuilder {
 public:
  // Makes `path` visible: its links are made as links (inside the new root, where their
  // place is not already inside a bound folder) and what they lead to is added.
  void Add(const std::string& path, Action action, int depth = 0) {
    if (depth > 40 || path.empty() || path[0] != '/') return;
    const std::string normal = Normal(path);
    std::string done = "";
    size_t at = 1;
    while (at <= normal.size()) {
      size_t next = normal.find('/', at);
      if (next == std::string::npos) next = normal.size();
      const std::string here = done + "/" + normal.substr(at, next - at);
      struct stat info;
      if (::lstat(here.c_str(), &info) != 0) return;
      if (S_ISLNK(info.st_mode)) {
        char text[4096];
        const ssize_t n = ::readlink(here.c_str(), text, sizeof text - 1);
        if (n <= 0) return;
        const std::string link(text, static_cast<size_t>(n));
        if (!Covered(here)) {
          Folders(Parent(here));
          Put({Action::kLink, here, link});
        }
        const std::string target = link[0] == '/' ? link : Parent(here) + "/" + link;
        Add(target + normal.substr(next), action, depth + 1);
        return;
      }
      done = here;
      at = next + 1;
    }
    if (done.empty()) done = "/";
    Bind(done, action);
  }

  // Makes the file at `source` (resolved) visible at `target` instead of its own place.
  void BindAt(const std::string& source, const std::string& target) {
    Folders(Parent(target));
    Put({Action::kFile, target, ""});
    moved_.push_back({Action::kBind, target, source, KeptFlags(source)});
  }

  // A link made as it is, whatever it leads to.
  void Link(const std::string& path, const std::string& text) {
    Folders(Parent(path));
    Put({Action::kLink, path, text});
  }

  // Orders the steps: each folder before what goes in it, binds of a folder before those
  // inside it.
  void Finish(std::vector<PlanStep>* steps) {
    // Binds inside a bound folder are already there.
    std::vector<Pending> kept;
    for (const Pending& bind : binds_) {
      bool covered = false;
      for (const Pending& other : binds_)
        covered = covered || (other.path != bind.path && Within(bind.path, other.path));
      if (!covered) kept.push_back(bind);
    }
    for (const Pending& bind : kept) {
      struct stat info;
      if (::stat(bind.path.c_str(), &info) != 0) continue;
      Folders(Parent(bind.path));
      if (S_ISDIR(info.st_mode)) {
        Folders(bind.path);
      } else {
        Put({Action::kFile, bind.path, ""});
      }
      const Action action = bind.action == Action::kDevice ? Action::kDevice : Action::kBind;
      binds_done_.push_back({action, bind.path, bind.path, KeptFlags(bind.path)});
    }
    // Folders and files first (sorted: parents first), then links, then binds, outer ones
    // first so that a bind inside another lands on top of it.
    for (const PlanStep& step : made_)
      if (step.action == Action::kFolder) steps->push_back(step);
    for (const PlanStep& step : made_)
      if (step.action == Action::kFile) steps->push_back(step);
    for (const PlanStep& step : made_)
      if (step.action == Action::kLink) steps->push_back(step);
    binds_done_.insert(binds_done_.end(), moved_.begin(), moved_.end());
    std::sort(binds_done_.begin(), binds_done_.end(),
              [](const PlanStep& a, const PlanStep& b) { return a.target < b.target; });
    steps->insert(steps->end(), binds_done_.begin(), binds_done_.end());
    for (PlanStep& step : *steps) step.target = kStage + step.target;
  }

 private:
  struct Pending {
    std::string path;
    Action action;
  };

  bool Covered(const std::string& path) const {
    for (const Pending& bind : binds_)
      if (Within(path, bind.path) && bind.action != Action::kDevice) return true;
    return false;
  }

  void Bind(const std::string& path, Action action) {
    for (Pending& bind : binds_) {
      if (bind.path != path) continue;
      // A path asked for as a device and as a file stays writable.
      if (action == Action::kDevice || bind.action == Action::kDevice)
        bind.action = Action::kDevice;
      return;
    }
    binds_.push_back({path, action});
  }

  void Folders(const std::string& path) {
    if (path == "/" || path.empty()) return;
    if (!seen_.insert(path).second) return;
    Folders(Parent(path));
    made_.push_back({Action::kFolder, path, ""});
  }

  void Put(PlanStep step) {
    if (!seen_.insert(step.target).second) return;
    made_.push_back(std::move(step));
  }

  std::vector<Pending> binds_;
  std::vector<PlanStep> made_;
  std::vector<PlanStep> binds_done_;
  std::vector<PlanStep> moved_;
  std::set<std::string> seen_;
};

// --- The system call filter -------------------------------------------------------------

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kAuditArch = 0;  // no filter is known here: sandboxes are refused
#endif

constexpr uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr uint32_t Errno(int error) {
  return SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA);
}

// The low 32 bits of argument k.
constexpr uint32_t ArgLow(int k) {
  return offsetof(seccomp_data, args) + 8 * k + (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4);
}

class Filter {
 public:
  void Load(uint32_t offset) { code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  void Return(uint32_t action) { code_.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }
  void Jump(uint16_t op, uint32_t k, uint8_t if_true, uint8_t if_false) {
    code_.push_back(BPF_JUMP(BPF_JMP | op | BPF_K, k, if_true, if_false));
  }
  // With the number loaded: call nr gets `action`.
  void Deny(long nr, uint32_t action) {
    Jump(BPF_JEQ, static_cast<uint32_t>(nr), 0, 1);
    Return(action);
  }
  // With the number loaded: a block that decides call nr on its arguments. The block starts
  // with the number still loaded and must end in returns.
  void Block(long nr, const std::vector<sock_filter>& block) {
    Jump(BPF_JEQ, static_cast<uint32_t>(nr), 0, static_cast<uint8_t>(block.size()));
    code_.insert(code_.end(), block.begin(), block.end());
  }
  std::vector<sock_filter>& code() { return code_; }

 private:
  std::vector<sock_filter> code_;
};

std::vector<sock_filter> OnlyUnixSockets() {
  return {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgLow(0)),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 1, 0),
          BPF_STMT(BPF_RET | BPF_K, Errno(EAFNOSUPPORT)), BPF_STMT(BPF_RET | BPF_K, kAllow)};
}

std::vector<sock_filter> BuildFilter() {
  Filter f;
  f.Load(offsetof(seccomp_data, arch));
  f.Jump(BPF_JEQ, kAuditArch, 1, 0);
  f.Return(SECCOMP_RET_KILL_PROCESS);
  f.Load(offsetof(seccomp_data, nr));
#if defined(__x86_64__)
  // The x32 numbers reach the same kernel code under other numbers.
  f.Jump(BPF_JGE, 0x40000000u, 0, 1);
  f.Return(Errno(ENOSYS));
#endif
  const uint32_t refused = Errno(EPERM);
  // A sandbox of its own, or a way out of this one.
  for (const long nr : {
         SYS_mount, SYS_umount2, SYS_pivot_root, SYS_chroot, SYS_unshare, SYS_setns,
#ifdef SYS_open_tree
             SYS_open_tree, SYS_move_mount, SYS_fsopen, SYS_fsconfig, SYS_fsmount, SYS_fspick,
#endif
#ifdef SYS_mount_setattr
             SYS_mount_setattr,
#endif
             // Other processes' memory and descriptors.
             SYS_process_vm_readv, SYS_process_vm_writev, SYS_kcmp,
#ifdef SYS_pidfd_getfd
             SYS_pidfd_getfd,
#endif
             // Kernel surfaces a page has no use for; io_uring would pass by this filter.
             SYS_bpf, SYS_perf_event_open, SYS_userfaultfd, SYS_keyctl, SYS_add_key,
             SYS_request_key,
#ifdef SYS_io_uring_setup
             SYS_io_uring_setup, SYS_io_uring_enter, SYS_io_uring_register,
#endif
             SYS_kexec_load, SYS_init_module, SYS_finit_module, SYS_delete_module, SYS_reboot,
             SYS_swapon, SYS_swapoff, SYS_acct, SYS_quotactl, SYS_name_to_handle_at,
             SYS_open_by_handle_at, SYS_syslog, SYS_sethostname, SYS_setdomainname, SYS_vhangup,
#if defined(__x86_64__)
             SYS_iopl, SYS_ioperm, SYS_modify_ldt, SYS_uselib,
#endif
       })
    f.Deny(nr, refused);
  // The leak checker of sanitizer builds stops the threads with ptrace; no page code runs
  // in those builds (no virtual machine starts there).
  if (!kSanitized) f.Deny(SYS_ptrace, refused);
  // The filter cannot read clone3's arguments: callers fall back to clone.
  f.Deny(SYS_clone3, Errno(ENOSYS));
  constexpr uint32_t kNamespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                                   CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
  f.Block(SYS_clone, {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgLow(0)),
                      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kNamespaces, 0, 1),
                      BPF_STMT(BPF_RET | BPF_K, refused), BPF_STMT(BPF_RET | BPF_K, kAllow)});
  f.Block(SYS_socket, OnlyUnixSockets());
  f.Block(SYS_socketpair, OnlyUnixSockets());
  // Signals go to single processes: no process group, no broadcast.
  f.Block(SYS_kill, {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgLow(0)),
                     BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 2, 0),
                     BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x80000000u, 1, 0),
                     BPF_STMT(BPF_RET | BPF_K, kAllow), BPF_STMT(BPF_RET | BPF_K, refused)});
  // Typing into a terminal.
  f.Block(SYS_ioctl, {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgLow(1)),
                      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TIOCSTI, 2, 0),
                      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TIOCLINUX, 1, 0),
                      BPF_STMT(BPF_RET | BPF_K, kAllow), BPF_STMT(BPF_RET | BPF_K, refused)});
  f.Return(kAllow);
  return std::move(f.code());
}

// --- The child -----------------------------------------------------------------------------

KVX_CLONE_SAFE [[noreturn]] void Fail(const ChildPlan& plan, int32_t step) {
  const int32_t report[2] = {step, errno};
  ::syscall(SYS_write, plan.error_fd, report, sizeof report);
  ::syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

KVX_CLONE_SAFE bool Mount(const char* source, const char* target, const char* type,
                          unsigned long flags, const char* data) {
  return ::syscall(SYS_mount, source, target, type, flags, data) == 0;
}

// "/proc/self/fd/N" into `out`.
KVX_CLONE_SAFE void FdPath(int fd, char (&out)[32]) {
  static const char kPrefix[] = "/proc/self/fd/";
  size_t at = 0;
  for (; kPrefix[at]; ++at) out[at] = kPrefix[at];
  char digits[12];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + fd % 10);
    fd /= 10;
  } while (fd > 0 && n < sizeof digits);
  while (n > 0) out[at++] = digits[--n];
  out[at] = 0;
}

// Marks every descriptor from `first` on to be closed at exec.
KVX_CLONE_SAFE bool CloseAtExecFrom(int first) {
#ifdef SYS_close_range
  constexpr unsigned kCloseRangeCloexec = 1u << 2;
  if (::syscall(SYS_close_range, first, ~0u, kCloseRangeCloexec) == 0) return true;
#endif
  // Older kernels: the open descriptors are listed by the private /proc.
  const long dir =
      ::syscall(SYS_openat, AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir < 0) return false;
  alignas(8) char buffer[4096];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      int fd = 0;
      bool number = entry->d_name[0] != 0;
      for (const char* c = entry->d_name; *c; ++c) {
        if (*c < '0' || *c > '9') number = false;
        fd = fd * 10 + (*c - '0');
      }
      if (number && fd >= first && fd != dir) ::syscall(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
      at += entry->d_reclen;
    }
  }
  ::syscall(SYS_close, dir);
  return true;
}

KVX_CLONE_SAFE [[noreturn]] void RunChild(const ChildPlan& plan) {
  // Ends with the thread that started it; waits until its user is mapped.
  ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  ::syscall(SYS_close, plan.sync_write_fd);
  char go = 0;
  if (::syscall(SYS_read, plan.sync_fd, &go, 1) != 1) Fail(plan, kStepWait);
  ::syscall(SYS_close, plan.sync_fd);

  if (!Mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) Fail(plan, kStepPrivate);
  // The sources are held before the stage hides any of them; a bind takes a source of the
  // child's own mount namespace only.
  for (size_t k = 0; k < plan.step_count; ++k) {
    const RawStep& step = plan.steps[k];
    if (step.action != Action::kBind && step.action != Action::kDevice) continue;
    plan.sources[k] = static_cast<int>(
        ::syscall(SYS_openat, AT_FDCWD, step.source, O_PATH | O_CLOEXEC | O_NOFOLLOW, 0));
    if (plan.sources[k] < 0) Fail(plan, kStepBind);
  }
  if (!Mount("tmpfs", kStage, "tmpfs", MS_NOSUID | MS_NODEV, kRootOptions)) Fail(plan, kStepRoot);
  if (::syscall(SYS_mkdirat, AT_FDCWD, plan.private_target, 0700) != 0 ||
      !Mount("tmpfs", plan.private_target, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
             plan.private_options))
    Fail(plan, kStepPrivate);
  for (size_t k = 0; k < plan.step_count; ++k) {
    const RawStep& step = plan.steps[k];
    switch (step.action) {
      case Action::kFolder:
        if (::syscall(SYS_mkdirat, AT_FDCWD, step.target, 0755) != 0 && errno != EEXIST)
          Fail(plan, kStepFolder);
        break;
      case Action::kFile: {
        const long fd = ::syscall(SYS_openat, AT_FDCWD, step.target,
                                  O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) Fail(plan, kStepFile);
        ::syscall(SYS_close, fd);
        break;
      }
      case Action::kLink:
        if (::syscall(SYS_symlinkat, step.source, AT_FDCWD, step.target) != 0 && errno != EEXIST)
          Fail(plan, kStepLink);
        break;
      case Action::kBind:
      case Action::kDevice: {
        unsigned long flags = MS_REMOUNT | MS_BIND | MS_NOSUID | step.flags;
        flags |= step.action == Action::kBind ? MS_RDONLY | MS_NODEV : MS_NOEXEC;
        char source[32];
        FdPath(plan.sources[k], source);
        if (!Mount(source, step.target, nullptr, MS_BIND | MS_REC, nullptr) ||
            !Mount(nullptr, step.target, nullptr, flags, nullptr))
          Fail(plan, kStepBind);
        ::syscall(SYS_close, plan.sources[k]);
        break;
      }
    }
  }
  if (::syscall(SYS_mkdirat, AT_FDCWD, plan.proc_target, 0555) != 0 ||
      !Mount("proc", plan.proc_target, "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr))
    Fail(plan, kStepProc);
  // The old root goes under the new one and is let go of at once.
  if (::syscall(SYS_chdir, kStage) != 0 || ::syscall(SYS_pivot_root, ".", ".") != 0 ||
      ::syscall(SYS_umount2, ".", MNT_DETACH) != 0 || ::syscall(SYS_chdir, "/") != 0 ||
      !Mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV,
             nullptr))
    Fail(plan, kStepPivot);
  static const char kHostName[] = "sandbox";
  ::syscall(SYS_sethostname, kHostName, sizeof kHostName - 1);

  for (size_t k = 0; k < plan.limit_count; ++k)
    if (::syscall(SYS_prlimit64, 0, plan.limit_kinds[k], &plan.limits[k], nullptr) != 0)
      Fail(plan, kStepLimits);

  for (int k = 0; k < plan.descriptor_count; ++k) {
    const int from = plan.descriptors[k];
    if (from < 0) {
      ::syscall(SYS_close, k);
    } else if (::syscall(SYS_dup3, from, k, 0) != k) {
      Fail(plan, kStepDescriptors);
    }
  }
  if (!CloseAtExecFrom(plan.descriptor_count)) Fail(plan, kStepDescriptors);

  if (plan.switch_user && (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
                           ::syscall(SYS_setresgid, plan.gid, plan.gid, plan.gid) != 0 ||
                           ::syscall(SYS_setresuid, plan.uid, plan.uid, plan.uid) != 0))
    Fail(plan, kStepUser);

  if (ApplyFileConfinement(plan.rules, plan.rule_count) != ConfineResult::kConfined)
    Fail(plan, kStepLandlock);
  if (::syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, plan.filter) != 0)
    Fail(plan, kStepFilter);
  ::syscall(SYS_execve, plan.program, plan.argv, plan.envp);
  Fail(plan, kStepExec);
}

// --- The parent ----------------------------------------------------------------------------

bool WriteFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Whether this process's user namespace maps the id (a line of uid_map or gid_map covers it).
bool Maps(const char* file, uint32_t id) {
  std::ifstream in(file);
  uint64_t inside = 0, outside = 0, count = 0;
  while (in >> inside >> outside >> count)
    if (id >= inside && id - inside < count) return true;
  return false;
}

int Above(int fd, int floor) {
  if (fd < 0) return -1;
  return ::fcntl(fd, F_DUPFD_CLOEXEC, floor);
}

struct Fds {
  std::vector<int> list;
  ~Fds() {
    for (int fd : list)
      if (fd >= 0) ::close(fd);
  }
  int Keep(int fd) {
    list.push_back(fd);
    return fd;
  }
};

}  // namespace

std::string SandboxLacks() {
  if (kAuditArch == 0) return "no system call filter is known for this processor";
  if (LandlockAbi() <= 0) return "the kernel offers no Landlock";
  // A kernel with filters answers this for an action every filtering kernel knows.
  uint32_t action = SECCOMP_RET_ERRNO;
  if (::syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) != 0)
    return "the kernel offers no system call filters";
  return {};
}

pid_t StartSandboxed(const SandboxSetup& setup, SandboxRefusal* refusal) {
  const auto refuse = [refusal](const std::string& why, bool system = false) {
    if (refusal) *refusal = {system, why};
    return pid_t{-1};
  };
  if (const std::string lacks = SandboxLacks(); !lacks.empty()) return refuse(lacks, true);
  if (setup.program.empty() || setup.program[0] != '/')
    return refuse("the program has no absolute path");
  char resolved[PATH_MAX];
  if (!::realpath(setup.program.c_str(), resolved)) return refuse("the program was not found");
  const std::string source = resolved;
  const std::string program = std::string(kSandboxProgramFolder) + source.substr(source.rfind('/'));

  // Descriptors the child keeps until exec sit above those it hands on.
  const int count = static_cast<int>(setup.descriptors.size());
  const int floor = std::max(count, 3);
  Fds fds;

  PlanBuilder builder;
  for (const char* system : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"})
    builder.Add(system, Action::kBind);
  for (const std::string& path : setup.read) builder.Add(path, Action::kBind);
  for (const std::string& path : setup.run) builder.Add(path, Action::kBind);
  builder.BindAt(source, program);
  for (const std::string& path : setup.devices) builder.Add(path, Action::kDevice);
  builder.Link("/dev/fd", "/proc/self/fd");
  builder.Link("/dev/stdin", "/proc/self/fd/0");
  builder.Link("/dev/stdout", "/proc/self/fd/1");
  builder.Link("/dev/stderr", "/proc/self/fd/2");
  std::vector<PlanStep> steps;
  builder.Finish(&steps);
  std::vector<RawStep> raw;
  for (const PlanStep& step : steps)
    raw.push_back({step.action, step.target.c_str(), step.source.c_str(), step.flags});
  std::vector<int> sources(raw.size(), -1);

  std::vector<int> descriptors;
  for (int fd : setup.descriptors) {
    const int moved = fd >= 0 ? fds.Keep(Above(fd, floor)) : -1;
    if (fd >= 0 && moved < 0) return refuse("its descriptors could not be set");
    descriptors.push_back(moved);
  }

  // Who it runs as: the caller's own user, or for root the overflow user, so that the
  // process limit counts (the kernel does not count root's processes).
  const bool switch_user = ::getuid() == 0 && Maps("/proc/self/uid_map", kOverflowId) &&
                           Maps("/proc/self/gid_map", kOverflowId);
  const uid_t uid = switch_user ? kOverflowId : ::getuid();
  const gid_t gid = switch_user ? kOverflowId : ::getgid();
  const std::string private_target = std::string(kStage) + kSandboxPrivateFolder;
  const std::string private_options = "size=" + std::to_string(setup.limits.private_bytes) +
                                      ",nr_inodes=65536,mode=0700,uid=" + std::to_string(uid) +
                                      ",gid=" + std::to_string(gid);
  const std::string proc_target = std::string(kStage) + "/proc";

  std::vector<int> limit_kinds = {RLIMIT_NPROC, RLIMIT_NOFILE, RLIMIT_FSIZE, RLIMIT_CORE};
  std::vector<rlimit> limits = {{setup.limits.processes, setup.limits.processes},
                                {setup.limits.open_files, setup.limits.open_files},
                                {setup.limits.file_bytes, setup.limits.file_bytes},
                                {0, 0}};
  // Sanitizers reserve their shadow memory as data: no data limit fits them.
  if (setup.limits.data_bytes > 0 && !kSanitized) {
    limit_kinds.push_back(RLIMIT_DATA);
    limits.push_back({setup.limits.data_bytes, setup.limits.data_bytes});
  }

  // Landlock sees the new root: everything there may be read, the given programs run, and
  // only the private folder and the devices written.
  std::vector<std::string> run_paths = {"/usr",   "/bin",   "/sbin",   "/lib",
                                        "/lib32", "/lib64", "/libx32", program};
  run_paths.insert(run_paths.end(), setup.run.begin(), setup.run.end());
  std::vector<ConfinementRule> rules = {{"/", ConfinementAccess::kRead},
                                        {kSandboxPrivateFolder, ConfinementAccess::kWrite}};
  for (const std::string& path : run_paths)
    rules.push_back({path.c_str(), ConfinementAccess::kRun});
  for (const std::string& path : setup.devices)
    rules.push_back({path.c_str(), ConfinementAccess::kWrite});

  std::vector<sock_filter> filter = BuildFilter();
  const sock_fprog program_filter{static_cast<unsigned short>(filter.size()), filter.data()};

  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& argument : setup.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : setup.environment)
    envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  int sync[2], error[2];
  if (::pipe2(sync, O_CLOEXEC) != 0) return refuse("no pipe");
  fds.Keep(sync[0]);
  fds.Keep(sync[1]);
  if (::pipe2(error, O_CLOEXEC) != 0) return refuse("no pipe");
  fds.Keep(error[0]);
  const int error_write = fds.Keep(Above(error[1], floor));
  // The parent must hold no write end: the program's exec is seen as the pipe's end.
  ::close(error[1]);
  if (error_write < 0) return refuse("no pipe");

  const ChildPlan plan{sync[0],
                       sync[1],
                       error_write,
                       raw.data(),
                       raw.size(),
                       sources.data(),
                       private_target.c_str(),
                       private_options.c_str(),
                       proc_target.c_str(),
                       switch_user,
                       uid,
                       gid,
                       descriptors.data(),
                       count,
                       limits.data(),
                       limit_kinds.data(),
                       limits.size(),
                       rules.data(),
                       rules.size(),
                       &program_filter,
                       program.c_str(),
                       argv.data(),
                       envp.data()};

  const long flags = CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC |
                     CLONE_NEWUTS | CLONE_NEWCGROUP | SIGCHLD;
  const long cloned = ::syscall(SYS_clone, flags, nullptr, nullptr, nullptr, nullptr);
  if (cloned == 0) RunChild(plan);
  if (cloned < 0) {
    return refuse(
        std::string("the system gives it no namespaces of its own: ") + std::strerror(errno), true);
  }
  const pid_t pid = static_cast<pid_t>(cloned);
  const auto reap = [pid] {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  };
  // The child's ends are the child's.
  ::close(sync[0]);
  ::close(error_write);
  for (int& fd : fds.list)
    if (fd == sync[0] || fd == error_write) fd = -1;

  const std::string proc = "/proc/" + std::to_string(pid) + "/";
  bool mapped = false;
  if (switch_user) {
    const std::string map =
        "0 0 1\n" + std::to_string(kOverflowId) + " " + std::to_string(kOverflowId) + " 1\n";
    mapped = WriteFile(proc + "uid_map", map) && WriteFile(proc + "gid_map", map);
  } else {
    mapped = WriteFile(proc + "setgroups", "deny") &&
             WriteFile(proc + "uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
             WriteFile(proc + "gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
  }
  if (!mapped) {
    reap();
    return refuse("the system refused its user namespace a user", true);
  }
  const char go = 1;
  if (::write(sync[1], &go, 1) != 1) {
    reap();
    return refuse("its start could not be confirmed");
  }
  // Nothing comes when the program runs: the pipe closed at exec.
  int32_t report[2] = {0, 0};
  size_t got = 0;
  while (got < sizeof report) {
    const ssize_t n = ::read(error[0], reinterpret_cast<char*>(report) + got, sizeof report - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got == 0) return pid;
  reap();
  std::string why = StepText(report[0]);
  if (got == sizeof report && report[1] != 0) why += std::string(": ") + std::strerror(report[1]);
  // Only the exec itself is the program's; every step before it is the sandbox's.
  return refuse(why, report[0] != kStepExec);
}

}  // namespace platform::base
