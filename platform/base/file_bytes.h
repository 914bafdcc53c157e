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

// ReadFileBytes for regular files only: a FIFO or a device is refused without waiting.
std::optional<std::vector<uint8_t>> ReadRegularFileBytes(
    const std::string& path, size_t max_bytes = std::numeric_limits<size_t>::max());

// Opens a regular file for reading and returns its descriptor (close-on-exec), or -1 for
// anything else. The open itself never waits: a FIFO with no writer or a device would
// block a plain open for ever, so the file is opened non-blocking, checked, and only then
// made blocking again.
int OpenRegularFile(const std::string& path);

}  // namespace platform::base
