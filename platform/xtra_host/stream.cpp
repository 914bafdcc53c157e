/*
 * Keeps a stream's whole content in one byte vector, whether it began as memory or as a path. Open
 * picks the mode and rewinds, and Read and Write then move one shared position through the vector.
 * For a path the disk is touched when opening for reading and when closing after writing.
 * Transfers and position calls need an open stream, and a closed one can be opened again.
 */
#include "platform/xtra_host/stream.h"

#include <algorithm>
#include <cstring>

#include "platform/base/file_bytes.h"
#include "platform/base/output_file.h"

namespace platform::xtra_host {

Stream* Stream::NewMemory(std::vector<uint8_t> bytes) {
  auto* stream = new Stream;
  stream->bytes_ = std::move(bytes);
  return stream;
}

Stream* Stream::NewFile(std::string path) {
  auto* stream = new Stream;
  stream->path_ = std::move(path);
  return stream;
}

MoaError Stream::Open(MoaLong mode) {
  if (mode_ >= 0) return kMoaErr_BadParam;
  if (mode == kMoaStreamOpen_Read) {
    std::string error;
    // mode_ is still -1 here, so a file that cannot be read leaves the stream closed.
    if (!path_.empty() && !base::ReadInputBytes(path_, &bytes_, &error, kMaxFileSize))
      return kMoaErr_StreamFailed;
  } else if (mode == kMoaStreamOpen_Write) {
    bytes_.clear();
  } else {
    return kMoaErr_BadParam;
  }
  mode_ = mode;
  position_ = 0;
  return kMoaErr_NoErr;
}

MoaError Stream::Close() {
  if (mode_ < 0) return kMoaErr_StreamNotOpen;
  const bool wrote = mode_ == kMoaStreamOpen_Write;
  // Closed before the file is written, so the stream ends up closed even when the write fails.
  mode_ = -1;
  // A member's stored properties are bare bytes: they replace only bare bytes.
  if (wrote && !path_.empty() &&
      !base::WriteOutputFile(path_, base::kBareOutput, bytes_, &write_error_))
    return kMoaErr_StreamFailed;
  return kMoaErr_NoErr;
}

MoaError Stream::Read(void* buffer, MoaUlong count, MoaUlong* actual) {
  if (actual) *actual = 0;
  if (mode_ != kMoaStreamOpen_Read) return kMoaErr_StreamNotOpen;
  if (count > 0 && !buffer) return kMoaErr_BadParam;
  // Reading stops at the data's end or the failing byte, whichever is first. With 10 bytes,
  // fail_at_ 6 and position 4, a Read of 5 delivers 2 and returns kMoaErr_StreamFailed.
  const uint64_t end = std::min<uint64_t>(bytes_.size(), fail_at_);
  const uint64_t available = position_ < end ? end - position_ : 0;
  const uint64_t n = std::min<uint64_t>(count, available);
  if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  if (actual) *actual = static_cast<MoaUlong>(n);
  if (n == count) return kMoaErr_NoErr;
  return position_ >= fail_at_ ? kMoaErr_StreamFailed : kMoaErr_StreamEnd;
}

MoaError Stream::Write(const void* buffer, MoaUlong count, MoaUlong* actual) {
  if (actual) *actual = 0;
  if (mode_ != kMoaStreamOpen_Write) return kMoaErr_StreamNotOpen;
  if (count > 0 && !buffer) return kMoaErr_BadParam;
  const uint64_t limit = std::min<uint64_t>(fail_at_, kMaxFileSize);
  const uint64_t room = position_ < limit ? limit - position_ : 0;
  const uint64_t n = std::min<uint64_t>(count, room);
  // SetPosition may have gone past the end in write mode; resize fills that gap with zeros.
  if (position_ + n > bytes_.size()) bytes_.resize(position_ + n);
  if (n > 0) std::memcpy(bytes_.data() + position_, buffer, n);
  position_ += n;
  if (actual) *actual = static_cast<MoaUlong>(n);
  return n == count ? kMoaErr_NoErr : kMoaErr_StreamFailed;
}

MoaError Stream::GetPosition(MoaUlong* position) {
  if (!position) return kMoaErr_BadParam;
  if (mode_ < 0) return kMoaErr_StreamNotOpen;
  *position = static_cast<MoaUlong>(position_);
  return kMoaErr_NoErr;
}

MoaError Stream::SetPosition(MoaUlong position) {
  if (mode_ < 0) return kMoaErr_StreamNotOpen;
  if (mode_ == kMoaStreamOpen_Read && position > bytes_.size()) return kMoaErr_StreamEnd;
  position_ = position;
  return kMoaErr_NoErr;
}

MoaError Stream::GetEnd(MoaUlong* end) {
  if (!end) return kMoaErr_BadParam;
  if (mode_ < 0) return kMoaErr_StreamNotOpen;
  *end = static_cast<MoaUlong>(bytes_.size());
  return kMoaErr_NoErr;
}

}  // namespace platform::xtra_host
