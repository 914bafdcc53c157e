/*
 * Filters messages by level and passes the rest to one process-wide sink, or to stderr when none
 * is set. The level is atomic and checked before the mutex, so dropped messages take no lock; the
 * mutex guards both the sink's replacement and its calls.
 */
#include "platform/base/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform::base {
namespace {

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

LogSink& Sink() {
  static LogSink sink;
  return sink;
}

std::atomic<int> g_minimum_level{static_cast<int>(LogLevel::kInfo)};

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug:
      return "debug";
    case LogLevel::kInfo:
      return "info";
    case LogLevel::kWarning:
      return "warning";
    case LogLevel::kError:
      return "error";
  }
  return "?";
}

}  // namespace

void SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink() = std::move(sink);
}

void SetMinimumLogLevel(LogLevel level) { g_minimum_level = static_cast<int>(level); }

bool IsLogged(LogLevel level) { return static_cast<int>(level) >= g_minimum_level.load(); }

void Log(LogLevel level, std::string_view message) {
  if (!IsLogged(level)) return;
  std::lock_guard<std::mutex> lock(SinkMutex());
  // The sink runs with the mutex held, so it must not call SetLogSink or log a message itself.
  if (Sink()) {
    Sink()(level, message);
  } else {
    std::fprintf(stderr, "[%s] %.*s\n", LevelName(level), static_cast<int>(message.size()),
                 message.data());
  }
}

}  // namespace platform::base
