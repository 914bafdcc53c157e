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

// The most a program takes of one input it reads whole: an endless device or pipe, or a
// file too large to hold, ends there with a message instead of taking the machine's memory.
// Far above the programs' inputs (a world file loads up to 64 MiB of its own).
inline constexpr size_t kMaxInputBytes = size_t{64} << 20;
// The most a script or a description may hold: far more than any hand or program writes.
inline constexpr size_t kMaxScriptBytes = size_t{16} << 20;

// A program's input read whole ("-" is standard input), within max_bytes: false with a
// message naming it when it cannot be opened or read, is a folder, or holds more (a
// regular file's size is checked before anything is read). Every program's inputs and
// scripts are read through these two.
bool ReadInputBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error,
                    size_t max_bytes = kMaxInputBytes);
bool ReadInputText(const std::string& path, std::string* text, std::string* error,
                   size_t max_bytes = kMaxInputBytes);

// Opens a regular file for reading and returns its descriptor (close-on-exec), or -1 for
// anything else. The open itself never waits: a FIFO with no writer or a device would
// block a plain open for ever, so the file is opened non-blocking, checked, and only then
// made blocking again.
int OpenRegularFile(const std::string& path);

}  // namespace platform::base
