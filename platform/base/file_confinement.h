// Confinement of the calling thread, and of every thread and program it starts from then on,
// to named folders, through the kernel's Landlock rules: what is not granted is refused
// whatever the process's own code or a runtime inside it does, and no later call can
// widen it. Where the kernel supports it, TCP connects and binds are refused too, and
// signals and abstract Unix sockets reach no process outside the confinement.
//
// The rules hold for threads made after the call only: confine while the process has one
// thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform::base {

struct FileConfinement {
  // Folders (or single files) whose contents may be read; programs and libraries under
  // `run` may also be executed and mapped as code.
  std::vector<std::string> read;
  std::vector<std::string> run;
  // Folders in which anything may be made, written and removed; single files (such as
  // /dev/null) may be written.
  std::vector<std::string> write;
};

enum class ConfineResult {
  kConfined,     // the rules hold
  kUnsupported,  // the kernel has no Landlock (or it is turned off): nothing changed
  kFailed,       // the kernel refused the rules: nothing changed
};

// The Landlock version the kernel offers; 0 when none.
int LandlockAbi();

// Applies the rules to the calling thread. A path that does not exist is left out. `said`
// (optional) receives a line for the log about what holds.
ConfineResult ConfineFiles(const FileConfinement& rules, std::string* said = nullptr);

// The same rules as plain data, for a child cloned from a process with many threads: the
// call below reads only its arguments and makes system calls through syscall(2), taking no
// lock and allocating nothing (sanitizers' included).
enum class ConfinementAccess { kRead, kRun, kWrite };
struct ConfinementRule {
  const char* path;
  ConfinementAccess access;
};
ConfineResult ApplyFileConfinement(const ConfinementRule* rules, size_t count);

}  // namespace platform::base
