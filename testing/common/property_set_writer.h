// A writer of stored property sets (player/scene/property_set_format.h), which the
// player only reads: for tests, tools and fuzz seeds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/property.h"
#include "player/scene/quaternion.h"
#include "player/scene/vector3.h"

namespace plenar::tools {

// The value of a "7499" sub-chunk: its value type and its bytes as stored.
struct StoredValue {
  int32_t type = 0;
  std::vector<uint8_t> bytes = {};

  static StoredValue Text(std::string_view text);  // "" is stored as no string
  static StoredValue Int(int32_t value);
  static StoredValue Bool(uint8_t byte);  // the stored byte: only 1 reads as true
  static StoredValue Float(float value);
  static StoredValue Vector(const CVector3& value);
  static StoredValue Quaternion(const CQuaternion& value);
  static StoredValue Matrix(const CMatrix4x4& value);
};

// One property chunk: "7497" always, "7498" when id is not 0, "7499" when there is a
// value (with flags, the name, and the name again as second name), then "END ".
struct StoredProperty {
  int32_t type = 0;  // a type id: picks the chunk tag "7400".."7406" (tag 0 for others)
  std::string name = {};
  std::string link_name = {};  // empty: no link
  int16_t component_index = -1;
  int32_t id = 0;
  std::optional<StoredValue> value = {};
  uint8_t flags = kPropertyDefaultFlags;
};

void WriteStoredProperty(CChunkStream& out, const StoredProperty& property);
// The property chunks, then "END ".
void WritePropertySet(CChunkStream& out, std::span<const StoredProperty> properties);
// The same as the payload of a "72PS" chunk.
void WritePropertySetChunk(CChunkStream& out, std::span<const StoredProperty> properties);

// A scene object's transform with its two aliases: "Transform", a matrix turning a
// quarter turn about z and moving by (1.5, -2, 3), "Translation", a vector linked to
// "Transform", and "Rotation", a quaternion linked to "Transform".
std::vector<StoredProperty> TransformPropertySet();

// The fuzz seeds of property-set readers: bare property sets, one per file.
bool WritePropertySetSeeds(const std::filesystem::path& dir);

}  // namespace plenar::tools
