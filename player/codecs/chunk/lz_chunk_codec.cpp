/*
 * Turns a bit stream of literal runs and window copies back into bytes with a resumable state
 * machine. Read takes a token in kNextToken, carries it out in kLiteral or kCopy until counter_
 * reaches zero, then goes back for the next. The state, window and bit buffer live in the object,
 * so a token may span several calls. Delivered bytes also enter the window, where later copies
 * find them.
 */
#include "player/codecs/chunk/lz_chunk_codec.h"

#include <algorithm>

namespace plenar {

using namespace lz_chunk;

CLzChunkCodec::CLzChunkCodec(CChunkStream& source) : CChunkCodec(source), input_(&source) {}

std::unique_ptr<CLzChunkCodec> CLzChunkCodec::CreateDecoder(CChunkStream& source) {
  return std::unique_ptr<CLzChunkCodec>(new CLzChunkCodec(source));
}

bool CLzChunkCodec::Encode(std::span<const uint8_t> input, std::vector<uint8_t>* output) {
  output->clear();
  return false;
}

// With count at most 57, the loop body runs with at most 56 bits held, so there is room for at
// least one byte. With 12 bits held, up to (64 - 12) / 8 = 6 bytes go in.
bool CLzChunkCodec::FillBitsSlow(int count) {
  while (bit_count_ < count) {
    if (input_.available() == 0 && !input_.Refill()) return false;
    const uint8_t* bytes = input_.data();
    const size_t take = std::min<size_t>(input_.available(), (64 - bit_count_) / 8);
    for (size_t i = 0; i < take; ++i) bits_ = (bits_ << 8) | bytes[i];
    bit_count_ += static_cast<int>(8 * take);
    input_.Consume(take);
  }
  return true;
}

// A call that stops exactly at the end of a token does not look at the next one, so an end token
// there is noticed only by the following call.
size_t CLzChunkCodec::Read(void* buffer, size_t n) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    switch (state_) {
      case State::kLiteral: {
        const size_t count = std::min<size_t>(counter_, n - done);
        for (size_t i = 0; i < count; ++i) {
          if (!FillBits(8)) {
            End(/*truncated=*/true);
            return done;
          }
          const uint8_t byte = static_cast<uint8_t>(PeekBits(8));
          DropBits(8);
          window_[write_position_] = byte;
          write_position_ = (write_position_ + 1) & kWindowMask;
          out[done++] = byte;
        }
        counter_ -= static_cast<uint32_t>(count);
        if (counter_ == 0) state_ = State::kNextToken;
        break;
      }
      case State::kCopy: {
        const size_t count = std::min<size_t>(counter_, n - done);
        uint32_t from = copy_position_;
        uint32_t to = write_position_;
        // Source and destination may overlap, so the bytes must move one at a time: copying three
        // bytes from 10 to 11 repeats the byte at 10 three times.
        for (size_t i = 0; i < count; ++i) {
          const uint8_t byte = window_[from];
          from = (from + 1) & kWindowMask;
          window_[to] = byte;
          to = (to + 1) & kWindowMask;
          out[done++] = byte;
        }
        copy_position_ = from;
        write_position_ = to;
        counter_ -= static_cast<uint32_t>(count);
        if (counter_ == 0) state_ = State::kNextToken;
        break;
      }
      case State::kNextToken: {
        if (!FillBits(1)) {
          // No bit for the flag: the data ends here, as at an end token, but without one.
          End(/*truncated=*/true);
          return done;
        }
        if (PeekBits(1) == 1) {
          if (!FillBits(kLiteralHeaderBits)) {
            End(/*truncated=*/true);
            return done;
          }
          // The flag was only peeked at, so it is still the first bit of this header. A field of 0
          // means one literal.
          counter_ = (PeekBits(kLiteralHeaderBits) & (kMaxLiteralRun - 1)) + 1;
          DropBits(kLiteralHeaderBits);
          state_ = State::kLiteral;
          break;
        }
        if (!FillBits(kEndTokenBits)) {
          End(/*truncated=*/true);
          return done;
        }
        const uint32_t position = PeekBits(kEndTokenBits) & kWindowMask;
        if (position == kEndPosition) {
          DropBits(kEndTokenBits);
          End(/*truncated=*/false);
          return done;
        }
        // The length bits are requested only once the end position is ruled out, because the data
        // may stop right after an end token.
        if (!FillBits(kCopyTokenBits)) {
          End(/*truncated=*/true);
          return done;
        }
        counter_ = (PeekBits(kCopyTokenBits) & ((1u << kLengthBits) - 1)) + kMinCopy;
        DropBits(kCopyTokenBits);
        copy_position_ = position;
        state_ = State::kCopy;
        break;
      }
      case State::kEnded:
        return done;
    }
  }
  return done;
}

}  // namespace plenar
