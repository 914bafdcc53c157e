// Seed inputs of the object-file fuzz target: small object files packed from built-in
// descriptions, one per shape the reader must handle (each version family, every
// compression method, attachments, multiplexed streams, property sets, unregistered tags,
// truncation and bad lengths).
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace plenar::tools {

struct SeedDescription {
  std::string_view name;
  std::string_view text;
};

// The descriptions behind the seeds; each packs without error.
const std::vector<SeedDescription>& ObjectFileSeedDescriptions();

// Packs every seed description into dir/<name>.kvx; false when one cannot be packed or
// written.
bool WriteDescribedObjectFileSeeds(const std::filesystem::path& dir);

}  // namespace plenar::tools
