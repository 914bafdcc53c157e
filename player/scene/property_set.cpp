// The stored form of properties and property sets (property_set_format.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "player/format/chunk_stream.h"
#include "player/scene/property.h"
#include "player/scene/property_set_format.h"
#include "player/scene/stored_floats.h"

namespace plenar {
namespace {

// A stored string; no string is null.
const char* TextOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Reads the value of a "7499" sub-chunk and writes it into `value` with the setter of
// its stored type, index 0. Other value types have no value bytes.
void ReadStoredValue(CChunkStream& stream, int32_t value_type, CPropertyValue* const values[3]) {
  auto set_all = [&](auto set) {
    for (int i = 0; i < 3; ++i) {
      if (values[i] != nullptr) set(values[i]);
    }
  };
  switch (value_type) {
    case kPropertyText: {
      std::string text;
      stream.ReadString(&text);  // no string is the empty text here
      set_all([&](CPropertyValue* v) { v->SetString(text.c_str(), 0); });
      break;
    }
    case kPropertyInt: {
      int32_t number = 0;
      stream.ReadInt(&number);
      set_all([&](CPropertyValue* v) { v->SetInt(number, 0); });
      break;
    }
    case kPropertyBool: {
      uint8_t byte = 0;
      stream.ReadByte(&byte);
      set_all([&](CPropertyValue* v) { v->SetBool(byte == 1, 0); });
      break;
    }
    case kPropertyFloat: {
      float number[1];
      ReadStoredFloats(&stream, number);
      set_all([&](CPropertyValue* v) { v->SetFloat(number[0], 0); });
      break;
    }
    case kPropertyVector: {
      CVector3 vector;
      vector.Read(&stream);
      set_all([&](CPropertyValue* v) { v->SetVector(vector, 0); });
      break;
    }
    case kPropertyQuaternion: {
      CQuaternion quaternion;
      quaternion.Read(&stream);
      set_all([&](CPropertyValue* v) { v->SetQuaternion(quaternion, 0); });
      break;
    }
    case kPropertyMatrix: {
      CMatrix4x4 matrix;
      matrix.Read(&stream);
      set_all([&](CPropertyValue* v) { v->SetMatrix(matrix, 0); });
      break;
    }
    default:
      break;
  }
}

}  // namespace

bool CProperty::Read(CChunkStream& stream) {
  // A sub-chunk that ends in error passes the error to this stream when it closes.
  while (stream.status() != StreamStatus::kError) {
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd) return true;
    if (tag != kTagPropertyHeader && tag != kTagPropertyId && tag != kTagPropertyValue) {
      stream.SkipChunk();
      continue;
    }
    stream.TakeTag();
    auto chunk = CChunkStream::InitOverChunk(stream);
    if (tag == kTagPropertyHeader) {
      int32_t type = 0;
      std::string name;
      std::string link_name;
      uint16_t component_index = 0;
      chunk->ReadInt(&type);
      chunk->ReadString(&name);
      chunk->ReadString(&link_name);
      chunk->ReadShort(&component_index);
      SetType(type);
      SetName(TextOrNull(name));
      SetSecondName(TextOrNull(name));
      SetLinkName(TextOrNull(link_name));
      SetComponentIndex(static_cast<int16_t>(component_index));
      SetFlags(kPropertyDefaultFlags);
    } else if (tag == kTagPropertyId) {
      int32_t id = 0;
      chunk->ReadInt(&id);
      SetId(id);
    } else {
      uint8_t flags = 0;
      std::string name;
      std::string second_name;
      int32_t value_type = 0;
      chunk->ReadByte(&flags);
      chunk->ReadString(&name);
      chunk->ReadString(&second_name);
      chunk->ReadInt(&value_type);
      SetFlags(flags);
      SetName(TextOrNull(name));
      SetSecondName(TextOrNull(second_name));
      CPropertyValue* const values[3] = {initial(), current(), previous()};
      ReadStoredValue(*chunk, value_type, values);
    }
  }
  return false;
}

bool CPropertyList::ReadPropertySet(CChunkStream& stream) {
  // The names are looked up in an index, not by walking the list: a set of many
  // properties would otherwise cost two walks each. A list that already holds a name
  // twice (a property renamed since) keeps the walks, which resolve that as before.
  std::unordered_map<std::string_view, CProperty*> by_name;
  bool indexed = true;
  for (CProperty* p = first_; p != nullptr && indexed; p = p->next_) {
    if (p->name_) indexed = by_name.emplace(*p->name_, p).second;
  }
  const auto replace = [&](std::unique_ptr<CProperty> property) {
    if (!indexed) {
      ReplaceProperty(std::move(property));
      return;
    }
    if (property->name_) {
      const auto it = by_name.find(*property->name_);
      if (it != by_name.end()) {
        CProperty* old = it->second;
        by_name.erase(it);
        RemoveProperty(old);
      }
    }
    CProperty* added = Append(std::move(property));
    if (added->name_) by_name.emplace(*added->name_, added);
  };
  // A stream in error has lost its data: tags might still be peeked from what follows,
  // but every value would read as 0.
  while (stream.status() != StreamStatus::kError) {
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd) break;
    const int32_t type = PropertyTypeOfTag(tag);
    if (type == 0) {
      stream.SkipChunk();
      continue;
    }
    stream.TakeTag();
    auto property = std::make_unique<CProperty>(type);
    {
      auto chunk = CChunkStream::InitOverChunk(stream);
      property->Read(*chunk);  // a damaged property keeps what was read
    }
    replace(std::move(property));
  }
  LinkAliases();
  return true;
}

}  // namespace plenar
