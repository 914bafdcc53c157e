// URLs as six parts (scheme, network location, path, parameters, query, fragment) and the
// resolution of a relative URL against a base. The control resolves the files an object
// names against the object's own URL with it, without asking the browser. Texts are 8-bit;
// no character is checked or decoded.
#pragma once

#include <optional>
#include <string>

namespace plenar {

class CUrlRecord {
 public:
  // Splits `text` (null reads as empty). Every part exists afterwards; a part the text lacks
  // is empty. The scheme is whatever precedes the first ':', checked or not; the fragment
  // starts at the first '#', then the query at the first '?' before it, then the
  // parameters at the first ';' before that.
  void Parse(const char* text);
  // The parts joined again. An empty authority is not written, so "s:///p" comes back as
  // "s:/p".
  std::string Compose() const;

  std::string scheme;
  std::string authority;
  std::string path;
  std::string parameters;
  std::string query;
  std::string fragment;
};

// `relative` resolved against `base`. Dot segments are removed only from merged paths; a
// "../" that would climb above the root stays in the path.
CUrlRecord ResolveUrl(const CUrlRecord& base, const CUrlRecord& relative);

// The text form of ResolveUrl. Backslashes in the base become '/', so a Windows path works as
// a base. An empty or missing base gives the relative text as it is (nothing when it is
// missing); an empty or missing relative text gives the converted base.
std::optional<std::string> ResolveUrlText(const char* base, const char* relative);

}  // namespace plenar
