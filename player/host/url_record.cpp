#include "player/host/url_record.h"

#include <algorithm>
#include <string_view>

namespace plenar {
namespace {

// The segment between the '/' at `slash` and the one at `at` is exactly "..".
bool IsParentSegment(const std::string& path, size_t slash, size_t at) {
  return path.compare(slash + 1, at - slash - 1, "..") == 0;
}

// The removal of "seg/../" pairs: the first "/../" from the left whose segment before it
// is not ".." and has a '/' before it. False when there is none.
bool RemoveOneParentPair(std::string* path) {
  for (size_t at = path->find("/../"); at != std::string::npos; at = path->find("/../", at + 1)) {
    if (at == 0) continue;
    const size_t slash = path->rfind('/', at - 1);
    if (slash == std::string::npos) continue;
    if (IsParentSegment(*path, slash, at)) continue;
    path->erase(slash + 1, at + 4 - (slash + 1));
    return true;
  }
  return false;
}

void RemoveDotSegments(std::string* path) {
  // "./" at the start or after a '/'; the scan stays in place after a removal so that
  // "././" goes whole.
  for (size_t i = 0; i + 1 < path->size();) {
    if ((*path)[i] == '.' && (*path)[i + 1] == '/' && (i == 0 || (*path)[i - 1] == '/'))
      path->erase(i, 2);
    else
      ++i;
  }
  if (path->size() > 1 && path->ends_with("/.")) path->pop_back();
  while (RemoveOneParentPair(path)) {
  }
  if (path->size() > 2 && path->ends_with("/..")) {
    const size_t at = path->size() - 3;
    if (at > 0) {
      const size_t slash = path->rfind('/', at - 1);
      if (slash != std::string::npos && !IsParentSegment(*path, slash, at)) path->erase(slash + 1);
    }
  }
}

}  // namespace

void CUrlRecord::Parse(const char* text) {
  *this = CUrlRecord();
  const std::string_view all = text ? std::string_view(text) : std::string_view();
  size_t start = 0;
  if (const size_t colon = all.find(':'); colon != std::string_view::npos) {
    scheme = all.substr(0, colon);
    start = colon + 1;
  }
  std::string_view rest = all.substr(start);
  if (const size_t at = rest.find('#'); at != std::string_view::npos) {
    fragment = rest.substr(at + 1);
    rest = rest.substr(0, at);
  }
  if (const size_t at = rest.find('?'); at != std::string_view::npos) {
    query = rest.substr(at + 1);
    rest = rest.substr(0, at);
  }
  if (const size_t at = rest.find(';'); at != std::string_view::npos) {
    parameters = rest.substr(at + 1);
    rest = rest.substr(0, at);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) path = rest.substr(slash);
  } else {
    path = rest;
  }
}

std::string CUrlRecord::Compose() const {
  std::string text;
  text.reserve(scheme.size() + authority.size() + path.size() + parameters.size() + query.size() +
               fragment.size() + 6);
  text += scheme;
  if (!scheme.empty()) text += ':';
  if (!authority.empty()) text += "//";
  text += authority;
  text += path;
  if (!parameters.empty()) text += ';' + parameters;
  if (!query.empty()) text += '?' + query;
  if (!fragment.empty()) text += '#' + fragment;
  return text;
}

CUrlRecord ResolveUrl(const CUrlRecord& base, const CUrlRecord& relative) {
  CUrlRecord result = relative;
  if (!relative.scheme.empty()) return result;
  result.scheme = base.scheme;
  if (!relative.authority.empty()) return result;
  result.authority = base.authority;
  if (relative.path.starts_with('/')) return result;
  if (relative.path.empty()) {
    result.path = base.path;
    if (!relative.parameters.empty()) return result;
    result.parameters = base.parameters;
    if (relative.query.empty()) result.query = base.query;
    return result;
  }
  const size_t slash = base.path.rfind('/');
  result.path = slash == std::string::npos ? '/' + relative.path
                                           : base.path.substr(0, slash + 1) + relative.path;
  RemoveDotSegments(&result.path);
  return result;
}

std::optional<std::string> ResolveUrlText(const char* base, const char* relative) {
  if (!base || !*base) return relative ? std::optional<std::string>(relative) : std::nullopt;
  std::string converted = base;
  std::replace(converted.begin(), converted.end(), '\\', '/');
  if (!relative || !*relative) return converted;
  CUrlRecord base_record;
  CUrlRecord relative_record;
  base_record.Parse(converted.c_str());
  relative_record.Parse(relative);
  return ResolveUrl(base_record, relative_record).Compose();
}

}  // namespace plenar
