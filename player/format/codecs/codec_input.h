// The look-ahead buffer of the chunk decoders (this folder only). Reading the source in
// blocks instead of byte by byte keeps the per-byte cost of decoding free of calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "player/format/chunk_stream.h"

namespace plenar {

class CodecInput {
 public:
  static constexpr size_t kSize = 1024;

  explicit CodecInput(CChunkStream* source) : source_(source) {}

  size_t available() const { return end_ - pos_; }
  const uint8_t* data() const { return buffer_ + pos_; }
  void Consume(size_t n) { pos_ += n; }

  // Tops the buffer up from the source, keeping the unread bytes. False once the source
  // gives nothing more; it is not asked again after that.
  bool Refill() {
    if (dry_) return false;
    if (pos_ > 0) {
      std::memmove(buffer_, buffer_ + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    if (end_ == kSize) return true;
    const size_t got = source_ ? source_->ReadAhead(buffer_ + end_, kSize - end_) : 0;
    if (got == 0) {
      dry_ = true;
      return false;
    }
    end_ += got;
    return true;
  }

  // True when at least n (at most kSize) bytes are available, refilling as needed.
  bool Ensure(size_t n) {
    while (available() < n) {
      if (!Refill()) return false;
    }
    return true;
  }

 private:
  CChunkStream* source_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool dry_ = false;
  uint8_t buffer_[kSize];
};

}  // namespace plenar
