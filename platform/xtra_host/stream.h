// xtra-host's streams: a block of memory, or a file read whole when opened for reading and
// written whole when closed after writing, as every program reads and writes its files.
// Either can be told to fail at byte N, so that scripts and tests see what a plug-in does
// with a stream that breaks part way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/moa/moa_interfaces.h"
#include "platform/xtra_host/services.h"

namespace platform::xtra_host {

class Stream final : public HostObject<Stream, IMoaStream, &IID_IMoaStream> {
 public:
  // With one reference. A file stream reads and writes path; a memory stream starts with
  // the bytes given.
  static Stream* NewMemory(std::vector<uint8_t> bytes = {});
  static Stream* NewFile(std::string path);

  // Reading or writing byte n (counting from 0) or any after it fails with
  // kMoaErr_StreamFailed; the bytes before it are transferred.
  void FailAtByte(uint64_t n) { fail_at_ = n; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  bool is_open() const { return mode_ >= 0; }
  // Why the file a write was closed into could not be written (the output rule's refusal
  // or the write's failure); empty when it was, or nothing was.
  const std::string& write_error() const { return write_error_; }

  static constexpr size_t kMaxFileSize = size_t{256} << 20;

  // Mode 0 reads from the start; mode 2 empties the stream and writes. A stream already
  // open, another mode, or a file that cannot be read: an error.
  MoaError Open(MoaLong mode) override;
  // A file written through the stream is stored here; kMoaErr_StreamFailed when it cannot.
  MoaError Close() override;
  MoaError Read(void* buffer, MoaUlong count, MoaUlong* actual) override;
  MoaError Write(const void* buffer, MoaUlong count, MoaUlong* actual) override;
  MoaError GetPosition(MoaUlong* position) override;
  MoaError SetPosition(MoaUlong position) override;
  MoaError GetEnd(MoaUlong* end) override;

 private:
  Stream() = default;
  std::string path_;  // empty for memory
  std::string write_error_;
  std::vector<uint8_t> bytes_;
  uint64_t position_ = 0;
  uint64_t fail_at_ = UINT64_MAX;
  int mode_ = -1;  // -1 closed
};

}  // namespace platform::xtra_host
