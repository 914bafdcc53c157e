// A body read as a member request and as an answer: whatever decodes encodes back to the
// very same bytes; a frame prefix never announces more than a frame may hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/web/member_request.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::web;
  MemberRequest request;
  if (DecodeRequest(data, size, &request)) {
    Check(request.name.size() <= kMaxMemberName && request.args.size() <= kMaxMemberArgs);
    Check(EncodeRequest(request) == std::vector<uint8_t>(data, data + size));
  }
  MemberAnswer answer;
  if (DecodeAnswer(data, size, &answer))
    Check(EncodeAnswer(answer) == std::vector<uint8_t>(data, data + size));
  if (size >= 4) {
    const auto length = FrameLength(data);
    Check(!length || *length <= kMaxFrameBytes);
  }
  return 0;
}
