/*
 * Converts result codes and GUIDs to text, parses GUID text and orders GUIDs. ParseGuid checks the
 * length and hyphens first, then reads fixed columns through ReadHex, and it accepts what
 * FormatGuid prints.
 */
#include "platform/com/types.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace platform::com {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos] into value.
bool ReadHex(std::string_view text, size_t pos, int digits, uint64_t* value) {
  // Each digit shifts the total by four bits: 1F gives 1 * 16 + 15 = 31. The caller must make sure
  // the digits lie inside text, since indexing is unchecked.
  uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    const int d = HexDigit(text[pos + i]);
    if (d < 0) return false;
    v = v * 16 + d;
  }
  *value = v;
  return true;
}

}  // namespace

std::string FormatHresult(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
  return text;
}

bool operator<(const GUID& a, const GUID& b) {
  // Data4 decides only when the first three fields tie, so two GUIDs are unordered exactly when
  // they are equal.
  return std::tie(a.Data1, a.Data2, a.Data3) < std::tie(b.Data1, b.Data2, b.Data3) ||
         (std::tie(a.Data1, a.Data2, a.Data3) == std::tie(b.Data1, b.Data2, b.Data3) &&
          std::lexicographical_compare(a.Data4, a.Data4 + 8, b.Data4, b.Data4 + 8));
}

std::optional<GUID> ParseGuid(std::string_view text) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  // xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
    return std::nullopt;
  // The length is now 36, so the fixed offsets below stay in range.
  GUID g;
  uint64_t v = 0;
  if (!ReadHex(text, 0, 8, &v)) return std::nullopt;
  g.Data1 = static_cast<uint32_t>(v);
  if (!ReadHex(text, 9, 4, &v)) return std::nullopt;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ReadHex(text, 14, 4, &v)) return std::nullopt;
  g.Data3 = static_cast<uint16_t>(v);
  // Column 23 is a hyphen, hence the step from 21 to 24.
  static constexpr size_t kByteAt[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kByteAt[i], 2, &v)) return std::nullopt;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  return g;
}

std::string FormatGuid(const GUID& g) {
  // The text takes 38 characters and a NUL.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

}  // namespace platform::com
