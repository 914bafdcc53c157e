#include "platform/net/url.h"

#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::net {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// The parts of a URL that resolution works on.
struct Parts {
  std::string scheme;  // without ":"
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

Parts Split(std::string_view url, bool with_scheme) {
  Parts p;
  if (with_scheme) {
    const size_t colon = url.find(':');
    p.scheme = std::string(url.substr(0, colon));
    url.remove_prefix(colon + 1);
  }
  if (const size_t hash = url.find('#'); hash != std::string_view::npos) {
    p.fragment = std::string(url.substr(hash + 1));
    url = url.substr(0, hash);
  }
  if (const size_t q = url.find('?'); q != std::string_view::npos) {
    p.query = std::string(url.substr(q + 1));
    url = url.substr(0, q);
  }
  if (url.substr(0, 2) == "//") {
    url.remove_prefix(2);
    const size_t slash = url.find('/');
    p.authority = std::string(url.substr(0, slash));
    url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  }
  p.path = std::string(url);
  return p;
}

// Removes "." and ".." segments; ".." never climbs above the root.
std::string RemoveDotSegments(std::string_view path) {
  std::vector<std::string_view> out;
  const bool absolute = !path.empty() && path[0] == '/';
  if (absolute) path.remove_prefix(1);
  bool trailing_slash = false;
  while (true) {
    const size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    trailing_slash = false;
    if (segment == "..") {
      if (!out.empty()) out.pop_back();
      trailing_slash = true;
    } else if (segment == ".") {
      trailing_slash = true;
    } else {
      out.push_back(segment);
    }
    if (last) break;
    path.remove_prefix(slash + 1);
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  if (trailing_slash && !out.empty()) result += '/';
  return result;
}

std::string Compose(const Parts& p) {
  std::string url = p.scheme + ":";
  if (p.authority) url += "//" + *p.authority;
  url += p.path;
  if (p.query) url += "?" + *p.query;
  if (p.fragment) url += "#" + *p.fragment;
  return url;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A browser decodes a host's escapes before it maps the name.
std::string DecodeHostEscapes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::string ResolveUrl(const std::string& base, const std::string& reference) {
  if (!UrlScheme(reference).empty()) return reference;
  if (UrlScheme(base).empty()) return reference;
  const Parts b = Split(base, true);
  Parts r = Split(reference, false);
  Parts t;
  t.scheme = b.scheme;
  t.fragment = r.fragment;
  if (r.authority) {
    t.authority = r.authority;
    t.path = RemoveDotSegments(r.path);
    t.query = r.query;
  } else {
    t.authority = b.authority;
    if (r.path.empty()) {
      t.path = b.path;
      t.query = r.query ? r.query : b.query;
    } else {
      if (r.path[0] == '/') {
        t.path = RemoveDotSegments(r.path);
      } else if (b.authority && b.path.empty()) {
        t.path = RemoveDotSegments("/" + r.path);
      } else {
        const size_t slash = b.path.rfind('/');
        const std::string dir = slash == std::string::npos ? "" : b.path.substr(0, slash + 1);
        t.path = RemoveDotSegments(dir + r.path);
      }
      t.query = r.query;
    }
  }
  return Compose(t);
}

std::string UrlScheme(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    const bool allowed =
        std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!allowed) return {};
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

bool PageMayReach(const std::string& page_url, const std::string& target) {
  return UrlScheme(target) != "file" || UrlScheme(page_url) == "file";
}

std::optional<std::string> PathFromFileUrl(const std::string& url) {
  if (!StartsWithNoCase(url, "file:")) return std::nullopt;
  std::string_view rest(url);
  rest.remove_prefix(5);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !StartsWithNoCase(host, "localhost")) return std::nullopt;
    if (host.size() > 9) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  // A NUL would cut the name short where the file system reads it: another file.
  if (rest.find('\0') != std::string_view::npos) return std::nullopt;
  // A query or fragment is not part of a file's name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    const int hi = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
    const int lo = hi >= 0 ? HexValue(rest[i + 2]) : -1;
    if (lo < 0) {
      path += '%';
      continue;
    }
    const char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::nullopt;
    path += c;
    i += 2;
  }
  return path;
}

std::string FileUrlFromPath(const std::string& absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char ch : absolute_path) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || (c != 0 && std::strchr("-._~/", ch))) {
      url += ch;
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

namespace {

// Longer names are refused before the library sees them: no server is named so.
constexpr size_t kMaxHostBytes = 4096;

// UTS 46 as browsers ask for it: nontransitional both ways, bidi and joiner rules checked,
// no STD3 rules (URL parsing refuses its own set of characters afterwards).
const UIDNA* Uts46() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return idna;
}

// Errors browsers do not act on: hyphens where they stand (CheckHyphens off) and label and
// name lengths (VerifyDnsLength off; an empty label is still refused).
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                    UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

using MapName = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*,
                            UErrorCode*);

std::optional<std::string> MapHost(std::string_view host, MapName map) {
  // A zero byte would end the name early where a resolver reads it.
  if (host.empty() || host.size() > kMaxHostBytes || host.find('\0') != std::string_view::npos)
    return std::nullopt;
  const UIDNA* idna = Uts46();
  if (!idna) return std::nullopt;
  // Punycode takes at most a few bytes per character, and a label's prefix.
  std::string out(4 * host.size() + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = map(idna, host.data(), static_cast<int32_t>(host.size()), out.data(),
                             static_cast<int32_t>(out.size()), &info, &status);
  if (U_FAILURE(status) || length < 0 || static_cast<size_t>(length) > out.size() ||
      (info.errors & ~kIgnoredErrors) != 0)
    return std::nullopt;
  out.resize(static_cast<size_t>(length));
  // What a URL's host may not hold, once mapped.
  for (const char c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || std::strchr("#%/:<>?@[\\]^|", c) != nullptr) return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::string> HostToAscii(std::string_view host) {
  std::optional<std::string> out = MapHost(host, uidna_nameToASCII_UTF8);
  // The mapping writes plain ASCII; anything else is no name to connect to.
  if (out && !IsAscii(*out)) return std::nullopt;
  return out;
}

std::optional<std::string> HostToUnicode(std::string_view host) {
  return MapHost(host, uidna_nameToUnicodeUTF8);
}

std::string FoldText(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&status);
  if (U_FAILURE(status) || text.size() > INT32_MAX / 4) return std::string(text);
  std::string out;
  out.reserve(text.size());
  // Well-formed runs are folded; each byte of an ill-formed sequence is kept as it is.
  std::u16string run, folded;
  auto flush = [&] {
    if (run.empty()) return;
    folded.resize(run.size() * 4 + 16);
    UErrorCode s = U_ZERO_ERROR;
    int32_t n = unorm2_normalize(fold, run.data(), static_cast<int32_t>(run.size()), folded.data(),
                                 static_cast<int32_t>(folded.size()), &s);
    if (s == U_BUFFER_OVERFLOW_ERROR) {
      folded.resize(static_cast<size_t>(n));
      s = U_ZERO_ERROR;
      n = unorm2_normalize(fold, run.data(), static_cast<int32_t>(run.size()), folded.data(),
                           static_cast<int32_t>(folded.size()), &s);
    }
    const std::u16string_view done =
        U_SUCCESS(s) ? std::u16string_view(folded.data(), static_cast<size_t>(n)) : run;
    for (size_t i = 0; i < done.size();) {
      UChar32 c = 0;
      U16_NEXT(done.data(), i, done.size(), c);
      if (c == 0x3002) c = '.';  // the ideographic full stop, which names read as a dot
      uint8_t bytes[4];
      int32_t at = 0;
      U8_APPEND_UNSAFE(bytes, at, c);  // a code point of valid text takes at most 4 bytes
      out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(at));
    }
    run.clear();
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      flush();
      out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
      continue;
    }
    if (U_IS_BMP(c)) {
      run.push_back(static_cast<char16_t>(c));
    } else {
      run.push_back(U16_LEAD(c));
      run.push_back(U16_TRAIL(c));
    }
  }
  flush();
  return out;
}

namespace {

// Where a URL's host stands: after "scheme://" and any user information, before a port.
// False for a URL without such an authority, an IPv6 literal or an empty host (a file
// URL's, which is this machine).
bool FindHost(std::string_view url, size_t* host_start, size_t* host_length) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos || url.substr(0, sep).find_first_of("/?#") != url.npos)
    return false;
  const size_t start = sep + 3;
  size_t end = url.find_first_of("/?#\\", start);
  if (end == std::string_view::npos) end = url.size();
  const std::string_view authority = url.substr(start, end - start);
  size_t at = start;
  if (const size_t user = authority.rfind('@'); user != std::string_view::npos)
    at = start + user + 1;
  std::string_view host = url.substr(at, end - at);
  if (host.starts_with('[')) return false;
  if (const size_t colon = host.rfind(':'); colon != std::string_view::npos)
    host = host.substr(0, colon);
  if (host.empty()) return false;
  *host_start = at;
  *host_length = host.size();
  return true;
}

}  // namespace

std::optional<std::string> UrlWithHostSpelt(std::string_view url, HostSpelling spelling) {
  size_t start = 0, length = 0;
  if (!FindHost(url, &start, &length)) return std::string(url);
  const std::string decoded = DecodeHostEscapes(url.substr(start, length));
  const std::optional<std::string> host =
      spelling == HostSpelling::kAscii ? HostToAscii(decoded) : HostToUnicode(decoded);
  if (!host) return std::nullopt;
  std::string out(url.substr(0, start));
  out += *host;
  out += url.substr(start + length);
  return out;
}

std::optional<std::string> UrlWithAsciiHost(std::string_view url) {
  size_t start = 0, length = 0;
  if (!FindHost(url, &start, &length)) return std::string(url);
  const std::string decoded = DecodeHostEscapes(url.substr(start, length));
  if (!HostToAscii(decoded)) return std::nullopt;
  // An ASCII name that maps is fetched as it is written.
  if (IsAscii(decoded)) return std::string(url);
  return UrlWithHostSpelt(url, HostSpelling::kAscii);
}

}  // namespace platform::net
