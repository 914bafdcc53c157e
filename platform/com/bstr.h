// BSTR: a UTF-16 text in task memory, preceded by its length in bytes (uint32) and
// followed by a NUL code unit. A null BSTR is a valid empty text everywhere. The block is
// malloc'ed, so any copy of this layer may free a BSTR another copy made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/types.h"

namespace platform::com {

using BSTR = OLECHAR*;

// A copy of a NUL-terminated text; null for a null text or when memory runs out.
BSTR SysAllocString(const OLECHAR* text);
// `length` code units copied from text (or left zero-filled for a null text).
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);
// `bytes` bytes copied (or zero-filled), then two NUL bytes; the length is in bytes.
BSTR SysAllocStringByteLen(const char* bytes, uint32_t byte_length);
// Replaces *bstr by a copy of text; false (and *bstr untouched) when memory runs out.
bool SysReAllocString(BSTR* bstr, const OLECHAR* text);
bool SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, uint32_t length);
void SysFreeString(BSTR bstr);
// Length in code units (0 for null); in bytes.
uint32_t SysStringLen(BSTR bstr);
uint32_t SysStringByteLen(BSTR bstr);

// UTF-8 <-> UTF-16. Ill-formed input becomes U+FFFD; never fails otherwise.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// A new BSTR from UTF-8 (null only when memory runs out).
BSTR BstrFromUtf8(std::string_view text);
// The text of a BSTR (null gives ""); the length prefix, not a NUL, ends it.
std::string BstrToUtf8(BSTR bstr);
std::u16string_view BstrView(BSTR bstr);
// Whether two texts are equal when ASCII letters are compared without case (names of
// members, properties and PARAMs).
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
// Length of a NUL-terminated wide text.
size_t OleStrLen(const OLECHAR* text);

// Owns one BSTR (null allowed).
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view utf8) : s_(BstrFromUtf8(utf8)) {}
  explicit Bstr(const OLECHAR* text) : s_(SysAllocString(text)) {}
  Bstr(const Bstr& other)
      : s_(other.s_ ? SysAllocStringLen(other.s_, SysStringLen(other.s_)) : nullptr) {}
  Bstr(Bstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  Bstr& operator=(Bstr other) noexcept {
    std::swap(s_, other.s_);
    return *this;
  }
  ~Bstr() { SysFreeString(s_); }
  static Bstr Adopt(BSTR s) {
    Bstr b;
    b.s_ = s;
    return b;
  }
  BSTR Get() const { return s_; }
  BSTR Detach() { return std::exchange(s_, nullptr); }
  // Frees the held text and gives the slot to an out-parameter.
  BSTR* Put() {
    SysFreeString(std::exchange(s_, nullptr));
    return &s_;
  }
  // A new copy for an out-parameter (null stays null).
  BSTR Copy() const { return s_ ? SysAllocStringLen(s_, SysStringLen(s_)) : nullptr; }
  bool IsNull() const { return s_ == nullptr; }
  uint32_t Length() const { return SysStringLen(s_); }
  std::string Utf8() const { return BstrToUtf8(s_); }

 private:
  BSTR s_ = nullptr;
};

}  // namespace platform::com
