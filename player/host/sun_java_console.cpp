#include "player/host/sun_java_console.h"

#include <cstring>
#include <string>

#include "platform/base/pipe_io.h"

namespace plenar {
namespace {

namespace pb = platform::base;

constexpr size_t kChunkBytes = 1024;
constexpr uint32_t kLookMs = 100;
// A copy blocked on a full output is abandoned after this long at shut-down.
constexpr uint32_t kJoinMs = 2000;

// One read of at most a chunk, written on; false when the pipe ended or either call failed.
bool CopyChunk(int from, int to) {
  char buffer[kChunkBytes];
  const int64_t n = pb::ReadSome(from, buffer, sizeof buffer);
  return n > 0 && pb::WriteAll(to, buffer, static_cast<size_t>(n));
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
  thread_->Join(kJoinMs);
}

bool CSunJavaConsoleReader::WaitForEnd(uint32_t timeout_ms) {
  return !thread_ || thread_->Join(timeout_ms);
}

uint32_t CSunJavaConsoleReader::Run(std::stop_token stop) {
  if (stdout_pipe_ < 0 || stderr_pipe_ < 0 || output_ < 0) return 0;
  const int pipes[2] = {stdout_pipe_, stderr_pipe_};
  while (!stop.stop_requested()) {
    bool ready[2] = {false, false};
    const pb::PipeWait wait = pb::WaitReadable(pipes, kLookMs, ready);
    if (wait == pb::PipeWait::kError) break;
    if (wait == pb::PipeWait::kTimeout) continue;
    if (ready[0]) {
      if (!CopyChunk(stdout_pipe_, output_)) break;
      if (!ready[1]) continue;
    }
    if (ready[1] && !CopyChunk(stderr_pipe_, output_)) break;
  }
  return 0;
}

CSunJavaConsole::CSunJavaConsole(int stdout_pipe, int stderr_pipe, int output) {
  std::string title = kSunJavaConsoleTitle;
  title.push_back('\n');
  pb::WriteAll(output, title.data(), title.size());
  reader_ = std::make_unique<CSunJavaConsoleReader>(stdout_pipe, stderr_pipe, output);
}

CSunJavaConsole::~CSunJavaConsole() { reader_.reset(); }

}  // namespace plenar
