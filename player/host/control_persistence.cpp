/*
 * Writes and reads the control's saved state as a flat byte sequence with no names in it, so both
 * directions walk KorvexPropertyMap in the same order and rely on the type number before each
 * value to notice a mismatch. Saving pulls each value out with Get and loading feeds it back
 * through Put, so the conversions a property has on its way in (SPEED's negation, the parsed
 * colours) are redone rather than stored. The steps share the stream position, and a read or write
 * that fails ends the whole load or save.
 */
#include "player/host/control_persistence.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "platform/base/log.h"

namespace plenar {
namespace {

constexpr uint32_t kNullText = 0xFFFFFFFFu;

template <typename T>
bool WriteLe(CByteStream& stream, T value) {
  // Bytes go through an array because the value's memory order is the host's; only a big-endian
  // host has to turn them round. 400 as a u32 is stored as 90 01 00 00.
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
  return stream.Write(bytes, sizeof(T));
}

template <typename T>
bool ReadLe(CByteStream& stream, T* value) {
  uint8_t bytes[sizeof(T)];
  if (!stream.Read(bytes, sizeof(T))) return false;
  if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
  std::memcpy(value, bytes, sizeof(T));
  return true;
}

bool WriteValue(CByteStream& stream, const PropertyValue& value) {
  if (!WriteLe(stream, static_cast<uint16_t>(value.type))) return false;
  switch (value.type) {
    case PropertyType::kLong:
      return WriteLe(stream, static_cast<int32_t>(value.number));
    case PropertyType::kFloat:
      return WriteLe(stream, static_cast<float>(value.number));
    case PropertyType::kDouble:
      return WriteLe(stream, value.number);
    case PropertyType::kBool:
      return WriteLe(stream, static_cast<int16_t>(value.number));
    case PropertyType::kText:
      if (!value.text) return WriteLe(stream, kNullText);
      // The byte count must stay below the null marker: 0x7FFFFFFF units give 0xFFFFFFFE bytes,
      // the largest count that is still told apart from 0xFFFFFFFF.
      if (value.text->size() > (kNullText - 1) / 2) return false;
      if (!WriteLe(stream, static_cast<uint32_t>(value.text->size() * 2))) return false;
      for (char16_t c : *value.text)
        if (!WriteLe(stream, static_cast<uint16_t>(c))) return false;
      return true;
  }
  return false;
}

PersistResult ReadValue(CByteStream& stream, PropertyType type, PropertyValue* value) {
  uint16_t stored = 0;
  if (!ReadLe(stream, &stored)) return PersistResult::kReadFault;
  if (stored != static_cast<uint16_t>(type)) return PersistResult::kBadData;
  value->type = type;
  // Cleared first, since a null text returns below without touching it and must leave it absent.
  value->text.reset();
  bool ok = false;
  switch (type) {
    case PropertyType::kLong: {
      int32_t v = 0;
      ok = ReadLe(stream, &v);
      value->number = v;
      break;
    }
    case PropertyType::kFloat: {
      float v = 0;
      ok = ReadLe(stream, &v);
      value->number = v;
      break;
    }
    case PropertyType::kDouble:
      ok = ReadLe(stream, &value->number);
      break;
    case PropertyType::kBool: {
      int16_t v = 0;
      ok = ReadLe(stream, &v);
      value->number = v;
      break;
    }
    case PropertyType::kText: {
      uint32_t bytes = 0;
      if (!ReadLe(stream, &bytes)) return PersistResult::kReadFault;
      if (bytes == kNullText) return PersistResult::kOk;
      if (bytes % 2 != 0) return PersistResult::kBadData;
      // Checked before the string is allocated, so a count of 0xFFFFFFFE in a short stream costs
      // no memory.
      if (bytes > stream.Remaining()) return PersistResult::kReadFault;
      std::u16string text(bytes / 2, u'\0');
      for (char16_t& c : text) {
        uint16_t unit = 0;
        if (!ReadLe(stream, &unit)) return PersistResult::kReadFault;
        c = static_cast<char16_t>(unit);
      }
      value->text = std::move(text);
      return PersistResult::kOk;
    }
  }
  return ok ? PersistResult::kOk : PersistResult::kReadFault;
}

}  // namespace

bool CMemoryByteStream::Read(void* data, size_t size) {
  if (size > Remaining()) return false;
  if (size) std::memcpy(data, bytes_.data() + position_, size);
  position_ += size;
  return true;
}

bool CMemoryByteStream::Write(const void* data, size_t size) {
  const auto* from = static_cast<const uint8_t*>(data);
  // Write replaces what lies ahead of the position and appends the rest: with 10 bytes held,
  // position 8 and 5 to write, 2 are overwritten and 3 appended. The position never passes the
  // end, which keeps the subtraction from wrapping.
  const size_t overlap = std::min<size_t>(size, bytes_.size() - position_);
  if (overlap) std::memcpy(bytes_.data() + position_, from, overlap);
  bytes_.insert(bytes_.end(), from + overlap, from + size);
  position_ += size;
  return true;
}

bool CMemoryByteStream::Skip(uint64_t size) {
  if (size > Remaining()) return false;
  position_ += static_cast<size_t>(size);
  return true;
}

PersistResult SavePropertyMap(CByteStream& stream, const ControlExtent& extent,
                              const CKorvexProperties& properties) {
  if (!WriteLe(stream, extent.cx) || !WriteLe(stream, extent.cy)) return PersistResult::kWriteFault;
  for (const PropertyMapEntry& entry : KorvexPropertyMap()) {
    PropertyValue value;
    // Get cannot fail here as long as every id in the map has a case in it; a new map entry needs
    // one, and the type Get reports must be the map's, or the load answers kBadData.
    properties.Get(entry.dispid, &value);
    if (!WriteValue(stream, value)) return PersistResult::kWriteFault;
  }
  return PersistResult::kOk;
}

PersistResult LoadPropertyMap(CByteStream& stream, ControlExtent* extent,
                              CKorvexProperties* properties) {
  ControlExtent read_extent;
  if (!ReadLe(stream, &read_extent.cx) || !ReadLe(stream, &read_extent.cy))
    return PersistResult::kReadFault;
  // Values are put into a copy, so a failure half way leaves the caller's properties as they were,
  // and a refused value falls back to the one the caller held.
  CKorvexProperties loaded = *properties;
  for (const PropertyMapEntry& entry : KorvexPropertyMap()) {
    PropertyValue value;
    if (const PersistResult result = ReadValue(stream, entry.type, &value);
        result != PersistResult::kOk)
      return result;
    if (!loaded.Put(entry.dispid, value))
      platform::base::Log(platform::base::LogLevel::kWarning,
                          std::string("stored ") + entry.name + " refused, kept as it was");
  }
  *extent = read_extent;
  *properties = std::move(loaded);
  return PersistResult::kOk;
}

PersistResult SaveControlStream(CByteStream& stream, std::span<const uint8_t> embedded,
                                const ControlExtent& extent, const CKorvexProperties& properties) {
  if (embedded.size() > kMaxEmbeddedBytes) return PersistResult::kBadData;
  if (!WriteLe(stream, static_cast<uint32_t>(embedded.size())) ||
      (!embedded.empty() && !stream.Write(embedded.data(), embedded.size())) ||
      !WriteLe(stream, uint32_t{0}))
    return PersistResult::kWriteFault;
  return SavePropertyMap(stream, extent, properties);
}

PersistResult LoadControlStream(CByteStream& stream, std::vector<uint8_t>* embedded,
                                ControlExtent* extent, CKorvexProperties* properties) {
  uint32_t size = 0;
  if (!ReadLe(stream, &size)) return PersistResult::kReadFault;
  if (size != 0) {
    // Emptied before the size is judged: a bad size loses the held object, while a size of 0 skips
    // this block and keeps it.
    embedded->clear();
    // A claimed size is believed only as far as the stream holds bytes for it.
    if (size > kMaxEmbeddedBytes || size > stream.Remaining()) return PersistResult::kBadData;
    std::vector<uint8_t> bytes(size);
    if (!stream.Read(bytes.data(), size)) return PersistResult::kReadFault;
    *embedded = std::move(bytes);
  }
  uint32_t skip = 0;
  if (!ReadLe(stream, &skip)) return PersistResult::kReadFault;
  if (skip != 0 && !stream.Skip(skip)) return PersistResult::kReadFault;
  return LoadPropertyMap(stream, extent, properties);
}

}  // namespace plenar
