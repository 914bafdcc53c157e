/*
 * Tests, fills and rewrites 8-bit strings and converts them to and from two reversible forms. The
 * separator functions lean on the blank test, and the backslash pair only fixes their character.
 * Each encoding is a pair of loops that must mirror each other: both cipher loops have to step the
 * key identically, and the text decoder relies on the length prefix to undo the encoder's padding.
 */
#include "desktop/controls/string_helpers.h"

#include "platform/forms/conversions.h"
#include "platform/forms/exceptions.h"

namespace brindle {

using platform::forms::EConvertError;

bool IsBlank(std::string_view s) {
  for (char c : s) {
    if (c != ' ') return false;
  }
  return true;
}

std::string StringOfChars(int count, char ch) {
  // The sign is tested before the cast, since a negative count turned into size_t would ask for a
  // huge string.
  return count > 0 ? std::string(static_cast<size_t>(count), ch) : std::string();
}

std::string AddTrailing(std::string_view s, char separator) {
  // The blank test also keeps back() from running on an empty view, which is undefined.
  if (!IsBlank(s) && s.back() == separator) return std::string(s);
  return std::string(s) + separator;
}

std::string RemoveTrailing(std::string_view s, char separator) {
  if (!IsBlank(s) && s.back() == separator) s.remove_suffix(1);
  return std::string(s);
}

std::string AddBackslash(std::string_view s) { return AddTrailing(s, '\\'); }

std::string RemoveBackslash(std::string_view s) { return RemoveTrailing(s, '\\'); }

namespace {

constexpr uint32_t kMultiplier = 45524;
constexpr uint32_t kIncrement = 79585;

uint8_t KeyByte(uint32_t r) { return static_cast<uint8_t>(r >> 8); }

}  // namespace

std::string EncryptString(std::string_view s, uint32_t key) {
  std::string out(s.size(), '\0');
  uint32_t r = key;
  for (size_t i = 0; i < s.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(s[i]) ^ KeyByte(r);
    out[i] = static_cast<char>(c);
    // The key steps on the cipher byte. Key 0x1200 turns 'A' (0x41) into 0x53, and the next key is
    // (0x53 + 0x1200) * 45524 + 79585 = 213632669, whose key byte is 0xC6.
    r = (c + r) * kMultiplier + kIncrement;
  }
  return out;
}

std::string DecryptString(std::string_view s, uint32_t key) {
  std::string out(s.size(), '\0');
  uint32_t r = key;
  for (size_t i = 0; i < s.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    out[i] = static_cast<char>(c ^ KeyByte(r));
    // Here the cipher byte is the input c; stepping on out[i] instead would lose the key after the
    // first byte.
    r = (c + r) * kMultiplier + kIncrement;
  }
  return out;
}

std::string TextEncode(std::string_view s) {
  std::string data(s);
  if (data.empty()) {
    data = std::string("  \0", 3);
  } else {
    // One byte gets 2 spaces, two get 1, three get none. An empty string must not come here,
    // because size() - 1 would wrap.
    data.append(2 - (data.size() - 1) % 3, ' ');
  }
  // Counts s without its padding, so that the decoder knows where to cut.
  std::string out = std::to_string(s.size()) + ":";
  for (size_t i = 0; i < data.size(); i += 3) {
    const uint32_t v = (static_cast<uint32_t>(static_cast<uint8_t>(data[i])) << 16) |
                       (static_cast<uint32_t>(static_cast<uint8_t>(data[i + 1])) << 8) |
                       static_cast<uint8_t>(data[i + 2]);
    out += static_cast<char>(48 + (v >> 18));
    out += static_cast<char>(48 + ((v >> 12) & 63));
    out += static_cast<char>(48 + ((v >> 6) & 63));
    out += static_cast<char>(48 + (v & 63));
  }
  return out;
}

std::string TextDecode(std::string_view s) {
  const size_t colon = s.find(':');
  const std::string_view prefix =
      colon == std::string_view::npos ? std::string_view() : s.substr(0, colon);
  const int32_t length = platform::forms::StrToInt(prefix);
  const std::string_view text = s.substr(colon + 1);
  // Whole groups keep text[i + 3] in range in the loop below.
  if (text.empty() || text.size() % 4 != 0) {
    throw EConvertError("Truncated encoded text");
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    // Characters outside '0'..'o' decode by the same arithmetic, modulo 2^32.
    const auto six = [&](size_t k) {
      return static_cast<uint32_t>(static_cast<uint8_t>(text[i + k])) - 48u;
    };
    const uint32_t v = (six(0) << 18) + (six(1) << 12) + (six(2) << 6) + six(3);
    out += static_cast<char>((v >> 16) & 255);
    out += static_cast<char>((v >> 8) & 255);
    out += static_cast<char>(v & 255);
  }
  if (length < 0) return "";
  // Drops the padding: "abcd" decodes to six bytes and is cut to 4. A length beyond the decoded
  // bytes changes nothing.
  if (static_cast<size_t>(length) < out.size()) out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace brindle
