// The exception classes of the desktop framework. Brindle's libraries report failures by
// throwing these; every one derives from `Exception`, whose message is plain English text.
// Readers of outside data (form files, streams, conversions) throw only these classes, so
// a caller that catches `Exception` sees every failure of bad input.
#pragma once

#include <stdexcept>
#include <string>

namespace platform::forms {

// The base of every framework exception; `Message()` is the text the user would see.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A text does not convert to the asked type, or an object cannot be assigned to another.
class EConvertError : public Exception {
  using Exception::Exception;
};

// Invalid floating point operation (rounding a NaN or a value beyond 64 bits).
class EInvalidOp : public Exception {
  using Exception::Exception;
};

// An object cast to a class it does not belong to ("Invalid class typecast").
class EInvalidCast : public Exception {
  using Exception::Exception;
};

// A floating-point division by zero.
class EZeroDivide : public Exception {
  using Exception::Exception;
};

// Errors of the stream classes: short reads and writes, files that cannot be opened.
class EStreamError : public Exception {
  using Exception::Exception;
};
class EFileStreamError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFCreateError : public EFileStreamError {
  using EFileStreamError::EFileStreamError;
};
class EFOpenError : public EFileStreamError {
  using EFileStreamError::EFileStreamError;
};
class EFilerError : public EStreamError {
  using EStreamError::EStreamError;
};
class EReadError : public EFilerError {
  using EFilerError::EFilerError;
};
class EWriteError : public EFilerError {
  using EFilerError::EFilerError;
};
class EClassNotFound : public EFilerError {
  using EFilerError::EFilerError;
};

// Index errors of the list classes.
class EListError : public Exception {
  using Exception::Exception;
};
class EStringListError : public Exception {
  using Exception::Exception;
};
class EBitsError : public Exception {
  using Exception::Exception;
};

// Invalid or duplicate component names and similar misuse of components.
class EComponentError : public Exception {
  using Exception::Exception;
};

// A variant was converted to a kind its value cannot take (null to a number).
class EVariantError : public Exception {
  using Exception::Exception;
};

// A published property was used with a value of the wrong kind or out of its range.
class EPropertyError : public Exception {
  using Exception::Exception;
};

// Messages of the framework that other modules repeat in their own errors.
inline constexpr const char kSFOpenError[] = "Cannot open file %s";
inline constexpr const char kSFCreateError[] = "Cannot create file %s";
inline constexpr const char kSReadError[] = "Stream read error";
inline constexpr const char kSWriteError[] = "Stream write error";
inline constexpr const char kSListIndexError[] = "List index out of bounds (%d)";
inline constexpr const char kSInvalidFloat[] = "'%s' is not a valid floating point value";
inline constexpr const char kSInvalidInteger[] = "'%s' is not a valid integer value";
inline constexpr const char kSUnknownUser[] = "(Unknown)";

}  // namespace platform::forms
