// The player's names for the byte-order helpers of platform/base/byte_order.h.
#pragma once

#include "platform/base/byte_order.h"

namespace plenar {

using platform::base::LoadLE16;
using platform::base::LoadLE32;
using platform::base::LoadLE64;
using platform::base::LoadLEFloat;
using platform::base::StoreLE16;
using platform::base::StoreLE32;
using platform::base::StoreLE64;
using platform::base::StoreLEFloat;

}  // namespace plenar
