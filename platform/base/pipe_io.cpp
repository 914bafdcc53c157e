/*
 * Creates pipes and moves bytes through file descriptors, with the waits a caller needs before
 * reading or sending. Polls, reads and writes interrupted by a signal (EINTR) are retried rather
 * than reported as failures. SendDeadline holds one time limit for a whole send, however many
 * waits it takes.
 */
#include "platform/base/pipe_io.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace platform::base {

bool CreatePipe(PipeEnds* ends) {
  int fds[2];
  if (!ends || ::pipe2(fds, O_CLOEXEC) != 0) return false;
  ends->read = fds[0];
  ends->write = fds[1];
  return true;
}

void CloseFd(int fd) {
  if (fd >= 0) ::close(fd);
}

PipeWait WaitReadable(std::span<const int> fds, uint32_t timeout_ms, std::span<bool> ready) {
  if (ready.size() < fds.size()) return PipeWait::kError;
  std::vector<pollfd> polls;
  for (int fd : fds) {
    if (fd < 0) return PipeWait::kError;
    polls.push_back({fd, POLLIN, 0});
  }
  int n;
  do {
    // A timeout of 0xFFFFFFFF becomes -1 here, which poll takes as no limit.
    n = ::poll(polls.data(), polls.size(), static_cast<int>(timeout_ms));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return PipeWait::kError;
  // A hang-up or an error counts as ready, so that the caller's next read finds it out.
  for (size_t k = 0; k < fds.size(); ++k)
    ready[k] = (polls[k].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
  return n == 0 ? PipeWait::kTimeout : PipeWait::kReady;
}

namespace {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SendDeadline::SendDeadline(uint32_t timeout_ms)
    : timeout_ms_(timeout_ms), deadline_ms_(SteadyMs() + timeout_ms) {}

bool SendDeadline::WaitWritable(int fd) {
  for (;;) {
    int wait_ms = -1;
    if (timeout_ms_ != 0) {
      // Measured anew on each pass, so an interrupted poll cannot stretch the limit; after a poll
      // that expires, the next pass sets timed_out_.
      const int64_t left = deadline_ms_ - SteadyMs();
      if (left <= 0) {
        timed_out_ = true;
        return false;
      }
      wait_ms = static_cast<int>(left);
    }
    pollfd poll_fd = {fd, POLLOUT, 0};
    const int n = ::poll(&poll_fd, 1, wait_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // An error or hang-up is ready too: the next send reports it.
    if (n > 0) return true;
  }
}

int64_t ReadSome(int fd, void* buffer, size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take only part of the data: of 10 bytes with 4 taken, the loop goes on at the
    // fifth with 6 left.
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace platform::base
