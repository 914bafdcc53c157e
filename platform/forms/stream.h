// Streams of bytes: the abstract TStream with its checked whole-buffer reads and writes
// and little-endian field helpers, a growable memory stream and a file stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/persistent.h"

namespace platform::forms {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  KVX_FORMS_CLASS(TStream, TObject)

  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to count bytes; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  // Bytes between the position and the end.
  int64_t Remaining() { return Size() - Position(); }

  // Exactly count bytes or EReadError "Stream read error" (nothing is read past the end:
  // a short read leaves the position at the end).
  void ReadBuffer(void* buffer, int64_t count);
  // Exactly count bytes or EWriteError "Stream write error".
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source's position, or all of source from its start when
  // count is 0; returns the number copied. Short sources throw EReadError.
  int64_t CopyFrom(TStream& source, int64_t count);

  // Little-endian fields, read whole or not at all (EReadError).
  uint8_t ReadU8();
  uint16_t ReadU16();
  uint32_t ReadU32();
  int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
  uint64_t ReadU64();
  int64_t ReadI64() { return static_cast<int64_t>(ReadU64()); }
  float ReadF32();
  double ReadF64();
  void WriteU8(uint8_t v);
  void WriteU16(uint16_t v);
  void WriteU32(uint32_t v);
  void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
  void WriteU64(uint64_t v);
  void WriteI64(int64_t v) { WriteU64(static_cast<uint64_t>(v)); }
  void WriteF32(float v);
  void WriteF64(double v);
};

class TMemoryStream : public TStream {
 public:
  KVX_FORMS_CLASS(TMemoryStream, TStream)

  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view bytes);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;

  const uint8_t* Memory() const { return data_.data(); }
  const std::vector<uint8_t>& Bytes() const { return data_; }
  // Makes room for bytes in all without changing the size, so that appending up to it
  // copies nothing already written.
  void Reserve(int64_t bytes) { data_.reserve(static_cast<size_t>(std::max<int64_t>(bytes, 0))); }
  std::string AsString() const { return std::string(data_.begin(), data_.end()); }
  void Clear();
  // Replaces the contents with the rest of source (from its position), or a file's.
  void LoadFromStream(TStream& source);
  void LoadFromFile(const std::string& path);
  void SaveToStream(TStream& dest);
  void SaveToFile(const std::string& path);

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

enum TFileMode { fmOpenRead, fmOpenWrite, fmOpenReadWrite, fmCreate };

class TFileStream : public TStream {
 public:
  KVX_FORMS_CLASS(TFileStream, TStream)

  // fmCreate creates or truncates the file; the others open an existing one. Throws
  // EFCreateError or EFOpenError ("Cannot open file "name". reason").
  TFileStream(const std::string& path, TFileMode mode);
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  const std::string& FileName() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace platform::forms
