#include "player/host/url_record.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace plenar {
namespace {

// Removes "./" segments and "seg/../" pairs in one pass with a stack of segments, so that
// the cost stays linear in the path however many segments a hostile URL repeats.
//
// The path is the segments t0/t1/.../tk (t0 is the text before the first '/'). A "./" goes
// where it starts the path or follows a '/' (after a removal too, so "././" goes whole); a
// final "/." loses its '.'. A ".." that follows a '/' and is followed by one cancels the
// segment before it unless that segment is ".." or t0 (it has no '/' before it); cancelling
// is confluent, so doing it as the segments arrive gives what repeated leftmost removal
// gives. Finally a last ".." cancels the segment before it on the same terms, leaving the
// path ending in '/'.
void RemoveDotSegments(std::string* path) {
  std::string text;
  text.reserve(path->size());
  for (size_t i = 0; i < path->size();) {
    if ((*path)[i] == '.' && i + 1 < path->size() && (*path)[i + 1] == '/' &&
        (text.empty() || text.back() == '/')) {
      i += 2;
      continue;
    }
    text += (*path)[i++];
  }
  if (text.size() > 1 && text.ends_with("/.")) text.pop_back();

  std::vector<std::string_view> kept;
  const std::string_view all(text);
  size_t begin = 0;
  for (;;) {
    const size_t slash = all.find('/', begin);
    const std::string_view segment =
        all.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin);
    const bool last = slash == std::string_view::npos;
    if (!last && segment == ".." && kept.size() >= 2 && kept.back() != "..") {
      kept.pop_back();
    } else {
      kept.push_back(segment);
    }
    if (last) break;
    begin = slash + 1;
  }
  if (kept.size() >= 3 && kept.back() == ".." && kept[kept.size() - 2] != "..") {
    kept.pop_back();
    kept.back() = std::string_view();
  }
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) result += '/';
    result += kept[i];
  }
  *path = std::move(result);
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
