/*
 * Registers the placeholders first, then the header and multi-stream classes, and reports whether
 * all succeeded.
 */
#include "player/format/format_classes.h"

#include "player/format/class_registry.h"
#include "player/format/header.h"
#include "player/format/multi_stream.h"
#include "player/format/placeholder_object.h"

namespace plenar {
bool RegisterFormatClasses(CClassRegistry& registry) {
  bool ok = RegisterPlaceholderClasses(registry);
  // The call stands left of ok, so an earlier failure does not skip it.
  ok = registry.Register(kTagHeader, MakeChunkObject<CHeader>) && ok;
  ok = registry.Register(kTagMultiStream, MakeChunkObject<CMultiStream>) && ok;
  return ok;
}

}  // namespace plenar
