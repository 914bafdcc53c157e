/*
 * Changes letter case, classifies code points and converts between UTF-8 and code page 437. The
 * string functions walk their input one code point at a time: MapText feeds the case functions,
 * which ask the C library with the locale ThreadLocale picks for that call, while the code page
 * functions go through iconv. Code points that stand for undecodable bytes are kept away from both
 * the locale and iconv. The cached locale and the two converters are held per thread, so calls
 * need no lock.
 */
#include "platform/forms/locale_text.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>

#include "platform/forms/text_utils.h"

namespace platform::forms {
namespace {

// The thread's locale for the _l functions; the process's when the thread has none.
locale_t ThreadLocale() {
  locale_t l = uselocale(static_cast<locale_t>(0));
  if (l != LC_GLOBAL_LOCALE) return l;
  // LC_GLOBAL_LOCALE is not a valid argument for the _l functions, so a real locale object with
  // the same LC_CTYPE name stands in for it. It is rebuilt only when setlocale reports another
  // name.
  thread_local locale_t global = static_cast<locale_t>(0);
  thread_local std::string global_name;
  const char* name = setlocale(LC_CTYPE, nullptr);
  const std::string current = name ? name : "C";
  if (global == static_cast<locale_t>(0) || current != global_name) {
    if (global != static_cast<locale_t>(0)) freelocale(global);
    global = newlocale(LC_CTYPE_MASK, current.c_str(), static_cast<locale_t>(0));
    if (global == static_cast<locale_t>(0)) global = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    // Records the requested name even after the fallback to "C", so a name newlocale refuses is
    // not tried again on each call.
    global_name = current;
  }
  return global;
}

bool Escaped(uint32_t c) { return c >= kEscapedByteBase + 0x80 && c <= kEscapedByteBase + 0xFF; }

template <class F>
std::string MapText(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    const uint32_t c = DecodeUtf8(s, &pos);
    AppendUtf8(Escaped(c) ? c : f(c), &out);
  }
  return out;
}

iconv_t Converter(bool to_oem) {
  // An iconv descriptor carries conversion state and must not be used by two threads at once,
  // hence one pair per thread. A failed open leaves (iconv_t)-1, which the callers test for.
  thread_local iconv_t to = iconv_open("CP437", "UTF-8");
  thread_local iconv_t from = iconv_open("UTF-8", "CP437");
  return to_oem ? to : from;
}

}  // namespace

uint32_t CharUpper(uint32_t c) {
  if (Escaped(c) || c > 0x10FFFF) return c;
  return static_cast<uint32_t>(towupper_l(static_cast<wint_t>(c), ThreadLocale()));
}

uint32_t CharLower(uint32_t c) {
  if (Escaped(c) || c > 0x10FFFF) return c;
  return static_cast<uint32_t>(towlower_l(static_cast<wint_t>(c), ThreadLocale()));
}

bool IsCharUpper(uint32_t c) {
  return !Escaped(c) && c <= 0x10FFFF && iswupper_l(static_cast<wint_t>(c), ThreadLocale());
}
bool IsCharLower(uint32_t c) {
  return !Escaped(c) && c <= 0x10FFFF && iswlower_l(static_cast<wint_t>(c), ThreadLocale());
}
bool IsCharAlpha(uint32_t c) {
  return !Escaped(c) && c <= 0x10FFFF && iswalpha_l(static_cast<wint_t>(c), ThreadLocale());
}
bool IsCharAlphaNumeric(uint32_t c) {
  return !Escaped(c) && c <= 0x10FFFF && iswalnum_l(static_cast<wint_t>(c), ThreadLocale());
}

std::string AnsiUpperCase(std::string_view s) { return MapText(s, CharUpper); }
std::string AnsiLowerCase(std::string_view s) { return MapText(s, CharLower); }

std::string CharToOem(std::string_view utf8) {
  iconv_t cd = Converter(true);
  std::string out;
  size_t pos = 0;
  while (pos < utf8.size()) {
    const size_t start = pos;
    const uint32_t c = DecodeUtf8(utf8, &pos);
    // ASCII is the same in both encodings and skips iconv.
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    char in_buf[4];
    const size_t in_len = pos - start;
    std::copy(utf8.begin() + static_cast<std::ptrdiff_t>(start),
              utf8.begin() + static_cast<std::ptrdiff_t>(pos), in_buf);
    char out_buf[4];
    char* in_ptr = in_buf;
    char* out_ptr = out_buf;
    size_t in_left = in_len, out_left = sizeof(out_buf);
    // Puts the converter back in its initial state, so one character's outcome cannot affect the
    // next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // The result must be exactly one byte. U+00E9 goes in as C3 A9 and comes out as 82; a
    // character iconv refuses, or an escaped byte, gives '?'.
    const bool ok = cd != reinterpret_cast<iconv_t>(-1) && !Escaped(c) &&
                    iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1) &&
                    out_ptr - out_buf == 1;
    out += ok ? out_buf[0] : '?';
  }
  return out;
}

std::string OemToChar(std::string_view oem) {
  iconv_t cd = Converter(false);
  std::string out;
  for (char byte : oem) {
    if (static_cast<uint8_t>(byte) < 0x80) {
      out += byte;
      continue;
    }
    char in_buf[1] = {byte};
    // One code page byte can grow to several in UTF-8: 82 becomes the two bytes C3 A9.
    char out_buf[8];
    char* in_ptr = in_buf;
    char* out_ptr = out_buf;
    size_t in_left = 1, out_left = sizeof(out_buf);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (cd != reinterpret_cast<iconv_t>(-1) &&
        iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1)) {
      out.append(out_buf, static_cast<size_t>(out_ptr - out_buf));
    } else {
      out += '?';
    }
  }
  return out;
}

}  // namespace platform::forms
