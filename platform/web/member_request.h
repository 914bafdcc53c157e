// The requests the web process's extension sends plenar-host for a control OBJECT's
// members, and their answers, framed on a private socket: a 32-bit little-endian length,
// then the body. Everything read is bounded: a frame's size, names, argument counts and
// texts.
//
// Each request names the page (the view's page id) and carries the document's token: the
// extension asks for one (kOpen) when a page's main frame gets a new document, and the
// host gives it only to the document whose page it answers for. A document without a
// token, with another page's or with one the host has withdrawn is not answered.
#pragma once

#include <array>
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
  // Every control's members, as JSON. The page's first list carries the report of its
  // control OBJECTs (args[0]), from which the host makes the controls first.
  kList = 0,
  kGet = 1,
  kPut = 2,
  kCall = 3,
  // A new document of the page's main frame asks for its token: the answer's text is the
  // token in hex when the host answers that document, an error otherwise.
  kOpen = 4,
  // The page's layout report (args[0]), answered with null.
  kLayout = 5,
};

constexpr size_t kTokenBytes = 16;
using DocumentToken = std::array<uint8_t, kTokenBytes>;

struct MemberRequest {
  MemberOp op = MemberOp::kList;
  uint64_t page = 0;      // the page id of the view whose document asks
  DocumentToken token{};  // the document's token (zero for kOpen)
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

// A token as 32 lowercase hex digits, and back; false for anything else.
std::string TokenText(const DocumentToken& token);
bool ParseToken(const std::string& text, DocumentToken* out);

// Adds a frame's length prefix to a body.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& body);
// The body length a frame's first four bytes announce; nothing when it is too large.
std::optional<size_t> FrameLength(const uint8_t prefix[4]);

}  // namespace platform::web
