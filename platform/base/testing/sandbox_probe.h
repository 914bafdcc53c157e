// What hostile code inside a sandbox would try, one attempt at a time, each named
// "what:argument" and answered with "ok" (or what it found) or the error's name (ENOENT).
// Tests run the attempts inside sandboxes (kvx_sandbox_probe, or a stand-in engine server)
// and compare the answers with what must hold.
//
// Attempts: read:PATH, write:PATH, list:PATH, lines:PATH (how many lines it has) for files;
// unix:PATH, abstract:NAME, tcp:PORT, udp:PORT (loopback), socket:inet|inet6|netlink|packet|
// unix; kill:PID (signal 0), ptrace (a child of its own), unshare, io-uring, tiocsti,
// run-copy:PROGRAM (a copy in $TMPDIR); env (the variables' names), getenv:NAME (its value,
// or "unset"), fds (open descriptors), fd-files (what they refer to), processes (in /proc),
// pid, uid, caps; leave:SECONDS (sleep in a new session and as an orphan), fill:BYTES (into
// one file of $TMPDIR: "WRITTEN WHY"), sparse:OFFSET (one byte that far into a file),
// forks:N (waiting children until one fails: "MADE WHY"), threads:N (the same with threads).
#pragma once

#include <string>

namespace platform::base::testing {

std::string TryAttempt(const std::string& attempt);

// The open descriptors, comma-separated.
std::string OpenDescriptors();

}  // namespace platform::base::testing
