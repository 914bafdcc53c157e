// Whole files read into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace platform::base {

// The file's bytes; nothing when it cannot be opened or read, or holds more than max_bytes
// (checked before anything is allocated).
std::optional<std::vector<uint8_t>> ReadFileBytes(
    const std::string& path, size_t max_bytes = std::numeric_limits<size_t>::max());

}  // namespace platform::base
