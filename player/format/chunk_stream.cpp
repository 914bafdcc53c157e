/*
 * Implements a nested, length-bounded view over one shared byte source or sink. A child opened for
 * a chunk pulls bytes from the same source as its parent, so only one stream may be in use at a
 * time, and the parent's position catches up when the child's destructor runs. Reads pass from the
 * typed readers through Read, which applies limit and status, to ReadRaw, which charges decoded
 * bytes to the budget; writes pass through Write to WriteRaw. Compressed payloads get a separate
 * top stream whose source is a decoder reading from the outer stream. Failures are kept in a
 * status that stops later reads and writes.
 */
#include "player/format/chunk_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/base/byte_order.h"
#include "player/format/codecs/chunk_codec.h"
#include "player/format/codecs/escape_run_chunk_codec.h"
#include "player/format/codecs/lz_chunk_codec.h"
#include "player/format/codecs/run_chunk_codec.h"
#include "player/format/decode_budget.h"
#include "player/format/memory_stream.h"
#include "player/format/scrambled_read_stream.h"

namespace plenar {

using platform::base::LoadLE16;
using platform::base::LoadLE32;
using platform::base::LoadLE64;
using platform::base::LoadLEFloat;
using platform::base::StoreLE32;
using platform::base::StoreLEFloat;

CChunkStream::CChunkStream(Key, CChunkStream* parent, CByteSource* source, CMemoryStream* sink,
                           StreamMode mode, uint32_t limit, uint32_t version)
    : parent_(parent),
      root_(parent ? parent->root_ : this),
      source_(source),
      sink_(sink),
      decode_budget_(parent ? parent->decode_budget_ : CBudgetInForce::Current()),
      mode_(mode),
      limit_(limit),
      version_(version) {}

std::unique_ptr<CChunkStream> CChunkStream::InitOverMemory(CMemoryStream& memory, bool write) {
  return std::make_unique<CChunkStream>(Key{}, nullptr, &memory, &memory,
                                        write ? StreamMode::kWrite : StreamMode::kRead, kUnbounded,
                                        kVersion0300);
}

std::unique_ptr<CChunkStream> CChunkStream::InitOverReader(CScrambledReadStream& reader) {
  // With no sink, WriteRaw returns 0 here, so a Write of one or more bytes ends in kError.
  return std::make_unique<CChunkStream>(Key{}, nullptr, &reader, nullptr, reader.mode(), kUnbounded,
                                        reader.version());
}

std::unique_ptr<CChunkStream> CChunkStream::MakeChild(CChunkStream& parent, uint32_t limit,
                                                      bool shares_parent_bytes) {
  auto child = std::make_unique<CChunkStream>(Key{}, &parent, parent.source_, parent.sink_,
                                              parent.mode_, limit, parent.version_);
  // A peeked tag has already left the source and been counted, so a child sharing the parent's
  // bytes could not read it again; it must be copied. A chunk child normally starts with the flag
  // clear, because its tag was taken first.
  child->tag_peeked_ = parent.tag_peeked_;
  child->peeked_tag_ = parent.peeked_tag_;
  child->status_ =
      parent.root_->status_ != StreamStatus::kOk ? parent.root_->status_ : parent.status_;
  // The parent's position already includes the tag and length. In a top stream whose first chunk
  // has just had both consumed, that is 0 + 8, so the child's base offset is 8.
  child->base_offset_ = parent.base_offset_ + parent.position_;
  child->shares_parent_bytes_ = shares_parent_bytes;
  child->decode_budget_ = parent.decode_budget_;
  // The child reads from the same decoder as its parent, so it must charge the budget as well;
  // otherwise chunks inside a decoded payload would escape the count in ReadRaw.
  child->decoded_ = parent.decoded_;
  return child;
}

std::unique_ptr<CChunkStream> CChunkStream::InitOverChunk(CChunkStream& parent) {
  // Writers gather a payload elsewhere and write its length themselves; a write-mode
  // child only shares the parent's sink.
  uint32_t limit = 4;
  if (parent.reading()) {
    parent.ReadInt(&limit);
    // ReadInt has already counted the 4 length bytes, so Remaining() covers the payload only. A
    // stored length of 100 with 20 bytes left gives a limit of 20; an unreadable length was zeroed
    // and gives an empty child.
    limit = static_cast<uint32_t>(std::min<size_t>(limit, parent.Remaining()));
  }
  try {
    return MakeChild(parent, limit, /*shares_parent_bytes=*/false);
  } catch (const std::bad_alloc&) {
    // A chunk whose stream cannot be made is passed over whole, as a closed child would
    // leave it: the parent goes on after it, never inside it.
    if (parent.reading()) {
      // DropFromSource moves the source but not position_, so the position is advanced by hand to
      // keep the two in step.
      parent.position_ += limit;
      parent.DropFromSource(limit);
    }
    throw;
  }
}

std::unique_ptr<CChunkStream> CChunkStream::InitDecoder(CChunkStream& parent, int method) {
  // Only the low byte counts: 255 becomes -1 and is treated as stored.
  const int8_t kind = static_cast<int8_t>(method);
  if (kind < 1 || kind > 3) {
    return MakeChild(parent, static_cast<uint32_t>(parent.Remaining()),
                     /*shares_parent_bytes=*/true);
  }
  std::unique_ptr<CChunkStream> nested;
  std::unique_ptr<CChunkCodec> codec;
  switch (kind) {
    case 1:
      codec = CLzChunkCodec::CreateDecoder(parent);
      break;
    case 2:
      codec = CRunChunkCodec::CreateDecoder(parent);
      break;
    default:
      // The recursion goes one level deep, since kind 1 creates no nested stream. nested is
      // declared before codec, so if a later step throws, the codec is still destroyed before the
      // stream it reads from.
      nested = InitDecoder(parent, 1);
      codec = CEscapeRunChunkCodec::CreateDecoder(*nested);
      break;
  }
  // The stream keeps the codec's raw pointer as its source. Moving the unique_ptr into codec_
  // below leaves the codec at the same address, so that pointer stays valid for the stream's life.
  auto stream = std::make_unique<CChunkStream>(Key{}, nullptr, codec.get(), nullptr,
                                               StreamMode::kRead, kUnbounded, parent.version_);
  stream->nested_ = std::move(nested);
  stream->codec_ = std::move(codec);
  // Having no parent, the new stream took the budget in force on the thread; the budget of the
  // stream being decoded replaces it when there is one.
  if (parent.decode_budget_) stream->decode_budget_ = parent.decode_budget_;
  // Makes ReadRaw charge what the decoder delivers. For method 3 the nested stream is marked too,
  // so bytes read through either layer count.
  stream->decoded_ = true;
  return stream;
}

CChunkStream::~CChunkStream() {
  codec_.reset();
  nested_.reset();
  // Decoder streams have no parent either, so they hand neither status nor position to the stream
  // they decode from.
  if (!parent_) return;
  if (reading()) {
    // A child closed at position 40 of 100 drops 60 bytes, which leaves the source at the start of
    // whatever follows the chunk.
    if (position_ < limit_) {
      if (!DropFromSource(limit_ - position_)) status_ = StreamStatus::kError;
      // The parent continues after the whole chunk even when its end was missing; the
      // status tells that.
      position_ = limit_;
    }
    parent_->tag_peeked_ = shares_parent_bytes_ && tag_peeked_;
    if (shares_parent_bytes_) parent_->peeked_tag_ = peeked_tag_;
    // kEnd says only that the child's own chunk ran out, so the parent keeps its status and can go
    // on to the next chunk.
    if (status_ != StreamStatus::kEnd) parent_->status_ = status_;
  } else if (status_ == StreamStatus::kError) {
    // A failed write must not look like a complete chunk to the writer.
    parent_->status_ = status_;
  }
  // The parent counted the tag and length itself, so only the payload is added: a parent at 8
  // closing a 20-byte child moves to 28.
  parent_->position_ += position_;
}

// Goes through ReadRaw rather than Read, so it works whatever the status is, even after kEnd or
// kError. It changes neither status nor position; callers account for both.
bool CChunkStream::DropFromSource(size_t n) {
  uint8_t scratch[kBlockSize];
  while (n > 0) {
    const size_t block = std::min(n, kBlockSize);
    if (ReadRaw(scratch, block) != block) return false;
    n -= block;
  }
  return true;
}

// --- Tags ------------------------------------------------------------------------------

uint32_t CChunkStream::PeekTag() {
  if (tag_peeked_) return peeked_tag_;
  if (Remaining() < 4) return kTagEnd;
  uint8_t bytes[4];
  if (ReadRaw(bytes, 4) < 4) return kTagEnd;
  // The position moves when a tag is peeked, not when it is taken: with 12 bytes left, a peek
  // leaves 8, and TakeTag still leaves 8.
  position_ += 4;
  peeked_tag_ = LoadLE32(bytes);
  tag_peeked_ = true;
  return peeked_tag_;
}

// Reads nothing, so the value is the next tag only while a tag is marked as peeked. When PeekTag
// returns kTagEnd for lack of data it stores no tag, and this would return the one stored earlier.
uint32_t CChunkStream::TakeTag() {
  tag_peeked_ = false;
  return peeked_tag_;
}

bool CChunkStream::ExpectTag(uint32_t tag) {
  if (!tag_peeked_) {
    if (Remaining() < 4) return false;
    uint8_t bytes[4];
    if (ReadRaw(bytes, 4) < 4) {
      // One past the limit makes Remaining() 0, so later tag peeks give kTagEnd and bounded reads
      // find nothing left.
      position_ = static_cast<size_t>(limit_) + 1;
      return false;
    }
    position_ += 4;
    peeked_tag_ = LoadLE32(bytes);
    tag_peeked_ = true;
  }
  // A tag that does not match stays peeked, so a caller can test for several optional chunks in
  // turn without losing it.
  if (peeked_tag_ != tag) return false;
  tag_peeked_ = false;
  return true;
}

void CChunkStream::SkipChunk() {
  tag_peeked_ = false;
  uint32_t length = 0;
  // ReadInt goes through Read, so with a status other than kOk the length is 0 and nothing is
  // skipped.
  ReadInt(&length);
  const size_t skip = std::min<size_t>(length, Remaining());
  position_ += skip;
  DropFromSource(skip);
}

// --- Reading ---------------------------------------------------------------------------

size_t CChunkStream::Read(void* buffer, size_t n) {
  if (status_ != StreamStatus::kOk) return 0;
  const size_t remaining = Remaining();
  // Asking for 16 bytes with 10 left sets kEnd and reads 10; if the source then gives only 6,
  // kError replaces kEnd and the position grows by 6. A read that stops exactly at the limit
  // leaves kOk.
  if (n > remaining) {
    status_ = StreamStatus::kEnd;
    n = remaining;
    if (n == 0) return 0;
  }
  const size_t count = ReadRaw(buffer, n);
  if (count != n) status_ = StreamStatus::kError;
  position_ += count;
  return count;
}

size_t CChunkStream::ReadAhead(void* buffer, size_t n) {
  if (status_ != StreamStatus::kOk || n == 0) return 0;
  const size_t want = std::min(n, Remaining());
  if (want == 0) {
    status_ = StreamStatus::kEnd;
    return 0;
  }
  const size_t count = ReadRaw(buffer, want);
  if (count == 0) status_ = StreamStatus::kError;
  position_ += count;
  return count;
}

bool CChunkStream::ReadScalar(uint8_t* bytes, size_t n) {
  if (Read(bytes, n) == n) return true;
  // Clears the whole buffer, including bytes that did arrive, so a value cut in half decodes as 0
  // and not as a fragment. The bytes that arrived remain counted in the position.
  std::memset(bytes, 0, n);
  return false;
}

size_t CChunkStream::ReadByte(uint8_t* value) {
  *value = 0;
  return Read(value, 1);
}

bool CChunkStream::ReadShort(uint16_t* value) {
  uint8_t bytes[2];
  const bool ok = ReadScalar(bytes, 2);
  *value = LoadLE16(bytes);
  return ok;
}

bool CChunkStream::ReadInt(uint32_t* value) {
  uint8_t bytes[4];
  const bool ok = ReadScalar(bytes, 4);
  *value = LoadLE32(bytes);
  return ok;
}

bool CChunkStream::ReadInt(int32_t* value) {
  uint32_t bits;
  const bool ok = ReadInt(&bits);
  *value = static_cast<int32_t>(bits);
  return ok;
}

bool CChunkStream::ReadFloat(float* value) {
  uint8_t bytes[4];
  const bool ok = ReadScalar(bytes, 4);
  *value = LoadLEFloat(bytes);
  return ok;
}

bool CChunkStream::ReadDouble(double* value) {
  uint8_t bytes[8];
  const bool ok = ReadScalar(bytes, 8);
  const uint64_t bits = LoadLE64(bytes);
  // Copies the bit pattern, which avoids reading an integer through a double pointer.
  std::memcpy(value, &bits, sizeof bits);
  return ok;
}

size_t CChunkStream::ReadBytes(void* buffer, size_t n) {
  const size_t count = Read(buffer, n);
  if (count < n) std::memset(static_cast<uint8_t*>(buffer) + count, 0, n - count);
  return count;
}

bool CChunkStream::ReadByteVector(size_t n, std::vector<uint8_t>* out) {
  // Grows in steps of 1 MiB: a claim of 3 GB backed by 10 bytes allocates one step, then shrinks
  // to 10 elements and returns false.
  return ReadGrowing(n, size_t{1} << 20, out,
                     [this](uint8_t* to, size_t count) { return Read(to, count); });
}

namespace {

// Reads count 4-byte values in one bounded read and converts them in place. One read
// gives the same values, position and status as reading them one by one: the values
// before the first short one are complete, that one and the rest are zero.
template <typename T>
size_t ReadValueArray(CChunkStream& stream, T* values, size_t count) {
  static_assert(sizeof(T) == 4);
  if (count == 0) return 0;
  const size_t max_count = SIZE_MAX / 4;
  // The cap keeps the multiplication by 4 from wrapping round to a small byte count.
  const size_t bytes = std::min(count, max_count) * 4;
  auto* raw = reinterpret_cast<uint8_t*>(values);
  const size_t got = stream.ReadBytes(raw, bytes);
  const size_t complete = got / 4;
  for (size_t i = 0; i < complete; ++i) {
    const uint32_t bits = LoadLE32(raw + 4 * i);
    std::memcpy(&values[i], &bits, 4);
  }
  // With count 4 and 10 bytes read, complete is 2. The third value holds two real bytes at this
  // point, so it is cleared together with the fourth.
  for (size_t i = complete; i < count; ++i) values[i] = T{};
  return complete;
}

}  // namespace

size_t CChunkStream::ReadIntArray(int32_t* values, size_t count) {
  return ReadValueArray(*this, values, count);
}

size_t CChunkStream::ReadFloatArray(float* values, size_t count) {
  return ReadValueArray(*this, values, count);
}

namespace {

// Values per growth step: 256 KiB of 4-byte values.
constexpr size_t kValuePiece = size_t{64} << 10;

}  // namespace

bool CChunkStream::ReadIntVector(size_t count, std::vector<int32_t>* out) {
  // ReadIntArray returns complete values, not bytes, which is the unit ReadGrowing trims by. A
  // count of 1,000,000 backed by 40 bytes sizes out to 65,536 values once and leaves 10.
  return ReadGrowing(count, kValuePiece, out,
                     [this](int32_t* to, size_t n) { return ReadIntArray(to, n); });
}

bool CChunkStream::ReadFloatVector(size_t count, std::vector<float>* out) {
  return ReadGrowing(count, kValuePiece, out,
                     [this](float* to, size_t n) { return ReadFloatArray(to, n); });
}

bool CChunkStream::AdmitsAllocation(uint64_t bytes) const {
  if (decode_budget_ == nullptr) return bytes <= platform::base::DecodeBudget::kBaseBytes;
  return decode_budget_->Admits(bytes);
}

size_t CChunkStream::ReadNulString(std::string* out) {
  uint8_t byte = 0;
  while (ReadByte(&byte) == 1 && byte != 0) {
    // Past the cap the loop goes on reading without storing, so the stream still ends up just
    // after the NUL, which is consumed but not kept.
    if (out->size() < kMaxNulString) out->push_back(static_cast<char>(byte));
  }
  return out->size();
}

size_t CChunkStream::ReadString(std::string* out) {
  out->clear();
  if (version_ == kVersion0100) return ReadNulString(out);
  uint32_t length = 0;
  if (!ReadInt(&length) || length == 0) return 0;
  // The length comes from the data: read no more than remains, and let the string grow
  // with what arrives, so a false length costs no more memory than the data it spans.
  constexpr size_t kPiece = 4096;
  const size_t wanted = length;
  const size_t take = std::min(wanted, Remaining());
  // With a length of 100,000 and enough data, take is 100,000 and keep is 65,536; the loop below
  // then drops the other 34,464 bytes.
  const size_t keep = std::min(take, kMaxStringLength);
  ReadGrowing(keep, kPiece, out, [this](char* to, size_t count) { return Read(to, count); });
  // The bytes past what is kept are read through, so the fields after the string follow.
  uint8_t scratch[kPiece];
  // If the kept part came up short, Read has already set kError and this loop does not run.
  for (size_t left = take - out->size(); left > 0 && status_ == StreamStatus::kOk;) {
    const size_t piece = std::min(kPiece, left);
    const size_t got = Read(scratch, piece);
    left -= got;
    if (got < piece) break;
  }
  // Requests were cut to take beforehand, so Read never saw the excess and did not set kEnd
  // itself.
  if (take < wanted && status_ == StreamStatus::kOk) status_ = StreamStatus::kEnd;
  return out->size();
}

// --- Writing ---------------------------------------------------------------------------

size_t CChunkStream::Write(const void* buffer, size_t size, size_t count) {
  if (size == 0 || count == 0) return 0;
  if (status_ != StreamStatus::kOk || root_->status_ != StreamStatus::kOk) return 0;
  // The early return above rules out a zero count, so this division is valid; it rejects a product
  // that would overflow size_t.
  if (size > SIZE_MAX / count) {
    status_ = StreamStatus::kError;
    return 0;
  }
  const size_t total = size * count;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  size_t written = 0;
  while (written < total) {
    const size_t block = std::min(total - written, kBlockSize);
    const size_t count_written = WriteRaw(bytes + written, block);
    written += count_written;
    position_ += count_written;
    // Updated after each block, including a short one, so the root's offset matches what reached
    // the sink. A child based at 8 that has written 4,096 bytes sets it to 4,104.
    root_->write_offset_ = base_offset_ + position_;
    if (count_written != block) {
      status_ = StreamStatus::kError;
      break;
    }
  }
  return written;
}

size_t CChunkStream::WriteByte(uint8_t value) { return Write(&value, 1, 1); }

size_t CChunkStream::WriteChar(char value) { return Write(&value, 1, 1); }

size_t CChunkStream::WriteInt(uint32_t value) {
  uint8_t bytes[4];
  StoreLE32(bytes, value);
  return Write(bytes, 1, 4);
}

size_t CChunkStream::WriteFloat(float value) {
  uint8_t bytes[4];
  StoreLEFloat(bytes, value);
  return Write(bytes, 1, 4);
}

size_t CChunkStream::WriteIntArray(const int32_t* values, size_t count) {
  // Staged through one block, so the writes reach the sink in the same blocks as one
  // Write of the whole array would.
  uint8_t block[kBlockSize];
  constexpr size_t kPerBlock = kBlockSize / 4;
  size_t written = 0;
  for (size_t done = 0; done < count;) {
    const size_t n = std::min(kPerBlock, count - done);
    for (size_t i = 0; i < n; ++i)
      StoreLE32(block + 4 * i, static_cast<uint32_t>(values[done + i]));
    // Write returns bytes, hence the comparison with 4 * n. A stream that has already failed
    // returns 0, which ends the loop.
    const size_t count_written = Write(block, 4, n);
    written += count_written;
    if (count_written != 4 * n) break;
    done += n;
  }
  return written;
}

size_t CChunkStream::WriteString(const char* text) {
  return WriteString(text ? std::string_view(text) : std::string_view());
}

size_t CChunkStream::WriteString(std::string_view text) {
  if (text.size() > UINT32_MAX) {
    status_ = StreamStatus::kError;
    return 0;
  }
  const size_t head = WriteInt(static_cast<uint32_t>(text.size()));
  // If the length prefix was cut short the characters are not attempted. "abc" returns 7, an empty
  // string 4.
  if (head != 4 || text.empty()) return head;
  return head + WriteBytes(text.data(), text.size());
}

// --- Raw access ------------------------------------------------------------------------

size_t CChunkStream::ReadRaw(void* buffer, size_t n) {
  if (!source_) return 0;
  if (!decoded_ || !decode_budget_) return source_->Read(buffer, n);
  if (decode_budget_->spent()) return 0;
  const size_t count = source_->Read(buffer, n);
  // When Take refuses the bytes, 0 is returned although the buffer already holds them, so Read
  // sees a short count and sets kError.
  return decode_budget_->Take(count) ? count : 0;
}

size_t CChunkStream::WriteRaw(const void* buffer, size_t n) {
  return sink_ ? sink_->Write(buffer, n) : 0;
}

bool CChunkStream::DecoderTruncated() const {
  // For method 3 the recursion also asks the method-1 layer. A stream with neither member, such as
  // a plain child, answers false.
  return (codec_ && codec_->truncated()) || (nested_ && nested_->DecoderTruncated());
}

}  // namespace plenar
