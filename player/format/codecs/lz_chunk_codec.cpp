#include "player/format/codecs/lz_chunk_codec.h"

#include <algorithm>
#include <cstring>

namespace plenar {

using namespace lz_chunk;

namespace {

void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Input bytes that let a token of any kind (at most 68 bits) be taken without checks.
constexpr size_t kFastInput = 16;

}  // namespace

CLzChunkCodec::CLzChunkCodec(CChunkStream& source)
    : CChunkCodec(source), input_(&source), history_(new uint8_t[kBufferSize]()) {}

std::unique_ptr<CLzChunkCodec> CLzChunkCodec::CreateDecoder(CChunkStream& source) {
  return std::unique_ptr<CLzChunkCodec>(new CLzChunkCodec(source));
}

bool CLzChunkCodec::Encode(std::span<const uint8_t> input, std::vector<uint8_t>* output) {
  output->clear();
  return false;
}

uint64_t CLzChunkCodec::PeekWordNearEnd(const uint8_t* at) const {
  uint8_t padded[8] = {};
  std::memcpy(padded, at, input_.available() - static_cast<size_t>(at - input_.data()));
  uint64_t v = 0;
  for (uint8_t byte : padded) v = (v << 8) | byte;
  return v << bit_offset_;
}

size_t CLzChunkCodec::Read(void* buffer, size_t n) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    if (deliver_ < fill_) {
      const size_t count = std::min(fill_ - deliver_, n - done);
      std::memcpy(out + done, history_.get() + deliver_, count);
      deliver_ += count;
      done += count;
      continue;
    }
    if (ended_) break;
    if (fill_ >= kBufferSize - kSlack) Slide();
    DecodeTokens(fill_ + std::min(n - done, kBufferSize - kSlack - fill_));
  }
  return done;
}

void CLzChunkCodec::Slide() {
  std::memmove(history_.get(), history_.get() + fill_ - kHistory, kHistory);
  fill_ = deliver_ = kHistory;
}

void CLzChunkCodec::DecodeTokens(size_t target) {
  uint8_t* const history = history_.get();
  while (fill_ < target) {
    if (input_.available() < kFastInput) input_.Refill();
    const uint8_t* at = input_.data();
    const size_t bits = input_.available() * 8 - bit_offset_;
    const uint64_t word = PeekWord(at);
    if (bits < 1) {
      // No bit for the flag: the data ends here, as at an end token, but without one.
      End(/*truncated=*/true);
      return;
    }
    if (word >> 63) {
      if (bits < kLiteralHeaderBits) {
        End(/*truncated=*/true);
        return;
      }
      const uint32_t run = static_cast<uint32_t>((word >> 60) & (kMaxLiteralRun - 1)) + 1;
      // Eight bytes are written whatever the run, 32 bits at a time; the bytes of the run
      // that arrived whole count.
      const size_t whole = std::min<size_t>(run, (bits - kLiteralHeaderBits) / 8);
      DropBits(kLiteralHeaderBits);
      at = input_.data();
      StoreBE32(history + fill_, static_cast<uint32_t>(PeekWord(at) >> 32));
      if (input_.available() > 4) {
        StoreBE32(history + fill_ + 4, static_cast<uint32_t>(PeekWord(at + 4) >> 32));
      }
      DropBits(8 * whole);
      fill_ += whole;
      write_position_ = (write_position_ + static_cast<uint32_t>(whole)) & kWindowMask;
      if (whole < run) {
        End(/*truncated=*/true);
        return;
      }
      continue;
    }
    if (bits < kEndTokenBits) {
      End(/*truncated=*/true);
      return;
    }
    const uint32_t position = static_cast<uint32_t>(word >> (64 - kEndTokenBits)) & kWindowMask;
    if (position == kEndPosition) {
      DropBits(kEndTokenBits);
      End(/*truncated=*/false);
      return;
    }
    if (bits < kCopyTokenBits) {
      End(/*truncated=*/true);
      return;
    }
    const uint32_t length =
        static_cast<uint32_t>(word >> (64 - kCopyTokenBits) & ((1u << kLengthBits) - 1)) + kMinCopy;
    DropBits(kCopyTokenBits);
    // The window position p holds the byte written d outputs ago, d = (w - p) mod 4096;
    // at d = 0 it is the byte about to be replaced, written 4096 outputs ago.
    const uint32_t back = (write_position_ - position) & kWindowMask;
    const size_t distance = back == 0 ? kWindowSize : back;
    uint8_t* to = history + fill_;
    const uint8_t* from = to - distance;
    if (distance >= 8) {
      // Each 8-byte step reads only bytes written before it; the steps past the length
      // write into the slack.
      std::memcpy(to, from, 8);
      std::memcpy(to + 8, from + 8, 8);
      std::memcpy(to + 16, from + 16, 8);
    } else {
      // The copy reads bytes it writes itself: one at a time.
      for (uint32_t k = 0; k < length; ++k) to[k] = from[k];
    }
    fill_ += length;
    write_position_ = (write_position_ + length) & kWindowMask;
  }
}

}  // namespace plenar
