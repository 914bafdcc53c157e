// The console of the engine server's Java output: when the player runs out of process and
// the user asked for the Java log, everything the server writes to its standard output
// and standard error is copied to the host's standard error, under a title line.
#pragma once

#include <memory>

#include "platform/base/thread.h"

namespace plenar {

inline constexpr char kSunJavaConsoleTitle[] = "Korvex Sun Java Console";

// Writes the title line, then copies two pipes to an output in rounds: at most 1024 bytes a
// read, standard output first in each round; waits of 100 ms look for data (and for room
// in a full output) and pace the idle rounds. Ends when a pipe ends or fails, or when
// stopped; a full output never keeps it from stopping.
class CSunJavaConsoleReader {
 public:
  // The descriptors are not owned. The thread starts at once; a negative pipe makes it end
  // after the title, a negative output at once.
  CSunJavaConsoleReader(int stdout_pipe, int stderr_pipe, int output);
  // Stops and joins the thread, without a limit (it stops within a look).
  ~CSunJavaConsoleReader();
  CSunJavaConsoleReader(const CSunJavaConsoleReader&) = delete;
  CSunJavaConsoleReader& operator=(const CSunJavaConsoleReader&) = delete;

  // Waits up to timeout_ms for the thread to end by itself; true when it has.
  bool WaitForEnd(uint32_t timeout_ms);

 private:
  uint32_t Run(std::stop_token stop);

  int stdout_pipe_;
  int stderr_pipe_;
  int output_;
  std::unique_ptr<platform::base::Thread> thread_;
};

class CSunJavaConsole {
 public:
  // Starts the reader, which writes the title line to the output (standard error unless
  // given) first. The pipes are the read ends of the server's output, not owned.
  CSunJavaConsole(int stdout_pipe, int stderr_pipe, int output = 2);
  // Stops the reader and waits for its thread.
  ~CSunJavaConsole();

  CSunJavaConsoleReader* GetReader() const { return reader_.get(); }

 private:
  std::unique_ptr<CSunJavaConsoleReader> reader_;
};

}  // namespace plenar
