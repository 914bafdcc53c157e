// Streams: ISequentialStream and IStream, over memory or a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/unknown.h"

namespace platform::com {

// Seek origins.
inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;
// Open modes.
inline constexpr DWORD STGM_READ = 0x0;
inline constexpr DWORD STGM_WRITE = 0x1;
inline constexpr DWORD STGM_READWRITE = 0x2;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
inline constexpr DWORD STGM_CREATE = 0x1000;
// Stat flags.
inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;
inline constexpr DWORD STGTY_STREAM = 2;

struct STATSTG {
  LPOLESTR pwcsName = nullptr;  // task memory; freed by the caller
  DWORD type = STGTY_STREAM;
  uint64_t cbSize = 0;
  int64_t mtime = 0;
  int64_t ctime = 0;
  int64_t atime = 0;
  DWORD grfMode = 0;
  DWORD grfLocksSupported = 0;
  CLSID clsid;
  DWORD grfStateBits = 0;
  DWORD reserved = 0;
};

class ISequentialStream : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
  // S_OK with *read == size, or S_FALSE with fewer bytes at the end (0 at the end); a
  // pending asynchronous stream answers E_PENDING with what it had. read may be null.
  virtual HRESULT Read(void* data, ULONG size, ULONG* read) = 0;
  // S_OK with all bytes written, or an STG_E_* failure. written may be null.
  virtual HRESULT Write(const void* data, ULONG size, ULONG* written) = 0;
};

class IStream : public ISequentialStream {
 public:
  using Base = ISequentialStream;
  static constexpr IID kIid{0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // Moves the position; STG_E_INVALIDFUNCTION for a bad origin or a position before 0.
  virtual HRESULT Seek(int64_t move, DWORD origin, uint64_t* new_position) = 0;
  virtual HRESULT SetSize(uint64_t size) = 0;
  virtual HRESULT CopyTo(IStream* to, uint64_t size, uint64_t* read, uint64_t* written) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(uint64_t offset, uint64_t size, DWORD type) = 0;
  virtual HRESULT UnlockRegion(uint64_t offset, uint64_t size, DWORD type) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
  virtual HRESULT Clone(IStream** out) = 0;
};

// A growable stream in memory, starting with a copy of `initial`, positioned at 0. Limited
// to 1 GiB (STG_E_MEDIUMFULL beyond). Null when memory runs out.
IStream* CreateMemoryStream(const void* initial = nullptr, size_t size = 0);
// The whole content of a stream made by CreateMemoryStream (empty for another stream).
std::vector<uint8_t> MemoryStreamBytes(IStream* stream);
// A stream on a file: STGM_READ opens an existing file, STGM_WRITE|STGM_CREATE (or
// READWRITE|CREATE) creates or truncates one. STG_E_FILENOTFOUND, STG_E_ACCESSDENIED.
HRESULT CreateFileStream(const std::string& path, DWORD mode, IStream** out);

// Whole reads and writes: S_OK only when every byte moved, else the failure (S_FALSE
// short reads become STG_E_READFAULT).
HRESULT ReadExact(ISequentialStream* stream, void* data, ULONG size);
HRESULT WriteExact(ISequentialStream* stream, const void* data, ULONG size);

}  // namespace platform::com
