#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net/url.h"

namespace platform::net {
namespace {

TEST(HostNameTest, NamesMapToTheAsciiFormBrowsersConnectTo) {
  const struct {
    const char* host;
    const char* ascii;  // null: does not map
  } cases[] = {
      {"example.com", "example.com"},
      {"EXAMPLE.Com", "example.com"},
      {"b\xC3\xBC"
       "cher.example",
       "xn--bcher-kva.example"},  // precomposed
      {"B\xC3\x9C"
       "CHER.EXAMPLE",
       "xn--bcher-kva.example"},  // capitals
      {"bu\xCC\x88"
       "cher.example",
       "xn--bcher-kva.example"},  // decomposed (NFD)
      {"b\xC3\xBC"
       "cher\xE3\x80\x82"
       "example",
       "xn--bcher-kva.example"},  // U+3002
      {"xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"XN--BCHER-KVA.example", "xn--bcher-kva.example"},
      // A Cyrillic "ra" is another name than the Latin one it looks like.
      {"\xD1\x80\xD0\xB0ypal.example", "xn--ypal-43d9g.example"},
      {"fa\xC3\x9F.de", "xn--fa-hia.de"},  // nontransitional: the sharp s stays
      {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1", "127.0.0.1"},  // full-width digits
      {"a_b.example", "a_b.example"},
      // Symbols and emoji are names as any other (no IDNA2008 list of valid letters).
      {"\xE2\x99\xA5.example", "xn--g6h.example"},
      {"\xF0\x9F\x92\xA9.example", "xn--ls8h.example"},
      {"\xE2\x98\x95.example", "xn--53h.example"},
      {"\xC2\xA1.example", "xn--7a.example"},
      {"xn--ls8h.EXAMPLE", "xn--ls8h.example"},
      // Hyphens and long labels are left to the resolver, as browsers leave them.
      {"a-.example", "a-.example"},
      {"ab--c.example", "ab--c.example"},
      {"example.com.", "example.com."},
      {"b\xC3\xBC"
       "cher\xE2\x80\xAE.example",
       nullptr},                      // a bidi override
      {"\xFF\xFE.example", nullptr},  // not UTF-8
      // ASCII names are checked as well as mapped: bad punycode, a label that encodes
      // another way, empty labels, what a host may not hold.
      {"xn--a.example", nullptr},
      {"xn--bcher-kva.xn--", nullptr},
      {"XN--ZCA.example", "xn--zca.example"},  // the sharp s
      {"a..b", nullptr},
      {".example", nullptr},
      {"", nullptr},
      {"a b.example", nullptr},
      {"a%41.example", nullptr},
      {"a\x01.example", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> ascii = HostToAscii(c.host);
    if (c.ascii) {
      EXPECT_EQ(ascii, std::optional<std::string>(c.ascii)) << c.host;
    } else {
      EXPECT_EQ(ascii, std::nullopt) << c.host;
    }
  }
}

TEST(HostNameTest, UrlsKeepAllButTheirHost) {
  const struct {
    const char* url;
    const char* fetched;
  } cases[] = {
      {"http://b\xC3\xBC"
       "cher.example:8080/B\xC3\xBC"
       "cher?q=\xC3\xBC#f",
       "http://xn--bcher-kva.example:8080/B\xC3\xBC"
       "cher?q=\xC3\xBC#f"},
      {"http://user:p@b%C3%BC"
       "cher.example/",
       "http://user:p@xn--bcher-kva.example/"},
      {"https://B\xC3\x9C"
       "CHER.example",
       "https://xn--bcher-kva.example"},
      {"http://Example.COM/Path", "http://Example.COM/Path"},  // ASCII: untouched
      {"http://[::1]:80/\xC3\xBC", "http://[::1]:80/\xC3\xBC"},
      {"about:blank", "about:blank"},
      {"file:///tmp/\xC3\xBC.html", "file:///tmp/\xC3\xBC.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlWithAsciiHost(c.url), std::string(c.fetched)) << c.url;
  EXPECT_EQ(UrlWithAsciiHost("http://\xFF.example/"), std::nullopt);
  EXPECT_EQ(UrlWithAsciiHost("http://xn--a.example/"), std::nullopt);
  // Either spelling of the host, the rest as written.
  EXPECT_EQ(UrlWithHostSpelt("http://u@XN--G6H.example:81/A%41?b", HostSpelling::kUnicode),
            std::string("http://u@\xE2\x99\xA5.example:81/A%41?b"));
  EXPECT_EQ(UrlWithHostSpelt("http://\xE2\x99\xA5.Example/A", HostSpelling::kAscii),
            std::string("http://xn--g6h.example/A"));
  EXPECT_EQ(UrlWithHostSpelt("http://[::1]/", HostSpelling::kUnicode),
            std::string("http://[::1]/"));
  EXPECT_EQ(UrlWithHostSpelt("http://xn--a/", HostSpelling::kUnicode), std::nullopt);
  EXPECT_EQ(UrlWithAsciiHost("http://\xE2\x99\xA5.example/ads.html"),
            std::string("http://xn--g6h.example/ads.html"));
}

TEST(HostNameTest, UnicodeFormsAndFoldedText) {
  EXPECT_EQ(HostToUnicode("xn--online-bcher-klb.example"), std::string("online-b\xC3\xBC"
                                                                       "cher.example"));
  EXPECT_EQ(HostToUnicode("xn--g6h.EXAMPLE"), std::string("\xE2\x99\xA5.example"));
  EXPECT_EQ(HostToUnicode("xn--a.example"), std::nullopt);
  const struct {
    const char* text;
    const char* folded;
  } cases[] = {
      {"/BOOKS/", "/books/"},
      {"/B\xC3\x9C"
       "CHER/",
       "/b\xC3\xBC"
       "cher/"},  // a capital beyond ASCII
      {"/bu\xCC\x88"
       "cher/",
       "/b\xC3\xBC"
       "cher/"},  // decomposed
      {"\xD0\x9A\xD0\x90\xD0\x97\xD0\x98\xD0\x9D\xD0\x9E",
       "\xD0\xBA\xD0\xB0\xD0\xB7\xD0\xB8\xD0\xBD\xD0\xBE"},  // Cyrillic capitals
      {"\xEF\xBC\xA1\xEF\xBC\xA4\xEF\xBC\xB3", "ads"},       // full-width
      {"a\xE3\x80\x82"
       "b",
       "a.b"},  // ideographic full stop
      {"Stra\xC3\x9F"
       "e",
       "strasse"},
      {"%FF\xFF\xC3(A", "%ff\xFF\xC3(a"},  // bytes that are no UTF-8 stay
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FoldText(c.text), std::string(c.folded)) << c.text;
}

// Unicode's own conformance file for UTS 46, run on every line whose outcome does not turn
// on the checks browsers leave out (hyphens, DNS lengths, STD3 rules): toASCII
// (nontransitional) by HostToAscii, toUnicode by HostToUnicode. Where browsers refuse more
// than the file (an empty label, a character a URL's host may not hold), the line is one
// the STD3 rules or the DNS lengths decide, and is left out with them.
std::string Unescape(const std::string& text) {
  std::string out;
  auto append = [&](uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\u") == 0 && i + 6 <= text.size()) {
      append(static_cast<uint32_t>(std::stoul(text.substr(i + 2, 4), nullptr, 16)));
      i += 5;
    } else if (text.compare(i, 3, "\\x{") == 0 && text.find('}', i) != std::string::npos) {
      const size_t close = text.find('}', i);
      append(static_cast<uint32_t>(std::stoul(text.substr(i + 3, close - i - 3), nullptr, 16)));
      i = close;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whether the STD3 rules decide a line: the mapped name holds an ASCII character other than
// a letter, digit, hyphen or dot, or one that decomposes to such a character (≠ ≮ ≯).
// Browsers run without those rules (and refuse some of those characters on their own).
bool DecidedBySTD3(const std::string& mapped) {
  for (const char* composed : {"\xE2\x89\xA0", "\xE2\x89\xAE", "\xE2\x89\xAF"}) {
    if (mapped.find(composed) != std::string::npos) return true;
  }
  for (const char c : mapped) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80 && !std::isalnum(u) && c != '-' && c != '.') return true;
  }
  return false;
}

TEST(HostNameTest, FollowsUnicodesConformanceFileWhereBrowsersAgree) {
  std::ifstream in(KVX_NET_TESTDATA "/IdnaTestV2.txt");
  ASSERT_TRUE(in) << "IdnaTestV2.txt";
  // Status codes of the checks browsers run without.
  const std::set<std::string> kLeftOut = {"V2", "V3", "U1", "A4_1", "A4_2", "P4"};
  auto settles = [&](const std::string& status) {
    std::istringstream codes(status.substr(status.empty() ? 0 : 1));
    for (std::string code; codes >> code;) {
      if (!code.empty() && code.back() == ']') code.pop_back();
      if (kLeftOut.count(code)) return false;
    }
    return true;
  };
  size_t compared = 0;
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    if (Trim(line).empty()) continue;
    std::vector<std::string> column;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ';');) column.push_back(Trim(field));
    column.resize(7);
    const std::string source = Unescape(column[0]);
    const std::string unicode = column[1].empty() ? source : Unescape(column[1]);
    const std::string unicode_status = column[2];
    const std::string ascii = column[3].empty() ? unicode : Unescape(column[3]);
    const std::string ascii_status = column[4].empty() ? unicode_status : column[4];
    if (DecidedBySTD3(unicode) || DecidedBySTD3(source)) continue;
    if (settles(ascii_status)) {
      ++compared;
      const bool valid = ascii_status.empty() || ascii_status == "[]";
      EXPECT_EQ(HostToAscii(source), valid ? std::optional<std::string>(ascii) : std::nullopt)
          << line;
    }
    if (unicode_status.empty() || unicode_status == "[]") {
      EXPECT_EQ(HostToUnicode(source), std::optional<std::string>(unicode)) << line;
    }
  }
  // The file was read (a reader that found no lines would pass anything).
  EXPECT_GT(compared, 4000u);
}

}  // namespace
}  // namespace platform::net
