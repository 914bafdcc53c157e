/*
 * Loads a tool's input together with its decode budget, and turns an allocation failure into exit
 * status 1.
 */
#include "tools/common/decoder_input.h"

#include <cstdio>
#include <new>
#include <utility>

#include "platform/base/file_bytes.h"

namespace plenar::tools {

// Relies on the declaration order error_, bytes_, scope_: Read needs a constructed error_ to write
// to, and the budget is sized from the filled vector.
DecoderInput::DecoderInput(const std::string& path)
    : bytes_(Read(path, &error_)), scope_(bytes_.size()) {}

DecoderInput::DecoderInput(std::vector<uint8_t> bytes)
    : bytes_(std::move(bytes)), scope_(bytes_.size()) {}

std::vector<uint8_t> DecoderInput::Read(const std::string& path, std::string* error) {
  std::vector<uint8_t> bytes;
  platform::base::ReadInputBytes(path, &bytes, error);
  return bytes;
}

int RunWithinBudget(const char* tool, const std::function<int()>& command) {
  try {
    return command();
  } catch (const std::bad_alloc&) {
    // The input, and its budget, went as the refusal unwound.
    std::fprintf(stderr, "%s: the input claims more memory than its bytes allow\n", tool);
    return 1;
  }
}

}  // namespace plenar::tools
