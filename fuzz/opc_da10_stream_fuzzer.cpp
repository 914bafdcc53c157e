// The DA 1.0 data stream reader. The leading byte picks the format (odd: with time); the
// rest is the block, copied to an exact-size buffer so a read past it trips the
// sanitizer. Every item read must have had room for its own header (values may be
// shared between items).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/opc/da10_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool with_time = (data[0] & 1) != 0;
  const size_t length = size - 1;
  std::unique_ptr<uint8_t[]> block(new uint8_t[length ? length : 1]);
  if (length) std::memcpy(block.get(), data + 1, length);
  platform::opc::Da10Header header;
  std::vector<platform::opc::Da10Item> items;
  if (!platform::opc::ReadDa10Block({block.get(), length}, with_time, &header, &items)) {
    if (length >= platform::opc::kDa10GroupHeaderSize || !items.empty()) std::abort();
    return 0;
  }
  const size_t per_item = with_time ? platform::opc::kDa10ItemHeaderTimeSize
                                    : platform::opc::kDa10ItemHeaderSize;
  if (items.size() * per_item > length - platform::opc::kDa10GroupHeaderSize) std::abort();
  return 0;
}
