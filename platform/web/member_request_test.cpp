/*
 * Checks the encoding of member requests, answers and tokens by taking values there and back, then
 * by feeding the decoders damaged input. The bad requests are mostly made from a good body with
 * one thing changed, so they depend on the byte layout EncodeRequest writes.
 */
#include "platform/web/member_request.h"

#include <gtest/gtest.h>

namespace platform::web {
namespace {

// Every byte differs, so a lost or misplaced one shows; 0xFF gives the hex text letters in both
// digits.
constexpr DocumentToken kToken = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xFF};
// Where a request's name length lies: after the op, the page id, the token and the control.
constexpr size_t kNameLengthAt = 1 + 8 + kTokenBytes + 4;

TEST(MemberRequestTest, RoundTripsRequestsAndAnswers) {
  // The arguments cover the three cases the encoding tells apart: a text, null and an empty text.
  MemberRequest request{MemberOp::kCall, 0x1122334455667788ull,    kToken, 7,
                        "TriggerEvent",  {"a b", std::nullopt, ""}};
  const std::vector<uint8_t> body = EncodeRequest(request);
  MemberRequest back;
  ASSERT_TRUE(DecodeRequest(body.data(), body.size(), &back));
  EXPECT_EQ(back.op, MemberOp::kCall);
  EXPECT_EQ(back.page, 0x1122334455667788ull);
  EXPECT_EQ(back.token, kToken);
  EXPECT_EQ(back.control, 7u);
  EXPECT_EQ(back.name, "TriggerEvent");
  EXPECT_EQ(back.args, request.args);
  // Decoded into the same object as before, as a receiver may do.
  const std::vector<uint8_t> open = EncodeRequest({MemberOp::kOpen, 9, {}, 0, "", {}});
  ASSERT_TRUE(DecodeRequest(open.data(), open.size(), &back));
  EXPECT_EQ(back.op, MemberOp::kOpen);
  EXPECT_EQ(back.page, 9u);
  const std::vector<uint8_t> answer = EncodeAnswer({false, "0x80020006"});
  MemberAnswer decoded;
  ASSERT_TRUE(DecodeAnswer(answer.data(), answer.size(), &decoded));
  EXPECT_FALSE(decoded.ok);
  EXPECT_EQ(decoded.text, "0x80020006");
  const std::vector<uint8_t> framed = Frame(body);
  EXPECT_EQ(FrameLength(framed.data()), body.size());
}

TEST(MemberRequestTest, RefusesMalformedAndUnboundedRequests) {
  const std::vector<uint8_t> good = EncodeRequest({MemberOp::kGet, 3, kToken, 0, "SRC", {"x"}});
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back({});
  bad.push_back(good);
  // The first value above kLayout, which is 5.
  bad.back()[0] = 6;                              // unknown op
  // Starts at 1 because the empty body is already in the list.
  for (size_t cut = 1; cut < good.size(); ++cut)  // every truncation
    bad.emplace_back(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
  bad.push_back(good);
  bad.back().push_back(0);  // trailing byte
  bad.push_back(
      EncodeRequest({MemberOp::kGet, 0, {}, 0, std::string(kMaxMemberName + 1, 'a'), {}}));
  bad.push_back(EncodeRequest({MemberOp::kCall,
                               0,
                               {},
                               0,
                               "f",
                               std::vector<std::optional<std::string>>(kMaxMemberArgs + 1)}));
  // A text announcing more bytes than the body holds.
  bad.push_back(good);
  // The highest byte of the little-endian length: 3, for "SRC", becomes 0x7F000003.
  bad.back()[kNameLengthAt + 3] = 0x7F;
  // An argument flag other than 0 or 1.
  bad.push_back(EncodeRequest({MemberOp::kCall, 0, {}, 0, "f", {std::nullopt}}));
  // A null argument is just its flag, so the flag is the body's last byte.
  bad.back().back() = 2;
  for (const auto& body : bad) {
    MemberRequest out;
    EXPECT_FALSE(DecodeRequest(body.data(), body.size(), &out)) << body.size();
  }
  const uint8_t huge[4] = {0x01, 0x00, 0x01, 0x00};  // 64 KiB + 1
  EXPECT_FALSE(FrameLength(huge).has_value());
}

TEST(MemberRequestTest, TokensAsText) {
  EXPECT_EQ(TokenText(kToken), "0102030405060708090a0b0c0d0e0fff");
  DocumentToken back{};
  ASSERT_TRUE(ParseToken(TokenText(kToken), &back));
  EXPECT_EQ(back, kToken);
  // In turn: empty, a byte short, a byte too long, uppercase digits, a letter past f, and a
  // leading space at the right length.
  for (const std::string text :
       {"", "0102030405060708090a0b0c0d0e0f", "0102030405060708090a0b0c0d0e0fff00",
        "0102030405060708090a0b0c0d0e0fFF", "0102030405060708090a0b0c0d0e0fg0",
        " 102030405060708090a0b0c0d0e0fff"}) {
    EXPECT_FALSE(ParseToken(text, &back)) << text;
  }
}

}  // namespace
}  // namespace platform::web
