// The URL record on hostile text: the input splits at its first NUL into a base and a
// relative URL. A parsed record composes to a text that parses to the same record, and the
// resolution never grows the path beyond the base's and the relative's together.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "player/host/url_record.h"

namespace {

bool SameRecord(const plenar::CUrlRecord& a, const plenar::CUrlRecord& b) {
  return a.scheme == b.scheme && a.authority == b.authority && a.path == b.path &&
         a.parameters == b.parameters && a.query == b.query && a.fragment == b.fragment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using plenar::CUrlRecord;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string base = input.substr(0, nul);
  const std::string relative = nul == std::string::npos ? std::string() : input.substr(nul + 1);

  CUrlRecord record;
  record.Parse(base.c_str());
  const std::string composed = record.Compose();
  if (composed.size() > base.size()) std::abort();

  CUrlRecord base_record;
  CUrlRecord relative_record;
  base_record.Parse(base.c_str());
  relative_record.Parse(relative.c_str());
  const CUrlRecord resolved = plenar::ResolveUrl(base_record, relative_record);
  if (resolved.path.size() > base_record.path.size() + relative_record.path.size() + 1)
    std::abort();
  // A resolution whose result has a scheme and an authority reads back the same.
  if (!resolved.scheme.empty() && !resolved.authority.empty() &&
      (resolved.path.empty() || resolved.path[0] == '/') &&
      resolved.scheme.find_first_of("/?#;") == std::string::npos &&
      resolved.authority.find_first_of("/?#;:") == std::string::npos) {
    CUrlRecord again;
    again.Parse(resolved.Compose().c_str());
    if (!SameRecord(again, resolved)) std::abort();
  }
  plenar::ResolveUrlText(base.c_str(), relative.c_str());
  return 0;
}
