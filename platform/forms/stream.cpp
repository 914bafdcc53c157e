/*
 * Moves bytes through a common interface whose derived streams supply Read, Write, Seek and
 * SetSize. TStream builds its other operations on those: ReadBuffer and WriteBuffer loop over
 * partial transfers and turn a shortfall into an exception, and CopyFrom and the little-endian
 * field helpers go through them. TMemoryStream keeps its bytes in a vector beside its own
 * position, while TFileStream wraps a POSIX descriptor whose offset the system keeps. Reading and
 * writing share one position, so a caller must seek back before reading what it has just written.
 */
#include "platform/forms/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/base/byte_order.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/format.h"

namespace platform::forms {

const ClassInfo& TStream::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TStream>("TStream").Build();
  return info;
}

// Measures by seeking to the end, so the old position is saved first and restored last.
// TFileStream relies on this version.
int64_t TStream::Size() {
  const int64_t position = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count < 0) throw EReadError(kSReadError);
  auto* out = static_cast<uint8_t*>(buffer);
  // Read may deliver less than asked without being at the end, so the loop continues until count
  // reaches zero. A count of zero returns without calling Read.
  while (count > 0) {
    const int64_t n = Read(out, count);
    if (n <= 0) throw EReadError(kSReadError);
    out += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0) throw EWriteError(kSWriteError);
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const int64_t n = Write(in, count);
    if (n <= 0) throw EWriteError(kSWriteError);
    in += n;
    count -= n;
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // count runs down to zero in the loop, so the result is saved here. A copy of 150000 bytes moves
  // in chunks of 65536, 65536 and 18928.
  const int64_t total = count;
  uint8_t buffer[65536];
  while (count > 0) {
    const int64_t n = std::min<int64_t>(count, sizeof buffer);
    source.ReadBuffer(buffer, n);
    WriteBuffer(buffer, n);
    count -= n;
  }
  return total;
}

uint8_t TStream::ReadU8() {
  uint8_t b = 0;
  ReadBuffer(&b, 1);
  return b;
}

uint16_t TStream::ReadU16() {
  uint8_t b[2];
  ReadBuffer(b, 2);
  // Shifting makes the result independent of the host's byte order: bytes 0x34, 0x12 give 0x1234.
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t TStream::ReadU32() {
  uint8_t b[4];
  ReadBuffer(b, 4);
  return base::LoadLE32(b);
}

uint64_t TStream::ReadU64() {
  // The low half comes first in the stream and is read in its own statement, because two reads in
  // one expression would have no fixed order.
  const uint64_t low = ReadU32();
  return low | (static_cast<uint64_t>(ReadU32()) << 32);
}

float TStream::ReadF32() {
  const uint32_t bits = ReadU32();
  float v;
  // memcpy reinterprets the bits without breaking the aliasing rules, so NaN payloads and signed
  // zeros keep their encoding.
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

double TStream::ReadF64() {
  const uint64_t bits = ReadU64();
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void TStream::WriteU8(uint8_t v) { WriteBuffer(&v, 1); }

void TStream::WriteU16(uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  WriteBuffer(b, 2);
}

void TStream::WriteU32(uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  WriteBuffer(b, 4);
}

void TStream::WriteU64(uint64_t v) {
  // Low half first, matching the order in which ReadU64 takes them.
  WriteU32(static_cast<uint32_t>(v));
  WriteU32(static_cast<uint32_t>(v >> 32));
}

void TStream::WriteF32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  WriteU32(bits);
}

void TStream::WriteF64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  WriteU64(bits);
}

// ---- Memory stream ---------------------------------------------------------------------

const ClassInfo& TMemoryStream::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TMemoryStream>("TMemoryStream").Build();
  return info;
}

TMemoryStream::TMemoryStream(std::string_view bytes) : data_(bytes.begin(), bytes.end()) {}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // The position may lie past the end after a Seek; without this test the count below would be
  // negative.
  if (count <= 0 || position_ >= Size()) return 0;
  const int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Tested before the addition because signed overflow is undefined. Returning 0 makes WriteBuffer
  // throw EWriteError.
  if (position_ > std::numeric_limits<int64_t>::max() - count) return 0;
  const int64_t end = position_ + count;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  if (position_ == Size()) {
    // Appending grows the buffer geometrically without zeroing what is then overwritten.
    data_.insert(data_.end(), bytes, bytes + count);
  } else {
    // Growth must come before the copy, which writes straight into data_. With size 4, position 6
    // and count 2, the size becomes 8, bytes 4 and 5 stay zero and the new bytes land at 6 and 7.
    if (end > Size()) SetSize(end);
    std::memcpy(data_.data() + position_, bytes, static_cast<size_t>(count));
  }
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == soCurrent) base = position_;
  if (origin == soEnd) base = Size();
  // With 10 bytes held, an offset of -3 from soEnd gives 7, and -20 gives -10, which is clamped to
  // 0.
  const int64_t target = base + offset;
  // The position may pass the end (a later write fills the gap with zeros), never the start.
  position_ = std::max<int64_t>(target, 0);
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("Invalid stream size");
  data_.resize(static_cast<size_t>(size));
  // Shrinking pulls the position back to the new end; growing leaves it alone and fills the added
  // bytes with zeros.
  if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  const int64_t count = std::max<int64_t>(source.Remaining(), 0);
  // Reading into a separate vector keeps the old contents and position intact if ReadBuffer
  // throws.
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  source.ReadBuffer(bytes.data(), count);
  data_ = std::move(bytes);
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  TFileStream file(path, fmOpenRead);
  LoadFromStream(file);
}

// Writes from the first byte whatever position_ is.
void TMemoryStream::SaveToStream(TStream& dest) { dest.WriteBuffer(data_.data(), Size()); }

void TMemoryStream::SaveToFile(const std::string& path) {
  TFileStream file(path, fmCreate);
  SaveToStream(file);
}

// ---- File stream -----------------------------------------------------------------------

const ClassInfo& TFileStream::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TFileStream>("TFileStream").Build();
  return info;
}

TFileStream::TFileStream(const std::string& path, TFileMode mode) : path_(path) {
  // O_CLOEXEC closes the descriptor when the process executes another program.
  int flags = O_CLOEXEC;
  switch (mode) {
    case fmOpenRead:
      flags |= O_RDONLY;
      break;
    case fmOpenWrite:
      flags |= O_WRONLY;
      break;
    case fmOpenReadWrite:
      flags |= O_RDWR;
      break;
    case fmCreate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
  }
  do {
    fd_ = ::open(path.c_str(), flags, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    // The text is taken at once, since later calls may overwrite errno.
    const std::string reason = std::strerror(errno);
    if (mode == fmCreate) {
      throw EFCreateError(Format(kSFCreateError, {"\"" + path + "\""}) + ". " + reason);
    }
    throw EFOpenError(Format(kSFOpenError, {"\"" + path + "\""}) + ". " + reason);
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  ssize_t n;
  do {
    // One call moves at most 1 << 30 bytes; ReadBuffer loops for the rest. An interrupted call is
    // retried, and other errors return 0, just as the end of the file does.
    n = ::read(fd_, buffer, static_cast<size_t>(std::min<int64_t>(count, 1 << 30)));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : n;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  ssize_t n;
  do {
    n = ::write(fd_, buffer, static_cast<size_t>(std::min<int64_t>(count, 1 << 30)));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : n;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  // lseek accepts an offset past the end but rejects one before the start, so this throws where
  // TMemoryStream would clamp to 0.
  const off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (result < 0) throw EStreamError("Seek failed on " + path_);
  return result;
}

void TFileStream::SetSize(int64_t size) {
  if (size < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    throw EStreamError("Cannot set the size of " + path_);
  }
  // ftruncate leaves the file offset where it was, so a position beyond the new end is moved back,
  // as in TMemoryStream.
  if (Position() > size) SetPosition(size);
}

}  // namespace platform::forms
