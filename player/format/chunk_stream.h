// The reader and writer of the chunk format in which every stored object is kept.
//
// A chunk is a tag, a payload length and the payload:
//
//   offset 0  u32 tag     four ASCII characters in file order (MakeTag)
//   offset 4  u32 length  payload bytes, little-endian; the tag and length not counted
//   offset 8  payload     scalars, strings and nested chunks, as the reading class defines
//
// A list of chunks ends at the tag "END " or where the enclosing payload ends: a tag that
// cannot be read reads as "END ", so every list loop ends at truncated data. A compressed
// chunk's payload is a method byte followed by the coded bytes (see InitDecoder).
//
// One CChunkStream serves one open chunk; readers nest a child per chunk they enter. A
// child reads the bytes of its parent's source without moving the parent; the parent's
// position and peeked tag are brought up to date when the child is destroyed, so children
// must be destroyed before their parent is used again. Failures are the sticky status;
// only the making of a stream throws (std::bad_alloc), and a chunk whose stream cannot be
// made is passed over, so that its parent reads on after it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "player/format/byte_source.h"
#include "player/format/tag.h"

namespace platform::base {
class DecodeBudget;
}  // namespace platform::base

namespace plenar {

class CChunkCodec;
class CMemoryStream;
class CScrambledReadStream;

enum class StreamMode : uint8_t {
  kRead = 0,
  kWrite = 1,
  kFeedRead = 2,  // reading a read stream over a data feed; treated as kRead everywhere
};

enum class StreamStatus : int8_t {
  kOk = 0,
  kEnd = 1,     // a read reached the end of the chunk (or of the data)
  kError = -1,  // a raw read or write came up short
};

// Format versions that change how data is read.
inline constexpr uint32_t kVersion0100 = MakeTag("0100");
inline constexpr uint32_t kVersion0200 = MakeTag("0200");
inline constexpr uint32_t kVersion0300 = MakeTag("0300");

// Reads total elements into out (replacing it) through read(destination, n) -> elements
// read, piece elements at a time, so that out grows only with what actually arrives: a
// stored count can claim far more than the data holds. False when read delivers fewer.
template <typename Container, typename Read>
bool ReadGrowing(size_t total, size_t piece, Container* out, Read read) {
  out->clear();
  while (out->size() < total) {
    const size_t start = out->size();
    const size_t n = std::min(piece, total - start);
    out->resize(start + n);
    const size_t got = read(out->data() + start, n);
    if (got < n) {
      out->resize(start + got);
      return false;
    }
  }
  return true;
}

class CChunkStream {
  struct Key {};

 public:
  // The limit of a stream that is not a chunk: the largest signed 32-bit value.
  static constexpr uint32_t kUnbounded = 0x7FFFFFFF;
  // Writes, skips and the close of a chunk move data in blocks of at most this size.
  static constexpr size_t kBlockSize = 4096;
  // A "0100" string keeps at most this many characters.
  static constexpr size_t kMaxNulString = 2046;
  // A length-prefixed string keeps at most this many bytes; the rest is read and dropped.
  // Strings in object files are names and short texts (property values, overlay texts),
  // which stay far below it; a longer length is a damaged or hostile file, and a reader
  // that kept it would hold whatever a decoder expands a few bytes into.
  static constexpr size_t kMaxStringLength = 64 * 1024;

  // A top stream over a memory stream: unbounded, version "0300", write mode when write is
  // set. The memory stream must outlive the chunk stream.
  static std::unique_ptr<CChunkStream> InitOverMemory(CMemoryStream& memory, bool write);

  // A top stream over an object file's read stream: unbounded, with the read stream's mode
  // (kFeedRead) and version. It writes nothing. The read stream must outlive it.
  static std::unique_ptr<CChunkStream> InitOverReader(CScrambledReadStream& reader);

  // Opens the chunk whose tag the caller has just taken from parent. In the read modes the
  // payload length is read through the parent's bounded Read (0 when it cannot be) and
  // clamped to what remains of the parent, so a child never reaches past its enclosing
  // chunk. In write mode the child shares the parent's sink and its limit is not used.
  // Version, mode, root, peeked tag and status come from the parent (a failed root's
  // status overrides).
  static std::unique_ptr<CChunkStream> InitOverChunk(CChunkStream& parent);

  // The stream that reads a compressed payload from parent, by its method byte (taken as
  // a signed byte): 1 and 2 put that method's decoder over parent, 3 puts the method-3
  // decoder over a method-1 decoder over parent (method 3 is stored coded again by method
  // 1). These are new top streams: read mode, unbounded, no parent, the parent's version.
  // Any other method (0, negative, 4 and up: stored) gives a plain child that shares the
  // rest of the parent's bytes, with the parent's mode, peeked tag and status.
  static std::unique_ptr<CChunkStream> InitDecoder(CChunkStream& parent, int method);

  // Private: use the factories. A top stream over another byte source (the object file's
  // read stream) is this constructor with no parent and no sink.
  CChunkStream(Key, CChunkStream* parent, CByteSource* source, CMemoryStream* sink, StreamMode mode,
               uint32_t limit, uint32_t version);
  CChunkStream(const CChunkStream&) = delete;
  CChunkStream& operator=(const CChunkStream&) = delete;

  // Closes the stream. A reading child first reads and drops the rest of its chunk (in
  // blocks; a short block sets kError) and hands its status to the parent unless that is
  // kEnd; a writing child hands kError. The parent's position grows by this stream's
  // position. A chunk child leaves the parent with no tag peeked, since the parent now
  // stands after the whole chunk (a tag the child peeked, such as the "END " of its own
  // list, belongs to the child); a plain child of InitDecoder shares the parent's bytes
  // and hands its peeked tag back.
  ~CChunkStream();

  // --- Tags ----------------------------------------------------------------------------

  // The next tag without taking it: the peeked tag if there is one; else "END " when fewer
  // than 4 bytes remain or the source gives fewer than 4 (nothing is counted then); else
  // the tag read, counted in the position and kept as peeked. Ignores the status.
  uint32_t PeekTag();
  // Returns the tag last peeked and clears the peeked flag.
  uint32_t TakeTag();
  // True when the next tag is tag, which is then taken; otherwise the tag read stays
  // peeked. A source that gives fewer than 4 bytes puts the position past the limit.
  bool ExpectTag(uint32_t tag);
  // Skips the chunk whose tag the caller peeked: reads its length and drops that many
  // bytes, at most what remains of this stream's chunk.
  void SkipChunk();

  // --- Reading, bounded by the limit -----------------------------------------------------

  // Reads up to n bytes. Nothing while the status is not kOk. A request beyond the limit
  // is cut to what remains and sets kEnd; a source that gives fewer bytes sets kError.
  // Returns the count read, which the position counts.
  size_t Read(void* buffer, size_t n);
  // For decoders that read ahead of what they deliver: like Read, but a request beyond the
  // limit is cut without setting kEnd, and a short count that brought some bytes sets
  // nothing. When nothing at all comes the status is set as Read would set it, so a
  // decoder that runs dry leaves the status that byte-by-byte reading leaves.
  size_t ReadAhead(void* buffer, size_t n);

  // Each returns 1 (or true) for a complete value; otherwise 0 with the value zeroed.
  size_t ReadByte(uint8_t* value);
  bool ReadShort(uint16_t* value);
  bool ReadInt(int32_t* value);
  bool ReadInt(uint32_t* value);
  bool ReadFloat(float* value);
  bool ReadDouble(double* value);
  // Returns the count read; the bytes not read are set to 0.
  size_t ReadBytes(void* buffer, size_t n);
  // Reads n bytes into out (replacing it), growing with what arrives; whether all came.
  bool ReadByteVector(size_t n, std::vector<uint8_t>* out);
  // Read count little-endian values; return the number of complete ones. An incomplete
  // value and the values after it are stored as 0. The caller sizes values: when count
  // comes from the data, use ReadIntVector or ReadFloatVector instead.
  size_t ReadIntArray(int32_t* values, size_t count);
  size_t ReadFloatArray(float* values, size_t count);
  // Read count little-endian values into out (replacing it), growing with what arrives;
  // whether all came. out holds the complete values read.
  bool ReadIntVector(size_t count, std::vector<int32_t>* out);
  bool ReadFloatVector(size_t count, std::vector<float>* out);
  // Whether the load's decode budget has room for bytes that a reader is about to
  // allocate for data it cannot read in order (pixel blocks, graphs, arrays filled out of
  // order or expanded from few bytes). Counts nothing: the allocation charges itself
  // (allocation_hook.h); asking first ends a hostile claim before any work. Without a
  // budget a single claim may take at most platform::base::DecodeBudget::kBaseBytes.
  bool AdmitsAllocation(uint64_t bytes) const;
  // Reads a string into out and returns its length; 0 and an empty out stand for no
  // string. In version "0100" the characters run up to a NUL byte or the end of the chunk
  // (at most kMaxNulString are kept, the rest up to the NUL is dropped); in the other
  // versions a u32 length precedes the bytes (at most kMaxStringLength are kept, the rest
  // is dropped). A length beyond what remains reads what remains and sets kEnd; memory
  // grows only with bytes that actually arrived.
  size_t ReadString(std::string* out);

  // --- Writing ---------------------------------------------------------------------------

  // Writes size * count bytes in blocks of kBlockSize. Nothing (0) when that is 0 or when
  // this stream's or the root's status is not kOk. A short total sets kError. Returns the
  // bytes written, which the position counts; the root's write offset follows.
  size_t Write(const void* buffer, size_t size, size_t count);
  size_t WriteByte(uint8_t value);
  size_t WriteChar(char value);
  // Tags are written with WriteInt.
  size_t WriteInt(uint32_t value);
  size_t WriteInt(int32_t value) { return WriteInt(static_cast<uint32_t>(value)); }
  size_t WriteFloat(float value);
  size_t WriteBytes(const void* buffer, size_t n) { return Write(buffer, 1, n); }
  // Writes count little-endian values; returns the bytes written.
  size_t WriteIntArray(const int32_t* values, size_t count);
  // The u32 length and the characters; a null pointer or an empty string writes a zero
  // length, which reads back as no string. Returns the bytes written.
  size_t WriteString(const char* text);
  size_t WriteString(std::string_view text);

  // --- Raw access to the source ----------------------------------------------------------

  // Reads from the source with no bound, status or position; 0 without a source, or
  // from a decoder once the decode budget is spent.
  size_t ReadRaw(void* buffer, size_t n);
  // Appends to the memory stream under the root; 0 for streams that cannot be written.
  size_t WriteRaw(const void* buffer, size_t n);

  // --- State -----------------------------------------------------------------------------

  StreamStatus status() const { return status_; }
  // Bytes read or written through this stream, peeked tags included.
  size_t position() const { return position_; }
  // The chunk's payload length, kUnbounded for a top stream.
  uint32_t limit() const { return limit_; }
  // Bytes left before the limit (0 once the position has passed it). This is what the
  // chunk claims, not what exists: the data may end long before it, and a top or decoder
  // stream claims kUnbounded. A count checked against it bounds nothing worth allocating;
  // grow with what arrives (ReadGrowing, ReadIntVector, ReadRecords) or AdmitsAllocation.
  size_t Remaining() const { return position_ < limit_ ? limit_ - position_ : 0; }
  // Offset of this stream's first byte within its root stream.
  size_t base_offset() const { return base_offset_; }
  // The root's base offset plus position after its last write.
  size_t write_offset() const { return root_->write_offset_; }
  StreamMode mode() const { return mode_; }
  bool reading() const { return mode_ != StreamMode::kWrite; }
  uint32_t version() const { return version_; }
  void set_version(uint32_t version) { version_ = version; }
  bool tag_peeked() const { return tag_peeked_; }
  // The load's budget of decoded bytes, or null for none. A stream takes the budget in
  // force on its thread when it is made (CBudgetInForce); chunks and decoders opened under
  // this stream take its budget over; the bytes delivered by a decoder count against it, and once
  // it is spent decoders deliver nothing (their readers then see kError). Not owned.
  platform::base::DecodeBudget* decode_budget() const { return decode_budget_; }
  void set_decode_budget(platform::base::DecodeBudget* budget) { decode_budget_ = budget; }
  CChunkStream* parent() const { return parent_; }
  CChunkStream* root() const { return root_; }

  // True when a decoder under this stream (or under the stream it decodes from) met the
  // end of its coded data inside a token or before its own end marker. Tools and tests use
  // it to tell cut data from data that ended properly; the reading itself treats both as
  // the end of the data.
  bool DecoderTruncated() const;

 private:
  // Opens a child that reads parent's source from parent's position on.
  static std::unique_ptr<CChunkStream> MakeChild(CChunkStream& parent, uint32_t limit,
                                                 bool shares_parent_bytes);
  // Reads and drops n bytes of the source; false when it came up short.
  bool DropFromSource(size_t n);
  // Reads n bytes, little-endian, into value; zeroes value when incomplete.
  bool ReadScalar(uint8_t* bytes, size_t n);
  size_t ReadNulString(std::string* out);

  CChunkStream* parent_;
  CChunkStream* root_;
  CByteSource* source_;  // where raw reads go: the root's source, resolved once
  CMemoryStream* sink_;  // where raw writes go
  platform::base::DecodeBudget* decode_budget_ = nullptr;
  bool decoded_ = false;  // source_ is a chunk-compression decoder
  // Decoder streams own their decoder and, for method 3, the method-1 stream under it;
  // the decoder is destroyed first.
  std::unique_ptr<CChunkStream> nested_;
  std::unique_ptr<CChunkCodec> codec_;
  StreamMode mode_;
  StreamStatus status_ = StreamStatus::kOk;
  bool tag_peeked_ = false;
  bool shares_parent_bytes_ = false;  // a plain child: its next tag is its parent's
  uint32_t peeked_tag_ = 0;
  uint32_t limit_;
  uint32_t version_;
  size_t position_ = 0;
  size_t base_offset_ = 0;
  size_t write_offset_ = 0;
};

// Reads count records into out (replacing it) with read_one(record) -> whether the record
// came whole, growing out in pieces with what arrives, so that a count stored in the data
// costs no more memory than the records behind it. False when a record came short; out
// then ends before it.
template <typename T, typename ReadOne>
bool ReadRecords(size_t count, std::vector<T>* out, ReadOne read_one) {
  constexpr size_t kPiece = std::max<size_t>(1, (size_t{64} << 10) / sizeof(T));
  return ReadGrowing(count, kPiece, out, [&](T* to, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (!read_one(to[i])) return i;
    }
    return n;
  });
}

}  // namespace plenar
