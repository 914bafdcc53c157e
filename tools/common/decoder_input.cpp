#include "tools/common/decoder_input.h"

#include <cstdio>
#include <new>
#include <utility>

namespace plenar::tools {

DecoderInput::DecoderInput(const std::string& path)
    : bytes_(Read(path, &ok_)), scope_(bytes_.size()) {}

DecoderInput::DecoderInput(std::vector<uint8_t> bytes)
    : bytes_(std::move(bytes)), scope_(bytes_.size()) {}

std::vector<uint8_t> DecoderInput::Read(const std::string& path, bool* ok) {
  std::vector<uint8_t> bytes;
  const bool standard = path == "-";
  std::FILE* in = standard ? stdin : std::fopen(path.c_str(), "rb");
  if (!in) {
    *ok = false;
    return bytes;
  }
  uint8_t block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, in)) > 0)
    bytes.insert(bytes.end(), block, block + got);
  *ok = !std::ferror(in);
  if (!standard) std::fclose(in);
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
