/*
 * Allocates, measures and frees length-prefixed UTF-16 texts and converts them to and from UTF-8.
 * Each allocation ends in AllocBytes, which returns a pointer just past the prefix; freeing and
 * measuring step back over that prefix through BlockOf, so they accept only null or pointers made
 * here. The length comes from the prefix, so embedded NULs survive.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace platform::com {
namespace {

// Layout: uint32 byte length, the text, two NUL bytes. The BSTR points at the text.
constexpr size_t kPrefix = sizeof(uint32_t);
// Texts longer than this are refused as out of memory, so that byte counts fit a uint32.
constexpr uint32_t kMaxBytes = 0x7FFFFFF0;

// Three code units give bytes = 6 and a block of 4 + 6 + 2 = 12; the stored length leaves out the
// terminator.
BSTR AllocBytes(const void* data, uint32_t bytes) {
  if (bytes > kMaxBytes) return nullptr;
  auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + 2));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, kPrefix);
  if (data)
    std::memcpy(block + kPrefix, data, bytes);
  else
    std::memset(block + kPrefix, 0, bytes);
  block[kPrefix + bytes] = 0;
  block[kPrefix + bytes + 1] = 0;
  return reinterpret_cast<BSTR>(block + kPrefix);
}

// Callers check for null first, as stepping back from it gives no valid address.
char* BlockOf(BSTR s) { return reinterpret_cast<char*>(s) - kPrefix; }

// Appends one code point as UTF-8.
void PutUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC, for example, becomes E2 82 AC.
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  const size_t length = OleStrLen(text);
  // Tested before the cast, which would cut a larger size_t down to 32 bits.
  if (length > kMaxBytes / 2) return nullptr;
  return SysAllocStringLen(text, static_cast<uint32_t>(length));
}

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
  // Tested before doubling, which could wrap: 0x80000001 * 2 would become 2.
  if (length > kMaxBytes / 2) return nullptr;
  return AllocBytes(text, length * 2);
}

BSTR SysAllocStringByteLen(const char* bytes, uint32_t byte_length) {
  return AllocBytes(bytes, byte_length);
}

bool SysReAllocString(BSTR* bstr, const OLECHAR* text) {
  if (!bstr) return false;
  // Copying before freeing lets text point into the old *bstr and keeps the old value on failure.
  BSTR copy = SysAllocString(text);
  // A null text legitimately yields a null copy, so *bstr ends up null and the call succeeds.
  if (text && !copy) return false;
  SysFreeString(*bstr);
  *bstr = copy;
  return true;
}

bool SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, uint32_t length) {
  if (!bstr) return false;
  BSTR copy = SysAllocStringLen(text, length);
  // Here a null text gives a zero-filled block, so a null copy always means failure.
  if (!copy) return false;
  SysFreeString(*bstr);
  *bstr = copy;
  return true;
}

void SysFreeString(BSTR bstr) {
  if (bstr) std::free(BlockOf(bstr));
}

uint32_t SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  uint32_t bytes = 0;
  std::memcpy(&bytes, BlockOf(bstr), kPrefix);
  return bytes;
}

// An odd byte length rounds down: 5 bytes count as 2 units.
uint32_t SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / 2; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Bytes outside A to Z must match exactly, so accented letters are not folded.
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

size_t OleStrLen(const OLECHAR* text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, as no sequence yields more units than it has bytes.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<uint8_t>(text[i]);
    char32_t c = 0xFFFD;
    size_t need = 0;
    // The smallest value allowed for the sequence length; it rejects overlong forms such as E0 80
    // 80, which decodes to 0.
    char32_t min = 0;
    if (b0 < 0x80) {
      c = b0;
    } else if (b0 >= 0xC2 && b0 < 0xE0) {
      c = b0 & 0x1F, need = 1, min = 0x80;
    } else if (b0 >= 0xE0 && b0 < 0xF0) {
      c = b0 & 0x0F, need = 2, min = 0x800;
    } else if (b0 >= 0xF0 && b0 < 0xF5) {
      c = b0 & 0x07, need = 3, min = 0x10000;
    }
    // Counts the lead byte and the accepted continuation bytes. A byte that breaks a sequence is
    // not consumed and starts the next round, so E2 82 41 gives one U+FFFD and then 'A'.
    size_t used = 1;
    if (need) {
      bool ok = true;
      for (size_t k = 1; ok && k <= need; ++k) {
        if (i + k >= text.size()) {
          ok = false;
          break;
        }
        const auto b = static_cast<uint8_t>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        c = (c << 6) | (b & 0x3F);
        ++used;
      }
      if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
    } else if (b0 >= 0x80) {
      // Reached by stray continuation bytes and by the lead bytes C0, C1 and F5 to FF.
      c = 0xFFFD;
    }
    i += used;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // The low half was used above, so the loop must not read it again as a lone surrogate.
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // a lone surrogate
    }
    PutUtf8(&out, c);
  }
  return out;
}

BSTR BstrFromUtf8(std::string_view text) {
  const std::u16string wide = Utf8ToUtf16(text);
  if (wide.size() > kMaxBytes / 2) return nullptr;
  // Empty input gives an allocated, zero-length BSTR, so null still signals failure.
  return SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
}

std::u16string_view BstrView(BSTR bstr) {
  if (!bstr) return {};
  // The view borrows the BSTR's memory and is valid only until that is freed.
  return {bstr, SysStringLen(bstr)};
}

std::string BstrToUtf8(BSTR bstr) { return Utf16ToUtf8(BstrView(bstr)); }

}  // namespace platform::com
