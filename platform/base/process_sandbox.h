// Starting a program that runs code nobody vouches for, confined as tightly as a browser
// confines a page's renderer. The program is born confined (the confinement is made in the
// child before the program's first instruction), so it holds whatever the program is:
//
// - It is process 1 of a process namespace of its own, with user, network, mount, IPC and
//   host-name namespaces of its own: it sees and signals no process outside, has only a
//   loopback that is down, and everything it starts ends when it ends.
// - Its file system is a read-only tree that holds only the paths it was given (links among
//   them kept, their targets added), a /dev with the given devices, a private /proc, and a
//   private folder: a memory file system of bounded size at /tmp, the only place it writes.
// - Landlock repeats the file rules (writes only in the private folder and to devices,
//   programs run only from the run paths) and refuses TCP, outside signals and abstract
//   sockets where the kernel knows those.
// - A system call filter refuses sockets other than Unix ones, ptrace, namespaces and mounts,
//   io_uring (which would pass by the filter), signals to process groups and broadcast, and
//   typing into a terminal.
// - Limits on processes (threads count), open files, file size, and optionally data memory;
//   no core files; no new privileges; when the process that started it runs as root, it runs
//   as the overflow user ("nobody") instead.
// - Its environment is exactly the one given and it holds exactly the given descriptors.
//
// Where the system lacks any of these (no user namespaces, no Landlock, no seccomp filters),
// nothing is started and the refusal says what is missing: the program never runs with less.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::base {

// The private folder inside the sandbox.
inline constexpr char kSandboxPrivateFolder[] = "/tmp";
// Where the program is inside: the folders it came from stay unseen.
inline constexpr char kSandboxProgramFolder[] = "/program";

struct SandboxLimits {
  uint64_t private_bytes = uint64_t{256} << 20;  // the private folder's size
  uint64_t file_bytes = uint64_t{256} << 20;     // the largest file it may write
  uint64_t data_bytes = 0;                       // private writable memory; 0: not limited
  uint64_t processes = 512;                      // processes and threads together
  uint64_t open_files = 1024;
};

struct SandboxSetup {
  // An absolute path; its file is made visible read-only in kSandboxProgramFolder under the
  // same name, and is run there.
  std::string program;
  std::vector<std::string> arguments;  // after the program's own name
  // The whole environment, "NAME=value" each.
  std::vector<std::string> environment;
  // descriptors[k] becomes descriptor k in the program (-1 leaves k closed); every other
  // descriptor is closed.
  std::vector<int> descriptors;
  // Files and folders made visible read-only, at the same place; `run` ones may be executed.
  // A missing path is left out.
  std::vector<std::string> read;
  std::vector<std::string> run;
  // Device files made visible for reading and writing ("/dev/null").
  std::vector<std::string> devices;
  SandboxLimits limits;
};

// Why a program was not started.
struct SandboxRefusal {
  // The system lacks or refused a part of the sandbox (namespaces, a mount, Landlock, the
  // filter); otherwise the program or the caller's part failed (no such program, no pipe).
  bool system = false;
  std::string text;  // one line, naming what is missing or failed
};

// Starts the program confined and returns its process id (a child of the caller, to be
// reaped by it). On refusal returns -1 and, when asked, says why. Thread-safe; the child made
// on the way touches no lock of the caller's.
pid_t StartSandboxed(const SandboxSetup& setup, SandboxRefusal* refusal = nullptr);

// What the system lacks for a sandbox, as StartSandboxed would say it; empty when nothing
// is known to be missing. Checks Landlock and system call filters only (namespaces show
// when a sandbox is made).
std::string SandboxLacks();

}  // namespace platform::base
