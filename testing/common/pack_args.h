// Reading a packer statement's arguments in order, for the statements that libraries add
// to object-file descriptions (every reader fails with the packer's message), and writing an
// object body at a file's version.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/format/chunk_stream.h"
#include "testing/common/chunk_writer.h"

#include "testing/common/pack_writer.h"

namespace plenar::tools {

class PackArgs {
 public:
  PackArgs(const PackStatement& s, std::string* message) : s_(s), message_(message) {}
  bool More() const { return next_ < s_.args.size(); }
  // Takes the next argument when it is the word.
  bool At(std::string_view word) {
    if (next_ >= s_.args.size() || s_.args[next_].quoted || s_.args[next_].text != word)
      return false;
    ++next_;
    return true;
  }
  bool Fail(const std::string& text) {
    *message_ = text;
    return false;
  }
  bool Int(int64_t lo, int64_t hi, int64_t* v) {
    return More() ? PackInt(s_.args[next_++], lo, hi, v, message_) : Fail("an argument is missing");
  }
  bool Int32(int32_t* v) {
    int64_t n = 0;
    if (!Int(INT32_MIN, INT32_MAX, &n)) return false;
    *v = static_cast<int32_t>(n);
    return true;
  }
  bool Float(float* v) {
    return More() ? PackFloat(s_.args[next_++], v, message_) : Fail("an argument is missing");
  }
  bool String(std::optional<std::string>* v) {
    return More() ? PackString(s_.args[next_++], v, message_) : Fail("an argument is missing");
  }
  bool Unexpected() { return Fail("unexpected argument '" + s_.args[next_].text + "'"); }
  bool NoBlock() { return !s_.has_block || Fail("takes no block"); }

 private:
  const PackStatement& s_;
  std::string* message_;
  size_t next_ = 0;
};

// The bytes body writes through a stream of the file's version.
inline std::vector<uint8_t> Written(uint32_t version, const ChunkBody& body) {
  return WriteToBytes([&](CChunkStream& out) {
    out.set_version(version);
    body(out);
  });
}

inline const char* Text(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

}  // namespace plenar::tools
