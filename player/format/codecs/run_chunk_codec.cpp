/*
 * Codes bytes as a length and tokens for runs of equal 4-byte groups or for literal groups, and
 * decodes them in portions of whatever size the caller asks for. Read takes the length once, then
 * Decode finishes the group held in group_, goes on with the rest of the current token and only
 * then fetches the next one. That position stays in the members between calls, so a call may stop
 * inside a group and the next resumes there.
 */
#include "player/format/codecs/run_chunk_codec.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/base/byte_order.h"

namespace plenar {

using platform::base::LoadLE32;
using platform::base::StoreLE32;

CRunChunkCodec::CRunChunkCodec(CChunkStream& source) : CChunkCodec(source), input_(&source) {}

// The decoding constructor is private, out of reach of std::make_unique.
std::unique_ptr<CRunChunkCodec> CRunChunkCodec::CreateDecoder(CChunkStream& source) {
  return std::unique_ptr<CRunChunkCodec>(new CRunChunkCodec(source));
}

bool CRunChunkCodec::Encode(std::span<const uint8_t> input, std::vector<uint8_t>* output) {
  output->clear();
  if (input.empty()) return true;
  if (input.size() > UINT32_MAX) return false;
  try {
    // Rounded up: 5 bytes make 2 groups, the second padded with zeros that the stored length cuts
    // off again.
    const size_t groups = (input.size() + 3) / 4;
    std::vector<uint8_t> padded(groups * 4, 0);
    std::memcpy(padded.data(), input.data(), input.size());
    auto group = [&](size_t k) { return LoadLE32(&padded[4 * k]); };

    std::vector<uint8_t>& out = *output;
    // An upper bound, met exactly by 17 distinct groups: 4 + 1 + 68 + 1 = 74 bytes.
    out.reserve(4 + groups / 16 + 4 * groups + 1);
    out.resize(4);
    StoreLE32(out.data(), static_cast<uint32_t>(input.size()));
    auto emit_groups = [&](size_t first, size_t count) {
      out.insert(out.end(), padded.begin() + 4 * first, padded.begin() + 4 * (first + count));
    };
    // Pending literal groups are always consecutive, ending just before k.
    size_t pending_first = 0;
    size_t pending = 0;
    auto flush = [&] {
      if (pending == 0) return;
      out.push_back(static_cast<uint8_t>(pending - 1));
      emit_groups(pending_first, pending);
      pending = 0;
    };
    size_t k = 0;
    while (k < groups) {
      // Flushing at 16 keeps a literal control byte at 15 or below, clear of the run values.
      if (pending == kMaxLiteralGroups) flush();
      // The last group has no successor, so it goes out as a literal; testing that first keeps
      // group(k + 1) inside padded.
      if (k + 1 == groups || group(k + 1) != group(k)) {
        if (pending == 0) pending_first = k;
        ++pending;
        ++k;
        continue;
      }
      flush();
      size_t equal = 0;
      while (equal < kMaxRunGroups - 1 && k + 1 + equal < groups &&
             group(k + 1 + equal) == group(k)) {
        ++equal;
      }
      // equal counts the repeats after the first group, 1 to 240, which gives control bytes 16 to
      // 255.
      out.push_back(static_cast<uint8_t>(equal + 15));
      emit_groups(k, 1);
      k += equal + 1;
    }
    flush();
  } catch (const std::bad_alloc&) {
    output->clear();
    return false;
  }
  return true;
}

size_t CRunChunkCodec::Read(void* buffer, size_t n) {
  if (!have_length_) {
    if (source()->status() != StreamStatus::kOk) return 0;
    // Set before the attempt, so a length that cannot be read is not tried again: End keeps later
    // calls at 0 bytes.
    have_length_ = true;
    if (!input_.Ensure(4)) {
      // No length at all is the coding of an empty payload; part of one is damage.
      End(/*truncated=*/input_.available() != 0);
      return 0;
    }
    remaining_ = LoadLE32(input_.data());
    input_.Consume(4);
    if (remaining_ == 0) End(/*truncated=*/false);
  }
  return Decode(static_cast<uint8_t*>(buffer), n);
}

size_t CRunChunkCodec::Decode(uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n && !ended_) {
    if (group_offset_ < 4) {
      // No term can be 0 here, because decoding ends as soon as remaining_ does; every pass moves
      // forward.
      const size_t count = std::min({size_t{4} - group_offset_, n - done, remaining_});
      std::memcpy(out + done, group_ + group_offset_, count);
      done += count;
      group_offset_ += static_cast<uint32_t>(count);
      remaining_ -= count;
      if (remaining_ == 0) End(/*truncated=*/false);
      continue;
    }
    if (groups_left_ > 0) {
      // Whole groups straight into the output while they fit.
      size_t whole = std::min<size_t>({groups_left_, (n - done) / 4, remaining_ / 4});
      if (!run_) whole = std::min(whole, input_.available() / 4);
      if (whole > 0) {
        if (run_) {
          for (size_t i = 0; i < whole; ++i) std::memcpy(out + done + 4 * i, group_, 4);
        } else {
          std::memcpy(out + done, input_.data(), 4 * whole);
          input_.Consume(4 * whole);
        }
        done += 4 * whole;
        remaining_ -= 4 * whole;
        groups_left_ -= static_cast<uint32_t>(whole);
        if (remaining_ == 0) End(/*truncated=*/false);
        continue;
      }
      // Less than a whole group fits or is buffered, so the next one goes through group_, which a
      // run already holds.
      --groups_left_;
      if (!run_) {
        if (!input_.Ensure(4)) {
          End(/*truncated=*/true);
          break;
        }
        std::memcpy(group_, input_.data(), 4);
        input_.Consume(4);
      }
      group_offset_ = 0;
      continue;
    }
    if (!input_.Ensure(5)) {
      End(/*truncated=*/true);
      break;
    }
    const uint8_t control = input_.data()[0];
    std::memcpy(group_, input_.data() + 1, 4);
    input_.Consume(5);
    run_ = control >= kMaxLiteralGroups;
    // The group just fetched is not counted: control 16 leaves 1 more, control 15 leaves 15.
    groups_left_ = run_ ? control - 15u : control;
    group_offset_ = 0;
  }
  return done;
}

}  // namespace plenar
