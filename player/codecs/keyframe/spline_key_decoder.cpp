#include "player/codecs/keyframe/spline_key_decoder.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "player/codecs/keyframe/keyframe_segment.h"
#include "player/codecs/keyframe/progressive_key_order.h"
#include "player/format/chunk_stream.h"
#include "player/format/decode_budget.h"

namespace plenar {
namespace {

struct Key {
  int32_t frame = 0;
  float value = 0.0f;
  float a = 0.0f;
  float b = 0.0f;
  bool arrived = false;
};

// Bytes held per frame: seven values, seven skip links, a fill count and an emitted flag.
constexpr size_t kBytesPerFrame = kSplineChannels * (sizeof(float) + sizeof(int32_t)) + 2;

class SplineDecoder {
 public:
  SplineDecoder(int32_t n, const SplineFrameSink& sink)
      : n_(n),
        sink_(sink),
        values_(size_t(n) * kSplineChannels),
        next_unfilled_(size_t(n + 1) * kSplineChannels),
        fill_count_(n),
        emitted_(n) {
    for (int j = 0; j < kSplineChannels; ++j) {
      for (int32_t t = 0; t <= n; ++t) next_unfilled_[Index(j, t)] = t;
    }
  }

  // Fills the frames from key's frame up to t1 (included when inclusive) that this channel
  // has not filled yet, from the segment between key and (t1, y1).
  void Fill(int j, const Key& key, int32_t t1, float y1, bool inclusive) {
    const CKeyframeSegment segment(key.frame, t1, key.value, y1, key.a, key.b);
    const int64_t last = std::min<int64_t>(int64_t{t1} - (inclusive ? 0 : 1), n_ - 1);
    int64_t t = NextUnfilled(j, std::max(key.frame, 0));
    while (t <= last) {
      values_[size_t(t) * kSplineChannels + j] = segment.ValueAt(static_cast<int32_t>(t));
      next_unfilled_[Index(j, static_cast<int32_t>(t))] = static_cast<int32_t>(t + 1);
      if (++fill_count_[t] == kSplineChannels) pending_.push_back(static_cast<int32_t>(t));
      t = NextUnfilled(j, static_cast<int32_t>(t + 1));
    }
  }

  // Hands over the frames completed since the last call, in ascending order.
  void Emit() {
    std::sort(pending_.begin(), pending_.end());
    for (int32_t t : pending_) {
      if (emitted_[t]) continue;
      emitted_[t] = 1;
      ++emitted_count_;
      SplineFrameValues values;
      std::copy_n(values_.begin() + size_t(t) * kSplineChannels, kSplineChannels, values.begin());
      sink_(t, values);
    }
    pending_.clear();
  }

  int32_t emitted_count() const { return emitted_count_; }

 private:
  size_t Index(int j, int32_t t) const { return size_t(j) * (n_ + 1) + t; }

  // The first frame at or after t that channel j has not filled (n when none is left).
  int32_t NextUnfilled(int j, int32_t t) {
    if (t >= n_) return n_;
    int32_t root = t;
    while (next_unfilled_[Index(j, root)] != root) root = next_unfilled_[Index(j, root)];
    while (t != root) {
      const int32_t next = next_unfilled_[Index(j, t)];
      next_unfilled_[Index(j, t)] = root;
      t = next;
    }
    return root;
  }

  const int32_t n_;
  const SplineFrameSink& sink_;
  std::vector<float> values_;
  // Per channel and frame: itself when unfilled, else a frame further on (path-compressed),
  // so that overlapping segments cost no more than the frames they fill.
  std::vector<int32_t> next_unfilled_;
  std::vector<uint8_t> fill_count_;
  std::vector<uint8_t> emitted_;
  std::vector<int32_t> pending_;
  int32_t emitted_count_ = 0;
};

bool ReadKey(CChunkStream& stream, Key* key) {
  uint32_t word = 0;
  if (!stream.ReadInt(&word)) return false;
  if (word & kSplineShortKeyBit) {
    key->frame = static_cast<int32_t>(word & ~kSplineShortKeyBit);
    key->a = key->b = 0.0f;
    if (!stream.ReadFloat(&key->value)) return false;
  } else {
    key->frame = static_cast<int32_t>(word);
    if (!stream.ReadFloat(&key->value) || !stream.ReadFloat(&key->a) ||
        !stream.ReadFloat(&key->b)) {
      return false;
    }
  }
  key->arrived = true;
  return true;
}

}  // namespace

int32_t DecodeSplineKeys(CChunkStream& stream, const SplineHeader& header, int32_t frame_count,
                         const SplineFrameSink& sink) {
  if (frame_count < 0 || (size_t(frame_count) + 1) > kMaxAnimationArrayBytes / kBytesPerFrame) {
    return -1;
  }
  std::array<int32_t, kSplineChannels> counts{};
  int32_t most = 0;
  size_t total = 0;
  for (int j = 0; j < kSplineChannels; ++j) {
    counts[j] = header[kSplineCountIndex[j]];
    if (counts[j] < 0 || size_t(counts[j]) > stream.Remaining() / kSplineShortKeyBytes) return -1;
    most = std::max(most, counts[j]);
    total += size_t(counts[j]);
  }
  // A stream of unknown length bounds no count: the keys and their order are held at once.
  if (total > kMaxAnimationArrayBytes / (sizeof(Key) + sizeof(int32_t))) return -1;
  // Keys arrive out of order, so their arrays are made before they arrive, and the
  // decoder's frame tables are sized by the claimed frame count: the budget must have room
  // for both before they are made.
  if (!stream.AdmitsAllocation(uint64_t{total} * (sizeof(Key) + sizeof(int32_t)) +
                               (uint64_t(frame_count) + 1) * kBytesPerFrame)) {
    return -1;
  }
  std::array<std::vector<int32_t>, kSplineChannels> orders;
  std::array<std::vector<Key>, kSplineChannels> keys;
  for (int j = 0; j < kSplineChannels; ++j) {
    orders[j] = ProgressiveKeyOrder(counts[j]);
    keys[j].resize(counts[j]);
  }

  SplineDecoder decoder(frame_count, sink);
  bool reading = true;
  for (int32_t i = 0; i < most && reading; ++i) {
    for (int j = 0; j < kSplineChannels && reading; ++j) {
      if (i >= counts[j]) continue;
      const int32_t p = orders[j][i];
      std::vector<Key>& channel = keys[j];
      if (!ReadKey(stream, &channel[p])) {
        channel[p].arrived = false;
        reading = false;
        break;
      }
      if (p + 1 < counts[j] && channel[p + 1].arrived) {
        decoder.Fill(j, channel[p], channel[p + 1].frame, channel[p + 1].value, false);
      }
      if (p > 0 && channel[p - 1].arrived) {
        decoder.Fill(j, channel[p - 1], channel[p].frame, channel[p].value, false);
      }
      decoder.Emit();
    }
  }
  if (frame_count > 0) {
    for (int j = 0; j < kSplineChannels; ++j) {
      if (counts[j] == 0 || !keys[j][counts[j] - 1].arrived) continue;
      const float end = std::bit_cast<float>(header[kSplineEndIndex[j]]);
      decoder.Fill(j, keys[j][counts[j] - 1], frame_count - 1, end, true);
    }
  }
  decoder.Emit();
  return decoder.emitted_count();
}

}  // namespace plenar
