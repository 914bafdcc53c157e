// Test helper: short names for the property type ids used in the value and property tables.
#pragma once

#include <cstdint>

#include "player/scene/property_value.h"

namespace plenar::testing {

inline constexpr int32_t kText = kPropertyText;
inline constexpr int32_t kInt = kPropertyInt;
inline constexpr int32_t kBool = kPropertyBool;
inline constexpr int32_t kFloat = kPropertyFloat;
inline constexpr int32_t kVector = kPropertyVector;
inline constexpr int32_t kQuaternion = kPropertyQuaternion;
inline constexpr int32_t kMatrix = kPropertyMatrix;

}  // namespace plenar::testing
