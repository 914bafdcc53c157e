// A small corpus of object files that covers the reader's paths: every compression
// method, both attach modes, versions from "0100" to "0960", "0200" lists, a multiplexed
// stream, container placeholders, unregistered tags, bad parents, truncation and wrong
// headers. The fuzz target's seeds and the reader's tests use it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "testing/common/object_file_builder.h"

namespace plenar::tools {

struct NamedFile {
  std::string name;
  Bytes bytes;
};

std::vector<NamedFile> MakeObjectFileSeeds();

// Writes the corpus into dir, one file per seed; false when a file cannot be written.
bool WriteObjectFileSeeds(const std::filesystem::path& dir);

}  // namespace plenar::tools
