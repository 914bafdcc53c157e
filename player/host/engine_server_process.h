// Starting and ending the engine server program. The server gets its standard input,
// output and error as pipes, and its two channels as Unix stream sockets at fixed
// descriptors: 3 the commands it reads, 4 the replies it writes (5 is kept for the window
// connection). Everything else the browser holds is closed on exec.
//
// Handshake: the browser writes 3 and 4 as two 4-byte values and a console byte (1: no
// Java log wanted, the server then sends its output to /dev/null) on the server's standard
// input; the server answers 42 as 4 bytes on its standard output.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace plenar {

inline constexpr int kServerCommandFd = 3;
inline constexpr int kServerReplyFd = 4;
inline constexpr int kServerWindowFd = 5;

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
