/*
 * Turns property descriptions held in memory into the bytes of a stored property set, and builds
 * sample sets for tests and fuzz seeds. The StoredValue factories render one value each into a
 * byte buffer ahead of time; WriteStoredProperty later copies that buffer into the value chunk
 * without looking inside it. So a property's own type and its value's type travel separately and
 * may differ, which the seed sets make use of. Properties go out in the order given, with
 * duplicate names and unresolved links kept as they are.
 */
#include "testing/common/property_set_writer.h"

#include "player/scene/property_set_format.h"
#include "player/scene/property_value.h"
#include "testing/common/chunk_writer.h"

namespace plenar::tools {
namespace {

// Runs body against a fresh stream and keeps what it wrote, so the value can be copied into a
// chunk later.
StoredValue Stored(int32_t type, const ChunkBody& body) { return {type, WriteToBytes(body)}; }

}  // namespace

StoredValue StoredValue::Text(std::string_view text) {
  return Stored(kPropertyText, [&](CChunkStream& s) { s.WriteString(text); });
}
StoredValue StoredValue::Int(int32_t value) {
  return Stored(kPropertyInt, [&](CChunkStream& s) { s.WriteInt(value); });
}
StoredValue StoredValue::Bool(uint8_t byte) {
  return Stored(kPropertyBool, [&](CChunkStream& s) { s.WriteByte(byte); });
}
StoredValue StoredValue::Float(float value) {
  return Stored(kPropertyFloat, [&](CChunkStream& s) { s.WriteFloat(value); });
}
StoredValue StoredValue::Vector(const CVector3& value) {
  return Stored(kPropertyVector, [&](CChunkStream& s) { value.Write(&s); });
}
StoredValue StoredValue::Quaternion(const CQuaternion& value) {
  return Stored(kPropertyQuaternion, [&](CChunkStream& s) {
    // Written by component in the order x, y, z, w: four floats, 16 bytes.
    for (float component : {value.x, value.y, value.z, value.w}) s.WriteFloat(component);
  });
}
StoredValue StoredValue::Matrix(const CMatrix4x4& value) {
  return Stored(kPropertyMatrix, [&](CChunkStream& s) { value.Write(&s); });
}

void WriteStoredProperty(CChunkStream& out, const StoredProperty& property) {
  WriteChunk(out, PropertyTagOfType(property.type), [&](CChunkStream& s) {
    WriteChunk(s, kTagPropertyHeader, [&](CChunkStream& c) {
      c.WriteInt(property.type);
      c.WriteString(property.name);
      c.WriteString(property.link_name);
      // The cast keeps the bit pattern, so the low and the high byte can be taken with plain
      // shifts: -1 becomes 0xFFFF and is stored as FF FF, 2 is stored as 02 00.
      const auto index = static_cast<uint16_t>(property.component_index);
      c.WriteByte(static_cast<uint8_t>(index));
      c.WriteByte(static_cast<uint8_t>(index >> 8));
    });
    if (property.id != 0) {
      WriteChunk(s, kTagPropertyId, [&](CChunkStream& c) { c.WriteInt(property.id); });
    }
    if (property.value) {
      WriteChunk(s, kTagPropertyValue, [&](CChunkStream& c) {
        c.WriteByte(property.flags);
        c.WriteString(property.name);
        c.WriteString(property.name);
        // This is the type of the value, not of the property: it belongs to the bytes after it,
        // and a text property may carry a float here.
        c.WriteInt(property.value->type);
        c.WriteBytes(property.value->bytes.data(), property.value->bytes.size());
      });
    }
    s.WriteInt(kTagEnd);
  });
}

void WritePropertySet(CChunkStream& out, std::span<const StoredProperty> properties) {
  for (const StoredProperty& property : properties) WriteStoredProperty(out, property);
  out.WriteInt(kTagEnd);
}

void WritePropertySetChunk(CChunkStream& out, std::span<const StoredProperty> properties) {
  WriteChunk(out, kTagPropertySet, [&](CChunkStream& s) { WritePropertySet(s, properties); });
}

std::vector<StoredProperty> TransformPropertySet() {
  // A quarter turn about z with exact elements: x goes to y.
  CMatrix4x4 transform;
  // Each row holds three matrix elements and then the translation: the point (1, 0, 0) gives x = 0
  // + 1.5, y = 1 - 2, z = 0 + 3, that is (1.5, -1, 3).
  transform.SetRow(1, 0, -1, 0, 1.5f);
  transform.SetRow(2, 1, 0, 0, -2);
  transform.SetRow(3, 0, 0, 1, 3);
  transform.SetRow(4, 0, 0, 0, 1);
  return {
      {.type = kPropertyMatrix, .name = "Transform", .value = StoredValue::Matrix(transform)},
      {.type = kPropertyVector, .name = "Translation", .link_name = "Transform"},
      {.type = kPropertyQuaternion, .name = "Rotation", .link_name = "Transform"},
  };
}

bool WritePropertySetSeeds(const std::filesystem::path& dir) {
  auto set_file = [&](const char* name, const std::vector<StoredProperty>& properties) {
    return WriteFile(dir / name,
                     WriteToBytes([&](CChunkStream& s) { WritePropertySet(s, properties); }));
  };
  CMatrix4x4 moved;
  moved.SetIdentity().SetTranslation(4.0f, 5.0f, 6.0f);
  // Every stored value type, each into a property of another type.
  const std::vector<StoredProperty> values = {
      {.type = kPropertyText, .name = "label", .value = StoredValue::Float(2.5f)},
      {.type = kPropertyInt, .name = "count", .id = 900, .value = StoredValue::Text("12")},
      {.type = kPropertyBool, .name = "on", .value = StoredValue::Bool(1)},
      {.type = kPropertyFloat, .name = "speed", .value = StoredValue::Int(-7)},
      {.type = kPropertyVector, .name = "size", .value = StoredValue::Matrix(moved)},
      {.type = kPropertyQuaternion, .name = "turn", .value = StoredValue::Vector({0, 0, 1})},
      {.type = kPropertyMatrix,
       .name = "frame",
       .value = StoredValue::Quaternion({0, 0, 1, 0}),
       .flags = kPropertyBuiltIn},
      {.type = kPropertyInt, .name = "count", .value = StoredValue::Int(3)},  // replaces
  };
  // Aliases of one component, a chain, a cycle and a link to nothing.
  const std::vector<StoredProperty> links = {
      {.type = kPropertyFloat, .name = "height", .link_name = "Position", .component_index = 2},
      {.type = kPropertyVector, .name = "Position", .link_name = "Transform"},
      {.type = kPropertyMatrix, .name = "Transform", .value = StoredValue::Matrix(moved)},
      {.type = kPropertyInt, .name = "p", .link_name = "q"},
      {.type = kPropertyInt, .name = "q", .link_name = "p"},
      {.type = kPropertyText, .name = "lost", .link_name = "nowhere"},
  };
  bool ok = set_file("transform", TransformPropertySet());
  // Joined with &= rather than &&, so a file that fails does not keep the later ones from being
  // written; the result is true when every write succeeded.
  ok &= set_file("values", values);
  ok &= set_file("links", links);
  // The values cut in the middle of a property: its chunk claims bytes that never come.
  std::vector<uint8_t> cut = WriteToBytes([&](CChunkStream& s) { WritePropertySet(s, values); });
  // Half the byte count, rounded down: 301 bytes would leave 150.
  cut.resize(cut.size() / 2);
  ok &= WriteFile(dir / "values-cut", cut);
  return ok;
}

}  // namespace plenar::tools
