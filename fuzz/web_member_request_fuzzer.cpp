// A body read as a member request and as an answer: whatever decodes encodes back to the
// very same bytes; a frame prefix never announces more than a frame may hold. A decoded
// request is then put to a page that has given its first document a token (a request
// whose token bytes are all 0xAA carries that token): only a request of that page with
// that token reaches the page's handler, unchanged, and no second document gets a token.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/web/member_documents.h"
#include "platform/web/member_request.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

constexpr uint64_t kPage = 3;

void PutToPage(platform::web::MemberRequest request) {
  using namespace platform::web;
  MemberDocuments documents;
  std::optional<MemberRequest> seen;
  documents.Add(kPage, DocumentRule::kFirstDocument, [&seen](const MemberRequest& r) {
    seen = r;
    return MemberAnswer{true, "null"};
  });
  const MemberAnswer opened = documents.Answer({MemberOp::kOpen, kPage, {}, 0, "", {}});
  DocumentToken token{};
  Check(opened.ok && ParseToken(opened.text, &token) && TokenText(token) == opened.text);
  DocumentToken marker;
  marker.fill(0xAA);
  if (request.token == marker) request.token = token;
  const MemberAnswer answer = documents.Answer(request);
  const bool owner =
      request.op != MemberOp::kOpen && request.page == kPage && request.token == token;
  Check(seen.has_value() == owner && answer.ok == owner);
  if (seen) {
    Check(seen->op == request.op && seen->control == request.control &&
          seen->name == request.name && seen->args == request.args);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::web;
  MemberRequest request;
  if (DecodeRequest(data, size, &request)) {
    Check(request.name.size() <= kMaxMemberName && request.args.size() <= kMaxMemberArgs);
    Check(EncodeRequest(request) == std::vector<uint8_t>(data, data + size));
    PutToPage(request);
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
