/*
 * Turns sound payloads into 16-bit little-endian PCM. Block sound runs through an incremental
 * record decoder into a WAVE file, while music and speech frames are decoded through codec links
 * and written to an output stream. The block decoder carries incomplete records from one Feed to
 * the next and must have its samples read before the next Feed or Finish. The speech paths share
 * one wrapper that owns the codec's table and handle, and differ in how they refill the codec's
 * input ring.
 */
#include "player/sound/payload_decoders.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/base/byte_order.h"
#include "platform/media/wave_writer.h"
#include "player/format/chunk_stream.h"
#include "player/format/decode_budget.h"
#include "player/sound/codec_links.h"
#include "player/sound/sound_stream.h"

namespace plenar {

using platform::base::LoadLE32;
using platform::base::StoreLE16;
namespace {

constexpr size_t kReadPortion = 8192;
constexpr uint16_t kMaxBlockChannels = 8;
constexpr uint32_t kMaxBlockRate = 192000;
constexpr size_t kMusicBufferBytes = 558;
constexpr size_t kMusicPcmSamples = 8192;
// A frame needs one Decode call here; a codec that asks for more than this many never
// finishes it.
constexpr int kMaxDecodeCallsPerFrame = 16;

// The slot holds an untyped function, so F must match its real signature exactly; the compiler
// cannot check it. The handle's extension table must already exist.
template <typename F>
F Slot(const SpeechCodecHandle* handle, int slot) {
  return reinterpret_cast<F>(handle->extTable->slots[slot]);
}

}  // namespace

// samples_ holds the output of this call alone, while pending_ keeps the bytes of a record that
// has not fully arrived. Returns 0 while more input is welcome. kFinished can come with samples,
// so callers should take them before stopping.
int BlockSoundDecoder::Feed(const uint8_t* bytes, size_t n) {
  samples_.clear();
  if (finished_) return kFinished;
  try {
    pending_.insert(pending_.end(), bytes, bytes + n);
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
  bytes_fed_ += n;
  const uint8_t* data = pending_.data();
  const size_t available = pending_.size();
  // Samples already charged to the budget by PrepareSamples, counted down as their records are
  // decoded.
  uint64_t prepaid = 0;
  if (!PrepareSamples(data, available, &prepaid)) return kFailed;
  size_t offset = 0;
  while (available - offset >= kDecompHeaderBytes) {
    const uint32_t length = LoadLE32(data + offset);
    const uint32_t count = LoadLE32(data + offset + 4);
    // A record that cannot be a record ends the stream; one not yet whole waits.
    if (length < kDecompHeaderBytes || count > kDecompMaxRecordSamples) {
      finished_ = true;
      break;
    }
    // For example, a record of 100 bytes with 60 present stays in pending_ until a later Feed
    // brings the other 40.
    if (length > available - offset) break;
    // A record with no samples marks the end of the payload; it is consumed, and bytes after it
    // are not decoded.
    if (count == 0) {
      finished_ = true;
      offset += length;
      break;
    }
    // total_samples_ is updated after the loop, so this call's samples are added here to hold the
    // limit across the whole payload.
    if (total_samples_ + samples_.size() + count > kMaxPayloadSamples) {
      finished_ = true;
      return kFailed;
    }
    // With records of 100 and 200 samples prepaid as 300, the balance goes to 200 and then 0. A
    // record the scan left out is charged on its own, and a refusal ends the stream.
    if (count <= prepaid) {
      prepaid -= count;
    } else if (budget_ && !budget_->Charge(uint64_t{count} * sizeof(int16_t))) {
      finished_ = true;
      return kFailed;
    }
    const size_t start = samples_.size();
    try {
      // New samples start at 0, which is what a record with an undecodable body leaves behind.
      samples_.resize(start + count);
    } catch (const std::bad_alloc&) {
      return kFailed;
    }
    uint32_t record_length = 0, reported = 0;
    const int r = DecompDecodeSamples(data + offset, length, samples_.data() + start, count,
                                      &record_length, &reported, &transform_, budget_);
    // A bad cosine sub-header or body leaves the record's samples at 0 and goes on.
    if (r == kDecompOutOfMemory) return kFailed;
    if (r == kDecompOverBudget) {
      finished_ = true;
      return kFailed;
    }
    // Corruption ends the stream without failing it, so samples from earlier records are still
    // delivered.
    if (r == kDecompCorrupt) {
      finished_ = true;
      break;
    }
    offset += length;
  }
  // Drops the consumed records. After 250 bytes holding two 100-byte records, the last 50 stay for
  // the next call. This must follow the loop, because data points into pending_.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(offset));
  total_samples_ += samples_.size();
  return finished_ ? kFinished : 0;
}

// Walks the record headers ahead of decoding to charge and reserve for the whole run of complete
// records at once, instead of growing samples_ record by record. It returns false if the charge or
// the allocation is refused.
bool BlockSoundDecoder::PrepareSamples(const uint8_t* data, size_t available, uint64_t* prepaid) {
  // Samples the budget can still pay for: an allowance of 1000 bytes with 400 used leaves room for
  // 300. The min keeps the unsigned subtraction from wrapping if use has passed the allowance.
  const uint64_t room =
      budget_ ? (budget_->Allowance() - std::min(budget_->used(), budget_->Allowance())) /
                    sizeof(int16_t)
              : UINT64_MAX;
  uint64_t wanted = 0;
  for (size_t at = 0; available - at >= kDecompHeaderBytes;) {
    const uint32_t length = LoadLE32(data + at);
    const uint32_t count = LoadLE32(data + at + 4);
    // Stops at the first record that is incomplete, malformed, an end mark or beyond a limit, and
    // leaves the verdict on it to Feed. Checking length against the remaining bytes also keeps
    // available - at from wrapping.
    if (length < kDecompHeaderBytes || length > available - at || count == 0 ||
        count > kDecompMaxRecordSamples || wanted + count > room ||
        total_samples_ + wanted + count > kMaxPayloadSamples)
      break;
    wanted += count;
    at += length;
  }
  if (wanted == 0) return true;
  if (budget_ && !budget_->Charge(wanted * sizeof(int16_t))) return false;
  *prepaid = wanted;
  if (wanted <= samples_.capacity()) return true;
  try {
    // Frees the old block before reserving the new one, so the two are not held together. Nothing
    // is lost, as Feed has already cleared the samples.
    std::vector<int16_t>().swap(samples_);
    samples_.reserve(wanted);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Swapping with empty vectors gives the memory back, where clear() would keep the capacity. A
// later Feed returns kFinished at once.
int BlockSoundDecoder::Finish() {
  std::vector<uint8_t>().swap(pending_);
  std::vector<int16_t>().swap(samples_);
  finished_ = true;
  return kFinished;
}

// Reads channels, an ignored field and the rate, then the records. Input that runs out without an
// end record still counts as success.
bool DecodeBlockSound(CChunkStream& stream, const std::string& path,
                      platform::base::DecodeBudget* budget) {
  uint16_t channels = 0, unused = 0;
  uint32_t rate = 0;
  if (!stream.ReadShort(&channels) || !stream.ReadShort(&unused) || !stream.ReadInt(&rate))
    return false;
  // A format no WAVE device plays is refused before any file is written.
  if (channels < 1 || channels > kMaxBlockChannels || rate < 1 || rate > kMaxBlockRate) return false;
  platform::media::WaveWriter wave;
  if (!wave.Open(path, {channels, rate, 16})) return false;
  BlockSoundDecoder decoder;
  decoder.SetBudget(budget);
  std::vector<uint8_t> portion(kReadPortion);
  bool ok = true;
  for (;;) {
    const size_t got = stream.Read(portion.data(), portion.size());
    if (got == 0) break;
    const int r = decoder.Feed(portion.data(), got);
    if (r == BlockSoundDecoder::kFailed) {
      ok = false;
      break;
    }
    // Written a portion at a time: a copy of all the samples would double what they hold.
    const std::vector<int16_t>& samples = decoder.samples();
    // portion is reused for output, which is possible because Feed has copied the input into
    // pending_. It holds 4096 samples, so 10000 samples go out as 4096, 4096 and 1808.
    for (size_t at = 0; at < samples.size() && ok; at += kReadPortion / 2) {
      const size_t n = std::min(samples.size() - at, kReadPortion / 2);
      for (size_t i = 0; i < n; ++i)
        StoreLE16(portion.data() + 2 * i, static_cast<uint16_t>(samples[at + i]));
      ok = wave.Write(portion.data(), n * 2);
    }
    if (!ok) break;
    // Tested after the write, since the Feed that finishes the stream may also have produced
    // samples.
    if (r == BlockSoundDecoder::kFinished) break;
  }
  decoder.Finish();
  // Close comes first in the expression so that the file is closed even when ok is already false.
  return wave.Close() && ok;
}

bool DecodeMusicSound(uint32_t tag, CSoundStream& reader, CSoundStream& writer) {
  const music::MusicCodecEntry* row = CSoundCodecLinks::Instance().FindMusicRow(tag);
  if (!row) return false;
  music::MusicCodecInfo info{};
  row->GetInfo(&info);
  row->GetFrameSamples();
  // Rounds bits up to whole bytes, so 1001 bits take 126, and caps the result at the size of
  // coded.
  const size_t frame_bytes = std::min<size_t>((info.frame_bits + 7) / 8, kMusicBufferBytes);
  const size_t channels = std::max<uint16_t>(info.channels, 1);
  music::MusicCodecHandle* handle = nullptr;
  if (row->OpenDecoder(&handle) != music::kMusicOk) return false;
  // Closed however the decoding ends: a refused buffer unwinds through here.
  struct Closer {
    const music::MusicCodecEntry* row;
    music::MusicCodecHandle** handle;
    ~Closer() { row->CloseDecoder(handle); }
  } closer{row, &handle};
  std::vector<int16_t> pcm(kMusicPcmSamples);
  std::vector<uint8_t> coded(kMusicBufferBytes);
  bool ok = true;
  for (;;) {
    size_t got = 0;
    // A failed read is treated like the end of the input and does not fail the payload.
    if (!reader.ReadBytes(coded.data(), frame_bytes, &got) || got == 0) break;
    // The codec is told the buffer is kMusicBufferBytes long, so the space after the bytes read is
    // zeroed; otherwise a short last read would leave the previous frame's bytes there.
    std::fill(coded.begin() + static_cast<ptrdiff_t>(got), coded.end(), 0);
    music::MusicFrame frame{pcm.data(), 0, coded.data(), kMusicBufferBytes, 0, 0, 0, 0};
    if (row->DecodeFrame(handle, &frame) != music::kMusicOk) {
      ok = false;
      break;
    }
    // sample_count is per channel: 1024 samples in 2 channels give 2048 values. The cap keeps the
    // copy inside pcm whatever count the codec reports.
    const size_t samples = std::min<size_t>(size_t{frame.sample_count} * channels, pcm.size());
    std::vector<uint8_t> bytes(samples * 2);
    for (size_t i = 0; i < samples; ++i) StoreLE16(bytes.data() + 2 * i, static_cast<uint16_t>(pcm[i]));
    if (samples > 0 && !writer.WriteBytes(bytes.data(), bytes.size())) {
      ok = false;
      break;
    }
    // A short read means the input has ended; its partial frame was decoded above with zero
    // padding.
    if (got < frame_bytes) break;
  }
  return ok;
}

namespace {

// One speech decoder opened through its link: the table, the handle and its extension
// table, released together.
class LinkedSpeechDecoder {
 public:
  enum Frame { kDecoded, kEnded, kFailed };

  // ok_ becomes true after every step has succeeded. A failed step resets its pointer to null, so
  // the destructor releases just what was opened.
  explicit LinkedSpeechDecoder(const SpeechCodecLink& link) : link_(link) {
    if (link_.create_table(&table_) != kSpeechOk || !table_) {
      table_ = nullptr;
      return;
    }
    table_->GetInfo(&info_);
    if (table_->OpenDecoder(&handle_) != kSpeechOk || !handle_) {
      handle_ = nullptr;
      return;
    }
    ok_ = link_.create_extensions(handle_) == kSpeechOk && handle_->extTable;
  }
  // Releases in reverse order of opening: the extensions need the handle, and the handle is closed
  // through the table, which therefore goes last.
  ~LinkedSpeechDecoder() {
    if (handle_) {
      if (handle_->extTable) link_.free_extensions(handle_);
      table_->CloseDecoder(&handle_);
    }
    if (table_) link_.free_table(table_);
  }
  // A copy would release the same table and handle twice.
  LinkedSpeechDecoder(const LinkedSpeechDecoder&) = delete;
  LinkedSpeechDecoder& operator=(const LinkedSpeechDecoder&) = delete;

  bool ok() const { return ok_; }
  const SpeechCodecInfo& info() const { return info_; }

  // Call this and the other codec methods below only when ok() is true, as they go through the
  // extension table unchecked.
  void SetTimeScale(float scale) {
    using SetScale = uint16_t (*)(SpeechCodecHandle*, float);
    Slot<SetScale>(handle_, link_.set_time_scale_slot)(handle_, scale);
  }
  float GetTimeScale() {
    using GetScale = uint16_t (*)(SpeechCodecHandle*, float*);
    float scale = 1.0f;
    Slot<GetScale>(handle_, link_.get_time_scale_slot)(handle_, &scale);
    return scale;
  }
  // Whole frames waiting in the ring (0 on an error).
  uint16_t CountFrames(SpeechStreamBuffer* buffer) {
    using Count = uint16_t (*)(SpeechCodecHandle*, SpeechStreamBuffer*, uint16_t*, uint16_t*, uint8_t*);
    uint16_t frames = 0, end_index = 0;
    uint8_t end_bit = 0;
    if (Slot<Count>(handle_, link_.count_frames_slot)(handle_, buffer, &frames, &end_index, &end_bit) != kSpeechOk)
      return 0;
    return frames;
  }
  // Decodes the frame at the ring's read position: Decode until the codec reports the frame
  // done, writing each call's samples. An incomplete frame at the end of the input ends the
  // payload; any other status, a failed write or a frame never done fails it.
  Frame DecodeFrame(SpeechStreamBuffer* buffer, CSoundStream& writer, bool input_ended) {
    using FrameDone = uint16_t (*)(SpeechCodecHandle*, uint8_t*);
    uint8_t done = 0;
    for (int call = 0; call < kMaxDecodeCallsPerFrame && !done; ++call) {
      const uint16_t status = table_->Decode(handle_, buffer);
      // Callers come here after CountFrames has found a whole frame, so missing data counts as a
      // failure unless the input has ended.
      if (status != kSpeechOk) return status == kSpeechNotEnoughData && input_ended ? kEnded : kFailed;
      if (buffer->sampleCount > 0) {
        std::vector<uint8_t> bytes(size_t{buffer->sampleCount} * 2);
        for (size_t i = 0; i < buffer->sampleCount; ++i)
          StoreLE16(bytes.data() + 2 * i, static_cast<uint16_t>(buffer->pcm[i]));
        if (!writer.WriteBytes(bytes.data(), bytes.size())) return kFailed;
      }
      // If the codec cannot say whether the frame is done, it is taken as done, which ends the
      // loop and returns kDecoded.
      if (Slot<FrameDone>(handle_, link_.frame_done_slot)(handle_, &done) != kSpeechOk) done = 1;
    }
    return done ? kDecoded : kFailed;
  }

 private:
  // Held by value, so the release functions stay available if the codec is unlinked while this
  // decoder is open.
  SpeechCodecLink link_;
  SpeechCodecTable* table_ = nullptr;
  SpeechCodecHandle* handle_ = nullptr;
  SpeechCodecInfo info_{};
  bool ok_ = false;
};

}  // namespace

bool DecodeLR24Sound(uint32_t tag, CSoundStream& reader, CSoundStream& writer) {
  if (tag != MakeTag("7491")) return false;
  const std::optional<SpeechCodecLink> link = CSoundCodecLinks::Instance().FindSpeech(tag);
  if (!link) return false;
  LinkedSpeechDecoder decoder(*link);
  if (!decoder.ok()) return false;
  const size_t frame_bytes = (decoder.info().frameBits3 + 7) / 8;
  // Equal indexes mean an empty ring, so one byte must stay free; the other spare byte makes room
  // for a partly read one. A 38-byte frame gets a ring of 40.
  const uint16_t capacity = static_cast<uint16_t>(frame_bytes + 2);
  std::vector<int16_t> pcm(std::max<uint16_t>(decoder.info().samplesPerFrame, 1));
  std::vector<uint8_t> ring(capacity, 0);
  SpeechStreamBuffer buffer{pcm.data(), 0, ring.data(), capacity, 0, 0, 0, 0};
  bool input_ended = false;
  while (!input_ended) {
    // Top up the ring to one frame's bytes.
    buffer.writeBit = 0;
    // Unread bytes, allowing for wrap-around: with capacity 40, read index 38 and write index 3,
    // that is 40 - 38 + 3 = 5.
    size_t used = buffer.writeIndex >= buffer.readIndex
                      ? buffer.writeIndex - buffer.readIndex
                      : capacity - buffer.readIndex + buffer.writeIndex;
    // A partly read byte cannot count as a whole one. In the 40-byte ring, 5 bytes then count as
    // 4, so 34 are fetched and 39 are held, still one short of full.
    if (buffer.readBit > 0 && used > 0) --used;
    size_t wanted = frame_bytes > used ? std::min<size_t>(frame_bytes - used, capacity - 1) : 0;
    while (wanted-- > 0) {
      size_t got = 0;
      // Reads single bytes so that the write index can wrap at any point.
      if (!reader.ReadBytes(&ring[buffer.writeIndex], 1, &got) || got == 0) {
        input_ended = true;
        break;
      }
      buffer.writeIndex = static_cast<uint16_t>((buffer.writeIndex + 1) % capacity);
    }
    // Only whole frames are decoded: a tail shorter than a frame is dropped.
    if (decoder.CountFrames(&buffer) == 0) break;
    decoder.SetTimeScale(1.0f);
    const LinkedSpeechDecoder::Frame frame = decoder.DecodeFrame(&buffer, writer, input_ended);
    if (frame == LinkedSpeechDecoder::kFailed) return false;
    if (frame == LinkedSpeechDecoder::kEnded) break;
  }
  return true;
}

bool DecodeLQ36Sound(uint32_t tag, CSoundStream& reader, CSoundStream& writer, uint8_t mode,
                     int* family) {
  constexpr uint16_t kCapacity = 20;
  // One byte less than the ring, so writeIndex stays below the capacity and a full refill differs
  // from an empty ring.
  constexpr size_t kRefill = kCapacity - 1;
  // Mode 0 picks the base codec, 1 and 2 the two-layer one. Any other mode repeats the choice kept
  // in *family, or takes 1 if that is negative: mode 5 after mode 0 stays with the base.
  const int variant = mode == 0 ? 0 : (mode == 1 || mode == 2) ? 1 : (*family >= 0 ? *family : 1);
  *family = variant;
  const std::optional<SpeechCodecLink> link = CSoundCodecLinks::Instance().FindSpeech(tag, variant);
  if (!link) return false;
  LinkedSpeechDecoder decoder(*link);
  if (!decoder.ok()) return false;
  decoder.SetTimeScale(1.0f);
  decoder.GetTimeScale();
  std::vector<int16_t> pcm(160);
  std::vector<uint8_t> ring(kCapacity, 0);
  SpeechStreamBuffer buffer{pcm.data(), 0, ring.data(), kCapacity, 0, 0, 0, 0};
  reader.SetReplayLimit(40);
  for (;;) {
    // The bytes the last frame left unread are read again.
    reader.Rewind(buffer.writeIndex > buffer.readIndex ? buffer.writeIndex - buffer.readIndex : 0);
    size_t got = 0;
    reader.ReadBytes(ring.data(), kRefill, &got);
    // Each refill starts at the front of the ring, so frames never wrap here. If 19 bytes were
    // read and the frame used 15, the 4 rewound bytes come first in the next refill.
    buffer.readIndex = 0;
    buffer.readBit = 0;
    buffer.writeIndex = static_cast<uint16_t>(got);
    buffer.writeBit = 0;
    // After a short read decoding goes on while a whole frame waits.
    if (got == 0 || decoder.CountFrames(&buffer) == 0) break;
    // A refill below 19 bytes is taken as the end of the input, so a frame cut off there ends the
    // payload instead of failing it.
    const LinkedSpeechDecoder::Frame frame = decoder.DecodeFrame(&buffer, writer, got < kRefill);
    if (frame == LinkedSpeechDecoder::kFailed) return false;
    if (frame == LinkedSpeechDecoder::kEnded) break;
  }
  return true;
}

}  // namespace plenar
