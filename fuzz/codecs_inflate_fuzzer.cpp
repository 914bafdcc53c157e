// Packed members through InflateBuffer. The leading byte picks the test: bit 0 clear, the
// rest is a member, whose output must equal zlib's wherever zlib inflates its stream
// without error (and be empty unless the method byte is 8); bit 0 set, the rest is data that zlib
// deflates (level and strategy from the leading byte) and that must come back whole, and cut at
// half its length under a limit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/codecs/inflate/inflater.h"
#include "player/codecs/inflate/memory_descriptor.h"
#include "testing/codecs/keyframe/packed_member.h"

namespace {

constexpr size_t kLimit = size_t{1} << 20;

std::vector<uint8_t> Inflate(const std::vector<uint8_t>& member, size_t limit,
                             plenar::InflateEnd* end) {
  // An exact-size copy, so that reading past the member trips the sanitizer.
  auto* copy = static_cast<uint8_t*>(std::malloc(member.empty() ? 1 : member.size()));
  if (!member.empty()) std::memcpy(copy, member.data(), member.size());
  auto chain = plenar::InflateBuffer(copy, member.size(), limit, end);
  std::free(copy);
  if (chain == nullptr) std::abort();
  std::vector<uint8_t> out(chain->available());
  size_t count = 0;
  chain->Read(out.data(), out.size(), &count);
  if (count != out.size() || out.size() > limit) std::abort();
  if (plenar::OpenMemoryDescriptorCount() != 0) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const std::vector<uint8_t> rest(data + 1, data + size);
  plenar::InflateEnd end{};
  if ((control & 1) == 0) {
    const auto ours = Inflate(rest, kLimit, &end);
    if (rest.empty() || rest[0] != plenar::kPackedMethodDeflate) {
      if (!ours.empty() || end != plenar::InflateEnd::kMethod) std::abort();
      return 0;
    }
    const auto zlib = plenar::tools::ZlibInflateMember(rest, kLimit + 1);
    if (zlib.complete && zlib.bytes.size() <= kLimit) {
      if (ours != zlib.bytes || end != plenar::InflateEnd::kComplete) std::abort();
    }
    return 0;
  }
  const int level = (control >> 1) % 10;
  const auto strategy = static_cast<plenar::tools::DeflateStrategy>((control >> 5) % 5);
  const auto member = plenar::tools::PackMember(rest, level, strategy);
  if (Inflate(member, rest.size(), &end) != rest || end != plenar::InflateEnd::kComplete) {
    std::abort();
  }
  const size_t half = rest.size() / 2;
  const auto part = Inflate(member, half, &end);
  if (!std::equal(part.begin(), part.end(), rest.begin()) || part.size() != half) std::abort();
  if (half < rest.size() && end != plenar::InflateEnd::kLimit) std::abort();
  return 0;
}
