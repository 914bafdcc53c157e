/*
 * Builds object-file bytes from the inside out. The free functions turn finished payloads into
 * chunks, objects, packets and lists, and ObjectFileBuilder gathers such pieces in a body that
 * Build codes where the version asks for it, scrambles and puts behind a 20-byte header. Lengths
 * are taken from bytes that already exist, so an inner part must be complete before the part
 * around it is made. The setters only store values, and Build works on a copy of the body, so it
 * can be called again after more changes.
 */
#include "testing/common/object_file_builder.h"

#include <algorithm>

#include "platform/base/byte_order.h"
#include "player/format/chunk_stream.h"
#include "player/format/keystream.h"
#include "player/format/memory_stream.h"
#include "player/format/multi_stream.h"
#include "testing/common/lz_chunk_encoder.h"

namespace plenar::tools {

using platform::base::LoadLE32;
using platform::base::StoreLE32;
namespace {

Bytes Drain(CMemoryStream& memory) {
  Bytes bytes(memory.total_size());
  memory.CopyOut(bytes);
  return bytes;
}

}  // namespace

Bytes Le32(uint32_t value) {
  Bytes bytes(4);
  StoreLE32(bytes.data(), value);
  return bytes;
}

void Append(Bytes& out, std::span<const uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) Append(out, part);
  return out;
}

Bytes Chunk(uint32_t tag, std::span<const uint8_t> payload) {
  // The length leaves out the eight bytes of tag and length: a 3-byte payload stores 3 and gives
  // 11 bytes.
  Bytes out = Cat({Le32(tag), Le32(static_cast<uint32_t>(payload.size()))});
  Append(out, payload);
  return out;
}

Bytes EndChunk() { return Cat({Le32(kTagEnd), Le32(0)}); }

Bytes TopLevelObject(uint32_t tag, int32_t parent, std::span<const uint8_t> payload, int method,
                     bool attach) {
  Bytes body = Le32(static_cast<uint32_t>(parent));
  // Bit 7 carries the attach mode and the low seven bits the method, so method 2 attached is
  // stored as 0x82.
  body.push_back(static_cast<uint8_t>((method & 0x7F) | (attach ? 0x80 : 0)));
  Append(body, EncodeStoredChunk(method, payload));
  return Chunk(tag, body);
}

Bytes SubStreamObject(uint32_t tag, int32_t parent, std::span<const uint8_t> payload, bool attach) {
  // The 5 covers the parent index and the flag byte, which count as content: a 20-byte payload
  // stores 25 and takes 33 bytes in all.
  Bytes out = Cat({Le32(tag), Le32(static_cast<uint32_t>(payload.size() + 5)),
                   Le32(static_cast<uint32_t>(parent))});
  out.push_back(attach ? 0x80 : 0);
  Append(out, payload);
  return out;
}

Bytes MultiStreamPacket(int32_t index, std::span<const uint8_t> data) {
  // Empty data gives the same bytes as MultiStreamClose, so a data packet needs at least one byte.
  return Cat({Le32(static_cast<uint32_t>(index)), Le32(static_cast<uint32_t>(data.size())),
              Bytes(data.begin(), data.end())});
}

Bytes MultiStreamClose(int32_t index) { return Cat({Le32(static_cast<uint32_t>(index)), Le32(0)}); }

Bytes Slice(const Bytes& bytes, size_t from, size_t to) {
  // Only the upper end is clamped; from must not lie beyond to or the end of bytes.
  return Bytes(bytes.begin() + from, bytes.begin() + std::min(to, bytes.size()));
}

Bytes MultiStreamPayload(const std::vector<Bytes>& sub_streams, int max_active) {
  std::vector<CMemoryStream> memories(sub_streams.size());
  std::vector<CMemoryStream*> pointers;
  for (size_t i = 0; i < sub_streams.size(); ++i) {
    // An empty sub-stream keeps its empty memory, so the indices still match sub_streams. The
    // pointers stay valid because memories got its full size above and does not grow.
    if (!sub_streams[i].empty()) memories[i].Write(sub_streams[i].data(), sub_streams[i].size());
    pointers.push_back(&memories[i]);
  }
  CMemoryStream out;
  {
    // The scope ends the writer before Drain reads the memory it writes to.
    auto writer = CChunkStream::InitOverMemory(out, /*write=*/true);
    WriteMultiStreamPackets(*writer, pointers, max_active);
  }
  return Drain(out);
}

Bytes ListObject0200(uint32_t tag, std::span<const uint8_t> payload, const Bytes& attachments,
                     const Bytes& children) {
  // The two lists lie outside the chunk's own length, and their lengths are written even when they
  // are empty. A leaf with a 5-byte payload thus takes 8 + 5 + 8 = 21 bytes.
  Bytes out = Chunk(tag, payload);
  Append(out, Le32(static_cast<uint32_t>(attachments.size())));
  Append(out, attachments);
  Append(out, Le32(static_cast<uint32_t>(children.size())));
  Append(out, children);
  return out;
}

Bytes HeaderPayload(const std::array<int32_t, 6>& ints, const std::array<std::string, 5>& strings,
                    uint32_t version) {
  CMemoryStream memory;
  {
    auto writer = CChunkStream::InitOverMemory(memory, /*write=*/true);
    const auto string = [&](const std::string& text) {
      if (version == kVersion0100) {
        // The zero byte marks the end here, so the text must not contain one itself.
        writer->WriteBytes(text.data(), text.size());
        writer->WriteByte(0);
      } else {
        writer->WriteString(text);
      }
    };
    for (int i = 0; i < 4; ++i) writer->WriteInt(ints[i]);
    for (int i = 0; i < 4; ++i) string(strings[i]);
    writer->WriteInt(ints[4]);
    writer->WriteInt(ints[5]);
    string(strings[4]);
  }
  return Drain(memory);
}

ObjectFileBuilder::ObjectFileBuilder(std::string_view version) : version_(version) {}

ObjectFileBuilder& ObjectFileBuilder::SetMagic(std::string_view magic) {
  magic_ = magic;
  return *this;
}

ObjectFileBuilder& ObjectFileBuilder::SetVersion(std::string_view version) {
  version_ = version;
  return *this;
}

ObjectFileBuilder& ObjectFileBuilder::SetSeed(uint32_t seed) {
  seed_ = seed;
  return *this;
}

ObjectFileBuilder& ObjectFileBuilder::SetReserved(uint32_t reserved) {
  reserved_ = reserved;
  return *this;
}

ObjectFileBuilder& ObjectFileBuilder::SetTotal(std::optional<int32_t> total) {
  // Once called, even with nullopt, the real length is no longer used; nullopt and 0 both store 0.
  total_is_length_ = false;
  total_ = total.value_or(0);
  return *this;
}

ObjectFileBuilder& ObjectFileBuilder::Add(std::span<const uint8_t> bytes) {
  Append(body_, bytes);
  return *this;
}

uint32_t ObjectFileBuilder::MakeTag4(std::string_view text) {
  uint8_t bytes[4] = {};
  // Shorter text leaves zero bytes at the end and longer text is cut to four. "0951" becomes
  // 0x31353930, its first character in the lowest byte.
  std::copy_n(text.begin(), std::min<size_t>(text.size(), 4), bytes);
  return LoadLE32(bytes);
}

Bytes ObjectFileBuilder::Build() const {
  Bytes body = VersionAtLeast(version(), kVersion0300) ? body_ : EncodeLzChunk(body_);
  Bytes out = Cat({Le32(MakeTag4(magic_)), Le32(version()), Le32(seed_), Le32(reserved_)});
  // Four words, the total itself and the body as coded: a coded body of 100 bytes gives 16 + 4 +
  // 100 = 120.
  const size_t length = out.size() + 4 + body.size();
  Append(out,
         Le32(static_cast<uint32_t>(total_is_length_ ? static_cast<int32_t>(length) : total_)));
  // Scrambling comes after coding and leaves the header clear. A new keystream starts from the
  // seed on each call, so equal input gives equal files.
  CKeystream(seed_).Apply(body.data(), body.size());
  Append(out, body);
  return out;
}

}  // namespace plenar::tools
