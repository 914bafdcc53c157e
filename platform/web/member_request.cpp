/*
 * Turns member requests and answers into bytes and back, tokens into hex and back, and puts length
 * prefixes on bodies. A request body is the op (1 byte), page (8), token (16), control (4), the
 * name, an argument count (1) and the arguments; a text is a 4-byte length and its bytes. The
 * encoders check no limits; the decoders do, reading through Reader, which never passes the end of
 * the body. When decoding fails, the output may be partly filled and must not be used.
 */
#include "platform/web/member_request.h"

#include <algorithm>

#include "platform/base/byte_order.h"

namespace platform::web {
namespace {

// Lowest byte first, whatever the machine's own order: 0x0102 becomes 02 01 00 00.
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutU64(std::vector<uint8_t>* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutText(std::vector<uint8_t>* out, const std::string& text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out->insert(out->end(), text.begin(), text.end());
}

// Reads from a body, failing once anything would run past its end.
class Reader {
 public:
  // Borrows the bytes, which must outlive the reader.
  Reader(const uint8_t* data, size_t size) : data_(data), left_(size) {}
  bool U8(uint8_t* v) {
    if (left_ < 1) return false;
    *v = *data_++;
    --left_;
    return true;
  }
  bool U32(uint32_t* v) {
    if (left_ < 4) return false;
    *v = base::LoadLE32(data_);
    data_ += 4;
    left_ -= 4;
    return true;
  }
  bool U64(uint64_t* v) {
    // The low half comes first, matching PutU64.
    uint32_t low = 0, high = 0;
    if (!U32(&low) || !U32(&high)) return false;
    *v = static_cast<uint64_t>(high) << 32 | low;
    return true;
  }
  bool Bytes(uint8_t* out, size_t size) {
    if (left_ < size) return false;
    std::copy(data_, data_ + size, out);
    data_ += size;
    left_ -= size;
    return true;
  }
  bool Text(size_t max, std::string* out) {
    uint32_t size = 0;
    // The announced length is checked against both the limit and the bytes left before anything is
    // copied, so a huge length costs no memory.
    if (!U32(&size) || size > max || size > left_) return false;
    out->assign(reinterpret_cast<const char*>(data_), size);
    data_ += size;
    left_ -= size;
    return true;
  }
  bool AtEnd() const { return left_ == 0; }

 private:
  const uint8_t* data_;
  size_t left_;
};

}  // namespace

std::vector<uint8_t> EncodeRequest(const MemberRequest& request) {
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(request.op));
  PutU64(&out, request.page);
  out.insert(out.end(), request.token.begin(), request.token.end());
  PutU32(&out, request.control);
  PutText(&out, request.name);
  // The count has a single byte; callers stay within kMaxMemberArgs, since DecodeRequest refuses
  // more.
  out.push_back(static_cast<uint8_t>(request.args.size()));
  for (const auto& arg : request.args) {
    // The flag keeps null apart from an empty text: null is 00, empty is 01 00 00 00 00.
    out.push_back(arg ? 1 : 0);
    if (arg) PutText(&out, *arg);
  }
  return out;
}

bool DecodeRequest(const uint8_t* data, size_t size, MemberRequest* out) {
  if (size > kMaxFrameBytes) return false;
  Reader in(data, size);
  uint8_t op = 0, count = 0;
  // kLayout is the highest op; adding one after it means moving this bound.
  if (!in.U8(&op) || op > static_cast<uint8_t>(MemberOp::kLayout)) return false;
  out->op = static_cast<MemberOp>(op);
  if (!in.U64(&out->page) || !in.Bytes(out->token.data(), out->token.size())) return false;
  if (!in.U32(&out->control) || !in.Text(kMaxMemberName, &out->name)) return false;
  if (!in.U8(&count) || count > kMaxMemberArgs) return false;
  // out may be reused from an earlier request, whose arguments must not remain.
  out->args.clear();
  for (uint8_t i = 0; i < count; ++i) {
    uint8_t present = 0;
    if (!in.U8(&present) || present > 1) return false;
    if (!present) {
      out->args.emplace_back();
      continue;
    }
    std::string text;
    if (!in.Text(kMaxFrameBytes, &text)) return false;
    out->args.emplace_back(std::move(text));
  }
  // Bytes left over make the body malformed, so a longer body cannot pass as a shorter one.
  return in.AtEnd();
}

std::vector<uint8_t> EncodeAnswer(const MemberAnswer& answer) {
  std::vector<uint8_t> out;
  out.push_back(answer.ok ? 1 : 0);
  PutText(&out, answer.text);
  return out;
}

bool DecodeAnswer(const uint8_t* data, size_t size, MemberAnswer* out) {
  if (size > kMaxFrameBytes) return false;
  Reader in(data, size);
  uint8_t ok = 0;
  if (!in.U8(&ok) || ok > 1 || !in.Text(kMaxFrameBytes, &out->text)) return false;
  out->ok = ok == 1;
  return in.AtEnd();
}

std::string TokenText(const DocumentToken& token) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t b : token) {
    // High digit first, with leading zeros kept: 0x0A gives "0a".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Uppercase digits are refused, so each token has exactly one text. On a bad digit, out may
// already hold the bytes before it.
bool ParseToken(const std::string& text, DocumentToken* out) {
  if (text.size() != 2 * kTokenBytes) return false;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < kTokenBytes; ++i) {
    const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*out)[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

// The prefix counts the body alone, not its own four bytes.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out;
  PutU32(&out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::optional<size_t> FrameLength(const uint8_t prefix[4]) {
  const uint32_t size = base::LoadLE32(prefix);
  // 65536 passes and 65537 does not; a reader can check this before making room for the body.
  if (size > kMaxFrameBytes) return std::nullopt;
  return size;
}

}  // namespace platform::web
