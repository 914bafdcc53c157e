// The log sink of the whole system: one line per message, with a level. By default it
// writes to standard error; tests and hosts may install their own sink.
#pragma once

#include <functional>
#include <string_view>

namespace platform::base {

enum class LogLevel { kDebug, kInfo, kWarning, kError };

using LogSink = std::function<void(LogLevel level, std::string_view message)>;

// Installs a sink (an empty function restores the standard-error sink). Thread-safe.
void SetLogSink(LogSink sink);

// Sends one message to the sink. Thread-safe; messages below the minimum level are dropped.
void Log(LogLevel level, std::string_view message);

// Messages below this level are dropped (default kInfo).
void SetMinimumLogLevel(LogLevel level);

// Whether a message of this level would reach the sink: a caller that must build its
// message first asks before it does.
bool IsLogged(LogLevel level);

}  // namespace platform::base
