// The start-up class container, read field by field and bounded by its own size.
#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/java/java_vm.h"

namespace platform::java {
namespace {

// Parses a little-endian class container and rejects it whole at the first field that does not
// fit. Names are copied, but class bytes are spans into the caller's buffer, which must outlive
// them.
constexpr size_t kHeaderBytes = 16;
constexpr size_t kEntryBytes = 12;

}  // namespace

std::optional<std::vector<ContainerClass>> ReadClassContainer(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), "DNRC", 4) != 0) return std::nullopt;
  const uint32_t count = base::LoadLE32(bytes.data() + 4);
  // Dividing the room avoids the overflow that multiplying count could cause: 40 bytes leave 24,
  // so at most 2 entries.
  if (count > (bytes.size() - kHeaderBytes) / kEntryBytes) return std::nullopt;
  std::vector<ContainerClass> classes;
  classes.reserve(count);
  for (uint32_t k = 0; k < count; ++k) {
    const size_t entry = kHeaderBytes + kEntryBytes * k;
    const uint32_t name_at = base::LoadLE32(bytes.data() + entry);
    const uint32_t size = base::LoadLE32(bytes.data() + entry + 4);
    const uint32_t data_at = base::LoadLE32(bytes.data() + entry + 8);
    if (name_at >= bytes.size()) return std::nullopt;
    const auto* name = reinterpret_cast<const char*>(bytes.data() + name_at);
    const size_t name_room = bytes.size() - name_at;
    const size_t name_length = strnlen(name, name_room);
    // A length equal to the room means that no terminating zero was found.
    if (name_length == 0 || name_length == name_room) return std::nullopt;
    // Subtracting avoids a wrapping sum of offset and size.
    if (data_at > bytes.size() || size > bytes.size() - data_at) return std::nullopt;
    classes.push_back({std::string(name, name_length), bytes.subspan(data_at, size)});
  }
  return classes;
}

}  // namespace platform::java
