// Helpers of the object-file tests: class registration, loading from bytes, and a
// canonical description of a loaded tree to compare loads with.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "player/format/content_base.h"

namespace plenar::testing {

// The tag of four characters given at run time.
uint32_t TagOf(std::string_view text);

// Registers this layer's classes once per process.
void RegisterClassesOnce();

// Loads bytes through a feed that holds them all (end of data set), on this thread.
int LoadBytes(CContentBase& base, std::span<const uint8_t> bytes);

// One line per object of the tree below base, in tree order (object, attachments,
// children): depth, index, tag, attachment or child, and a placeholder's payload size.
std::string DescribeTree(const CContentBase& base);

// The indexed objects of base's table as "index:tag" from 1 up, "-" for empty entries.
std::string DescribeTable(const CContentBase& base, int32_t last_index);

}  // namespace plenar::testing
