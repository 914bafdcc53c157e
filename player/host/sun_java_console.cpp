#include "player/host/sun_java_console.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/base/pipe_io.h"

namespace plenar {
namespace {

namespace pb = platform::base;

constexpr size_t kChunkBytes = 1024;
constexpr uint32_t kLookMs = 100;

// Writes every byte, waiting for room in looks of 100 ms, and giving up at the first look
// that finds none once a stop is asked for: a full output (nobody reads the host's standard error) must never keep the
// thread past the console's end. Writes of at most a chunk, below the size a pipe that
// has room takes whole. False when stopped or on error.
bool WriteUnlessStopped(int to, const char* data, size_t size, const std::stop_token& stop) {
  while (size > 0) {
    pollfd poll_fd = {to, POLLOUT, 0};
    const int ready = ::poll(&poll_fd, 1, static_cast<int>(kLookMs));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (poll_fd.revents & (POLLERR | POLLNVAL)) != 0) return false;
    if (ready == 0) {
      if (stop.stop_requested()) return false;
      continue;
    }
    const ssize_t n = ::write(to, data, std::min(size, kChunkBytes));
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// One read of at most a chunk, written on; false when the pipe ended, either call failed
// or a stop was asked for.
bool CopyChunk(int from, int to, const std::stop_token& stop) {
  char buffer[kChunkBytes];
  const int64_t n = pb::ReadSome(from, buffer, sizeof buffer);
  return n > 0 && WriteUnlessStopped(to, buffer, static_cast<size_t>(n), stop);
}

}  // namespace

CSunJavaConsoleReader::CSunJavaConsoleReader(int stdout_pipe, int stderr_pipe, int output)
    : stdout_pipe_(stdout_pipe), stderr_pipe_(stderr_pipe), output_(output) {
  thread_ = pb::Thread::Create([this](std::stop_token stop) { return Run(stop); });
  if (thread_) thread_->Resume();
}

CSunJavaConsoleReader::~CSunJavaConsoleReader() {
  if (!thread_) return;
  thread_->RequestStop();
  // Every wait of the thread ends at a stop within a look, so this join is short; a
  // thread left running would read a freed reader and descriptors that may be reused.
  thread_->Join(pb::kWaitInfinite);
}

bool CSunJavaConsoleReader::WaitForEnd(uint32_t timeout_ms) {
  return !thread_ || thread_->Join(timeout_ms);
}

uint32_t CSunJavaConsoleReader::Run(std::stop_token stop) {
  if (output_ < 0) return 0;
  // The title goes out here, not on the caller's thread, which a full output would block.
  std::string title = kSunJavaConsoleTitle;
  title.push_back('\n');
  if (!WriteUnlessStopped(output_, title.data(), title.size(), stop)) return 0;
  if (stdout_pipe_ < 0 || stderr_pipe_ < 0) return 0;
  const int pipes[2] = {stdout_pipe_, stderr_pipe_};
  while (!stop.stop_requested()) {
    bool ready[2] = {false, false};
    const pb::PipeWait wait = pb::WaitReadable(pipes, kLookMs, ready);
    if (wait == pb::PipeWait::kError) break;
    if (wait == pb::PipeWait::kTimeout) continue;
    if (ready[0]) {
      if (!CopyChunk(stdout_pipe_, output_, stop)) break;
      if (!ready[1]) continue;
    }
    if (ready[1] && !CopyChunk(stderr_pipe_, output_, stop)) break;
  }
  return 0;
}

CSunJavaConsole::CSunJavaConsole(int stdout_pipe, int stderr_pipe, int output) {
  reader_ = std::make_unique<CSunJavaConsoleReader>(stdout_pipe, stderr_pipe, output);
}

CSunJavaConsole::~CSunJavaConsole() { reader_.reset(); }

}  // namespace plenar
