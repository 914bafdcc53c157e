// How plenar-host writes values on its output lines (shared with the other hosts).
#pragma once

#include "platform/base/json_text.h"

namespace platform::plenar_host {

using base::JsonString;
using base::ShortestFloat;
using base::WordText;

}  // namespace platform::plenar_host
