// The page reader: the controls a page holds, as a browser finds them with script or
// without (which reads the NOSCRIPT fallbacks as elements), read from its bytes (headless
// runs) or from what the browser's own parse reported (window runs). Every OBJECT whose
// CLASSID is the control's class id or whose TYPE is the control's MIME type (either in
// any case) is a control, in document order, with the PARAMs inside it (not those of an
// object nested in it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::plenar_host {

inline constexpr char kControlClassId[] = "clsid:EB4C1A34-9488-42EC-8ED4-A74F221762D1";
inline constexpr char kControlMimeType[] = "application/x-korvex-object";

// Bounds on what one page may declare: more controls are ignored, as are more PARAMs of
// one control; a side above the limit counts as not given.
inline constexpr size_t kMaxControls = 64;
inline constexpr size_t kMaxParams = 256;
inline constexpr int32_t kMaxSide = 16384;

struct ControlEntry {
  std::string id;     // ID, else "objectN" with N its place among the controls
  int32_t width = 0;  // WIDTH in pixels; 0 when absent or not a pixel count
  int32_t height = 0;
  std::vector<std::pair<std::string, std::string>> params;  // in page order
};

// Reads the page's bytes (any encoding libxml2's HTML parser detects; names and values
// come out as UTF-8). Never fails: a page that is not HTML has no controls.
std::vector<ControlEntry> ReadPage(std::span<const uint8_t> page, bool scripting);

// A WIDTH or HEIGHT in pixels ("320", "320px"); 0 for a percentage or anything else.
int32_t PixelSide(std::string_view text);

// The controls a window's page script found in the document the browser shows, one line
// per OBJECT ('\n' between them): its ID, WIDTH and HEIGHT attributes as written, then the
// name and value of each of its PARAMs, every field %XX-escaped and ' ' between them. The
// same bounds and defaults as ReadPage; a malformed line still takes its place, as a control
// with nothing declared. An OBJECT without an ID is named "objectN", N counting from
// first_number (the page's OBJECTs reported before come first).
std::vector<ControlEntry> ReadObjectReport(std::string_view report, size_t first_number = 1);

// Adds the PARAM, or replaces the first of that name (in any case) and drops the others.
void SetParam(ControlEntry* control, const std::string& name, const std::string& value);

}  // namespace platform::plenar_host
