// Extension lists as EGL and GL give them: names separated by single spaces.
#pragma once

namespace platform::gl {

// Whether the list (may be null) names the extension exactly, not as a prefix of another.
bool HasExtension(const char* list, const char* name);

}  // namespace platform::gl
