/*
 * Packs message fields into length-prefixed little-endian frames and unpacks them again. The
 * writing side collects a body that starts with the kind and call id, and puts the length in front
 * only at the end. On the receiving side a splitter cuts the byte stream into bodies and a reader
 * walks through one. A failed read is remembered, so a caller can read several fields in a row and
 * check ok() afterwards. Fields must be read in the order they were written.
 */
#include "platform/opc/wire.h"

#include "platform/base/byte_order.h"
#include "platform/com/bstr.h"
#include "platform/opc/da10_stream.h"

namespace platform::opc::wire {
Writer::Writer(Kind kind, uint32_t call) {
  U8(kind);
  U32(call);
}
void Writer::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  U8(static_cast<uint8_t>(v >> 8));
}
void Writer::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
}
void Writer::U64(uint64_t v) {
  U32(static_cast<uint32_t>(v));
  U32(static_cast<uint32_t>(v >> 32));
}
void Writer::Text(std::u16string_view text) {
  U32(static_cast<uint32_t>(text.size()));
  for (char16_t c : text) U16(c);
}
void Writer::Value(const com::VARIANT& value) {
  if (value.vt == com::VT_BSTR) {
    U16(com::VT_BSTR);
    Text(com::BstrView(value.bstrVal));
  } else if (IsPlainValueType(value.vt)) {
    U16(value.vt);
    U64(value.ullVal);
  } else {
    // A type that cannot travel still takes ten bytes, so the fields after it stay in step and
    // ValueSize stays right.
    U16(com::VT_EMPTY);
    U64(0);
  }
}
size_t ValueSize(const com::VARIANT& value) {
  if (value.vt == com::VT_BSTR) return 2 + 4 + 2 * com::BstrView(value.bstrVal).size();
  return 2 + 8;
}
void Writer::Bytes(std::span<const uint8_t> bytes) {
  U32(static_cast<uint32_t>(bytes.size()));
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}
std::vector<uint8_t> Writer::Frame() const {
  if (bytes_.size() > kMaxFrame) return {};
  std::vector<uint8_t> frame(4 + bytes_.size());
  const auto n = static_cast<uint32_t>(bytes_.size());
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<uint8_t>(n >> (8 * i));
  std::copy(bytes_.begin(), bytes_.end(), frame.begin() + 4);
  return frame;
}

bool Reader::Take(size_t n, const uint8_t** out) {
  if (!ok_ || n > remaining()) {
    ok_ = false;
    return false;
  }
  *out = body_.data() + at_;
  at_ += n;
  return true;
}
uint8_t Reader::U8() {
  const uint8_t* p;
  return Take(1, &p) ? p[0] : 0;
}
uint16_t Reader::U16() {
  const uint8_t* p;
  return Take(2, &p) ? base::LoadLE16(p) : 0;
}
uint32_t Reader::U32() {
  const uint8_t* p;
  if (!Take(4, &p)) return 0;
  return base::LoadLE32(p);
}
uint64_t Reader::U64() {
  // The low half is read in its own statement because the operands of | have no fixed order of
  // evaluation.
  const uint64_t low = U32();
  return low | (uint64_t{U32()} << 32);
}
std::u16string Reader::Text() {
  const uint32_t n = U32();
  // Checked before the string is allocated. With 7 bytes left the limit is 3 units; dividing
  // avoids the overflow 2 * n could have.
  if (n > remaining() / 2) {
    ok_ = false;
    return {};
  }
  std::u16string text(n, u'\0');
  for (auto& c : text) c = U16();
  return text;
}
com::Variant Reader::Value() {
  com::Variant v;
  const com::VARTYPE vt = U16();
  if (vt == com::VT_BSTR) {
    const std::u16string text = Text();
    if (!ok_) return v;
    v.vt = com::VT_BSTR;
    v.bstrVal = com::SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  } else {
    const uint64_t bits = U64();
    if (!ok_ || !IsPlainValueType(vt)) {
      ok_ = ok_ && IsPlainValueType(vt);
      return v;
    }
    v.vt = vt;
    v.ullVal = bits;
  }
  return v;
}
std::vector<uint8_t> Reader::Bytes() {
  const uint32_t n = U32();
  const uint8_t* p;
  if (!Take(n, &p)) return {};
  return std::vector<uint8_t>(p, p + n);
}
uint32_t Reader::Count(size_t min_size) {
  const uint32_t n = U32();
  // min_size must not be zero. With 100 bytes left and min_size 10, a count of 11 fails.
  if (!ok_ || n > kMaxItems || n > remaining() / min_size) {
    ok_ = false;
    return 0;
  }
  return n;
}

std::optional<std::vector<uint8_t>> FrameSplitter::Next() {
  if (bad_) return {};
  const size_t have = buffer_.size() - start_;
  if (have < 4) return {};
  const uint8_t* p = buffer_.data() + start_;
  const uint32_t n = base::LoadLE32(p);
  if (n > kMaxFrame) {
    bad_ = true;
    buffer_.clear();
    start_ = 0;
    return {};
  }
  if (have - 4 < n) return {};
  std::vector<uint8_t> body(p + 4, p + 4 + n);
  start_ += 4 + n;
  // Compact once the consumed part dominates.
  if (start_ > 4096 && start_ * 2 > buffer_.size()) {
    // With 5000 bytes consumed of 9000 the rest moves to the front; of 12000 it stays. The body
    // was copied out before this, since p points into the buffer.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(start_));
    start_ = 0;
  }
  return body;
}

}  // namespace platform::opc::wire
