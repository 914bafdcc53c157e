// The requests the web process's extension sends plenar-host for a control OBJECT's
// members, and their answers, framed on a private socket: a 32-bit little-endian length,
// then the body. Everything read is bounded: a frame's size, names, argument counts and
// texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::web {

constexpr size_t kMaxFrameBytes = 64 * 1024;
constexpr size_t kMaxMemberName = 256;
constexpr size_t kMaxMemberArgs = 32;

enum class MemberOp : uint8_t {
  kList = 0,  // every control's members, as JSON
  kGet = 1,
  kPut = 2,
  kCall = 3,
};

struct MemberRequest {
  MemberOp op = MemberOp::kList;
  uint32_t control = 0;  // the control OBJECT's index in the page
  std::string name;
  std::vector<std::optional<std::string>> args;  // texts; nullopt is null
};

// The answer: a value as JSON, or an error's text.
struct MemberAnswer {
  bool ok = false;
  std::string text;
};

// Bodies (without the length prefix). Decoding fails on anything malformed or unbounded.
std::vector<uint8_t> EncodeRequest(const MemberRequest& request);
bool DecodeRequest(const uint8_t* data, size_t size, MemberRequest* out);
std::vector<uint8_t> EncodeAnswer(const MemberAnswer& answer);
bool DecodeAnswer(const uint8_t* data, size_t size, MemberAnswer* out);

// Adds a frame's length prefix to a body.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& body);
// The body length a frame's first four bytes announce; nothing when it is too large.
std::optional<size_t> FrameLength(const uint8_t prefix[4]);

}  // namespace platform::web
