// Writes the seed corpus of controls_buffer_fuzzer: buffers as the library saves them.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "desktop/controls/buffers.h"

namespace {

// Each seed is the rule byte followed by what SaveToStream writes. The rule goes only into that
// byte and is not applied to the buffer filled here, so limit2_drop.bin holds a stream of three
// items beside a limit of two (0x12: low four bits 2, drop bit 0x10 set).
void Write(const std::string& dir, const char* name, uint8_t rule,
           std::initializer_list<const char*> items) {
  brindle::TQmxDynLIFOBuffer buffer;
  // The size counts the terminating NUL and must match the allocation below: "X" takes 2 bytes.
  buffer.OnGetItemSize = [](brindle::TQmxBuffer*, void* item, int32_t& size) {
    size = static_cast<int32_t>(std::strlen(static_cast<char*>(item)) + 1);
  };
  for (const char* text : items) {
    void* item = std::malloc(std::strlen(text) + 1);
    std::memcpy(item, text, std::strlen(text) + 1);
    buffer.Push(item);
  }
  platform::forms::TMemoryStream stream;
  buffer.SaveToStream(stream);
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.put(static_cast<char>(rule));
  out << stream.AsString();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  Write(dir, "empty.bin", 0x0F, {});
  Write(dir, "three.bin", 0x0F, {"X", "Y", "Z"});
  Write(dir, "limit2_drop.bin", 0x12, {"undo", "records", "here"});
  Write(dir, "limit2_keep.bin", 0x02, {"a", "b", "c", "d"});
  return 0;
}
