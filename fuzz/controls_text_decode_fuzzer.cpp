// Decodes stored values. A decoded text must encode and decode back to itself, and the
// cipher must undo itself for any key taken from the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/controls/string_helpers.h"
#include "platform/forms/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const std::string decoded = brindle::TextDecode(text);
    if (brindle::TextDecode(brindle::TextEncode(decoded)) != decoded) std::abort();
  } catch (const platform::forms::Exception&) {
  }
  uint32_t key = 0;
  for (size_t i = 0; i < size && i < 4; ++i) key = (key << 8) | data[i];
  if (brindle::DecryptString(brindle::EncryptString(text, key), key) != text) std::abort();
  return 0;
}
