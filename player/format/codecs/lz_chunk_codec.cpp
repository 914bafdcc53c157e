#include "player/format/codecs/lz_chunk_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace plenar {

using namespace lz_chunk;

namespace {

// The eight bytes at p as one big-endian number: the bit stream is most significant first.
uint64_t LoadBE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

void StoreBE64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// Input bytes that let a token of any kind be taken without checks: a literal run reads
// its 4-bit header and then 9 bytes from where its bytes start.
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
  // The state lives in locals while tokens are decoded: the history is written through a
  // byte pointer, which may alias any member, so members would be reloaded after each store.
  uint8_t* const history = history_.get();
  size_t fill = fill_;
  uint32_t write_position = write_position_;
  size_t bit_offset = bit_offset_;
  // The input in use: the codec input's buffer, or once the source is dry and fewer than
  // kFastInput bytes remain, a zero-padded copy of them, so every read stays in bounds.
  uint8_t tail[kFastInput + 8];
  const uint8_t* base = input_.data();
  const uint8_t* at = base;
  const uint8_t* end = base + input_.available();
  bool from_tail = false;
  const auto take_input = [&] {
    input_.Consume(static_cast<size_t>(at - base));
    while (input_.available() < kFastInput && input_.Refill()) {
    }
    base = at = input_.data();
    end = base + input_.available();
    if (input_.available() < kFastInput) {
      std::memset(tail, 0, sizeof(tail));
      std::memcpy(tail, at, input_.available());
      end = tail + input_.available();
      base = at = tail;
      from_tail = true;
    }
  };
  const auto finish = [&](bool ended, bool truncated) {
    input_.Consume(static_cast<size_t>(at - base));
    fill_ = fill;
    write_position_ = write_position;
    bit_offset_ = bit_offset;
    if (ended) End(truncated);
  };
  const auto drop_bits = [&](size_t count) {
    bit_offset += count;
    at += bit_offset >> 3;
    bit_offset &= 7;
  };

  while (fill < target) {
    if (!from_tail && static_cast<size_t>(end - at) < kFastInput) take_input();
    const size_t bits = static_cast<size_t>(end - at) * 8 - bit_offset;
    const uint64_t word = LoadBE64(at) << bit_offset;
    if (bits < 1) {
      // No bit for the flag: the data ends here, as at an end token, but without one.
      return finish(true, /*truncated=*/true);
    }
    if (word >> 63) {
      if (bits < kLiteralHeaderBits) return finish(true, /*truncated=*/true);
      const uint32_t run = static_cast<uint32_t>((word >> 60) & (kMaxLiteralRun - 1)) + 1;
      // Eight bytes are written whatever the run; the bytes of the run that arrived whole
      // count.
      const size_t whole = std::min<size_t>(run, (bits - kLiteralHeaderBits) / 8);
      drop_bits(kLiteralHeaderBits);
      // Shifting a byte by 8 (at offset 0) leaves nothing of it, as wanted.
      const uint64_t bytes =
          (LoadBE64(at) << bit_offset) | (static_cast<uint32_t>(at[8]) >> (8 - bit_offset));
      StoreBE64(history + fill, bytes);
      drop_bits(8 * whole);
      fill += whole;
      write_position = (write_position + static_cast<uint32_t>(whole)) & kWindowMask;
      if (whole < run) return finish(true, /*truncated=*/true);
      continue;
    }
    if (bits < kEndTokenBits) return finish(true, /*truncated=*/true);
    const uint32_t position = static_cast<uint32_t>(word >> (64 - kEndTokenBits)) & kWindowMask;
    if (position == kEndPosition) {
      drop_bits(kEndTokenBits);
      return finish(true, /*truncated=*/false);
    }
    if (bits < kCopyTokenBits) return finish(true, /*truncated=*/true);
    const uint32_t length =
        static_cast<uint32_t>(word >> (64 - kCopyTokenBits) & ((1u << kLengthBits) - 1)) + kMinCopy;
    drop_bits(kCopyTokenBits);
    // The window position p holds the byte written d outputs ago, d = (w - p) mod 4096;
    // at d = 0 it is the byte about to be replaced, written 4096 outputs ago.
    const uint32_t back = (write_position - position) & kWindowMask;
    const size_t distance = back == 0 ? kWindowSize : back;
    uint8_t* to = history + fill;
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
    fill += length;
    write_position = (write_position + length) & kWindowMask;
  }
  finish(false, false);
}

}  // namespace plenar
