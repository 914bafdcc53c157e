// Test support: the recording stand-in for the visual-styles library, and what it was
// asked to draw ("draw CLASS PART STATE L,T,R,B [clipped]", "close").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/library.h"

namespace brindle {

// The recorder's list of calls (the library stays loaded for the process); null when the
// recorder cannot be loaded.
inline std::vector<std::string>* RecordedThemeCalls() {
  static std::unique_ptr<platform::base::Library> library =
      platform::base::Library::Open(KVX_THEME_RECORDER_PATH);
  if (!library) return nullptr;
  auto* calls = library->GetFunction<std::vector<std::string>*()>("KvxThemeCalls");
  return calls ? calls() : nullptr;
}

}  // namespace brindle
