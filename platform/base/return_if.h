// The one bail-out of code that reads outside data (decoders, readers of files and pipes):
// a check that fails returns the code the function's interface defines, one line a check.
//
//   RETURN_IF(count > reader.remaining() / kRecordSize, kErrCorrupt);
//   RETURN_IF_ERROR(ReadHeader(reader, &header));  // passes on a non-zero code
//
// Builds without NDEBUG also log each failed check at the debug level with its text and
// file:line, so that a refused input tells which check refused it. Release builds compile
// to the bare test and return: a hostile input takes the same path as before, at no cost.
#pragma once

namespace platform::base {

// Logs "RETURN_IF(condition) at file:line" at the debug level; formats nothing when the
// log drops debug messages.
[[gnu::cold]] void LogReturnIf(const char* condition, const char* file, int line);
// Logs "RETURN_IF_ERROR(expression) = code at file:line" likewise.
[[gnu::cold]] void LogReturnIfError(const char* expression, long long code, const char* file,
                                    int line);

}  // namespace platform::base

#ifdef NDEBUG
#define KVX_LOG_RETURN_IF(condition) ((void)0)
#define KVX_LOG_RETURN_IF_ERROR(expression, code) ((void)0)
#else
#define KVX_LOG_RETURN_IF(condition) ::platform::base::LogReturnIf(condition, __FILE__, __LINE__)
#define KVX_LOG_RETURN_IF_ERROR(expression, code) \
  ::platform::base::LogReturnIfError(expression, code, __FILE__, __LINE__)
#endif

// Returns code from the enclosing function when condition holds.
#define RETURN_IF(condition, code)   \
  do {                               \
    if (condition) {                 \
      KVX_LOG_RETURN_IF(#condition); \
      return (code);                 \
    }                                \
  } while (0)

// Returns the result of expression (an int status, 0 for success) when it is not 0.
#define RETURN_IF_ERROR(expression)                                  \
  do {                                                               \
    const int return_if_error_result_ = (expression);                \
    if (return_if_error_result_ != 0) {                              \
      KVX_LOG_RETURN_IF_ERROR(#expression, return_if_error_result_); \
      return return_if_error_result_;                                \
    }                                                                \
  } while (0)
