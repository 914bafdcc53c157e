// The start-up class container reader on arbitrary bytes (no virtual machine: the reader
// alone decides what reaches DefineClass).
//
// Invariants: every class read lies inside the input and has a non-empty name without a
// zero byte; nothing crashes or trips the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/java/java_vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the end trips the sanitizer.
  std::vector<uint8_t> bytes(data, data + size);
  const auto classes = platform::java::ReadClassContainer(bytes);
  if (!classes) return 0;
  for (const auto& c : *classes) {
    if (c.name.empty() || c.name.find('\0') != std::string::npos) std::abort();
    if (c.bytes.data() < bytes.data() || c.bytes.data() + c.bytes.size() > bytes.data() + size)
      std::abort();
  }
  return 0;
}
