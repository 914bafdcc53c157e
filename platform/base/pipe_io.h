// Pipe ends as plain descriptors: made, waited on, read and written. The engine server's
// output reaches the host's console through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::base {

struct PipeEnds {
  int read = -1;
  int write = -1;
};

// A new pipe (close-on-exec ends); false when none can be made.
bool CreatePipe(PipeEnds* ends);
// Closes a descriptor; negative ones are ignored.
void CloseFd(int fd);

enum class PipeWait { kReady, kTimeout, kError };

// Waits up to timeout_ms until one of the read ends has data or has ended; ready[k] then
// says which. kError for a negative descriptor or a failed wait.
PipeWait WaitReadable(std::span<const int> fds, uint32_t timeout_ms, std::span<bool> ready);

// A bound on how long a run of non-blocking sends may wait for the peer to take bytes,
// counted from construction; timeout_ms 0 sets none. A peer that stops reading (hung or
// stopped) must not hold the writer for ever.
class SendDeadline {
 public:
  explicit SendDeadline(uint32_t timeout_ms);
  // Waits until fd can take more bytes: false once the deadline passed (TimedOut() then
  // says so) or the wait failed.
  bool WaitWritable(int fd);
  bool TimedOut() const { return timed_out_; }

 private:
  uint32_t timeout_ms_;
  int64_t deadline_ms_;
  bool timed_out_ = false;
};

// One read of at most size bytes: the count, 0 at the end of the pipe, -1 on error.
int64_t ReadSome(int fd, void* buffer, size_t size);
// Writes every byte (retrying short writes); false on error.
bool WriteAll(int fd, const void* data, size_t size);

}  // namespace platform::base
