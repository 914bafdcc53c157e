/*
 * Run-length coding around one escape byte chosen for each payload, with a decoder that can stop
 * and resume at any byte. Encode counts the byte values, picks the escape, then walks the input
 * run by run. Read keeps its place in the token and run members, and serves a pending run before
 * it takes more input, so a run too long for the caller's buffer continues on the next call.
 */
#include "player/format/codecs/escape_run_chunk_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace plenar {

CEscapeRunChunkCodec::CEscapeRunChunkCodec(CChunkStream& source)
    : CChunkCodec(source), input_(&source) {}

std::unique_ptr<CEscapeRunChunkCodec> CEscapeRunChunkCodec::CreateDecoder(CChunkStream& source) {
  return std::unique_ptr<CEscapeRunChunkCodec>(new CEscapeRunChunkCodec(source));
}

bool CEscapeRunChunkCodec::Encode(std::span<const uint8_t> input, std::vector<uint8_t>* output) {
  output->clear();
  if (input.empty()) return true;
  std::array<size_t, 256> counts{};
  for (uint8_t byte : input) ++counts[byte];
  unsigned escape = 0;
  for (unsigned value = 0; value < 256; ++value) {
    // The strict comparison keeps the lower value when counts are equal.
    if (counts[value] < counts[escape]) escape = value;
    if (counts[value] == 0) {
      escape = value;
      break;
    }
  }
  const auto e = static_cast<uint8_t>(escape);
  try {
    std::vector<uint8_t>& out = *output;
    // An upper bound, so the pushes below do not reallocate: a literal escape byte costs two
    // bytes, and a run token spends three on at least six.
    out.reserve(input.size() + 2 * counts[escape] + 1);
    out.push_back(e);
    auto literal = [&](uint8_t byte) {
      out.push_back(byte);
      if (byte == e) out.push_back(0);
    };
    size_t i = 0;
    while (i < input.size()) {
      const uint8_t value = input[i];
      size_t run = 1;
      while (i + run < input.size() && input[i + run] == value) ++run;
      if (run < kMinRun) {
        literal(value);
        ++i;
        continue;
      }
      size_t left = run;
      while (left >= kMinRun) {
        const size_t take = std::min(left, kMaxRun);
        out.push_back(e);
        // A run of 6 is stored as 1 and one of 260 as 255. The code is thus never 0, which after
        // the escape byte means a literal.
        out.push_back(static_cast<uint8_t>(take - (kMinRun - 1)));
        out.push_back(value);
        left -= take;
      }
      // At most 5 bytes remain here: a run of 262 leaves 2 after one full token.
      for (; left > 0; --left) literal(value);
      i += run;
    }
  } catch (const std::bad_alloc&) {
    output->clear();
    return false;
  }
  return true;
}

size_t CEscapeRunChunkCodec::Read(void* buffer, size_t n) {
  if (!started_) {
    // Returning before started_ is set lets a later call try the first step again.
    if (source()->status() != StreamStatus::kOk) return 0;
    started_ = true;
    if (!input_.Ensure(1)) {
      ended_ = true;  // no escape byte: the coding of an empty payload
      return 0;
    }
    escape_ = input_.data()[0];
    input_.Consume(1);
  }
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    if (run_left_ > 0) {
      const size_t count = std::min(run_left_, n - done);
      std::memset(out + done, run_value_, count);
      done += count;
      run_left_ -= count;
      continue;
    }
    if (ended_) break;
    if (input_.available() == 0 && !input_.Refill()) {
      ended_ = true;
      // Running dry between tokens is the normal end, as the format has no end marker. A count of
      // 1 or 2 means a token lacks its remaining bytes.
      truncated_ = token_bytes_ != 0;
      break;
    }
    if (token_bytes_ == 0) {
      // Literals up to the next escape byte in one copy.
      const uint8_t* bytes = input_.data();
      // The search also stops at the room left in the buffer, so an escape byte beyond it stays in
      // the input for the next call.
      const size_t span = std::min(input_.available(), n - done);
      const auto* escape = static_cast<const uint8_t*>(std::memchr(bytes, escape_, span));
      const size_t literals = escape ? static_cast<size_t>(escape - bytes) : span;
      std::memcpy(out + done, bytes, literals);
      done += literals;
      input_.Consume(literals);
      if (escape) {
        input_.Consume(1);
        token_bytes_ = 1;
      }
      continue;
    }
    const uint8_t byte = input_.data()[0];
    input_.Consume(1);
    if (token_bytes_ == 1) {
      if (byte == 0) {
        out[done++] = escape_;
        token_bytes_ = 0;
      } else {
        run_code_ = byte;
        token_bytes_ = 2;
      }
    } else {
      run_value_ = byte;
      run_left_ = run_code_ + (kMinRun - 1);
      token_bytes_ = 0;
    }
  }
  return done;
}

}  // namespace plenar
