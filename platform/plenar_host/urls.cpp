#include "platform/plenar_host/urls.h"

#include <unistd.h>

#include <cctype>
#include <vector>

namespace platform::plenar_host {
namespace {

struct Parts {
  std::optional<std::string> scheme, authority, query, fragment;
  std::string path;
};

// Splits a URL reference into its five components.
Parts Split(std::string_view url) {
  Parts p;
  if (const size_t hash = url.find('#'); hash != std::string_view::npos) {
    p.fragment = std::string(url.substr(hash + 1));
    url = url.substr(0, hash);
  }
  if (const size_t mark = url.find('?'); mark != std::string_view::npos) {
    p.query = std::string(url.substr(mark + 1));
    url = url.substr(0, mark);
  }
  if (const std::string scheme = SchemeOf(url); !scheme.empty()) {
    p.scheme = scheme;
    url = url.substr(scheme.size() + 1);
  }
  if (url.substr(0, 2) == "//") {
    url = url.substr(2);
    const size_t slash = url.find('/');
    p.authority = std::string(url.substr(0, slash));
    url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  }
  p.path = std::string(url);
  return p;
}

std::string RemoveDotSegments(std::string_view path) {
  std::vector<std::string> out;
  const bool absolute = !path.empty() && path.front() == '/';
  size_t start = absolute ? 1 : 0;
  bool trailing = false;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    const bool last = end == path.size();
    trailing = false;
    if (segment == ".") {
      trailing = true;
    } else if (segment == "..") {
      if (!out.empty()) out.pop_back();
      trailing = true;
    } else {
      out.emplace_back(segment);
    }
    if (last) break;
    start = end + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  if (trailing && !out.empty()) result += '/';
  return result;
}

std::string Join(const Parts& p) {
  std::string out;
  if (p.scheme) out += *p.scheme + ":";
  if (p.authority) out += "//" + *p.authority;
  out += p.path;
  if (p.query) out += "?" + *p.query;
  if (p.fragment) out += "#" + *p.fragment;
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string SchemeOf(std::string_view url) {
  // A scheme is a letter, then letters, digits, "+", "-" or ".".
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

bool IsSupportedUrl(std::string_view text) {
  const std::string scheme = SchemeOf(text);
  return scheme == "file" || scheme == "http" || scheme == "https";
}

std::string FileUrlFromPath(std::string_view absolute_path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : absolute_path) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> PathFromFileUrl(std::string_view url) {
  if (SchemeOf(url) != "file") return std::nullopt;
  const Parts p = Split(url);
  if (p.authority && !p.authority->empty() && *p.authority != "localhost") return std::nullopt;
  std::string path;
  for (size_t i = 0; i < p.path.size(); ++i) {
    if (p.path[i] == '%' && i + 2 < p.path.size() && HexValue(p.path[i + 1]) >= 0 &&
        HexValue(p.path[i + 2]) >= 0) {
      path += static_cast<char>(HexValue(p.path[i + 1]) * 16 + HexValue(p.path[i + 2]));
      i += 2;
    } else {
      path += p.path[i];
    }
  }
  if (path.empty() || path.front() != '/') return std::nullopt;
  return path;
}

std::string UrlFromArgument(std::string_view argument, std::string_view cwd) {
  if (IsSupportedUrl(argument)) return std::string(argument);
  std::string path(argument);
  if (path.empty() || path.front() != '/') {
    std::string dir(cwd);
    if (dir.empty() || dir.back() != '/') dir += '/';
    path = dir + path;
  }
  return FileUrlFromPath(RemoveDotSegments(path));
}

std::string CurrentDirectoryUrl() {
  std::vector<char> buffer(4096);
  std::string cwd = getcwd(buffer.data(), buffer.size()) ? buffer.data() : "/";
  if (cwd.back() != '/') cwd += '/';
  return FileUrlFromPath(cwd);
}

std::string ResolveReference(std::string_view base, std::string_view reference) {
  const Parts r = Split(reference);
  if (r.scheme) {
    Parts t = r;
    t.path = RemoveDotSegments(r.path);
    return Join(t);
  }
  const Parts b = Split(base);
  Parts t;
  t.scheme = b.scheme;
  t.fragment = r.fragment;
  if (r.authority) {
    t.authority = r.authority;
    t.path = RemoveDotSegments(r.path);
    t.query = r.query;
    return Join(t);
  }
  t.authority = b.authority;
  if (r.path.empty()) {
    t.path = b.path;
    t.query = r.query ? r.query : b.query;
  } else {
    if (r.path.front() == '/') {
      t.path = RemoveDotSegments(r.path);
    } else {
      std::string merged;
      if (b.authority && b.path.empty()) {
        merged = "/" + r.path;
      } else {
        const size_t slash = b.path.rfind('/');
        merged = (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) +
                 r.path;
      }
      t.path = RemoveDotSegments(merged);
    }
    t.query = r.query;
  }
  return Join(t);
}

bool IsPageName(std::string_view text) {
  if (IsSupportedUrl(text)) {
    const size_t end = text.find_first_of("?#");
    if (end != std::string_view::npos) text = text.substr(0, end);
  }
  const size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || text.find('/', dot) != std::string_view::npos) return false;
  std::string ext;
  for (const char c : text.substr(dot + 1)) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "html" || ext == "htm";
}

}  // namespace platform::plenar_host
