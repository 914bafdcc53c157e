/*
 * Puts condition, place and streamed reason into one log line and aborts; the destructor does this
 * because only there has the whole reason been streamed.
 */
#include "platform/base/check.h"

#include <cstdlib>
#include <string>

#include "platform/base/log.h"

namespace platform::base::check_internal {

CheckFailure::CheckFailure(const char* condition, const char* file, int line)
    : condition_(condition), file_(file), line_(line) {}

CheckFailure::~CheckFailure() {
  std::string message =
      std::string("CHECK(") + condition_ + ") failed at " + file_ + ":" + std::to_string(line_);
  const std::string why = why_.str();
  if (!why.empty()) message += ": " + why;
  Log(LogLevel::kError, message);
  std::abort();
}

}  // namespace platform::base::check_internal
