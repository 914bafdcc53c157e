// The control's persisted stream, little-endian throughout:
//
//   u32 n          embedded object size
//   n bytes        the embedded object
//   u32 skip       bytes to pass over before the properties (0 when written by us)
//   u32 _cx, _cy   the control's extent
//   then each property of the map in order: u16 VARTYPE and the value
//     VT_I4 (3) i32, VT_R4 (4) f32, VT_R8 (5) f64, VT_BOOL (11) i16,
//     VT_BSTR (8) u32 byte count (0xFFFFFFFF for a null text) and UTF-16LE code units
//
// Storages keep the same bytes in their stream "Contents".
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/host/control_properties.h"

namespace plenar {

// A stored object never grows past this, whatever a stream claims.
inline constexpr uint32_t kMaxEmbeddedBytes = 256u << 20;

// The stream a load reads or a save writes.
class CByteStream {
 public:
  virtual ~CByteStream() = default;
  // Exactly `size` bytes; false (the position undefined) when fewer are there.
  virtual bool Read(void* data, size_t size) = 0;
  virtual bool Write(const void* data, size_t size) = 0;
  // Moves forward; false past the end.
  virtual bool Skip(uint64_t size) = 0;
  // The bytes between the position and the end.
  virtual uint64_t Remaining() = 0;
};

// A stream over a byte vector (tests, fuzzing, the host's saved streams).
class CMemoryByteStream : public CByteStream {
 public:
  CMemoryByteStream() = default;
  explicit CMemoryByteStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  bool Read(void* data, size_t size) override;
  bool Write(const void* data, size_t size) override;
  bool Skip(uint64_t size) override;
  uint64_t Remaining() override { return bytes_.size() - position_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

struct ControlExtent {
  uint32_t cx = 0;
  uint32_t cy = 0;
};

enum class PersistResult {
  kOk,
  // The stream ended early or failed.
  kReadFault,
  kWriteFault,
  // A size or type that cannot be: an embedded object past the bound or past the stream's
  // end, a value stored as another type than its property's.
  kBadData,
};

PersistResult SaveControlStream(CByteStream& stream, std::span<const uint8_t> embedded,
                                const ControlExtent& extent, const CKorvexProperties& properties);

// Reads what SaveControlStream wrote. A nonzero embedded size replaces `embedded` (emptied
// when its bytes cannot be read); the extent and properties change only when the whole map
// was read. A stored value its property refuses (an AntiAliasing of 7) is logged and skipped.
PersistResult LoadControlStream(CByteStream& stream, std::vector<uint8_t>* embedded,
                                ControlExtent* extent, CKorvexProperties* properties);

// The property map alone, from the extent on.
PersistResult SavePropertyMap(CByteStream& stream, const ControlExtent& extent,
                              const CKorvexProperties& properties);
PersistResult LoadPropertyMap(CByteStream& stream, ControlExtent* extent,
                              CKorvexProperties* properties);

}  // namespace plenar
