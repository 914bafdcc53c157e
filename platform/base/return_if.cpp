/*
 * Formats the debug lines for the failed-check macros, asking the log's level before joining
 * strings so that a dropped message costs no allocation.
 */
#include "platform/base/return_if.h"

#include <string>

#include "platform/base/log.h"

namespace platform::base {

void LogReturnIf(const char* condition, const char* file, int line) {
  if (!IsLogged(LogLevel::kDebug)) return;
  Log(LogLevel::kDebug,
      std::string("RETURN_IF(") + condition + ") at " + file + ":" + std::to_string(line));
}

// The macro's int result widens to code without loss.
void LogReturnIfError(const char* expression, long long code, const char* file, int line) {
  if (!IsLogged(LogLevel::kDebug)) return;
  Log(LogLevel::kDebug, std::string("RETURN_IF_ERROR(") + expression + ") = " +
                            std::to_string(code) + " at " + file + ":" + std::to_string(line));
}

}  // namespace platform::base
