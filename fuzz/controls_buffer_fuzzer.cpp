// The buffers' stream reader. The leading byte sets the entry limit and the drop rule;
// the rest is the stream. Every item taken was bounded by what remained, so a buffer
// never holds more items than the stream had four-byte size fields.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "desktop/controls/buffers.h"
#include "platform/forms/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  brindle::TQmxDynLIFOBuffer buffer;
  const uint8_t rule = data[0];
  buffer.EntryLimit = (rule & 0x0F) == 0x0F ? -1 : static_cast<int32_t>(rule & 0x0F);
  buffer.DropOldest = (rule & 0x10) != 0;
  std::vector<uint8_t> rest(data + 1, data + size);
  platform::forms::TMemoryStream stream(
      std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
  try {
    buffer.LoadFromStream(stream);
  } catch (const platform::forms::Exception&) {
  }
  if (static_cast<size_t>(buffer.ItemCount()) > rest.size() / 4) std::abort();
  if (buffer.EntryLimit >= 0 && buffer.ItemCount() > buffer.EntryLimit) std::abort();
  return 0;
}
