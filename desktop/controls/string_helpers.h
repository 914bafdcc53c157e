// The string routines the control library shares: a blank test, a fill, the
// trailing-separator rules of the path code, and two reversible encodings that the ini
// control applies to stored values (a cipher keyed by an integer and a printable text
// form). All work on 8-bit strings and keep no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brindle {

// True when s is empty or holds only spaces (a tab is not blank).
bool IsBlank(std::string_view s);

// count copies of ch; empty for a count of 0 or less.
std::string StringOfChars(int count, char ch);

// s with one trailing backslash: unchanged when s is not blank and already ends in one,
// otherwise with one appended ("" gives "\", "C:" gives "C:\", "  " gives "  \").
std::string AddBackslash(std::string_view s);
// s without its one trailing backslash; a blank s is returned unchanged.
std::string RemoveBackslash(std::string_view s);
// The same two rules for any final character (the path code uses '/').
std::string AddTrailing(std::string_view s, char separator);
std::string RemoveTrailing(std::string_view s, char separator);

// The running-key cipher: each output byte is the input byte XOR bits 8 to 15 of the key
// R (starting as key), then R = (cipher byte + R) * 45524 + 79585 modulo 2^32. Decrypting
// with the same key restores the text; the length never changes.
std::string EncryptString(std::string_view s, uint32_t key);
std::string DecryptString(std::string_view s, uint32_t key);

// Any bytes as printable text: the length in decimal, a colon, then each group of three
// bytes (the text padded with spaces; the empty text is the group space, space, zero) as
// four characters between '0' and 'o' carrying six bits each. "abc" is "3:HF9S".
std::string TextEncode(std::string_view s);
// The inverse. Throws EConvertError when the part before the first colon is no integer
// (a text without a colon included), and when the part after it is empty or not a whole
// number of four-character groups (truncated input).
std::string TextDecode(std::string_view s);

}  // namespace brindle
