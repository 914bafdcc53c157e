// Starting and ending the engine server program. The server gets its standard input,
// output and error as pipes, and its two channels as Unix stream sockets at fixed
// descriptors: 3 the commands it reads, 4 the replies it writes (5 is kept for the window
// connection), and at 6 the player's settings as they were when it started (a sealed
// memory file it may only read). It holds no other descriptor of the browser's.
//
// The server runs a page's code, so it starts in a sandbox (platform/base/process_sandbox.h):
// it sees the system's libraries, fonts and the JDK's own files only, writes only a private
// folder of at most 256 MiB, reaches no socket, process, display or bus of the user's, and all
// it starts ends with it. Its environment holds the locale, the time zone, the Java tool
// options and the sanitizers' options of the browser's, the JDK as resolved (PLENAR_JVM), and
// HOME and TMPDIR naming its private folder; nothing else. Where the system cannot make the
// sandbox, no server starts (EngineServerRefusal says why).
//
// Handshake: the browser writes 3 and 4 as two 4-byte values and a console byte (1: no
// Java log wanted, the server then sends its output to /dev/null) on the server's standard
// input; the server answers 42 as 4 bytes on its standard output.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace plenar {

inline constexpr int kServerCommandFd = 3;
inline constexpr int kServerReplyFd = 4;
inline constexpr int kServerWindowFd = 5;
inline constexpr int kServerSettingsFd = 6;

// The most settings text a server reads.
inline constexpr size_t kServerSettingsLimit = size_t{1} << 20;

// The engine server program beside the library (or program) this code is linked into;
// empty when that cannot be found.
std::string EngineExePath();

// The browser's ends of a started server.
struct CEngineServerProcess {
  pid_t pid = -1;
  int command = -1;      // requests go here
  int reply = -1;        // answers come from here
  int stdout_read = -1;  // the server's output, kept only for the Java console
  int stderr_read = -1;
};

// Spawns the program and completes the handshake, waiting at most timeout_ms for the
// answer. On any failure a spawned server is killed and reaped, every descriptor closed,
// and false returned. With java_log false the output pipes are closed once the server
// answered. A window connection (the server's end; the caller keeps its own copy) goes
// to the server's descriptor 5.
bool StartEngineServer(const std::string& path, bool java_log, uint32_t timeout_ms,
                       CEngineServerProcess* out, int window_connection = -1);

// Why the last server this process tried to start could not be confined (a line naming
// what the system lacks); empty when the sandbox was made. Thread-safe.
std::string EngineServerRefusal();

// Closes the browser's ends; kills the server when it is still running after the
// command channel ended and its reply channel had timeout_ms to close, then reaps it.
// kill_now skips the wait.
void EndEngineServer(CEngineServerProcess* server, bool kill_now, uint32_t timeout_ms);

// Ends the command channel: a server that has finished its requests then exits. The other
// descriptors stay until the server is reaped.
void CloseEngineServerCommands(CEngineServerProcess* server);

// Waits until every server has exited or the deadline has passed, kills those still running
// then, reaps them all and closes their channels (the output pipes stay for whoever reads
// them). Their exits are waited for together:
// the wait costs the latest of them, not their sum.
void ReapEngineServers(std::span<CEngineServerProcess* const> servers,
                       std::chrono::steady_clock::time_point deadline);

}  // namespace plenar
