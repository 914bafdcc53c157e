#include "player/sound/payload_decoders.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/media/wave_writer.h"
#include "player/format/byte_order.h"
#include "player/format/chunk_stream.h"
#include "player/sound/codec_links.h"
#include "player/sound/sound_stream.h"

namespace plenar {
namespace {

constexpr size_t kReadPortion = 8192;
constexpr uint16_t kMaxBlockChannels = 8;
constexpr uint32_t kMaxBlockRate = 192000;
constexpr size_t kMusicBufferBytes = 558;
constexpr size_t kMusicPcmSamples = 8192;
// A frame needs one Decode call here; a codec that asks for more than this many never
// finishes it.
constexpr int kMaxDecodeCallsPerFrame = 16;

template <typename F>
F Slot(const SpeechCodecHandle* handle, int slot) {
  return reinterpret_cast<F>(handle->extTable->slots[slot]);
}

}  // namespace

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
  size_t offset = 0;
  while (available - offset >= kDecompHeaderBytes) {
    const uint32_t length = LoadLE32(data + offset);
    const uint32_t count = LoadLE32(data + offset + 4);
    // A record that cannot be a record ends the stream; one not yet whole waits.
    if (length < kDecompHeaderBytes || count > kDecompMaxRecordSamples) {
      finished_ = true;
      break;
    }
    if (length > available - offset) break;
    if (count == 0) {
      finished_ = true;
      offset += length;
      break;
    }
    if (total_samples_ + samples_.size() + count > kMaxPayloadSamples) {
      finished_ = true;
      return kFailed;
    }
    const size_t start = samples_.size();
    try {
      samples_.resize(start + count);
    } catch (const std::bad_alloc&) {
      return kFailed;
    }
    uint32_t record_length = 0, reported = 0;
    const int r = DecompDecodeSamples(data + offset, length, samples_.data() + start, count,
                                      &record_length, &reported, &transform_);
    // A bad cosine sub-header or body leaves the record's samples at 0 and goes on.
    if (r == kDecompOutOfMemory) return kFailed;
    if (r == kDecompCorrupt) {
      finished_ = true;
      break;
    }
    offset += length;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(offset));
  total_samples_ += samples_.size();
  return finished_ ? kFinished : 0;
}

int BlockSoundDecoder::Finish() {
  std::vector<uint8_t>().swap(pending_);
  std::vector<int16_t>().swap(samples_);
  finished_ = true;
  return kFinished;
}

bool DecodeBlockSound(CChunkStream& stream, const std::string& path) {
  uint16_t channels = 0, unused = 0;
  uint32_t rate = 0;
  if (!stream.ReadShort(&channels) || !stream.ReadShort(&unused) || !stream.ReadInt(&rate))
    return false;
  // A format no WAVE device plays is refused before any file is written.
  if (channels < 1 || channels > kMaxBlockChannels || rate < 1 || rate > kMaxBlockRate) return false;
  platform::media::WaveWriter wave;
  if (!wave.Open(path, {channels, rate, 16})) return false;
  BlockSoundDecoder decoder;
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
    std::vector<uint8_t> bytes(decoder.samples().size() * 2);
    for (size_t i = 0; i < decoder.samples().size(); ++i)
      StoreLE16(bytes.data() + 2 * i, static_cast<uint16_t>(decoder.samples()[i]));
    if (!wave.Write(bytes.data(), bytes.size())) {
      ok = false;
      break;
    }
    if (r == BlockSoundDecoder::kFinished) break;
  }
  decoder.Finish();
  return wave.Close() && ok;
}

bool DecodeMusicSound(uint32_t tag, CSoundStream& reader, CSoundStream& writer) {
  const music::MusicCodecEntry* row = CSoundCodecLinks::Instance().FindMusicRow(tag);
  if (!row) return false;
  music::MusicCodecInfo info{};
  row->GetInfo(&info);
  row->GetFrameSamples();
  const size_t frame_bytes = std::min<size_t>((info.frame_bits + 7) / 8, kMusicBufferBytes);
  const size_t channels = std::max<uint16_t>(info.channels, 1);
  music::MusicCodecHandle* handle = nullptr;
  if (row->OpenDecoder(&handle) != music::kMusicOk) return false;
  std::vector<int16_t> pcm(kMusicPcmSamples);
  std::vector<uint8_t> coded(kMusicBufferBytes);
  bool ok = true;
  for (;;) {
    size_t got = 0;
    if (!reader.ReadBytes(coded.data(), frame_bytes, &got) || got == 0) break;
    std::fill(coded.begin() + static_cast<ptrdiff_t>(got), coded.end(), 0);
    music::MusicFrame frame{pcm.data(), 0, coded.data(), kMusicBufferBytes, 0, 0, 0, 0};
    if (row->DecodeFrame(handle, &frame) != music::kMusicOk) {
      ok = false;
      break;
    }
    const size_t samples = std::min<size_t>(size_t{frame.sample_count} * channels, pcm.size());
    std::vector<uint8_t> bytes(samples * 2);
    for (size_t i = 0; i < samples; ++i) StoreLE16(bytes.data() + 2 * i, static_cast<uint16_t>(pcm[i]));
    if (samples > 0 && !writer.WriteBytes(bytes.data(), bytes.size())) {
      ok = false;
      break;
    }
    if (got < frame_bytes) break;
  }
  row->CloseDecoder(&handle);
  return ok;
}

bool DecodeLR24Sound(uint32_t tag, CSoundStream& reader, CSoundStream& writer) {
  if (tag != MakeTag("7491")) return false;
  const std::optional<SpeechCodecLink> link = CSoundCodecLinks::Instance().FindSpeech(tag);
  if (!link) return false;
  SpeechCodecTable* table = nullptr;
  if (link->create_table(&table) != kSpeechOk || !table) return false;
  SpeechCodecInfo info{};
  table->GetInfo(&info);
  const size_t frame_bytes = (info.frameBits3 + 7) / 8;
  const uint16_t capacity = static_cast<uint16_t>(frame_bytes + 2);
  std::vector<int16_t> pcm(std::max<uint16_t>(info.samplesPerFrame, 1));
  std::vector<uint8_t> ring(capacity, 0);
  SpeechCodecHandle* handle = nullptr;
  if (table->OpenDecoder(&handle) != kSpeechOk || !handle) {
    link->free_table(table);
    return false;
  }
  bool ok = link->create_extensions(handle) == kSpeechOk && handle->extTable;
  using FrameDone = uint16_t (*)(SpeechCodecHandle*, uint8_t*);
  using SetScale = uint16_t (*)(SpeechCodecHandle*, float);
  using CountFrames = uint16_t (*)(SpeechCodecHandle*, SpeechStreamBuffer*, uint16_t*, uint16_t*, uint8_t*);
  SpeechStreamBuffer buffer{pcm.data(), 0, ring.data(), capacity, 0, 0, 0, 0};
  bool input_ended = false;
  while (ok && !input_ended) {
    // Top up the ring to one frame's bytes.
    buffer.writeBit = 0;
    size_t used = buffer.writeIndex >= buffer.readIndex
                      ? buffer.writeIndex - buffer.readIndex
                      : capacity - buffer.readIndex + buffer.writeIndex;
    if (buffer.readBit > 0 && used > 0) --used;
    size_t wanted = frame_bytes > used ? std::min<size_t>(frame_bytes - used, capacity - 1) : 0;
    while (wanted-- > 0) {
      size_t got = 0;
      if (!reader.ReadBytes(&ring[buffer.writeIndex], 1, &got) || got == 0) {
        input_ended = true;
        break;
      }
      buffer.writeIndex = static_cast<uint16_t>((buffer.writeIndex + 1) % capacity);
    }
    // Only whole frames are decoded: a tail shorter than a frame is dropped.
    uint16_t frames = 0, end_index = 0;
    uint8_t end_bit = 0;
    if (Slot<CountFrames>(handle, link->count_frames_slot)(handle, &buffer, &frames, &end_index, &end_bit) !=
            kSpeechOk ||
        frames == 0)
      break;
    Slot<SetScale>(handle, link->set_time_scale_slot)(handle, 1.0f);
    uint8_t done = 0;
    for (int call = 0; call < kMaxDecodeCallsPerFrame && !done; ++call) {
      const uint16_t status = table->Decode(handle, &buffer);
      if (status != kSpeechOk) {
        ok = status == kSpeechNotEnoughData && input_ended;
        input_ended = true;
        break;
      }
      if (buffer.sampleCount > 0) {
        std::vector<uint8_t> bytes(size_t{buffer.sampleCount} * 2);
        for (size_t i = 0; i < buffer.sampleCount; ++i) StoreLE16(bytes.data() + 2 * i, static_cast<uint16_t>(pcm[i]));
        if (!writer.WriteBytes(bytes.data(), bytes.size())) {
          ok = false;
          break;
        }
      }
      if (Slot<FrameDone>(handle, link->frame_done_slot)(handle, &done) != kSpeechOk) done = 1;
    }
    if (!done) ok = false;
  }
  if (handle->extTable) link->free_extensions(handle);
  table->CloseDecoder(&handle);
  link->free_table(table);
  return ok;
}

bool DecodeLQ36Sound(uint32_t tag, CSoundStream& reader, CSoundStream& writer, uint8_t mode,
                     int* family) {
  constexpr uint16_t kCapacity = 20;
  constexpr size_t kRefill = kCapacity - 1;
  const int variant = mode == 0 ? 0 : (mode == 1 || mode == 2) ? 1 : (*family >= 0 ? *family : 1);
  *family = variant;
  const std::optional<SpeechCodecLink> link = CSoundCodecLinks::Instance().FindSpeech(tag, variant);
  if (!link) return false;
  SpeechCodecTable* table = nullptr;
  if (link->create_table(&table) != kSpeechOk || !table) return false;
  SpeechCodecHandle* handle = nullptr;
  if (table->OpenDecoder(&handle) != kSpeechOk || !handle) {
    link->free_table(table);
    return false;
  }
  bool ok = link->create_extensions(handle) == kSpeechOk && handle->extTable;
  using FrameDone = uint16_t (*)(SpeechCodecHandle*, uint8_t*);
  using SetScale = uint16_t (*)(SpeechCodecHandle*, float);
  using GetScale = uint16_t (*)(SpeechCodecHandle*, float*);
  using CountFrames = uint16_t (*)(SpeechCodecHandle*, SpeechStreamBuffer*, uint16_t*, uint16_t*, uint8_t*);
  std::vector<int16_t> pcm(160);
  std::vector<uint8_t> ring(kCapacity, 0);
  SpeechStreamBuffer buffer{pcm.data(), 0, ring.data(), kCapacity, 0, 0, 0, 0};
  if (ok) {
    float scale = 1.0f;
    Slot<SetScale>(handle, link->set_time_scale_slot)(handle, 1.0f);
    Slot<GetScale>(handle, link->get_time_scale_slot)(handle, &scale);
  }
  reader.SetReplayLimit(40);
  while (ok) {
    // The bytes the last frame left unread are read again.
    reader.Rewind(buffer.writeIndex > buffer.readIndex ? buffer.writeIndex - buffer.readIndex : 0);
    size_t got = 0;
    reader.ReadBytes(ring.data(), kRefill, &got);
    buffer.readIndex = 0;
    buffer.readBit = 0;
    buffer.writeIndex = static_cast<uint16_t>(got);
    buffer.writeBit = 0;
    uint16_t frames = 0, end_index = 0;
    uint8_t zero = 0;
    if (got == 0 ||
        Slot<CountFrames>(handle, link->count_frames_slot)(handle, &buffer, &frames, &end_index, &zero) !=
            kSpeechOk ||
        frames == 0)
      break;
    uint8_t done = 0;
    for (int call = 0; call < kMaxDecodeCallsPerFrame && !done; ++call) {
      const uint16_t status = table->Decode(handle, &buffer);
      if (status != kSpeechOk) {
        ok = status == kSpeechNotEnoughData && got < kRefill;
        done = 2;
        break;
      }
      if (buffer.sampleCount > 0) {
        std::vector<uint8_t> bytes(size_t{buffer.sampleCount} * 2);
        for (size_t i = 0; i < buffer.sampleCount; ++i) StoreLE16(bytes.data() + 2 * i, static_cast<uint16_t>(pcm[i]));
        if (!writer.WriteBytes(bytes.data(), bytes.size())) {
          ok = false;
          break;
        }
      }
      if (Slot<FrameDone>(handle, link->frame_done_slot)(handle, &done) != kSpeechOk) done = 1;
    }
    if (!done) ok = false;
    if (done == 2) break;
  }
  if (handle->extTable) link->free_extensions(handle);
  table->CloseDecoder(&handle);
  link->free_table(table);
  return ok;
}

}  // namespace plenar
