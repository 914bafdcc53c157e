/*
 * Implements IStream twice, over a shared byte vector and over a file descriptor, and adds helpers
 * that create streams and transfer exact byte counts. Each stream object keeps its own position_,
 * which Read and Write advance and Seek sets through SeekTarget. CopyTo in both classes goes to
 * CopyThrough, which uses nothing but Read and Write and so moves the positions of both ends.
 * MemoryStreamBytes gets from an IStream back to the concrete class through a private interface id
 * that MemoryStream answers in QueryExtra.
 */
#include "platform/com/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/com/bstr.h"
#include "platform/com/memory.h"

namespace platform::com {
namespace {

// Upper bound of 1 GiB on a memory stream's length, checked on creation, in Write and in SetSize.
constexpr uint64_t kMaxMemoryStream = uint64_t{1} << 30;

// The new position of a seek, or false for a bad origin or a position before 0.
bool SeekTarget(uint64_t position, uint64_t size, int64_t move, DWORD origin, uint64_t* target) {
  int64_t base = 0;
  switch (origin) {
    case STREAM_SEEK_SET:
      base = 0;
      break;
    case STREAM_SEEK_CUR:
      base = static_cast<int64_t>(position);
      break;
    case STREAM_SEEK_END:
      base = static_cast<int64_t>(size);
      break;
    default:
      return false;
  }
  int64_t result = 0;
  // From position 10 a move of -4 gives 6, while -11 would give -1 and is refused. There is no
  // upper check against size, so a target past the end is valid.
  if (__builtin_add_overflow(base, move, &result) || result < 0) return false;
  *target = static_cast<uint64_t>(result);
  return true;
}

// Copies through a buffer: the generic CopyTo of both streams.
HRESULT CopyThrough(IStream* from, IStream* to, uint64_t size, uint64_t* read_total,
                    uint64_t* written_total) {
  if (!to) return STG_E_INVALIDPOINTER;
  uint64_t r = 0, w = 0;
  char buffer[16384];
  HRESULT hr = S_OK;
  while (r < size) {
    // With full reads, a size of 40000 goes through as 16384, 16384 and 7232 bytes.
    const ULONG want = static_cast<ULONG>(std::min<uint64_t>(sizeof buffer, size - r));
    ULONG got = 0;
    hr = from->Read(buffer, want, &got);
    if (Failed(hr)) break;
    r += got;
    // Zero bytes mark the end of the source. A short read returns S_FALSE, which is not a failure,
    // so its bytes are still written and a later round finds the end.
    if (got == 0) break;
    ULONG put = 0;
    hr = to->Write(buffer, got, &put);
    w += put;
    if (Failed(hr)) break;
  }
  // The totals are set after a failure too, so the caller can see how far the copy came.
  if (read_total) *read_total = r;
  if (written_total) *written_total = w;
  // Turns the S_FALSE of a last short read into S_OK: a source that ends before size bytes is no
  // error here.
  return Failed(hr) ? hr : S_OK;
}

// Clones share the vector, so a write or resize through one shows in the others. The size is
// therefore read from data_ on each call and not cached beside position_.
class MemoryStream final : public ComObject<MemoryStream, IStream> {
 public:
  explicit MemoryStream(std::shared_ptr<std::vector<uint8_t>> data) : data_(std::move(data)) {}

  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    if (!data && size) return STG_E_INVALIDPOINTER;
    // position_ can lie past the end after a Seek or a shrink, and the test keeps the unsigned
    // subtraction from wrapping. With 10 bytes and position 8, a request for 4 copies 2 and
    // returns S_FALSE; at position 12 it copies none.
    const uint64_t available = position_ < data_->size() ? data_->size() - position_ : 0;
    const ULONG n = static_cast<ULONG>(std::min<uint64_t>(size, available));
    if (n) std::memcpy(data, data_->data() + position_, n);
    position_ += n;
    if (read) *read = n;
    return n == size ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    if (written) *written = 0;
    if (!data && size) return STG_E_INVALIDPOINTER;
    if (position_ + size > kMaxMemoryStream) return STG_E_MEDIUMFULL;
    try {
      // Growing fills the gap between the old end and position_ with zeros: 4 bytes, a seek to 10
      // and a write of 2 give 12 bytes, with 4 to 9 zero. It comes before the copy, so a failed
      // allocation changes neither bytes nor position.
      if (position_ + size > data_->size()) data_->resize(position_ + size);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    if (size) std::memcpy(data_->data() + position_, data, size);
    position_ += size;
    if (written) *written = size;
    return S_OK;
  }
  HRESULT Seek(int64_t move, DWORD origin, uint64_t* new_position) override {
    uint64_t target = 0;
    if (!SeekTarget(position_, data_->size(), move, origin, &target)) return STG_E_INVALIDFUNCTION;
    position_ = target;
    if (new_position) *new_position = target;
    return S_OK;
  }
  HRESULT SetSize(uint64_t size) override {
    if (size > kMaxMemoryStream) return STG_E_MEDIUMFULL;
    try {
      // position_ stays where it is, even when the new end falls before it.
      data_->resize(size);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }
  HRESULT CopyTo(IStream* to, uint64_t size, uint64_t* read, uint64_t* written) override {
    return CopyThrough(this, to, size, read, written);
  }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(uint64_t, uint64_t, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(uint64_t, uint64_t, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->cbSize = data_->size();
    stat->grfMode = STGM_READWRITE;
    return S_OK;
  }
  // The clone shares the bytes and starts at this stream's position.
  HRESULT Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    ComPtr<MemoryStream> clone = MakeComObjectNoThrow<MemoryStream>(data_);
    if (!clone) return *out = nullptr, E_OUTOFMEMORY;
    clone->position_ = position_;
    *out = clone.Detach();
    return S_OK;
  }

  const std::vector<uint8_t>& Bytes() const { return *data_; }

 protected:
  void* QueryExtra(REFIID iid) override {
    // The cast to IStream* matters: the pointer travels as void*, and MemoryStreamBytes takes it
    // back as an IStream*.
    return iid == kMemoryStreamId ? static_cast<IStream*>(this) : nullptr;
  }

 public:
  // A private id through which MemoryStreamBytes recognises our memory streams.
  static constexpr IID kMemoryStreamId{
      0x6B8E1F3A, 0x2C4D, 0x4E5F, {0x9A, 0x1B, 0x3C, 0x5D, 0x7E, 0x9F, 0x01, 0x23}};

 private:
  std::shared_ptr<std::vector<uint8_t>> data_;
  uint64_t position_ = 0;
};

// Owns fd_ from construction to destruction. Reads and writes pass position_ explicitly to pread
// and pwrite, so the descriptor's own offset plays no part.
class FileStream final : public ComObject<FileStream, IStream> {
 public:
  FileStream(int fd, DWORD mode, std::string path) : fd_(fd), mode_(mode), path_(std::move(path)) {}
  ~FileStream() override { ::close(fd_); }

  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    if (!data && size) return STG_E_INVALIDPOINTER;
    ULONG total = 0;
    while (total < size) {
      // pread may return fewer bytes than asked, so the loop goes on until size is reached or a
      // zero marks the end of the file. A call interrupted by a signal is repeated.
      const ssize_t n = ::pread(fd_, static_cast<char*>(data) + total, size - total,
                                static_cast<off_t>(position_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return STG_E_READFAULT;
      if (n == 0) break;
      total += static_cast<ULONG>(n);
      position_ += static_cast<uint64_t>(n);
    }
    if (read) *read = total;
    return total == size ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    if (written) *written = 0;
    if (!data && size) return STG_E_INVALIDPOINTER;
    // The low two bits of the mode hold the access, as in the switch of CreateFileStream.
    if ((mode_ & 3) == STGM_READ) return STG_E_ACCESSDENIED;
    ULONG total = 0;
    while (total < size) {
      const ssize_t n = ::pwrite(fd_, static_cast<const char*>(data) + total, size - total,
                                 static_cast<off_t>(position_));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // position_ has advanced by this same total, so the caller knows where the write stopped.
        if (written) *written = total;
        return errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
      }
      total += static_cast<ULONG>(n);
      position_ += static_cast<uint64_t>(n);
    }
    if (written) *written = total;
    return S_OK;
  }
  HRESULT Seek(int64_t move, DWORD origin, uint64_t* new_position) override {
    uint64_t target = 0;
    if (!SeekTarget(position_, FileSize(), move, origin, &target)) return STG_E_INVALIDFUNCTION;
    position_ = target;
    if (new_position) *new_position = target;
    return S_OK;
  }
  HRESULT SetSize(uint64_t size) override {
    if ((mode_ & 3) == STGM_READ) return STG_E_ACCESSDENIED;
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? S_OK : STG_E_MEDIUMFULL;
  }
  HRESULT CopyTo(IStream* to, uint64_t size, uint64_t* read, uint64_t* written) override {
    return CopyThrough(this, to, size, read, written);
  }
  HRESULT Commit(DWORD) override {
    // fsync gives EINVAL for a descriptor that doesn't support synchronisation, such as a pipe;
    // that counts as success.
    return ::fsync(fd_) == 0 || errno == EINVAL ? S_OK : STG_E_WRITEFAULT;
  }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(uint64_t, uint64_t, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(uint64_t, uint64_t, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->cbSize = FileSize();
    stat->grfMode = mode_;
    if (!(flags & STATFLAG_NONAME)) {
      const std::u16string name = Utf8ToUtf16(path_);
      // The size includes the terminating zero. By COM's rule the caller of Stat frees the name
      // with CoTaskMemFree; STATFLAG_NONAME avoids the allocation.
      auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
      if (!copy) return STG_E_INSUFFICIENTMEMORY;
      std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(OLECHAR));
      stat->pwcsName = copy;
    }
    return S_OK;
  }
  HRESULT Clone(IStream** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  uint64_t FileSize() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  int fd_;
  DWORD mode_;
  std::string path_;
  uint64_t position_ = 0;
};

}  // namespace

// Copies the initial bytes, so the caller keeps its own buffer. With size 0 initial is not touched
// and may be null. Returns null when the size is over the limit or memory runs out.
IStream* CreateMemoryStream(const void* initial, size_t size) {
  if (size > kMaxMemoryStream) return nullptr;
  try {
    auto data = std::make_shared<std::vector<uint8_t>>();
    if (size)
      data->assign(static_cast<const uint8_t*>(initial),
                   static_cast<const uint8_t*>(initial) + size);
    return MakeComObject<MemoryStream>(std::move(data)).Detach();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::vector<uint8_t> MemoryStreamBytes(IStream* stream) {
  if (!stream) return {};
  IStream* ours = nullptr;
  if (Failed(
          stream->QueryInterface(MemoryStream::kMemoryStreamId, reinterpret_cast<void**>(&ours))))
    return {};
  // The downcast rests on the private id having been answered. The bytes are copied out before
  // Release gives up the reference from the query.
  std::vector<uint8_t> bytes = static_cast<MemoryStream*>(ours)->Bytes();
  ours->Release();
  return bytes;
}

HRESULT CreateFileStream(const std::string& path, DWORD mode, IStream** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  int flags = O_CLOEXEC;
  switch (mode & 3) {
    case STGM_READ:
      flags |= O_RDONLY;
      break;
    case STGM_WRITE:
      flags |= O_WRONLY;
      break;
    case STGM_READWRITE:
      flags |= O_RDWR;
      break;
    default:
      return STG_E_INVALIDPARAMETER;
  }
  // STGM_CREATE also empties an existing file, so it needs write access. Without it a missing file
  // gives STG_E_FILENOTFOUND.
  if (mode & STGM_CREATE) {
    if ((mode & 3) == STGM_READ) return STG_E_INVALIDPARAMETER;
    flags |= O_CREAT | O_TRUNC;
  }
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return STG_E_FILENOTFOUND;
    return STG_E_ACCESSDENIED;
  }
  // Until the object exists nothing else owns fd, so the failure path closes it; afterwards the
  // destructor does.
  ComPtr<FileStream> stream = MakeComObjectNoThrow<FileStream>(fd, mode, path);
  if (!stream) {
    ::close(fd);
    return STG_E_INSUFFICIENTMEMORY;
  }
  *out = stream.Detach();
  return S_OK;
}

HRESULT ReadExact(ISequentialStream* stream, void* data, ULONG size) {
  if (!stream) return STG_E_INVALIDPOINTER;
  ULONG read = 0;
  const HRESULT hr = stream->Read(data, size, &read);
  if (Failed(hr)) return hr;
  // A short read can come back as S_FALSE, which Failed lets through, so the count decides: asking
  // for 8 bytes with 5 left gives STG_E_READFAULT.
  return read == size ? S_OK : STG_E_READFAULT;
}

HRESULT WriteExact(ISequentialStream* stream, const void* data, ULONG size) {
  if (!stream) return STG_E_INVALIDPOINTER;
  ULONG written = 0;
  const HRESULT hr = stream->Write(data, size, &written);
  if (Failed(hr)) return hr;
  // Catches a stream that reports success but took fewer bytes.
  return written == size ? S_OK : STG_E_WRITEFAULT;
}

}  // namespace platform::com
