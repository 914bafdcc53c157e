#include "platform/web/member_request.h"

#include <gtest/gtest.h>

namespace platform::web {
namespace {

TEST(MemberRequestTest, RoundTripsRequestsAndAnswers) {
  MemberRequest request{MemberOp::kCall, 7, "TriggerEvent", {"a b", std::nullopt, ""}};
  const std::vector<uint8_t> body = EncodeRequest(request);
  MemberRequest back;
  ASSERT_TRUE(DecodeRequest(body.data(), body.size(), &back));
  EXPECT_EQ(back.op, MemberOp::kCall);
  EXPECT_EQ(back.control, 7u);
  EXPECT_EQ(back.name, "TriggerEvent");
  EXPECT_EQ(back.args, request.args);
  const std::vector<uint8_t> answer = EncodeAnswer({false, "0x80020006"});
  MemberAnswer decoded;
  ASSERT_TRUE(DecodeAnswer(answer.data(), answer.size(), &decoded));
  EXPECT_FALSE(decoded.ok);
  EXPECT_EQ(decoded.text, "0x80020006");
  const std::vector<uint8_t> framed = Frame(body);
  EXPECT_EQ(FrameLength(framed.data()), body.size());
}

TEST(MemberRequestTest, RefusesMalformedAndUnboundedRequests) {
  const std::vector<uint8_t> good = EncodeRequest({MemberOp::kGet, 0, "SRC", {"x"}});
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back({});
  bad.push_back({4, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // unknown op
  for (size_t cut = 1; cut < good.size(); ++cut)   // every truncation
    bad.emplace_back(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
  bad.push_back(good);
  bad.back().push_back(0);  // trailing byte
  bad.push_back(EncodeRequest({MemberOp::kGet, 0, std::string(kMaxMemberName + 1, 'a'), {}}));
  bad.push_back(EncodeRequest(
      {MemberOp::kCall, 0, "f", std::vector<std::optional<std::string>>(kMaxMemberArgs + 1)}));
  // A text announcing more bytes than the body holds.
  bad.push_back({1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a'});
  // An argument flag other than 0 or 1.
  bad.push_back({3, 0, 0, 0, 0, 1, 0, 0, 0, 'f', 1, 2});
  for (const auto& body : bad) {
    MemberRequest out;
    EXPECT_FALSE(DecodeRequest(body.data(), body.size(), &out)) << body.size();
  }
  const uint8_t huge[4] = {0x01, 0x00, 0x01, 0x00};  // 64 KiB + 1
  EXPECT_FALSE(FrameLength(huge).has_value());
}

}  // namespace
}  // namespace platform::web
